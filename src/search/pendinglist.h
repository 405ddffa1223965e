#pragma once

#include "search/citation.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

namespace quorvex
{

// One article waiting for analysis.
struct PendingArticle {
    QString title;       // "标题"
    QString key;         // address to analyse; unique in the list
    QString type;        // "类型", always "pdf"
    QString state;       // "分析状态": empty, "成功" or "分析失败"
    QString folder;      // "保存路径": save folder chosen when added, or empty
    QString tag;         // result page the row came from
    QString articleType; // the kind of article the result page named, when it did
    Citation citation;   // what the article page's citation tags said, once analysed
    QString reason;      // why its analysis failed; empty otherwise
};

namespace analysisstate
{
inline const QString Success = QStringLiteral("成功");
inline const QString Failed = QStringLiteral("分析失败");
} // namespace analysisstate

// The pending list of the search window: rows in the order added, keys in a
// set so that the same article is listed once however often its page is read.
class PendingList : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ColTitle, ColType, ColState, ColFolder, ColumnCount };

    explicit PendingList(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int count() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    const PendingArticle &at(int row) const { return m_rows[size_t(row)]; }
    bool containsKey(const QString &key) const { return m_keys.contains(key); }

    // `加入LV1`: false, and nothing added, when the key is already listed.
    bool add(const PendingArticle &row);
    // A state with the reason it failed; any other state has none.
    void setState(int row, const QString &state, const QString &reason = QString());
    // Writes the state of the row holding key, wherever it now stands; false
    // when no row holds it any more.
    bool setStateOfKey(const QString &key, const QString &state, const QString &reason = QString());
    // Keeps what the article page of the row holding key said about itself.
    void setCitationOfKey(const QString &key, const Citation &citation);
    // The row holding key, or -1.
    int rowOfKey(const QString &key) const;
    // Removes the rows the predicate takes (row index and row); returns how many.
    int removeWhere(const std::function<bool(int, const PendingArticle &)> &take);
    void clear();

private:
    std::vector<PendingArticle> m_rows;
    QSet<QString> m_keys;
};

} // namespace quorvex
