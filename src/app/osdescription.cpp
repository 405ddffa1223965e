/*
 * Builds a one-line description of the running system together with its bitness. OsVersionText
 * reads the os-release text and the kernel release, and ReadOsRelease picks a name, release and
 * build from them. ComposeOsVersionText uses those when a name was found. Otherwise
 * KernelVersionFacts turns the kernel release into OsVersionFacts, and OsNameFromVersion names the
 * system from its four-part file version or through tableName's version table. BuildOsDescription
 * appends the bitness from OsBitness.
 */
#include "app/osdescription.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

namespace quorvex
{

namespace
{
QString joinVersion(const QList<int> &parts)
{
    QStringList s;
    for (int p : parts)
        s << QString::number(p);
    return s.join(QLatin1Char('.'));
}

QString withEdition(const QString &name, const OsVersionFacts &f)
{
    return name + QLatin1Char(' ') + f.edition;
}

QString tableName(const OsVersionFacts &f)
{
    // Platform 0 is named DOS, platform 1 is named by its minor version, platform 2 falls through
    // to the major-version checks below, and any other platform gets the unknown-version text.
    switch (f.platform) {
    case 0:
        return QStringLiteral("DOS");
    case 1:
        switch (f.minor) {
        case 0:
            return QStringLiteral("Windows 95");
        case 10:
            return QStringLiteral("Windows 98");
        case 90:
            return QStringLiteral("Windows Millennium Edition");
        default:
            return {};
        }
    case 2:
        break;
    default:
        return QStringLiteral("Unknown System Version!");
    }

    if (f.major == 3)
        return QStringLiteral("Windows NT 3.51");
    if (f.major == 4)
        return QStringLiteral("Windows NT 4.0");
    if (f.major == 5) {
        switch (f.minor) {
        case 0:
            // The plain name is kept for any suiteMask value not listed here.
            if (f.suiteMask == 2)
                return QStringLiteral("Windows 2000 Advanced");
            if (f.suiteMask == 128)
                return QStringLiteral("Windows 2000 Data center");
            return QStringLiteral("Windows 2000");
        case 1:
            if (f.suiteMask == 0)
                return QStringLiteral("Windows XP Professional");
            if (f.suiteMask == 512)
                return QStringLiteral("Windows XP Home");
            return QStringLiteral("Windows XP");
        case 2:
            switch (f.suiteMask) {
            case 0:
                return QStringLiteral("Windows Server 2003 Standard");
            case 2:
                return QStringLiteral("Windows Server 2003 Enterprise");
            case 128:
                return QStringLiteral("Windows Server 2003 Data center");
            case 274:
                return QStringLiteral("Windows Server 2003 R2 Enterprise");
            case 1024:
                return QStringLiteral("Windows Server 2003 Web Edition");
            default:
                return QStringLiteral("Windows Server 2003");
            }
        default:
            return {};
        }
    }
    if (f.major == 6) {
        // productType 3 chooses the server name for the minors that have one.
        const bool server = f.productType == 3;
        switch (f.minor) {
        case 0:
            return withEdition(server ? QStringLiteral("Windows Server 2008")
                                      : QStringLiteral("Windows Vista"),
                               f);
        case 1:
            return withEdition(
                server ? QStringLiteral("Windows Server 2008 R2") : QStringLiteral("Windows 7"), f);
        case 2:
            return withEdition(
                server ? QStringLiteral("Windows Server 2012") : QStringLiteral("Windows 8"), f);
        case 3:
            return withEdition(QStringLiteral("Windows 8.1"), f);
        case 4:
            return withEdition(QStringLiteral("Windows 10"), f);
        default:
            return withEdition(QStringLiteral("未知系统"), f);
        }
    }
    return {};
}
} // namespace

QString OsNameFromVersion(const OsVersionFacts &f)
{
    const QList<int> &v = f.fileVersion;
    if (v.size() == 4) {
        // Other families have no version table: their kernel version names them.
        if (v.at(0) > 6 || f.family != QLatin1String("Windows"))
            return f.family + QLatin1Char(' ') + joinVersion(v);
        // Windows 6.3 or above is named 8.1 together with its full file version.
        if (v.at(0) == 6 && v.at(1) >= 3)
            return QStringLiteral("Windows 8.1 [") + joinVersion(v) + QLatin1Char(']');
    }

    QString name = tableName(f);
    // A service pack is added only for NT versions 5 and 6. For example, sp 2.0 adds " Service
    // Pack 2", while 2.1 adds " Service Pack 2.1".
    if (f.platform == 2 && (f.major == 5 || f.major == 6) && f.servicePackMajor >= 1) {
        name += QStringLiteral(" Service Pack ") + QString::number(f.servicePackMajor);
        if (f.servicePackMinor > 0)
            name += QLatin1Char('.') + QString::number(f.servicePackMinor);
    }
    name += QStringLiteral(" [Version: %1.%2.%3]").arg(f.major).arg(f.minor).arg(f.build);
    return name;
}

QString ComposeOsVersionText(const OsReleaseFacts &r, const OsVersionFacts &fallback)
{
    // Without a product name from os-release, the kernel-based name is used instead.
    if (r.productName.isEmpty())
        return OsNameFromVersion(fallback);
    // An empty release or build shows as "Error", so the text keeps its shape.
    auto orError = [](const QString &s) { return s.isEmpty() ? QStringLiteral("Error") : s; };
    return r.productName + QStringLiteral(" 版本:") + orError(r.release) +
           QStringLiteral(" (内部版本:") + orError(r.build) + QLatin1Char(')');
}

OsReleaseFacts ReadOsRelease(const QString &osReleaseText, const QString &kernelRelease)
{
    OsReleaseFacts facts;
    QString name, version, versionId, codename;
    const QStringList lines = osReleaseText.split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Comment lines and lines with no key before '=' are skipped; a later line with the same
        // key overrides an earlier one.
        if (line.startsWith(QLatin1Char('#')) || eq <= 0)
            continue;
        const QString key = line.left(eq);
        QString value = line.mid(eq + 1).trimmed();
        // Matching single or double quotes are removed, e.g. NAME="Ubuntu" gives Ubuntu.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        if (key == QLatin1String("NAME"))
            name = value;
        else if (key == QLatin1String("VERSION_ID"))
            versionId = value;
        else if (key == QLatin1String("VERSION_CODENAME"))
            codename = value;
        else if (key == QLatin1String("VERSION"))
            version = value;
    }
    facts.productName = name;
    // The release prefers VERSION_ID, then VERSION_CODENAME, then VERSION.
    facts.release = !versionId.isEmpty() ? versionId : (!codename.isEmpty() ? codename : version);
    facts.build = kernelRelease.trimmed();
    return facts;
}

OsVersionFacts KernelVersionFacts(const QString &kernelRelease)
{
    OsVersionFacts f;
    f.family = QStringLiteral("Linux");
    f.platform = 3; // neither DOS, the 9x line nor NT
    static const QRegularExpression numbers(QStringLiteral("\\d+"));
    auto it = numbers.globalMatch(kernelRelease);
    // The first four digit runs are used: "6.5.0-14-generic" gives 6, 5, 0, 14.
    while (it.hasNext() && f.fileVersion.size() < 4)
        f.fileVersion << it.next().captured().toInt();
    if (!f.fileVersion.isEmpty()) {
        // The kernel release stands for the kernel file's version: always
        // four parts, so the system is named by it.
        while (f.fileVersion.size() < 4)
            f.fileVersion << 0;
        f.major = f.fileVersion.at(0);
        f.minor = f.fileVersion.at(1);
        f.build = f.fileVersion.at(2);
    }
    return f;
}

QString OsBitness()
{
    const QString arch = QSysInfo::currentCpuArchitecture() + QSysInfo::buildCpuArchitecture();
    // A "64" in either the running or the build architecture gives 64: "x86_64" does, "i386" gives
    // 32.
    return arch.contains(QStringLiteral("64")) ? QStringLiteral("64") : QStringLiteral("32");
}

QString OsVersionText()
{
    QString osRelease;
    // The first of these files that opens is read, up to 64 KiB; if neither opens, the text stays
    // empty and the kernel fallback is used.
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly)) {
            osRelease = QString::fromUtf8(f.read(64 * 1024));
            break;
        }
    }
    const QString kernel = QSysInfo::kernelVersion();
    return ComposeOsVersionText(ReadOsRelease(osRelease, kernel), KernelVersionFacts(kernel));
}

QString BuildOsDescription()
{
    const QString bits = OsBitness();
    return OsVersionText() + QLatin1Char('[') + bits + QStringLiteral("位]");
}

} // namespace quorvex
