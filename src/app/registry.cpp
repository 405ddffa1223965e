/*
 * Stores registry-style values in an INI file next to the settings file. Each call first splits
 * its path with SplitRegistryPath; a path without a known root name reads as empty or writes
 * false. A valid path becomes a QSettings key, with backslashes turned into slashes. Writes sync
 * the file at once, and reads give "Error" when no value is stored.
 */
#include "app/registry.h"

#include "app/settingsstore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace quorvex
{

namespace
{
const QStringList kRoots = {
    QStringLiteral("HKEY_CLASSES_ROOT"),     QStringLiteral("HKEY_CURRENT_USER"),
    QStringLiteral("HKEY_LOCAL_MACHINE"),    QStringLiteral("HKEY_USERS"),
    QStringLiteral("HKEY_PERFORMANCE_DATA"), QStringLiteral("HKEY_CURRENT_CONFIG"),
    QStringLiteral("HKEY_DYN_DATA"),
};

QSettings &registryFile()
{
    // Opened on first use; the file name is fixed from SettingsStore::FilePath at that moment.
    static QSettings s(RegistryFilePath(), QSettings::IniFormat);
    return s;
}

// QSettings groups use "/" and treat "\" specially; keep the key text intact.
QString settingsKey(const RegistryPath &p, const QString &valueName)
{
    // For example, "HKEY_USERS\A\B" with the value name "v" becomes "HKEY_USERS/A/B/v".
    QString key = p.root + QLatin1Char('/') + p.subKey + QLatin1Char('/') + valueName;
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return key;
}

bool write(const QString &path, const QString &valueName, const QVariant &value)
{
    const RegistryPath p = SplitRegistryPath(path);
    if (p.root.isEmpty())
        return false;
    QSettings &s = registryFile();
    s.setValue(settingsKey(p, valueName), value);
    s.sync();
    // True only when the sync finished without a QSettings error.
    return s.status() == QSettings::NoError;
}
} // namespace

RegistryPath SplitRegistryPath(const QString &path)
{
    // A trailing backslash, or a root name outside kRoots, yields an empty root. "HKEY_USERS"
    // alone gives that root with an empty sub key.
    if (!path.startsWith(QStringLiteral("HKEY_")) || path.endsWith(QLatin1Char('\\')))
        return {};
    const qsizetype slash = path.indexOf(QLatin1Char('\\'));
    const QString root = slash < 0 ? path : path.left(slash);
    if (!kRoots.contains(root))
        return {};
    return {root, slash < 0 ? QString() : path.mid(slash + 1)};
}

bool RegWriteDword(const QString &path, const QString &valueName, quint32 value)
{
    return write(path, valueName, QString::number(value));
}

QString RegReadDword(const QString &path, const QString &valueName)
{
    const RegistryPath p = SplitRegistryPath(path);
    if (p.root.isEmpty())
        return {};
    bool ok = false;
    const qint64 v = registryFile().value(settingsKey(p, valueName)).toString().toLongLong(&ok);
    if (!ok)
        return QStringLiteral("Error");
    // A missing value gives empty text, which fails the parse. The number is read as 64 bits and
    // reinterpreted as a signed 32-bit value, so a stored "4294967295" reads back as "-1".
    return QString::number(static_cast<qint32>(static_cast<quint32>(v)));
}

bool RegWriteString(const QString &path, const QString &valueName, const QString &value)
{
    return write(path, valueName, value);
}

QString RegReadString(const QString &path, const QString &valueName)
{
    const RegistryPath p = SplitRegistryPath(path);
    if (p.root.isEmpty())
        return {};
    const QVariant v = registryFile().value(settingsKey(p, valueName));
    // Only an absent key gives an invalid value; a stored empty string reads back as empty.
    if (!v.isValid())
        return QStringLiteral("Error");
    return v.toString().section(QChar(u'\0'), 0, 0).trimmed();
}

QString RegistryFilePath()
{
    return QFileInfo(SettingsStore::FilePath()).absolutePath() + QStringLiteral("/registry.ini");
}

void SetBrowserEmulation()
{
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The value name is the executable's file name with ".exe" appended, so "app" becomes
    // "app.exe".
    RegWriteDword(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet "
                                 "Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION"),
                  exe + QStringLiteral(".exe"), 10001);
}

} // namespace quorvex
