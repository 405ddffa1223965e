#pragma once

#include <QDateTime>
#include <QString>

namespace quorvex
{

// A path split into folder (up to and including the last "/"), base name and
// extension (at most 6 characters; else empty and the base is the whole name).
struct SplitPath {
    QString folder;
    QString baseName;
    QString extension;
    QString fileName() const;
};
SplitPath SplitFilePath(const QString &path);

// "a[007]" -> "a"; a name without a bracketed number stays as it is.
QString StripNumberSuffix(const QString &baseName);

// What is copied out of a source file: the whole file, or the part that holds
// the content when the file wraps it in a record of its own (a cache entry).
struct CopySource {
    QString path;
    qint64 offset = 0;
    qint64 length = -1; // -1: up to the end of the file
};

// Length of what the source gives, -1 when it is not a readable regular file.
qint64 CopySourceSize(const CopySource &source);

// Copies the source into target, keeping the source's modification time. The
// copy is written into an unnamed file in the target's folder (a hidden named
// one on file systems without unnamed files) and then put in place, so a
// failed or killed copy leaves the target as it was and nothing else.
// Replace: an existing target is swapped for the copy in one step. Without
// Replace the target is created only when no file of that name exists.
// Only regular files are copied, and a symbolic link is never followed.
enum class PlaceMode { Exclusive, Replace };
bool CopyFileExactly(const CopySource &source, const QString &target, PlaceMode mode);

// Copies under the first free name base[001].ext, base[002].ext, ... in the
// destination folder (ending in "/"). The name made is returned in
// *madeFileName; false when the source is missing or the copy failed.
bool CopyUnderNumberedName(const CopySource &source, const QString &destinationFolder,
                           QString *madeFileName = nullptr);

// The five same-name choices of the copy tool.
enum class SameNameChoice {
    Skip = 1,
    Overwrite,
    Rename,
    OverwriteIfSizeAndTimeMatch,
    OverwriteIfSizeMatches
};

// Copies one file into the destination folder under its own name, deciding by
// the choice when that name is taken. Outcome for the caller's counts.
enum class CopyOutcome { Copied, Skipped, AlreadyThere, Failed };
CopyOutcome CopyIntoFolder(const CopySource &source, const QString &fileName,
                           const QString &destinationFolder, SameNameChoice choice);

// True when both folders are the same folder on disk (letter case ignored
// for folders that do not exist).
bool SameFolder(const QString &a, const QString &b);

} // namespace quorvex
