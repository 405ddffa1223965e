#pragma once

#include <QAbstractButton>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace quorvex::test
{

// What a user of the window at its present size cannot reach: a visible button,
// check box or radio button that runs outside the window (or is cut off by a
// panel it sits in), or that covers another one. Empty when everything fits.
inline QStringList UnreachableControls(QWidget *window)
{
    QStringList faults;
    QList<QPair<QAbstractButton *, QRect>> placed;
    const auto name = [](const QWidget *w) {
        return w->objectName().isEmpty()
                   ? QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') +
                         qobject_cast<const QAbstractButton *>(w)->text()
                   : w->objectName();
    };
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (!b->isVisibleTo(window) || b->window() != window)
            continue;
        const QRect inWindow(b->mapTo(window, QPoint()), b->size());
        bool clipped = !window->rect().contains(inWindow);
        for (QWidget *p = b->parentWidget(); p && p != window && !clipped; p = p->parentWidget())
            clipped = !QRect(p->mapTo(window, QPoint()), p->size()).contains(inWindow);
        if (clipped || b->width() <= 0 || b->height() <= 0)
            faults << QStringLiteral("%1 at (%2,%3 %4x%5) is cut off")
                          .arg(name(b))
                          .arg(inWindow.x())
                          .arg(inWindow.y())
                          .arg(inWindow.width())
                          .arg(inWindow.height());
        for (const auto &[other, rect] : placed)
            if (rect.intersects(inWindow) && !other->isAncestorOf(b) && !b->isAncestorOf(other))
                faults << QStringLiteral("%1 overlaps %2").arg(name(b), name(other));
        placed.append({b, inWindow});
    }
    return faults;
}

} // namespace quorvex::test
