#include "app/sharedvalues.h"

#include "app/settingsstore.h"

#include <QDir>
#include <QStandardPaths>

namespace quorvex
{

SharedValues &shared()
{
    static SharedValues v;
    return v;
}

void LoadSharedValues()
{
    SharedValues &v = shared();
    v.DownloadMethod = SettingsStore::ReadInt(keys::kSettings, keys::kDownloadMethod, 2);
    if (v.DownloadMethod != 1 && v.DownloadMethod != 2)
        v.DownloadMethod = 2;
    v.ProxyAddress = SettingsStore::Read(keys::kSettings, keys::kProxyAddress, QString());
    v.ProxyPort = SettingsStore::Read(keys::kSettings, keys::kProxyPort, QString());
    v.ProxyEnabled = SettingsStore::ReadInt(keys::kSettings, keys::kProxyEnabled, 0);
    v.MaxFileSizeMB = SettingsStore::ReadDouble(keys::kSettings, keys::kMaxFileSize, 10.0);
    v.PromptSaveFolder = SettingsStore::ReadInt(keys::kSettings, keys::kPromptSaveFolder, 1);
}

QString SizeLimitText(double megabytes)
{
    return QString::number(megabytes, 'g', 15);
}

QString AppFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/Tessavane");
    QDir().mkpath(dir); // an unwritable folder is tolerated: later writes just fail
    return dir;
}

QString AppFile(const QString &name)
{
    return AppFolder() + QLatin1Char('/') + name;
}

} // namespace quorvex
