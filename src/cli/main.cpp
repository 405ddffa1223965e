// tessavane-cli: the road of the windows from a terminal, over the same
// core: collecting, the analysis, the downloads and the exports.
#include "app/preferences.h"
#include "cli/clioutput.h"
#include "cli/clirequest.h"
#include "cli/clisession.h"
#include "cli/stopsignals.h"
#include "download/core/applicationqueue.h"
#include "download/core/downloadqueue.h"
#include "search/pendinglist.h"
#include "store/applicationlists.h"
#include "store/liststore.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace
{
// The list file is held by another program or cannot be opened.
constexpr int kStoreUnavailable = 3;
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessavane"));

    const quorvex::CliParse parsed = quorvex::ParseCliArguments(QCoreApplication::arguments());
    if (!parsed.request) {
        std::fputs(parsed.message.toUtf8().constData(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    quorvex::preferences().load();

    quorvex::CliOutput output(parsed.request->json);
    // The lists are the ones the desktop program keeps; one program at a
    // time writes them.
    const QString notice = quorvex::StartApplicationLists(true);
    quorvex::ListStore *store = quorvex::ApplicationLists();
    if (!store || store->isLockedOut() || !store->isKeeping()) {
        output.say(store && store->isLockedOut()
                       ? QStringLiteral("列表文件正被桌面程序 Tessavane（或另一个 tessavane-cli）"
                                        "使用。请先关闭它，再运行本命令。")
                       : QStringLiteral("无法打开列表文件：") + notice);
        quorvex::EndApplicationLists();
        return kStoreUnavailable;
    }
    if (!notice.isEmpty())
        output.say(notice);
    quorvex::PendingList pending;
    store->attachPending(&pending);
    int code = 0;
    {
        quorvex::CliSession session(*parsed.request, pending, *quorvex::ApplicationQueue(), output);
        quorvex::StopSignals stops;
        QObject::connect(&stops, &quorvex::StopSignals::stopRequested, &session,
                         &quorvex::CliSession::interrupt);
        QObject::connect(&session, &quorvex::CliSession::finished, &app, [&code](int exitCode) {
            code = exitCode;
            QCoreApplication::exit(exitCode);
        });
        // Started from the event loop, so that an end at once still ends it.
        QTimer::singleShot(0, &session, &quorvex::CliSession::start);
        app.exec();
    }
    // Written as they are now, before the program ends.
    store->detachPending();
    quorvex::EndApplicationQueue();
    quorvex::EndApplicationLists();
    return code;
}
