#pragma once

#include "download/core/downloaditem.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class QRandomGenerator;

namespace quorvex
{

class DownloadList;

// The rules behind the download window's list commands, without widgets.

// The re-download commands of the submenu "重新下载".
enum class RetryChoice { Selected, Failed, WebPages, FailedAndWebPages, SmallFiles };

// Whether a re-download command takes the row. Rows that wait or run are
// never taken. sizeLimit is the number entered for SmallFiles.
bool TakenForRetry(RetryChoice choice, const DownloadItem &item, bool selected,
                   double sizeLimit = 0);

// The delete-file commands of the submenu "删除文件".
enum class DeleteChoice { WebPages, Failed };
bool TakenForFileDeletion(DeleteChoice choice, const DownloadItem &item);

// A number as typed (surrounding spaces allowed); nothing for anything else.
std::optional<double> ParseNumber(const QString &text);

// A row whose "文件大小" and "已下载数" show the same number: the size of its
// complete file.
std::optional<double> CompleteFileSize(const DownloadItem &item);

// A uniformly random order of count rows (Fisher-Yates): order[i] is the old
// position of the new row i.
std::vector<int> ShuffledOrder(int count, QRandomGenerator &generator);
// Puts the rows in a uniformly random order in one step.
void ShuffleRows(DownloadList &list, QRandomGenerator &generator);

// Replaces search (as typed, any letter case) by replacement in every row's
// key and tag, in list order. A row whose new key another row already holds
// keeps its key and tag; those rows are counted.
struct ReplaceOutcome {
    int changed = 0;
    int refused = 0;
};
ReplaceOutcome ReplaceInAddresses(DownloadList &list, const QString &search,
                                  const QString &replacement);

// The text of "导出名称": every name (or every name of a row not done),
// each followed by CR LF, in UTF-8.
QByteArray ExportNamesText(const DownloadList &list, bool unfinishedOnly);
// Writes the bytes in place of the file's content, all or nothing (the old
// content stays whole when writing fails). On failure error receives what
// to tell the user: "导出失败！" and, on a second line, the reason in the
// words of the download rows' failure reasons ("保存文件夹不存在",
// "保存文件夹不可写", "磁盘空间不足", …). Used by both windows' exports.
bool WriteExportFile(const QString &path, const QByteArray &bytes, QString *error);

// "检查文件是否存在": "百分比" becomes "不存在" for every row whose file is
// missing. Returns how many rows were marked.
int MarkMissingFiles(DownloadList &list);

// Largest file that "用记事本打开文件" opens: 2048 KB.
inline constexpr qint64 kEditorSizeLimit = qint64(2048) * 1024;

} // namespace quorvex
