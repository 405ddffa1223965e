/*
 * Saves and restores a window's position, size and maximized state through SavePlacement and
 * RestorePlacement, keyed by the window's object name. The geometry is kept in twips and converted
 * to and from pixels with kTwipsPerPixel. The pixel size of the window's screen is passed along.
 */
#include "app/formplacement.h"

#include "app/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quorvex
{

namespace
{
QSize screenPixels(QWidget *w)
{
    // Falls back to the primary screen when the window has none yet, and gives an empty size when
    // no screen exists at all.
    QScreen *s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize();
}
} // namespace

void SaveFormPlacement(QWidget *window)
{
    const QRect g = window->geometry();
    const QRect twips(g.x() * kTwipsPerPixel, g.y() * kTwipsPerPixel, g.width() * kTwipsPerPixel,
                      g.height() * kTwipsPerPixel);
    SavePlacement(window->objectName(), window->isMaximized(), twips, screenPixels(window));
}

void RestoreFormPlacement(QWidget *window)
{
    const Placement p = RestorePlacement(window->objectName(), screenPixels(window));
    // A maximized window gets only the state; the stored rectangle is not applied.
    if (p.maximized) {
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
        return;
    }
    // The maximized flag is cleared first; otherwise setGeometry would act on a maximized window.
    window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
    // Integer division truncates twips that are not a whole multiple of kTwipsPerPixel.
    window->setGeometry(p.twips.x() / kTwipsPerPixel, p.twips.y() / kTwipsPerPixel,
                        p.twips.width() / kTwipsPerPixel, p.twips.height() / kTwipsPerPixel);
}

} // namespace quorvex
