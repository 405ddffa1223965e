/*
 * Chooses names and targets for downloads. It maps same-name policies to and from their captions,
 * picks the first address or rotates "|"-joined ones, and takes a cleaned name and type from a
 * Content-Disposition header. needsDownload and numberedTargetPath apply the policy: the first may
 * mark a row done instead of fetching it, and the second finds a free numbered path, counting
 * other running downloads' paths as taken.
 */
#include "download/core/naming.h"

#include "app/pathhelpers.h"
#include "download/core/downloadlist.h"

#include <QFileInfo>
#include <QStringList>

#include <optional>

namespace quorvex
{

namespace
{
const QString kSkip = QStringLiteral("跳过");
const QString kOverwrite = QStringLiteral("覆盖");
const QString kRename = QStringLiteral("重命名");

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// A counter between brackets: plain decimal digits with an optional fraction,
// rounded to a whole number.
std::optional<qint64> counterValue(const QString &text)
{
    const QString t = text.trimmed();
    // Fifteen characters at most, so the digits convert to a double without loss before rounding.
    if (t.isEmpty() || t.size() > 15)
        return std::nullopt;
    int dots = 0;
    for (const QChar c : t) {
        if (c == QLatin1Char('.'))
            ++dots;
        else if (c.unicode() < '0' || c.unicode() > '9')
            return std::nullopt;
    }
    // Rejects "1.2.3", ".5" and "5.". " 2.5 " becomes 3.
    if (dots > 1 || t.startsWith(QLatin1Char('.')) || t.endsWith(QLatin1Char('.')))
        return std::nullopt;
    return qRound64(t.toDouble());
}

QString counterText(qint64 n)
{
    // Padded to at least three digits: 7 gives "007", and 1234 stays "1234".
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

// Names and types that come from outside never carry a path.
QString keepInFolder(const QString &part)
{
    // Only a slash or a NUL leads to cleaning; every other part is returned unchanged.
    if (part.contains(QLatin1Char('/')) || part.contains(QChar(u'\0')))
        return SafeFileName(part);
    return part;
}
} // namespace

QString SameNameCaption(SameName policy)
{
    switch (policy) {
    case SameName::Skip:
        return kSkip;
    case SameName::Overwrite:
        return kOverwrite;
    case SameName::Rename:
        // Falls through to the shared return, so a value outside the three also gets the rename
        // caption.
        break;
    }
    return kRename;
}

SameName SameNameFromCaption(const QString &caption)
{
    const QString c = caption.trimmed();
    if (c == kSkip)
        return SameName::Skip;
    if (c == kOverwrite)
        return SameName::Overwrite;
    return SameName::Rename;
}

QString firstAddress(const QString &urls)
{
    // Without a "|" the whole text comes back.
    return urls.section(QLatin1Char('|'), 0, 0);
}

QString rotateAddresses(const QString &urls)
{
    const QStringList parts = urls.split(QLatin1Char('|'));
    if (parts.size() == 2)
        return parts[1] + QLatin1Char('|') + parts[0];
    if (parts.size() == 3)
        return parts[2] + QLatin1Char('|') + parts[0] + QLatin1Char('|') + parts[1];
    // One address, or four or more, comes back unrotated.
    return urls;
}

QString contentDispositionFromHeader(const QString &header)
{
    static const QString name = QStringLiteral("content-disposition:");
    const QStringList lines = header.split(QStringLiteral("\r\n"));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        // Compares the header name without case and stops at the first match:
        // "Content-Disposition: attachment" gives "attachment".
        if (line.left(name.size()).toLower() == name)
            return line.mid(name.size()).trimmed();
    }
    return {};
}

QString fileNameFromContentDisposition(const QString &ContentDisposition, QString *fileType)
{
    if (fileType)
        fileType->clear();
    static const QString marker = QStringLiteral("filename=");
    const QString value = ContentDisposition.trimmed();
    const qsizetype at = value.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    QString file = value.mid(at + marker.size()).trimmed();
    const qsizetype semicolon = file.indexOf(QLatin1Char(';'));
    // Parameters after the name, such as "; size=10", are dropped.
    if (semicolon >= 0)
        file = file.left(semicolon).trimmed();
    for (const QChar c :
         {QChar(u'"'), QChar(u'\''), QChar(u'\r'), QChar(u'\n'), QChar(u'\0'), QChar(u'\t')})
        file.remove(c);
    file = file.trimmed();

    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // Letters are counted from just after the last dot: "a.pdf?x" gives "pdf", and "x.manifest"
    // (eight letters) gives an empty type. With no fileType pointer, no type is worked out.
    if (dot >= 0 && fileType) {
        const QString after = file.mid(dot + 1).trimmed();
        qsizetype letters = 0;
        while (letters < after.size() && isAsciiLetter(after.at(letters)))
            ++letters;
        if (letters <= 5)
            *fileType = after.left(letters);
    }
    // Only the base of the suggested name, cleaned, ever leaves here.
    const qsizetype cut =
        qMax(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\')));
    return SafeFileName(file.mid(cut + 1));
}

bool needsDownload(DownloadList &list, int row, SameName policy)
{
    // An invalid row gives false and leaves the list untouched.
    if (!list.isValidRow(row))
        return false;
    const QString path = ItemFilePathWithDot(list.at(row));
    // The row's own earlier file is no file of the user's: a new complete
    // body replaces it.
    if (policy != SameName::Skip || !FileExists(path) || IsOwnWrittenFile(list.at(row), path))
        return true;
    const qint64 length = QFileInfo(path).size();
    list.modify(row, [&](DownloadItem &item) {
        item.state = ItemState::Done;
        // The existing length is passed as both counts, so the row shows as fully received.
        item.setComplete(length, length);
        item.percentWord = RowWord::AlreadyThere;
    });
    return false;
}

QString numberedTargetPath(const QString &targetPath, const QString &baseName,
                           const QString &fileType, SameName policy, QString *newFileName,
                           const QSet<QString> &taken)
{
    QString folder = targetPath;
    // A relative folder, or one holding a NUL, yields an empty path, and the name is echoed
    // unchanged.
    if (!folder.startsWith(QLatin1Char('/')) || folder.contains(QChar(u'\0'))) {
        if (newFileName)
            *newFileName = baseName;
        return {};
    }
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString name = keepInFolder(baseName);
    const QString type = keepInFolder(fileType);
    const QString candidate = folder + name + QLatin1Char('.') + type;
    if (newFileName)
        *newFileName = name;
    auto inUse = [&](const QString &path) { return FileExists(path) || taken.contains(path); };
    // Overwrite returns the plain candidate even when that path is in use.
    if (policy == SameName::Overwrite || !inUse(candidate))
        return candidate;

    qint64 n = 0;
    const qsizetype open = name.lastIndexOf(QLatin1Char('['));
    const qsizetype close = name.lastIndexOf(QLatin1Char(']'));
    // A trailing counter is resumed. If "photo[002]" is taken, n starts at 2, the name becomes
    // "photo", and the search continues from there. Text like "[x]" is no counter and stays part
    // of the name.
    if (open >= 0 && close > open) {
        if (const auto value = counterValue(name.mid(open + 1, close - open - 1))) {
            n = *value;
            name = name.left(open);
        }
    }
    // Only the counter keeps square brackets.
    name.replace(QLatin1Char('['), QStringLiteral("『"));
    name.replace(QLatin1Char(']'), QStringLiteral("』"));

    auto numbered = [&](qint64 counter) {
        // Counter 0 means the bare name, which is already known to be in use, so the loop moves on
        // to 001.
        return counter == 0 ? name
                            : name + QLatin1Char('[') + counterText(counter) + QLatin1Char(']');
    };
    QString stem = numbered(n);
    // Trace: if "song.mp3" and "song[001].mp3" exist, n ends at 2 and "song[002].mp3" is returned.
    while (inUse(folder + stem + QLatin1Char('.') + type))
        stem = numbered(++n);
    if (newFileName)
        *newFileName = stem;
    return folder + stem + QLatin1Char('.') + type;
}

} // namespace quorvex
