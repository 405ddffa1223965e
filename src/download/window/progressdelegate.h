#pragma once

#include "download/core/downloadlist.h"

#include <QIcon>
#include <QStyledItemDelegate>

namespace quorvex
{

// Draws the download list: a progress bar under the "百分比" text while the
// row has a percentage of 0 to 100 (status words stay plain text), and the
// row's state picture in the "名称" column.
class ProgressDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ProgressDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // The picture of each row kind, from the SVG files among the resources;
    // a null icon for RowIcon::None.
    static QIcon IconOf(DownloadList::RowIcon kind);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace quorvex
