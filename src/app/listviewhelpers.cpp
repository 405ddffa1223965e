/*
 * Helpers for QTreeView lists: column widths set by 1-based column number, with modes that fit the
 * contents, and striped rows of a fixed height.
 */
#include "app/listviewhelpers.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTreeView>

namespace quorvex
{

void SetColumnWidth(QTreeView *view, int column, int width)
{
    // A view with no model or a hidden header is left alone.
    if (!view || !view->model() || view->isHeaderHidden())
        return;
    const int columns = view->model()->columnCount();
    if (column < 1 || column > columns)
        return;
    // Column 1 maps to model index 0; numbers outside 1 to columnCount are ignored.
    const int index = column - 1;
    if (width >= 0) {
        view->setColumnWidth(index, width);
        return;
    }
    // Any negative width fits the contents, so e.g. -3 acts like -1; only -2 also makes room for
    // the header.
    view->resizeColumnToContents(index);
    if (width == -2) {
        const int header = view->header()->sectionSizeHint(index);
        view->setColumnWidth(index, qMax(view->columnWidth(index), header));
    }
}

void AutoSizeColumns(QTreeView *view, int width)
{
    if (!view || !view->model())
        return;
    for (int c = 1; c <= view->model()->columnCount(); ++c)
        SetColumnWidth(view, c, width);
}

void StripeListRows(QTreeView *view, int rowHeightPixels)
{
    if (!view)
        return;
    QPalette pal = view->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::AlternateBase, QColor(231, 248, 237));
    view->setPalette(pal);
    view->setAlternatingRowColors(true);
    view->setUniformRowHeights(true);
    // The row height is set only for a positive value; 0 or less keeps the style's height.
    if (rowHeightPixels > 0)
        view->setStyleSheet(
            QStringLiteral("QTreeView::item { height: %1px; }").arg(rowHeightPixels));
}

} // namespace quorvex
