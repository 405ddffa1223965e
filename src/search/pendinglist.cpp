/*
 * Serves the pending articles as a four-column table model: rows sit in a vector in the order
 * added, while a key set rejects duplicates and lets key lookups fail fast. Edits go through add,
 * setState and the key-based setters, each emitting the model signal its change needs. Bulk
 * removal and clearing reset the whole model.
 */
#include "search/pendinglist.h"

namespace quorvex
{

PendingList::PendingList(QObject *parent) : QAbstractTableModel(parent) {}

int PendingList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int PendingList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PendingList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const PendingArticle &r = at(index.row());
    // A failed row says why wherever the pointer rests on it.
    if (role == Qt::ToolTipRole && !r.reason.isEmpty()) {
        // The tooltip builds on the displayed text: for a failed row in the title column it is the
        // title, a line break, then the reason; in the state column, or over an empty cell, it is
        // the reason alone.
        const QString text = data(index, Qt::DisplayRole).toString();
        if (index.column() == ColState || text.isEmpty())
            return r.reason;
        return text + QLatin1Char('\n') + r.reason;
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case ColTitle:
            return r.title;
        case ColType:
            return r.type;
        case ColState:
            return r.state;
        case ColFolder:
            return r.folder;
        default:
            break;
        }
    }
    return {};
}

QVariant PendingList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char16_t *const captions[] = {u"标题", u"类型", u"分析状态", u"保存路径"};
    if (section < 0 || section >= ColumnCount)
        return {};
    return QString::fromUtf16(captions[section]);
}

bool PendingList::add(const PendingArticle &row)
{
    // A duplicate key adds nothing and emits no signal.
    if (m_keys.contains(row.key))
        return false;
    // The insert signals bracket the append at index count(), so views learn of exactly one new
    // last row.
    beginInsertRows({}, count(), count());
    m_rows.push_back(row);
    m_keys.insert(row.key);
    endInsertRows();
    return true;
}

void PendingList::setState(int row, const QString &state, const QString &reason)
{
    if (row < 0 || row >= count())
        return;
    PendingArticle &r = m_rows[size_t(row)];
    r.state = state;
    r.reason = state == analysisstate::Failed ? reason : QString();
    // The reason is every column's tooltip.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int PendingList::rowOfKey(const QString &key) const
{
    // The set answers a missing key without scanning; a present key still needs a linear scan for
    // its position, since rows shift when others are removed.
    if (!m_keys.contains(key))
        return -1;
    for (int i = 0; i < count(); ++i) {
        if (m_rows[size_t(i)].key == key)
            return i;
    }
    return -1;
}

bool PendingList::setStateOfKey(const QString &key, const QString &state, const QString &reason)
{
    const int row = rowOfKey(key);
    if (row < 0)
        return false;
    setState(row, state, reason);
    return true;
}

void PendingList::setCitationOfKey(const QString &key, const Citation &citation)
{
    if (const int row = rowOfKey(key); row >= 0) {
        m_rows[size_t(row)].citation = citation;
        // Nothing shown changes, but whoever keeps the rows hears of it.
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}

int PendingList::removeWhere(const std::function<bool(int, const PendingArticle &)> &take)
{
    std::vector<PendingArticle> kept;
    kept.reserve(m_rows.size());
    int removed = 0;
    for (int i = 0; i < count(); ++i) {
        // The predicate sees each row's index as it stood before any removal.
        if (take(i, m_rows[size_t(i)])) {
            m_keys.remove(m_rows[size_t(i)].key);
            ++removed;
        } else {
            kept.push_back(std::move(m_rows[size_t(i)]));
        }
    }
    if (removed == 0) {
        return 0;
    }
    // A reset is used rather than remove signals, since the removed rows may be scattered.
    beginResetModel();
    m_rows = std::move(kept);
    endResetModel();
    return removed;
}

void PendingList::clear()
{
    beginResetModel();
    m_rows.clear();
    m_keys.clear();
    endResetModel();
}

} // namespace quorvex
