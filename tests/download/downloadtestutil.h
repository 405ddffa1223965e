#pragma once

#include "download/core/downloaditem.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <ostream>
#include <string>

namespace quorvex
{
// A row state by name in a failed expectation.
inline void PrintTo(ItemState state, std::ostream *os)
{
    static const char *const names[] = {"?", "Waiting", "Downloading", "Done", "Failed"};
    const int n = int(state);
    *os << (n >= 1 && n <= 4 ? names[n] : names[0]) << " (" << n << ')';
}
} // namespace quorvex

namespace quorvex::test
{

inline bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A response head as a raw server sends it: the status line, the header
// lines (each ending in CR LF) and the blank line.
inline std::string Head(const char *statusLine, const std::string &headers = {})
{
    return std::string(statusLine) + "\r\n" + headers + "\r\n";
}

inline DownloadItem Row(const QString &name, const QString &type, const QString &folder,
                        const QString &key, ItemState state = ItemState::Waiting)
{
    DownloadItem item;
    item.name = name;
    item.type = type;
    item.folder = folder;
    item.key = key;
    item.state = state;
    return item;
}

// Gives a row the progress cells that show the given texts: a number
// ("5000", "37%"), a word ("未知", "下载失败") or nothing. The tables of the
// tests read as the list looks.
inline void ShowProgress(DownloadItem &item, const QString &size, const QString &received,
                         const QString &percent)
{
    auto word = [](const QString &text) {
        for (int w = int(RowWord::UnknownSize); w <= int(RowWord::Missing); ++w) {
            if (RowWordText(RowWord(w)) == text)
                return RowWord(w);
        }
        return RowWord::None;
    };
    auto number = [](QString text) {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        return ok && n >= 0 ? n : qint64(-1);
    };
    item.clearProgress();
    item.sizeWord = word(size);
    item.totalBytes = number(size);
    item.receivedBytes = number(received);
    item.percentWord = word(percent);
    if (percent.endsWith(QLatin1Char('%')))
        item.percent = number(percent.chopped(1));
}

// A page whose head holds a document type line, an html start tag with an
// attribute and a head start tag, padded with body text to the given size.
inline QByteArray PageOfSize(const QByteArray &head, qsizetype size)
{
    QByteArray page = head;
    const QByteArray filler = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n";
    while (page.size() + filler.size() < size)
        page += filler;
    page += QByteArray(size - page.size(), ' ');
    return page;
}

} // namespace quorvex::test
