#pragma once

class QTreeView;

namespace quorvex
{

// Column numbers count from 1. Width -1 fits the contents, -2 fits contents
// and header.
void SetColumnWidth(QTreeView *view, int column, int width);
void AutoSizeColumns(QTreeView *view, int width);
// Alternating light-green (231, 248, 237) and white rows of the given height.
void StripeListRows(QTreeView *view, int rowHeightPixels);

} // namespace quorvex
