/*
 * Turns a download row's stored numbers and words into the text its columns show, builds the path
 * of the row's target file, and keeps track of the one file a row wrote, by path and inode. Each
 * size and percent cell holds either a word or a number: the word wins, and a negative number
 * shows as an empty cell. column() reads numbers through shownNumber(). The written-file helpers
 * work as a set: RecordWrittenFile stores path and inode, MoveWrittenFile follows a rename, and
 * IsOwnWrittenFile and DeleteWrittenFile act on the path only while lstat still finds a regular
 * file with that inode.
 */
#include "download/core/downloaditem.h"

#include "app/pathhelpers.h"

#include <QFile>
#include <QUrl>

#include <cmath>

#include <sys/stat.h>

namespace quorvex
{

QString RowWordText(RowWord word)
{
    switch (word) {
    case RowWord::None:
        return {};
    case RowWord::UnknownSize:
        return QStringLiteral("未知");
    case RowWord::Failed:
        return QStringLiteral("下载失败");
    case RowWord::Cancelled:
        return QStringLiteral("下载取消");
    case RowWord::TooBig:
        return QStringLiteral("大文件，跳过");
    case RowWord::CannotReplace:
        return QStringLiteral("无法替换");
    case RowWord::WaitAgain:
        return QStringLiteral("等待重新下载");
    case RowWord::AlreadyThere:
        return QStringLiteral("已存在，跳过");
    case RowWord::Missing:
        return QStringLiteral("不存在");
    }
    // Reached only for a value outside the enumerators, such as one cast from a stored number;
    // such a value gets empty text.
    return {};
}

QString ShownReason(const DownloadItem &item)
{
    // A wait reason, which the scheduler sets only for the moment, hides the last failure until it
    // is cleared.
    return item.waitReason.isEmpty() ? item.failureReason : item.waitReason;
}

std::optional<qint64> DownloadItem::shownNumber(int c) const
{
    // -1 stands for "no number". A word in the size or percent cell, a negative stored value, and
    // any column other than size, bytes and percent all end as nullopt.
    qint64 n = -1;
    if (c == ColSize && sizeWord == RowWord::None)
        n = totalBytes;
    else if (c == ColReceived)
        n = receivedBytes;
    else if (c == ColPercent && percentWord == RowWord::None)
        n = percent;
    return n >= 0 ? std::optional<qint64>(n) : std::nullopt;
}

QString DownloadItem::column(int c) const
{
    switch (c) {
    case ColName:
        return name;
    case ColType:
        return type;
    case ColSize:
    case ColReceived:
    case ColPercent: {
        // Only size and percent carry a word; the bytes column reads RowWord::None and so always
        // goes on to its number.
        const RowWord word = c == ColSize      ? sizeWord
                             : c == ColPercent ? percentWord
                                               : RowWord::None;
        if (word != RowWord::None)
            return RowWordText(word);
        const std::optional<qint64> n = shownNumber(c);
        if (!n)
            return {};
        // Example: a percent of 42 shows as "42%" and a size of 1048576 as plain "1048576". A
        // readable unit appears only in the list's tooltip.
        return c == ColPercent ? QString::number(*n) + QLatin1Char('%') : QString::number(*n);
    }
    case ColFolder:
        return folder;
    default:
        return {};
    }
}

void DownloadItem::setColumn(int c, const QString &text)
{
    switch (c) {
    case ColName:
        name = text;
        break;
    case ColType:
        type = text;
        break;
    case ColFolder:
        folder = text;
        break;
    // The size, bytes and percent cells, and rate and time left, are not set from text; a call for
    // any of them changes nothing.
    default:
        break;
    }
}

bool DownloadItem::hasNoProgress() const
{
    // True only when every number is negative and no word is set, which is exactly what
    // clearProgress leaves.
    return totalBytes < 0 && receivedBytes < 0 && percent < 0 && sizeWord == RowWord::None &&
           percentWord == RowWord::None;
}

void DownloadItem::clearProgress()
{
    totalBytes = receivedBytes = percent = -1;
    sizeWord = percentWord = RowWord::None;
}

void DownloadItem::setComplete(qint64 total, qint64 received)
{
    totalBytes = total;
    receivedBytes = received;
    // Both words are cleared so that the numbers, including 100, are what the cells show.
    percent = 100;
    sizeWord = percentWord = RowWord::None;
}

qint64 WholePercent(qint64 bytes, qint64 total)
{
    // Rounds down through floor, so 999 of 1000 bytes gives 99, not 100. showSlotProgress calls it
    // only with a positive total that is not below bytes, which keeps the result within 0 to 100.
    return qint64(std::floor(double(bytes) / double(total) * 100));
}

QString ItemFolder(const DownloadItem &item)
{
    // An empty folder stays empty, so joinPath rejects it as not absolute rather than treating it
    // as "/".
    if (item.folder.isEmpty() || item.folder.endsWith(QLatin1Char('/')))
        return item.folder;
    return item.folder + QLatin1Char('/');
}

namespace
{
bool staysInFolder(const QString &part)
{
    // A "/" would reach into a subfolder or beyond, and a NUL would cut the name short at the
    // system call.
    return !part.contains(QLatin1Char('/')) && !part.contains(QChar(u'\0'));
}

QString joinPath(const DownloadItem &item, bool alwaysDot)
{
    const QString folder = ItemFolder(item);
    // Only an absolute folder is accepted; a relative one would resolve against the process's
    // current directory.
    if (!folder.startsWith(QLatin1Char('/')) || folder.contains(QChar(u'\0')))
        return {};
    if (!staysInFolder(item.name) || !staysInFolder(item.type))
        return {};
    // Example: name "a" with an empty type gives "a", but "a." when alwaysDot is set; name "a"
    // with type "txt" gives "a.txt" either way.
    const QString fileName =
        !alwaysDot && item.type.isEmpty() ? item.name : item.name + QLatin1Char('.') + item.type;
    // "." and ".." name the folder itself or the one above it; a row has a
    // name of its own.
    auto isDots = [](const QString &part) {
        return part == QLatin1String(".") || part == QLatin1String("..");
    };
    // Rejects an empty name, and a name or joined file name of "." or "..", so the result names an
    // entry inside the folder itself.
    if (item.name.isEmpty() || isDots(item.name) || isDots(fileName))
        return {};
    return folder + fileName;
}
} // namespace

QString ItemFilePath(const DownloadItem &item)
{
    return joinPath(item, false);
}

QString ItemFilePathWithDot(const DownloadItem &item)
{
    return joinPath(item, true);
}

QString FileNameForRow(const QString &title, const QString &address)
{
    // A title that SafeFileName leaves non-empty wins; the address is used only otherwise.
    const QString name = SafeFileName(title);
    if (!name.isEmpty())
        return name;
    // The article's own id: the last piece of its address, without query
    // and extension.
    QString id = address.section(QLatin1Char('|'), 0, 0).section(QLatin1Char('?'), 0, 0);
    id = id.section(QLatin1Char('/'), -1, -1);
    // dot > 0 leaves an id with only a leading dot, such as ".cfg", whole instead of truncating it
    // to nothing.
    if (const qsizetype dot = id.lastIndexOf(QLatin1Char('.')); dot > 0)
        id.truncate(dot);
    id = SafeFileName(QUrl::fromPercentEncoding(id.toUtf8()));
    return id.isEmpty() ? QStringLiteral("article") : id;
}

namespace
{
// Inode of a regular file at path (never through a link), or 0.
quint64 RegularFileInode(const QString &path)
{
    struct stat st {
    };
    // lstat rather than stat, so a symbolic link gives 0 instead of its target's inode. A missing
    // path, or anything other than a regular file, also gives 0, which the callers treat as no
    // file.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return 0;
    return quint64(st.st_ino);
}
} // namespace

bool IsOwnWrittenFile(const DownloadItem &item, const QString &path)
{
    // Path and inode must both match, so a file deleted and recreated under the same name, or a
    // link put in its place, no longer counts as the row's own.
    return item.writtenInode != 0 && !path.isEmpty() && item.writtenPath == path &&
           RegularFileInode(path) == item.writtenInode;
}

void RecordWrittenFile(DownloadItem &item, const QString &path)
{
    item.writtenInode = RegularFileInode(path);
    // When no regular file is at path, the path is not kept either, so the two fields are empty
    // and 0 together.
    item.writtenPath = item.writtenInode != 0 ? path : QString();
}

void MoveWrittenFile(DownloadItem &item, const QString &from, const QString &to)
{
    // Only a recorded path equal to from is changed; the inode is left as it is.
    if (!item.writtenPath.isEmpty() && item.writtenPath == from)
        item.writtenPath = to;
}

bool DeleteWrittenFile(DownloadItem &item)
{
    const QString path = item.writtenPath;
    const quint64 inode = item.writtenInode;
    item.writtenPath.clear();
    item.writtenInode = 0;
    // Another row (or the user) may have put a new file under the same name
    // since: that one is not ours.
    if (inode == 0 || RegularFileInode(path) != inode)
        return false;
    return QFile::remove(path);
}

bool IsWebPageType(const QString &type)
{
    // The comparison ignores letter case, so "HTML" or "Htm" count; an extension with other
    // characters around these does not.
    return type.compare(QLatin1String("htm"), Qt::CaseInsensitive) == 0 ||
           type.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0;
}

bool IsWebPageOrXmlType(const QString &type)
{
    return IsWebPageType(type) || type.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0;
}

} // namespace quorvex
