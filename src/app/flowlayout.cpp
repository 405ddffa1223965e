/*
 * Implements a wrapping layout. Items are kept in m_items in insertion order, and doLayout both
 * measures and places them. heightForWidth runs doLayout in test mode on a zero-height rectangle
 * to find the height a width needs, while setGeometry runs it for real. Spacing comes from the
 * constructor values, or, when those are negative, from the parent widget's style or the parent
 * layout.
 */
#include "app/flowlayout.h"

#include <QWidget>

namespace quorvex
{

FlowLayout::FlowLayout(QWidget *parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpace(hSpacing), m_vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing)
    : m_hSpace(hSpacing), m_vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items: each one taken out is deleted, and the loop ends when takeAt
    // returns null on an empty list.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::horizontalSpacing() const
{
    return m_hSpace >= 0 ? m_hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return m_vSpace >= 0 ? m_vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // QList::value gives null for an index out of range, which is what QLayout expects from itemAt
    // past the end.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index >= 0 && index < m_items.size())
        return m_items.takeAt(index);
    return nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    // The minimum is the widest and the tallest single item, since wrapping can put each item on a
    // line of its own. For example, items of 80×20 and 50×30 with 5-pixel margins give 90×40.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    size += QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    return size;
}

int FlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect area = rect.adjusted(+left, +top, -right, -bottom);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;

    // Items of one line share its height and are centred in it, so labels line
    // up with the boxes beside them.
    QList<QPair<QLayoutItem *, QRect>> line;
    auto placeLine = [&] {
        if (!testOnly)
            for (auto &[item, geometry] : line) {
                geometry.moveTop(geometry.y() + (lineHeight - geometry.height()) / 2);
                item->setGeometry(geometry);
            }
        line.clear();
    };

    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        int spaceX = horizontalSpacing();
        if (spaceX == -1 && item->widget())
            spaceX = item->widget()->style()->layoutSpacing(
                QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
        int spaceY = verticalSpacing();
        if (spaceY == -1 && item->widget())
            spaceY = item->widget()->style()->layoutSpacing(QSizePolicy::PushButton,
                                                            QSizePolicy::PushButton, Qt::Vertical);
        int nextX = x + hint.width() + spaceX;
        // Wraps when the item would end past the right edge, but never on an empty line, so an
        // item wider than the area still gets a line of its own. For example, with an area
        // spanning x 0 to 199, an item 60 wide at x=150 ends at 210, which is beyond 200, so it
        // moves to the next line.
        if (nextX - spaceX > area.right() + 1 && lineHeight > 0) {
            placeLine();
            x = area.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        line.append({item, QRect(QPoint(x, y), hint)});
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    placeLine();
    // The top margin is already included in y, so adding the bottom margin gives the full height
    // used, measured from rect's top.
    return y + lineHeight - rect.y() + bottom;
}

int FlowLayout::smartSpacing(QStyle::PixelMetric pm) const
{
    QObject *parent = this->parent();
    // Without a parent there is no style to ask; -1 makes doLayout fall back to each widget's own
    // style.
    if (!parent)
        return -1;
    if (parent->isWidgetType()) {
        auto *pw = static_cast<QWidget *>(parent);
        return pw->style()->pixelMetric(pm, nullptr, pw);
    }
    return static_cast<QLayout *>(parent)->spacing();
}

} // namespace quorvex
