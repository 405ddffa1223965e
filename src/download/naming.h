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
QString 选择url(const QString &urls);

// The alternatives rotated so that the next attempt begins with another one:
// a|b gives b|a, a|b|c gives c|a|b; any other count stays as it is.
QString 对调url(const QString &urls);

// The value of the Content-Disposition line of a response head, or empty.
QString 从网络文件Header获取ContentDisposition(const QString &header);

// The file name that a Content-Disposition value suggests, and through 类型
// its type: the letters after its last dot, at most five, or empty. The name
// comes back cleaned by SafeFileName; only the type is used for naming.
QString 从下载头信息ContentDisposition获取文件名(const QString &ContentDisposition,
                                                 QString *类型 = nullptr);

// Whether the row still needs downloading. With the skip policy and an
// existing target, the row is marked done with "已存在，跳过" and the existing
// file's length, and false comes back.
bool 确定是需要下载(DownloadList &list, int row, SameName policy);

// The full path to write for folder, name and type. Overwrite, or a free
// name, gives folder + name + "." + type; otherwise the next free numbered
// name "name[001].type" (brackets in the name that are no counter become
// "『" and "』"). 新的文件名 receives the name part to put into the row.
// An empty or relative folder gives an empty path: no target outside a chosen
// folder is ever built. Paths in taken (those other running downloads
// write) count as existing files.
QString 重命名保存路径(const QString &保存文件路径, const QString &纯文件名,
                       const QString &文件类型, SameName policy, QString *新的文件名 = nullptr,
                       const QSet<QString> &taken = {});

} // namespace quorvex
