#include "app/pathhelpers.h"

#include "app/dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace quorvex
{

namespace
{
const QString kBadFolderName = QStringLiteral("文件夹名称有误！不能创建文件夹！");

QString removeLineBreaks(QString s)
{
    s.remove(QStringLiteral("\r\n"));
    s.remove(QLatin1Char('\n'));
    s.remove(QLatin1Char('\r'));
    s.remove(QChar(u'\0'));
    return s;
}
} // namespace

bool FileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    return fi.exists() && !fi.isDir();
}

bool FolderExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(path).isDir();
}

QString SafeFileName(const QString &text)
{
    QString s = text;
    static const QString removed = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : removed)
        s.remove(c, Qt::CaseInsensitive);
    s = removeLineBreaks(s);
    // No leading dot (a hidden file), no trailing dot or space, and no
    // surrounding white space at all: the name on disk and the name the row
    // shows (which is trimmed) stay one and the same. The byte cut may leave
    // a new trailing space, so the ends are cleaned once more after it.
    auto cleanEnds = [](const QString &name) {
        qsizetype start = 0;
        while (start < name.size() &&
               (name.at(start) == QLatin1Char('.') || name.at(start).isSpace()))
            ++start;
        qsizetype end = name.size();
        while (end > start && (name.at(end - 1) == QLatin1Char('.') || name.at(end - 1).isSpace()))
            --end;
        return name.mid(start, end - start);
    };
    return cleanEnds(LeftAnsiBytes(cleanEnds(s), 200));
}

QString LeftAnsiBytes(const QString &text, int maxBytes)
{
    if (maxBytes <= 0)
        return {};
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= maxBytes)
        return text;
    qsizetype cut = maxBytes;
    // Step back over continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(utf8.constData(), cut);
}

QString EnsureFolderPath(const QString &path, bool *badName)
{
    if (badName)
        *badName = false;
    QString p = path;
    // Only absolute paths name a place we can create; a run of leading
    // slashes is the one root.
    if (!p.startsWith(QLatin1Char('/')))
        return {};
    while (p.startsWith(QStringLiteral("//")))
        p.remove(0, 1);

    auto refuse = [&]() -> QString {
        if (badName)
            *badName = true;
        else
            ShowMessage(kBadFolderName, MessageIcon::Error);
        return {};
    };
    const QStringList parts = p.split(QLatin1Char('/'));
    QString result; // the root: parts[0] is empty
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part.isEmpty())
            break;
        // A folder can never climb out of the one above it.
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return refuse();
        // The user's existing folders keep their names ("~/.papers", "a:b").
        if (!part.contains(QChar(u'\0')) && FolderExists(result + QLatin1Char('/') + part)) {
            result += QLatin1Char('/') + part;
            continue;
        }
        const QString clean = SafeFileName(part);
        if (clean.isEmpty())
            return refuse();
        result += QLatin1Char('/') + clean;
        if (!FolderExists(result))
            QDir().mkdir(result);
    }
    if (result.isEmpty())
        result = QStringLiteral("/");
    return FolderExists(result) ? result : QString();
}

QString NextNumberedName(const QString &fullPath)
{
    if (!FileExists(fullPath))
        return fullPath;
    const qsizetype slash = fullPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return fullPath;
    const QString folder = fullPath.left(slash + 1);
    const QString fileName = fullPath.mid(slash + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    QString base = dot >= 0 ? fileName.left(dot) : fileName;
    const QString ext = dot >= 0 ? fileName.mid(dot + 1) : QString();
    const bool hasExt = dot >= 0;

    // 100 characters, and never more than 200 bytes, so that the counter and
    // the extension still fit a 255-byte name.
    base = LeftAnsiBytes(base.left(100), 200);

    if (base.endsWith(QLatin1Char(']'))) {
        const qsizetype open = base.lastIndexOf(QLatin1Char('['));
        if (open >= 0) {
            const QString inner = base.mid(open + 1, base.size() - open - 2);
            bool isNumber = !inner.isEmpty();
            for (const QChar c : inner)
                isNumber = isNumber && c.isDigit() && c.unicode() < 128;
            if (isNumber)
                base = base.left(open);
        }
    }

    auto compose = [&](const QString &stem) {
        return hasExt ? folder + stem + QLatin1Char('.') + ext : folder + stem;
    };
    QString candidate = compose(base);
    for (qint64 counter = 1; FileExists(candidate); ++counter)
        candidate = compose(base + QStringLiteral("[%1]").arg(counter, 4, 10, QLatin1Char('0')));
    return candidate;
}

QString SplitNameAndExtension(const QString &path, QString *baseName)
{
    QString rest = path.trimmed();
    rest = rest.mid(rest.lastIndexOf(QLatin1Char('/')) + 1);
    QString base = rest;
    QString ext;
    const qsizetype dot = rest.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString candidate = rest.mid(dot + 1);
        if (candidate.size() <= 6) {
            base = rest.left(dot);
            ext = candidate;
        }
    }
    if (baseName)
        *baseName = base.trimmed();
    return ext.trimmed();
}

QString SiteRootOf(const QString &address)
{
    const qsizetype scheme = address.indexOf(QStringLiteral("://"));
    const qsizetype from = scheme >= 0 ? scheme + 3 : 0;
    // Without a scheme the first two characters can never end a host.
    const qsizetype limit = scheme >= 0 ? from : 2;
    const qsizetype slash = address.indexOf(QLatin1Char('/'), from);
    if (slash < 0 || slash <= limit)
        return address;
    return address.left(slash);
}

QString StripLineBreaks(const QString &text)
{
    return removeLineBreaks(text);
}

} // namespace quorvex
