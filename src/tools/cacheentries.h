#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorvex
{

// One file of the browser's disk cache as the cache viewer lists it.
struct CacheEntry {
    QString address;  // the source address, or the file name when unreadable
    QString filePath; // full path of the cache file
    qint64 size = 0;  // the file's length
    // Where the response body lies inside the file; bodyLength -1 when the
    // entry's layout could not be read (the file is then copied as it is).
    qint64 bodyOffset = 0;
    qint64 bodyLength = -1;
};

// The type of an address or path: the extension of its last part, without
// query, fragment and characters a file name cannot hold; empty when longer
// than 6 characters or missing.
QString UrlFileType(const QString &addressOrPath);

// The address inside a cache key: the last http(s) address when the key
// carries a prefix (partitioned caches put the top frame's site first).
QString AddressFromCacheKey(const QString &key);

// Reads one entry file. Never fails: a file whose header cannot be read
// gives its file name as the address and no body position.
CacheEntry ReadCacheEntry(const QString &filePath);

// Every regular file below root (symbolic links are neither listed nor
// followed), folders before their contents, each read by ReadCacheEntry.
// The cache's own index files are left out when entriesOnly is set.
QList<CacheEntry> ReadCacheEntries(const QString &root, bool entriesOnly = true);

// Every folder below root, a folder before the folders inside it; links to
// folders are not followed.
QStringList CacheSubfolders(const QString &root);

// Deletes a regular file that lies inside root (compared by canonical path);
// a symbolic link, a folder or anything outside root is left alone.
bool DeleteCacheFile(const QString &root, const QString &filePath);

// Removes every empty folder below root from the inside out; root itself
// stays, and links are not followed.
void RemoveEmptyCacheFolders(const QString &root);

// The entry files below root, each with the time it was last written: what a
// clearing begun now is to take away. The cache's own index files, links and
// empty folders are not entries: the browser keeps them while it runs.
QHash<QString, QDateTime> CacheEntryFiles(const QString &root);

// True when every file of `before` is gone, or was written again since: an
// entry the browser stored after the clearing began is not one it missed.
bool CacheEntryFilesGone(const QHash<QString, QDateTime> &before);

} // namespace quorvex
