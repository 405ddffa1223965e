#pragma once
// Rows made from a number, so that a reader can tell a whole row from a
// half-written one and which batch wrote it.

#include "download/core/downloaditem.h"

#include <QString>

namespace quorvex::test
{

inline DownloadItem SampleRow(int i)
{
    DownloadItem item;
    item.name = QStringLiteral("论文 第%1篇").arg(i);
    item.type = QStringLiteral("pdf");
    item.key = QStringLiteral("http://127.0.0.1/files/%1.pdf").arg(i);
    item.folder = QStringLiteral("/tmp/下载/%1/").arg(i % 7);
    item.tag = QStringLiteral("http://127.0.0.1/search?page=%1").arg(i / 20);
    item.totalBytes = 1000 + i;
    item.receivedBytes = i % 2 ? 1000 + i : -1;
    item.percent = i % 2 ? 100 : -1;
    item.state = i % 2 ? ItemState::Done : ItemState::Waiting;
    item.writtenPath = i % 2 ? item.folder + item.name + QStringLiteral(".pdf") : QString();
    item.writtenInode = i % 2 ? quint64(900000 + i) : 0;
    return item;
}

// Every field of a row made by SampleRow(i).
inline bool IsSampleRow(const DownloadItem &item, int i)
{
    const DownloadItem want = SampleRow(i);
    return item.name == want.name && item.type == want.type && item.key == want.key &&
           item.folder == want.folder && item.tag == want.tag &&
           item.totalBytes == want.totalBytes && item.receivedBytes == want.receivedBytes &&
           item.percent == want.percent && item.state == want.state &&
           item.writtenPath == want.writtenPath && item.writtenInode == want.writtenInode &&
           item.failureReason == want.failureReason && item.sizeWord == want.sizeWord &&
           item.percentWord == want.percentWord;
}

} // namespace quorvex::test
