/*
 * Connects combo boxes to the folder-history file and sizes their drop-down lists. Loading
 * replaces the items but keeps what is typed in an editable box. Saving writes every item back in
 * list order. ComboDropWidth picks the entry with the most UTF-8 bytes, measures it in the box's
 * font, and clamps the result between the box's own width and the room left before the screen's
 * right edge.
 */
#include "app/combohelpers.h"

#include "app/folderhistory.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QStyle>

#include <cmath>

namespace quorvex
{

void LoadFolderHistory(QComboBox *combo, const QString &filePath)
{
    QStringList entries;
    // A failed read leaves the current items and text untouched.
    if (!ReadFolderHistory(filePath, &entries))
        return;
    const QString text = combo->currentText();
    combo->clear();
    combo->addItems(entries);
    if (combo->isEditable())
        combo->setEditText(text);
}

void SaveFolderHistory(QComboBox *combo, const QString &filePath)
{
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    WriteFolderHistory(filePath, entries);
}

int ComboDropWidth(QComboBox *combo)
{
    // Longest entry by its byte length; of equal lengths the first counts.
    int longest = -1;
    qsizetype longestBytes = -1;
    for (int i = 0; i < combo->count(); ++i) {
        const qsizetype bytes = combo->itemText(i).toUtf8().size();
        if (bytes > longestBytes) {
            longestBytes = bytes;
            longest = i;
        }
    }
    int width = 0;
    if (longest >= 0)
        width = static_cast<int>(
            std::lround(QFontMetricsF(combo->font()).horizontalAdvance(combo->itemText(longest))));
    width += 7;
    // More than eight entries adds the style's scroll-bar width to the list.
    if (combo->count() > 8)
        width += combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo);
    if (QScreen *screen = combo->screen() ? combo->screen() : QGuiApplication::primaryScreen()) {
        // The limit is the distance from the box's left edge to the screen's right edge; when the
        // box lies beyond that edge (limit 0 or less), no cap applies.
        const int limit = screen->geometry().width() - combo->mapToGlobal(QPoint(0, 0)).x();
        if (limit > 0)
            width = qMin(width, limit);
    }
    return qMax(width, combo->width());
}

void FitComboDropWidth(QComboBox *combo)
{
    combo->view()->setMinimumWidth(ComboDropWidth(combo));
}

} // namespace quorvex
