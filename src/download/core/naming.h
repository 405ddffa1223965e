#pragma once

#include <QSet>
#include <QString>

namespace quorvex
{

class DownloadList;

// What happens when a target file already exists: the captions of the three
// same-name options.
enum class SameName { Skip, Overwrite, Rename };
QString SameNameCaption(SameName policy);
// The policy whose caption equals the trimmed text; anything else renames.
SameName SameNameFromCaption(const QString &caption);

// The address to fetch: the first of the alternatives joined by "|".
QString firstAddress(const QString &urls);

// The alternatives rotated so that the next attempt begins with another one:
// a|b gives b|a, a|b|c gives c|a|b; any other count stays as it is.
QString rotateAddresses(const QString &urls);

// The value of the Content-Disposition line of a response head, or empty.
QString contentDispositionFromHeader(const QString &header);

// The file name that a Content-Disposition value suggests, and through 类型
// its type: the letters after its last dot, at most five, or empty. The name
// comes back cleaned by SafeFileName; only the type is used for naming.
QString fileNameFromContentDisposition(const QString &ContentDisposition,
                                       QString *fileType = nullptr);

// Whether the row still needs downloading. With the skip policy and an
// existing target, the row is marked done with "已存在，跳过" and the existing
// file's length, and false comes back.
bool needsDownload(DownloadList &list, int row, SameName policy);

// The full path to write for folder, name and type. Overwrite, or a free
// name, gives folder + name + "." + type; otherwise the next free numbered
// name "name[001].type" (brackets in the name that are no counter become
// "『" and "』"). 新的文件名 receives the name part to put into the row.
// An empty or relative folder gives an empty path: no target outside a chosen
// folder is ever built. Paths in taken (those other running downloads
// write) count as existing files.
QString numberedTargetPath(const QString &targetPath, const QString &baseName,
                           const QString &fileType, SameName policy, QString *newFileName = nullptr,
                           const QSet<QString> &taken = {});

} // namespace quorvex
