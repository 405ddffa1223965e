#include "app/windows.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace quorvex
{

namespace
{
const char *const kUnloadedProperty = "quorvexUnloaded";
QPointer<QWidget> g_cover;
QPointer<QWidget> g_downloadWindow;
WindowFactory g_searchFactory = nullptr;
} // namespace

bool IsFormLoaded(const QString &name)
{
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets) {
        // A window whose close was accepted is gone even while its deletion
        // is still pending in the event queue.
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0 &&
            !w->property(kUnloadedProperty).toBool())
            return true;
    }
    return false;
}

QIcon AppIcon()
{
    // The desktop entry's icon, drawn from its SVG at every size; the small
    // picture when the SVG plug-in is missing.
    const QIcon scalable(QStringLiteral(":/icons/org.quorvex.Tessavane.svg"));
    if (!scalable.pixmap(32).isNull())
        return scalable;
    return QIcon(QStringLiteral(":/images/app.png"));
}

void RegisterCoverWindow(QWidget *cover)
{
    g_cover = cover;
}

QWidget *CoverWindow()
{
    return g_cover;
}

void MainWindowClosed(const QString &otherWindowName)
{
    if (!IsFormLoaded(otherWindowName) && g_cover)
        g_cover->show();
}

QWidget *OpenDownloadWindow()
{
    return g_downloadWindow;
}

void RegisterDownloadWindow(QWidget *window)
{
    g_downloadWindow = window;
}

void SetSearchWindowFactory(WindowFactory f)
{
    g_searchFactory = f;
}

QWidget *ShowSearchWindow()
{
    if (!g_searchFactory)
        return nullptr;
    QWidget *w = g_searchFactory();
    if (w) {
        w->show();
        w->raise();
        w->activateWindow();
    }
    return w;
}

void RaiseApplicationWindows()
{
    QList<QWidget *> shown;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && !w->property(kUnloadedProperty).toBool() &&
            (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool))
            shown << w;
    }
    if (shown.isEmpty() && g_cover)
        shown << g_cover;
    // The modal dialog last, so that it ends up in front of its owner.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        shown.removeAll(modal);
        shown << modal;
    }
    for (QWidget *w : shown) {
        if (w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
        w->raise();
        w->activateWindow();
    }
}

} // namespace quorvex

namespace quorvex
{
void MarkUnloaded(QWidget *window)
{
    window->setProperty(kUnloadedProperty, true);
}
} // namespace quorvex

#include <cstdlib>
#include <unistd.h>

namespace quorvex
{

namespace
{
std::function<void()> &exitHandler()
{
    static std::function<void()> h = [] { ::_exit(0); };
    return h;
}
} // namespace

QFont UiFont(double pointSize, bool bold, bool italic)
{
    QFont f;
    f.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

void ExitProcessNow()
{
    exitHandler()();
}

void SetExitHandler(std::function<void()> handler)
{
    exitHandler() = std::move(handler);
}

} // namespace quorvex
