#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace quorvex::test
{

// One element as the browser's snapshot script writes it.
struct SnapshotRow {
    QString tag;
    int parent = -1;
    QString className, id, name, type, href, text;
    bool foreign = false;
    std::vector<std::pair<QString, QString>> attributes;
};

// The text a snapshot script would return for these rows: each string as its
// length, ':' and itself, each number ended by ';'.
inline QString SnapshotText(const QString &url, const std::vector<SnapshotRow> &rows)
{
    QString out;
    const auto text = [&out](const QString &s) {
        out += QString::number(s.size()) + QLatin1Char(':') + s;
    };
    const auto number = [&out](qint64 n) { out += QString::number(n) + QLatin1Char(';'); };
    text(url);
    number(qint64(rows.size()));
    for (const SnapshotRow &row : rows) {
        text(row.tag);
        number(row.parent);
        for (const QString *field :
             {&row.className, &row.id, &row.name, &row.type, &row.href, &row.text})
            text(*field);
        number(row.foreign ? 1 : 0);
        number(qint64(row.attributes.size()));
        for (const auto &[name, value] : row.attributes) {
            text(name);
            text(value);
        }
    }
    return out;
}

} // namespace quorvex::test
