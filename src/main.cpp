#include "app/dialogs.h"
#include "app/fcover.h"
#include "app/singleinstance.h"
#include "app/translations.h"
#include "app/widgetdialogs.h"
#include "app/windows.h"
#include "download/core/applicationqueue.h"
#include "search/fwebsearch.h"
#include "store/applicationlists.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessavane"));
    QApplication::setDesktopFileName(QStringLiteral("org.quorvex.Tessavane"));

    // A second start shows the running copy's windows and ends: two copies
    // would share one settings file and one browser profile.
    quorvex::SingleInstance instance;
    if (!instance.claim())
        return 0;
    QObject::connect(&instance, &quorvex::SingleInstance::activationRequested,
                     &quorvex::RaiseApplicationWindows);
    quorvex::InstallChineseTranslations();
    QApplication::setFont(quorvex::UiFont(9));
    QApplication::setQuitOnLastWindowClosed(false);

    quorvex::WidgetDialogs dialogs;
    quorvex::setDialogs(&dialogs);

    quorvex::SetSearchWindowFactory([]() -> QWidget * { return quorvex::fWebSearch::Instance(); });

    quorvex::fCover cover;
    cover.startUp();
    // The lists of the last run, before any window shows them.
    if (const QString notice = quorvex::StartApplicationLists(); !notice.isEmpty())
        quorvex::ShowMessage(notice, quorvex::MessageIcon::Warning);
    const int code = app.exec();
    // Downloads end before the windows and the application object go; the
    // lists are written as they are then.
    quorvex::EndApplicationQueue();
    quorvex::EndApplicationLists();
    return code;
}
