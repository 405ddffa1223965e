/*
 * Paints the download list's cells. In the name column, initStyleOption sets the picture for the
 * row's RowIconRole kind. A cell whose PercentRole holds 0 to 100 gets its normal background with
 * a progress bar on top that carries the cell's display text. Every other cell is painted by the
 * base delegate, and paint calls initStyleOption itself for the bar cells.
 */
#include "download/window/progressdelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

namespace quorvex
{

ProgressDelegate::ProgressDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// The array follows RowIcon's order, so int(kind) picks the picture; any value outside the five
// entries gives a null icon, which initStyleOption then ignores. The static array is built once,
// on the first call.
QIcon ProgressDelegate::IconOf(DownloadList::RowIcon kind)
{
    // The SVG files scale to every size the list asks for (16, 24, 32 px).
    static const QIcon icons[] = {
        QIcon(QStringLiteral(":/icons/waiting.svg")),
        QIcon(QStringLiteral(":/icons/downloading.svg")), QIcon(QStringLiteral(":/icons/done.svg")),
        QIcon(QStringLiteral(":/icons/failed.svg")), QIcon(QStringLiteral(":/icons/webpage.svg"))};
    const int i = int(kind);
    return i >= 0 && i < int(std::size(icons)) ? icons[i] : QIcon();
}

void ProgressDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() != ColName)
        return;
    const QVariant kind = index.data(DownloadList::RowIconRole);
    if (!kind.isValid())
        return;
    const QIcon icon = IconOf(DownloadList::RowIcon(kind.toInt()));
    if (icon.isNull())
        return;
    option->icon = icon;
    option->features |= QStyleOptionViewItem::HasDecoration;
}

void ProgressDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    // The bar shows the row's number; a word or an empty cell stays text.
    const QVariant value = index.data(DownloadList::PercentRole);
    // Read as 64-bit and range-checked before the int cast, so a huge value falls back to plain
    // text instead of wrapping into range; a missing role gives -1.
    const qint64 percent = value.isValid() ? value.toLongLong() : -1;
    if (percent < 0 || percent > 100) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell = option;
    // The option handed to paint is not yet filled from the index, so the icon and the other style
    // data are set here before the background is drawn.
    initStyleOption(&cell, index);
    const QWidget *widget = cell.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The cell's background and selection first, then the bar inside it.
    cell.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    QStyleOptionProgressBar bar;
    if (widget)
        bar.initFrom(widget);
    // Inset by 2 px on each side so the bar stays inside the cell's selection background; the
    // state passed on lets the style draw the bar selected or disabled.
    bar.rect = option.rect.adjusted(2, 2, -2, -2);
    bar.state = option.state | QStyle::State_Horizontal;
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = int(percent);
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.palette = option.palette;
    bar.fontMetrics = option.fontMetrics;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

} // namespace quorvex
