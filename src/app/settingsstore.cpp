#include "app/settingsstore.h"

#include "app/appconfig.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace quorvex
{

namespace
{
QSettings &store()
{
    // One instance for the run: QSettings caches and re-reads the file when it
    // changes on disk, and sync() after every write keeps the file current.
    static QSettings s(QSettings::IniFormat, QSettings::UserScope, kAppTitle, kAppTitle);
    return s;
}

QString fullKey(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}
} // namespace

QString SettingsStore::Read(const QString &section, const QString &key, const QString &defaultValue)
{
    QSettings &s = store();
    const QVariant v = s.value(fullKey(section, key));
    if (!v.isValid())
        return defaultValue;
    // A list or other non-text value written by hand is not a setting we know.
    if (v.typeId() == QMetaType::QStringList)
        return defaultValue;
    return v.toString();
}

void SettingsStore::Write(const QString &section, const QString &key, const QString &value)
{
    QSettings &s = store();
    s.setValue(fullKey(section, key), value);
    s.sync();
}

int SettingsStore::ReadInt(const QString &section, const QString &key, int defaultValue)
{
    bool ok = false;
    const int v = Read(section, key, QString()).trimmed().toInt(&ok);
    return ok ? v : defaultValue;
}

double SettingsStore::ReadDouble(const QString &section, const QString &key, double defaultValue)
{
    bool ok = false;
    const double v = Read(section, key, QString()).trimmed().toDouble(&ok);
    return ok ? v : defaultValue;
}

QString SettingsStore::FilePath()
{
    return store().fileName();
}

QString keys::DefaultSaveFolder()
{
    // The desktop's download folder (XDG_DOWNLOAD_DIR, localised: "~/下载"),
    // where the user looks for what was downloaded.
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QDir::homePath() + QStringLiteral("/Downloads");
    return downloads + QStringLiteral("/Tessavane/");
}

} // namespace quorvex
