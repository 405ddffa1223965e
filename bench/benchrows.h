#pragma once

// Rows and timings shared by the download-list benchmarks.
#include "download/core/downloadlist.h"

#include <QElapsedTimer>

namespace quorvex::bench
{

inline double ms(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// rows articles in every state, every 13th a web page, with sizes on the
// rows that were attempted.
inline void FillDownloadList(DownloadList &list, int rows)
{
    for (int i = 0; i < rows; ++i) {
        DownloadItem item;
        item.name = QStringLiteral("Article title number %1 about something").arg(i);
        item.type = i % 13 == 0 ? QStringLiteral("htm") : QStringLiteral("pdf");
        item.folder = QStringLiteral("/home/user/12345/");
        item.key = QStringLiteral("https://journal.example/articles/a%1.pdf").arg(i);
        item.tag = QStringLiteral("https://journal.example/articles/a%1").arg(i);
        item.state = ItemState(1 + i % 4);
        if (item.state != ItemState::Waiting) {
            item.totalBytes = item.receivedBytes = (i * 7919) % 5000000;
            item.percent = i % 101;
        }
        list.append(item);
    }
}

} // namespace quorvex::bench
