/*
 * Serves the download rows to a Qt table view, one DownloadItem per row, with the rate and
 * time-left columns taken from live rates instead of stored fields. Beside the rows it keeps a set
 * of their keys, so that no two rows share a key. It also keeps running counts by state, of rows
 * with no progress, and of failed or web-page rows. append, removeAt, removeWhere, clear and
 * modify take a row out of the counts before a change and add it back after, so the counts match a
 * full recount. showRates refreshes the rates of downloading rows, and sortByColumn reorders the
 * rows while moving the view's persistent indexes with them.
 */
#include "download/core/downloadlist.h"

#include "download/core/transferrates.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvex
{

namespace
{
// One caption per column, in the order of DownloadColumn; headerData picks them by section.
const char *const kCaptions[DownloadColumnCount] = {"名称",   "类型",     "文件大小", "已下载数",
                                                    "百分比", "保存路径", "速度",     "剩余时间"};

int bucket(ItemState state)
{
    const int n = int(state);
    // Slot 0 of m_byState takes any number outside 1 to 4, so such a state is counted but
    // stateCount reports 0 for it.
    return n >= 1 && n <= 4 ? n : 0;
}

bool notAttempted(const DownloadItem &item)
{
    return item.hasNoProgress();
}

bool failedOrWeb(const DownloadItem &item)
{
    // A row counts here when it failed or its type is htm or html, whatever its state; xml does
    // not count.
    return item.state == ItemState::Failed || IsWebPageType(item.type);
}

// Zero-padded so that numbers compare by value as text among themselves and
// against the texts that are no numbers.
QString padded(qint64 n)
{
    // Example: 42 becomes 20 digits of zeros ending in 42, so it sorts before 100 as text; 20
    // digits hold any non-negative qint64.
    return QStringLiteral("%1").arg(n, 20, 10, QLatin1Char('0'));
}
} // namespace

DownloadList::DownloadList(QObject *parent) : QAbstractTableModel(parent) {}

int DownloadList::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no rows, and columnCount likewise answers 0 for it.
    return parent.isValid() ? 0 : count();
}

int DownloadList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : DownloadColumnCount;
}

DownloadList::RowIcon DownloadList::RowIconOf(const DownloadItem &item)
{
    switch (item.state) {
    case ItemState::Waiting:
        return RowIcon::Waiting;
    case ItemState::Downloading:
        return RowIcon::Downloading;
    case ItemState::Done: {
        // A finished htm, html or xml row gets the web-page icon instead of the plain done icon.
        return IsWebPageOrXmlType(item.type) ? RowIcon::WebPage : RowIcon::Done;
    }
    case ItemState::Failed:
        return RowIcon::Failed;
    // Reached only for a state value outside the enumerators.
    default:
        return RowIcon::None;
    }
}

QString DownloadList::ToolTipOf(const DownloadItem &item, int column)
{
    QStringList lines;
    // Only the size and bytes cells add a readable size of their number; every cell then adds the
    // shown reason, so a row's reason appears in each of its tooltips.
    if (column == ColSize || column == ColReceived) {
        if (const std::optional<qint64> bytes = item.shownNumber(column))
            lines << HumanSize(*bytes);
    }
    if (const QString reason = ShownReason(item); !reason.isEmpty())
        lines << reason;
    return lines.join(QLatin1Char('\n'));
}

QVariant DownloadList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !isValidRow(index.row()))
        return {};
    const DownloadItem &item = at(index.row());
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        // Rate and time left are measured, not stored. They are filled only while the row
        // downloads; otherwise they fall through to item.column, which returns empty text for
        // these columns.
        if (column == ColRate && item.state == ItemState::Downloading)
            return HumanRate(m_rates.value(item.key));
        if (column == ColTimeLeft && item.state == ItemState::Downloading) {
            const std::optional<qint64> left = shownNumber(index.row(), column);
            // With no number in the size or bytes cell, or no usable result from SecondsLeft, the
            // cell shows a fixed word instead of a duration.
            return left ? HumanDuration(*left) : QStringLiteral("未知");
        }
        return item.column(column);
    }
    // Each numeric role answers only for its own columns; any other pair, and a cell without a
    // number, gives an empty QVariant.
    if ((role == BytesRole && (column == ColSize || column == ColReceived || column == ColRate)) ||
        (role == PercentRole && column == ColPercent) ||
        (role == SecondsRole && column == ColTimeLeft)) {
        const std::optional<qint64> n = shownNumber(index.row(), column);
        return n ? QVariant(*n) : QVariant();
    }
    // The icon is given only on the name column, so the view draws one per row.
    if (role == RowIconRole && index.column() == ColName)
        return int(RowIconOf(item));
    if (role == Qt::ToolTipRole) {
        const QString tip = ToolTipOf(item, index.column());
        // An empty tip becomes an invalid QVariant, so no empty tooltip pops up.
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    return {};
}

QVariant DownloadList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < DownloadColumnCount)
        return QString::fromUtf8(kCaptions[section]);
    return {};
}

Qt::ItemFlags DownloadList::flags(const QModelIndex &index) const
{
    // Names are never edited in place.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void DownloadList::count(const DownloadItem &item, int sign)
{
    // sign is +1 or -1. The same call adds a row in or takes it back out, so a change is bracketed
    // by -1 before it and +1 after it.
    m_byState[bucket(item.state)] += sign;
    if (notAttempted(item))
        m_notAttempted += sign;
    if (failedOrWeb(item))
        m_failedOrWeb += sign;
}

bool DownloadList::append(const DownloadItem &item)
{
    // A duplicate key is refused: the row is not added, and false tells the caller.
    if (m_keys.contains(item.key))
        return false;
    const int row = count();
    // The key set and the counts are updated between begin and endInsertRows, so the view sees a
    // consistent list when it asks about the new last row.
    beginInsertRows({}, row, row);
    m_items.push_back(item);
    m_keys.insert(item.key);
    count(item, +1);
    endInsertRows();
    return true;
}

void DownloadList::removeAt(int row)
{
    if (!isValidRow(row))
        return;
    beginRemoveRows({}, row, row);
    // The counts and key set drop the row while item still refers to it; after erase the reference
    // would point elsewhere.
    const DownloadItem &item = at(row);
    count(item, -1);
    m_keys.remove(item.key);
    m_items.erase(m_items.begin() + row);
    endRemoveRows();
}

int DownloadList::removeWhere(const std::function<bool(const DownloadItem &)> &take)
{
    int removed = 0;
    // From the end, one contiguous run at a time, so that the view hears of
    // each run once and the rows before a run keep their places.
    int row = count() - 1;
    // Example: with rows 0 to 5 and take true for 1, 2 and 4, the loop removes row 4 alone, then
    // rows 1 to 2 in one run, and returns 3.
    while (row >= 0) {
        if (!take(at(row))) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && take(at(first - 1)))
            --first;
        beginRemoveRows({}, first, row);
        for (int r = first; r <= row; ++r) {
            count(at(r), -1);
            m_keys.remove(at(r).key);
        }
        m_items.erase(m_items.begin() + first, m_items.begin() + row + 1);
        endRemoveRows();
        removed += row - first + 1;
        row = first - 1;
    }
    return removed;
}

void DownloadList::moveToEnd(int row)
{
    if (!isValidRow(row) || row == count() - 1)
        return;
    // For a move down, Qt wants the row the item will land before, so count() puts it after the
    // last row. Moving the last row onto itself is refused above, because Qt rejects that move.
    beginMoveRows({}, row, row, {}, count());
    DownloadItem item = std::move(m_items[static_cast<size_t>(row)]);
    m_items.erase(m_items.begin() + row);
    m_items.push_back(std::move(item));
    endMoveRows();
}

bool DownloadList::reorder(const std::vector<int> &order)
{
    const size_t n = m_items.size();
    if (order.size() != n)
        return false;
    // order must be a permutation of 0 to n-1; a wrong size, an index out of range or a repeated
    // index refuses the whole reorder and leaves the rows as they were. Example: [2,0,1] makes the
    // old row 2 the first.
    std::vector<bool> seen(n, false);
    for (int from : order) {
        if (from < 0 || static_cast<size_t>(from) >= n || seen[static_cast<size_t>(from)])
            return false;
        seen[static_cast<size_t>(from)] = true;
    }
    // The keys and counts stay as they are: the same rows, another order.
    beginResetModel();
    std::vector<DownloadItem> reordered;
    reordered.reserve(n);
    for (int from : order)
        reordered.push_back(std::move(m_items[static_cast<size_t>(from)]));
    m_items = std::move(reordered);
    endResetModel();
    return true;
}

void DownloadList::clear()
{
    beginResetModel();
    m_items.clear();
    m_keys.clear();
    // The rates go too, so a row added later under the same key shows no stale speed.
    m_rates.clear();
    std::fill(std::begin(m_byState), std::end(m_byState), 0);
    m_notAttempted = 0;
    m_failedOrWeb = 0;
    endResetModel();
}

void DownloadList::emitRowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, DownloadColumnCount - 1));
}

bool DownloadList::modify(int row, const std::function<void(DownloadItem &)> &change)
{
    if (!isValidRow(row))
        return false;
    DownloadItem &item = m_items[static_cast<size_t>(row)];
    // The row leaves the counts before change runs and comes back after, whatever change does to
    // its state, type or progress.
    const QString oldKey = item.key;
    count(item, -1);
    change(item);
    bool keyKept = true;
    if (item.key != oldKey) {
        // A new key that another row already holds is undone while the rest of the change stays,
        // and false is returned. Example: setKey on row 3 to row 0's key keeps row 3's old key.
        if (m_keys.contains(item.key)) {
            item.key = oldKey;
            keyKept = false;
        } else {
            m_keys.remove(oldKey);
            m_keys.insert(item.key);
        }
    }
    count(item, +1);
    // The whole row is reported changed, since change may have touched any field.
    emitRowChanged(row);
    return keyKept;
}

void DownloadList::setColumn(int row, int column, const QString &text)
{
    modify(row, [&](DownloadItem &item) { item.setColumn(column, text); });
}

void DownloadList::setState(int row, ItemState state)
{
    modify(row, [&](DownloadItem &item) { item.state = state; });
}

bool DownloadList::setKey(int row, const QString &key)
{
    return modify(row, [&](DownloadItem &item) { item.key = key; });
}

void DownloadList::clearProgress(int row)
{
    modify(row, [](DownloadItem &item) { item.clearProgress(); });
}

void DownloadList::showRates(const TransferRates &rates)
{
    QHash<QString, double> kept;
    int first = -1;
    int last = -1;
    // When no row downloads, m_rates ends empty; the earlier rates are dropped either way.
    if (stateCount(ItemState::Downloading) > 0) {
        for (int row = 0; row < count(); ++row) {
            const DownloadItem &item = at(row);
            if (item.state != ItemState::Downloading)
                continue;
            // Rates are keyed by the row's key, which the list keeps unique.
            kept.insert(item.key, rates.rowRate(item.key));
            if (first < 0)
                first = row;
            last = row;
        }
    }
    m_rates = std::move(kept);
    // Rows that stopped downloading said so when their state changed.
    if (first >= 0)
        emit dataChanged(index(first, ColRate), index(last, ColTimeLeft),
                         {Qt::DisplayRole, BytesRole, SecondsRole});
}

std::optional<qint64> DownloadList::shownNumber(int row, int column) const
{
    if (!isValidRow(row))
        return std::nullopt;
    const DownloadItem &item = at(row);
    if (column != ColRate && column != ColTimeLeft)
        return item.shownNumber(column);
    if (item.state != ItemState::Downloading)
        return std::nullopt;
    const double rate = m_rates.value(item.key);
    // Capped at 9e18 so that llround of a huge rate stays within qint64, whose largest value is
    // about 9.22e18.
    if (column == ColRate)
        return qint64(std::llround(std::min(rate, 9.0e18)));
    const qint64 size = item.shownNumber(ColSize).value_or(-1);
    const qint64 received = item.shownNumber(ColReceived).value_or(-1);
    // Both size and bytes cells must show a number; an unknown size gives -1 here and so no time.
    // Bytes beyond the size count as 0 left. Example: size 1000 and received 400 pass 600 bytes to
    // SecondsLeft.
    const qint64 left =
        size >= 0 && received >= 0 ? SecondsLeft(std::max<qint64>(size - received, 0), rate) : -1;
    return left >= 0 ? std::optional<qint64>(left) : std::nullopt;
}

int DownloadList::stateCount(ItemState state) const
{
    const int n = bucket(state);
    return n ? m_byState[n] : 0;
}

bool DownloadList::isFinished() const
{
    // Also true for an empty list, where both sides are 0.
    return stateCount(ItemState::Done) + stateCount(ItemState::Failed) == count();
}

QString DownloadList::countsText() const
{
    return QStringLiteral("总数:%1 正在下载:%2 等待:%3 已完成:%4 失败:%5")
        .arg(count())
        .arg(stateCount(ItemState::Downloading))
        .arg(stateCount(ItemState::Waiting))
        .arg(stateCount(ItemState::Done))
        .arg(stateCount(ItemState::Failed));
}

void DownloadList::sortByColumn(int column)
{
    if (column < 0 || column >= DownloadColumnCount)
        return;
    // Every call flips the direction whatever the column, so sorting the same column twice
    // reverses it.
    m_sortState =
        m_sortState == SortState::Ascending ? SortState::Descending : SortState::Ascending;

    // The text each row sorts by: the number a cell shows padded with
    // zeros, any other cell as it reads.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(m_items.size());
    for (int row = 0; row < count(); ++row) {
        const std::optional<qint64> n = shownNumber(row, column);
        // A number cell sorts by its padded number and any other cell by its display text, so
        // numbers keep their value order among themselves.
        keys.push_back(collator.sortKey(n ? padded(*n)
                                          : data(index(row, column), Qt::DisplayRole).toString()));
    }

    std::vector<int> order(m_items.size());
    for (size_t r = 0; r < order.size(); ++r)
        order[r] = static_cast<int>(r);
    const bool descending = m_sortState == SortState::Descending;
    // A stable sort keeps rows with equal keys in their current order, so the earlier order
    // survives within ties.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]);
        return descending ? c > 0 : c < 0;
    });

    // layoutAboutToBeChanged comes before m_items changes, and layoutChanged only after the
    // persistent indexes are moved.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<DownloadItem> sorted;
    sorted.reserve(m_items.size());
    std::vector<int> newRowOf(m_items.size());
    for (size_t r = 0; r < order.size(); ++r) {
        sorted.push_back(std::move(m_items[static_cast<size_t>(order[r])]));
        // newRowOf maps each old row to its new place, for moving the persistent indexes.
        newRowOf[static_cast<size_t>(order[r])] = static_cast<int>(r);
    }
    m_items = std::move(sorted);

    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    // Each persistent index, such as the view's current row or selection, moves to its row's new
    // place in the same column.
    for (const QModelIndex &i : from)
        to.append(index(newRowOf[static_cast<size_t>(i.row())], i.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace quorvex
