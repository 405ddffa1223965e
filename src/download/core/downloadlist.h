#pragma once

#include "download/core/downloaditem.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

namespace quorvex
{

// The download list: rows in a vector, keys in a hash. Adding a row is
// constant time and a row whose key is already present is refused without a
// word. The counts that the once-a-second supervision reads are kept up to
// date on every change, so reading them costs nothing however long the list.
//
// Every change goes through this class so that the key hash and the counts
// stay true; rows are read with at().
class TransferRates;

class DownloadList : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The picture a row shows, as an int under RowIconRole; the window draws it.
    enum class RowIcon { None = -1, Waiting, Downloading, Done, Failed, WebPage };
    static constexpr int RowIconRole = Qt::UserRole + 1;
    // The number behind a size or bytes cell, and behind a percent cell
    // (0 to 100 for a whole body), as a qint64; nothing where the cell shows
    // a word or is empty.
    static constexpr int BytesRole = Qt::UserRole + 2;
    static constexpr int PercentRole = Qt::UserRole + 3;
    // The seconds behind a "剩余时间" cell; "速度" gives its bytes a second
    // under BytesRole.
    static constexpr int SecondsRole = Qt::UserRole + 4;
    // A done row whose file is a web page ("htm", "html", "xml") shows its
    // own picture; otherwise the state's.
    static RowIcon RowIconOf(const DownloadItem &item);
    // The tooltip of a cell: sizes for people ("12.3 MB") in the size and
    // bytes columns, and the reason of a failure on every column.
    static QString ToolTipOf(const DownloadItem &item, int column);

    explicit DownloadList(QObject *parent = nullptr);

    // Model interface for the list view.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int count() const { return static_cast<int>(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    const DownloadItem &at(int row) const { return m_items[static_cast<size_t>(row)]; }
    bool isValidRow(int row) const { return row >= 0 && row < count(); }
    bool containsKey(const QString &key) const { return m_keys.contains(key); }

    // Adds a row at the end; false (and nothing added) when its key is
    // already in the list.
    bool append(const DownloadItem &item);
    void removeAt(int row);
    // Removes every row the predicate takes; returns how many went.
    int removeWhere(const std::function<bool(const DownloadItem &)> &take);
    void moveToEnd(int row);
    // Puts the rows in the given order (order[i] is the old position of the
    // new row i; a permutation of 0..count()-1) in one model reset. Anything
    // else leaves the list as it was and returns false.
    bool reorder(const std::vector<int> &order);
    void clear();

    // Changes one row. A new key that another row already holds is refused:
    // the row keeps its old key and the call returns false.
    bool modify(int row, const std::function<void(DownloadItem &)> &change);
    // Sets a text column (name, type, folder).
    void setColumn(int row, int column, const QString &text);
    void setState(int row, ItemState state);
    bool setKey(int row, const QString &key);
    // Empties "文件大小", "已下载数" and "百分比".
    void clearProgress(int row);

    // Takes the rates of the running rows from the window's samples, for
    // the "速度" and "剩余时间" columns; a row shows them only while it
    // downloads.
    void showRates(const TransferRates &rates);
    // The number a cell shows or stands for (sizes, bytes, percent, bytes a
    // second, seconds left); none for a word or an empty cell.
    std::optional<qint64> shownNumber(int row, int column) const;

    // Counts.
    int stateCount(ItemState state) const;
    // Rows whose size, bytes and percent are all empty (never attempted).
    int notAttemptedCount() const { return m_notAttempted; }
    // True when every row is done or failed; an empty list is finished.
    bool isFinished() const;
    // Rows that failed or gave a web page; a row that is both counts once.
    int failedOrWebCount() const { return m_failedOrWeb; }
    // "总数:12 正在下载:2 等待:7 已完成:2 失败:1"
    QString countsText() const;

    // Sorting by a column header: one order for all columns, reversed at each
    // call (the first call sorts ascending). Sizes, bytes and percentages
    // sort by value.
    enum class SortState { None, Ascending, Descending };
    void sortByColumn(int column);
    SortState sortState() const { return m_sortState; }

private:
    void count(const DownloadItem &item, int sign);
    void emitRowChanged(int row);

    std::vector<DownloadItem> m_items;
    QSet<QString> m_keys;
    QHash<QString, double> m_rates;     // bytes a second of running rows, by key
    int m_byState[5] = {0, 0, 0, 0, 0}; // [0] holds any state outside 1..4
    int m_notAttempted = 0;
    int m_failedOrWeb = 0;
    SortState m_sortState = SortState::None;
};

} // namespace quorvex
