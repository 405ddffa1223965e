#pragma once

#include <QString>

#include <optional>

namespace quorvex
{

// Columns of the download list: the row's text and its sub-items 1 to 5,
// then the rate and time left of a running row, which the list measures
// rather than the row keeps.
enum DownloadColumn {
    ColName = 0,     // "名称"
    ColType = 1,     // "类型"
    ColSize = 2,     // "文件大小"
    ColReceived = 3, // "已下载数"
    ColPercent = 4,  // "百分比"
    ColFolder = 5,   // "保存路径"
    ColRate = 6,     // "速度"
    ColTimeLeft = 7, // "剩余时间"
    DownloadColumnCount = 8
};

// Row states, shown as the row's icon. The numbers are the ones the lists
// have always stored.
enum class ItemState { Waiting = 1, Downloading = 2, Done = 3, Failed = 4 };

// The words a row shows in its size or percent column in place of a number;
// both download methods write the same ones. Only the display turns them
// into text: code decides on the state and the numbers.
enum class RowWord {
    None = 0,
    UnknownSize,   // "未知"
    Failed,        // "下载失败"
    Cancelled,     // "下载取消"
    TooBig,        // "大文件，跳过"
    CannotReplace, // "无法替换"
    WaitAgain,     // "等待重新下载"
    AlreadyThere,  // "已存在，跳过"
    Missing        // "不存在"
};
// The text of a word; empty for None.
QString RowWordText(RowWord word);

// One row of the download list. The rows are the whole record of the
// downloads: nothing else is kept.
struct DownloadItem {
    QString name; // file name without folder and extension
    QString type; // extension without the dot; may be empty
    // The size column shows sizeWord, else totalBytes; the bytes column
    // receivedBytes; the percent column percentWord, else percent. A number
    // below 0 shows nothing.
    qint64 totalBytes = -1;    // announced or final size; -1 when unknown
    qint64 receivedBytes = -1; // bytes received so far; -1 while none shown
    qint64 percent = -1;       // whole percent received; -1 while none shown
    RowWord sizeWord = RowWord::None;
    RowWord percentWord = RowWord::None;
    QString folder; // target folder, ends in "/" once a download has started
    QString key;    // download address, or alternatives joined by "|"
    QString tag;    // referring page
    ItemState state = ItemState::Waiting;
    // The file this row itself put on disk, and its inode: the only file a
    // row may ever delete. Empty for a row that wrote nothing, and for one
    // that found the user's file already there.
    QString writtenPath;
    quint64 writtenInode = 0;
    // Why the last attempt did not end in a file (a short Chinese text for
    // the row's tooltip and the status bar); empty while none failed.
    QString failureReason;
    // Why a waiting row is held back right now (its site's connection limit
    // or a pause the site asked for); set by the scheduler, never stored.
    QString waitReason;

    // The text a column shows.
    QString column(int c) const;
    // Sets one of the text columns (name, type, folder); the size, bytes and
    // percent columns take numbers and words, not text.
    void setColumn(int c, const QString &text);
    // The number a size, bytes or percent column shows; none for a word or
    // an empty cell.
    std::optional<qint64> shownNumber(int c) const;
    // Size, bytes and percent all empty, as before the first attempt.
    bool hasNoProgress() const;
    void clearProgress();
    // A whole file of the given size: size and bytes, and "100%".
    void setComplete(qint64 total, qint64 received);
};

// The reason a row's tooltip and the status bar show: why it waits, else
// why its last attempt failed.
QString ShownReason(const DownloadItem &item);

// The whole percent of total that bytes make, rounded down, as both methods
// show a running download.
qint64 WholePercent(qint64 bytes, qint64 total);

// The folder with a "/" added when it lacks one.
QString ItemFolder(const DownloadItem &item);

// Folder, name and, when the type is not empty, "." and the type. Empty when
// the row cannot name a file inside its own folder (a relative or empty
// folder, a name or type holding "/" or NUL, a file name that is empty, "."
// or ".."), so that no caller touches a file elsewhere.
QString ItemFilePath(const DownloadItem &item);

// Folder + name + "." + type, the dot also when the type is empty; empty
// under the same conditions as ItemFilePath.
QString ItemFilePathWithDot(const DownloadItem &item);

// The file name for an article: its title cleaned (SafeFileName), or, when
// nothing usable is left of it (".." or "/"), the article's id from its
// address, or "article": never empty, hidden, "." or "..".
QString FileNameForRow(const QString &title, const QString &address);

// True when path is the file the row wrote and is still that very file.
bool IsOwnWrittenFile(const DownloadItem &item, const QString &path);
// Records path as the file the row wrote.
void RecordWrittenFile(DownloadItem &item, const QString &path);
// The recorded path after the file was renamed from one name to another.
void MoveWrittenFile(DownloadItem &item, const QString &from, const QString &to);
// Deletes the file the row wrote, if it is still that very file (same
// inode, a regular file, no link); forgets the record either way.
bool DeleteWrittenFile(DownloadItem &item);

// "htm" or "html", in any letter case.
bool IsWebPageType(const QString &type);
// "htm", "html" or "xml", in any letter case: what the list commands and the
// automatic login count as a web page.
bool IsWebPageOrXmlType(const QString &type);

} // namespace quorvex
