/*
 * Reads and clears the files of a browser disk cache that keeps one file per entry. ReadCacheEntry
 * parses an entry's header, its key and the two end records to find the source address and where
 * the response body lies. ReadCacheEntries applies it to every file found by the breadth-first
 * CacheSubfolders walk. Deletion passes through canonical-path checks against the cache root.
 * CacheEntryFiles and CacheEntryFilesGone take a snapshot of the entry files and later tell
 * whether a clearing has taken them all away.
 */
#include "tools/cacheentries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace quorvex
{

namespace
{

// The browser's disk cache keeps one file per entry: a header with the key,
// the body, an end record, the response head and a final end record.
constexpr quint64 kEntryMagic = 0xfcfb6d1ba7725c30ULL;
constexpr quint64 kEndMagic = 0xf4fa6f45970d41d8ULL;
constexpr qint64 kHeaderSize = 24; // magic, version, key length, key hash (padded)
constexpr qint64 kEndSize = 24;    // magic, flags, crc, stream size (padded)
constexpr quint32 kEndHasKeyHash = 2;
constexpr qint64 kKeyHashSize = 32;
// Caps the key length read from a header, so a damaged length cannot make the reader allocate a
// huge buffer.
constexpr quint32 kMaxKeyLength = 64 * 1024;

template <typename T> T ReadLittle(const char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v); // the cache is written in host order (little endian here)
    return v;
}

bool InsideRoot(const QString &canonicalRoot, const QString &canonicalPath)
{
    // The trailing separator keeps a sibling such as /cache2 from passing for a folder inside
    // /cache, and the root itself never counts as inside. An empty canonical path, as for a
    // missing file, fails.
    return !canonicalRoot.isEmpty() && !canonicalPath.isEmpty() &&
           canonicalPath.startsWith(canonicalRoot + QLatin1Char('/'));
}

bool IsIndexFile(const QString &root, const QFileInfo &info)
{
    // A file named index anywhere counts, as does anything below a folder named index-dir, whether
    // at the root or deeper.
    const QString relative = QDir(root).relativeFilePath(info.filePath());
    return info.fileName() == QLatin1String("index") ||
           relative.startsWith(QLatin1String("index-dir/")) ||
           relative.contains(QLatin1String("/index-dir/"));
}

} // namespace

QString UrlFileType(const QString &addressOrPath)
{
    QString s = addressOrPath;
    // When a second :// follows, only the text between the first and the second is used.
    const qsizetype first = s.indexOf(QLatin1String("://"));
    if (first >= 0) {
        const qsizetype second = s.indexOf(QLatin1String("://"), first + 3);
        s = second >= 0 ? s.mid(first + 3, second - first - 3) : s.mid(first + 3);
    }
    // Backslashes count as separators too, so the last part is taken after either kind of slash.
    s.replace(QLatin1Char('/'), QLatin1Char('\\'));
    s = s.mid(s.lastIndexOf(QLatin1Char('\\')) + 1);
    const auto cutAt = [&s](QChar c) {
        const qsizetype at = s.indexOf(c);
        if (at >= 0)
            s.truncate(at);
    };
    for (QChar c : {QChar(u'#'), QChar(u'\b'), QChar(u'\t'), QChar(u'\n'), QChar(u'\r'),
                    QChar(u':'), QChar(u'*'), QChar(u'<'), QChar(u'>'), QChar(u'|'), QChar(u'"'),
                    QChar(u'\''), QChar(u'='), QChar(u'?')})
        cutAt(c);
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString type = s.mid(dot + 1).trimmed();
    return type.size() <= 6 ? type : QString();
}

QString AddressFromCacheKey(const QString &key)
{
    static const QRegularExpression address(QStringLiteral(R"(https?://\S+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Each match runs to the next whitespace and the last one wins; with no match the whole key is
    // returned.
    QString last;
    for (auto it = address.globalMatch(key); it.hasNext();)
        last = it.next().captured();
    return last.isEmpty() ? key : last;
}

CacheEntry ReadCacheEntry(const QString &filePath)
{
    CacheEntry entry;
    const QFileInfo info(filePath);
    entry.filePath = info.absoluteFilePath();
    entry.size = info.size();
    // Defaults are set before any reading, so every early return below still yields a listable
    // entry with no body position.
    entry.address = info.fileName();

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return entry;
    const QByteArray header = file.read(kHeaderSize);
    if (header.size() < kHeaderSize || ReadLittle<quint64>(header.constData()) != kEntryMagic)
        return entry;
    // The key length sits at byte 12 of the header. It must be nonzero, at most kMaxKeyLength and
    // fit in the file, or the entry keeps its file name.
    const quint32 keyLength = ReadLittle<quint32>(header.constData() + 12);
    if (keyLength == 0 || keyLength > kMaxKeyLength || kHeaderSize + keyLength > entry.size)
        return entry;
    const QByteArray key = file.read(keyLength);
    if (key.size() != qsizetype(keyLength))
        return entry;
    entry.address = AddressFromCacheKey(QString::fromUtf8(key));

    // The body ends where the end record before the response head begins.
    if (entry.size < kHeaderSize + keyLength + 2 * kEndSize || !file.seek(entry.size - kEndSize))
        return entry;
    const QByteArray lastEnd = file.read(kEndSize);
    if (lastEnd.size() != kEndSize || ReadLittle<quint64>(lastEnd.constData()) != kEndMagic)
        return entry;
    const quint32 flags = ReadLittle<quint32>(lastEnd.constData() + 8);
    const quint32 headSize = ReadLittle<quint32>(lastEnd.constData() + 16);
    // Counting back from the file's end: the last end record, the response head, the key hash when
    // kEndHasKeyHash is set, then the body's end record. For a 1000-byte file with a 40-byte key,
    // a 200-byte head and the hash flag: 1000 − 24 − 200 − 32 − 24 = 720. The body starts at 24 +
    // 40 = 64 and is 656 bytes long.
    const qint64 bodyEndRecord = entry.size - kEndSize - qint64(headSize) -
                                 ((flags & kEndHasKeyHash) ? kKeyHashSize : 0) - kEndSize;
    const qint64 bodyStart = kHeaderSize + keyLength;
    // A position before the body's start means the sizes read do not fit this layout; the magic
    // check below then confirms the position found.
    if (bodyEndRecord < bodyStart || !file.seek(bodyEndRecord))
        return entry;
    const QByteArray bodyEnd = file.read(kEndSize);
    if (bodyEnd.size() != kEndSize || ReadLittle<quint64>(bodyEnd.constData()) != kEndMagic)
        return entry;
    entry.bodyOffset = bodyStart;
    entry.bodyLength = bodyEndRecord - bodyStart;
    return entry;
}

QList<CacheEntry> ReadCacheEntries(const QString &root, bool entriesOnly)
{
    QList<CacheEntry> entries;
    // The root's own files come first, then each subfolder's in breadth-first order, and within a
    // folder in name order.
    QStringList folders{root};
    folders += CacheSubfolders(root);
    for (const QString &folder : folders) {
        const QFileInfoList files = QDir(folder).entryInfoList(
            QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo &info : files) {
            // NoSymLinks already filters the listing; this check also keeps out anything that is
            // not a regular file.
            if (info.isSymLink() || !info.isFile())
                continue;
            if (entriesOnly && IsIndexFile(root, info))
                continue;
            entries.append(ReadCacheEntry(info.filePath()));
        }
    }
    return entries;
}

QStringList CacheSubfolders(const QString &root)
{
    QStringList out;
    QStringList level{root};
    // Breadth first, so a folder comes before everything inside it.
    while (!level.isEmpty()) {
        QStringList next;
        for (const QString &folder : level) {
            const QFileInfoList subs = QDir(folder).entryInfoList(
                QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                QDir::Name);
            for (const QFileInfo &sub : subs)
                if (!sub.isSymLink()) {
                    out.append(sub.filePath());
                    next.append(sub.filePath());
                }
        }
        level = next;
    }
    return out;
}

bool DeleteCacheFile(const QString &root, const QString &filePath)
{
    const QFileInfo info(filePath);
    if (info.isSymLink() || !info.isFile())
        return false;
    // The folder holding it must lie inside the cache, links resolved.
    if (!InsideRoot(QFileInfo(root).canonicalFilePath(), info.canonicalFilePath()))
        return false;
    QFile file(info.filePath());
    // Owner write permission is added before the removal. Its result is not checked, and remove
    // alone decides the return value.
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    return file.remove();
}

void RemoveEmptyCacheFolders(const QString &root)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QStringList folders = CacheSubfolders(root);
    // Walking the breadth-first list backwards tries every folder before the folder holding it.
    // For a and a/b, a/b goes first, so a can be empty when its turn comes.
    for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
        const QFileInfo info(*it);
        if (info.isSymLink() || !InsideRoot(canonicalRoot, info.canonicalFilePath()))
            continue;
        QDir().rmdir(info.filePath()); // only succeeds when empty
    }
}

QHash<QString, QDateTime> CacheEntryFiles(const QString &root)
{
    QHash<QString, QDateTime> files;
    // Subfolders are walked without following links to folders, and links to files are dropped
    // below; the time kept is each file's last modification.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink() && !IsIndexFile(root, info))
            files.insert(info.filePath(), info.lastModified());
    }
    return files;
}

bool CacheEntryFilesGone(const QHash<QString, QDateTime> &before)
{
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QFileInfo info(it.key());
        // A file that is still there but was modified later than recorded was written again after
        // the snapshot, and counts as gone. One with the same or an older time is still the old
        // entry and fails the check.
        if (info.exists() && info.lastModified() <= it.value())
            return false;
    }
    return true;
}

} // namespace quorvex
