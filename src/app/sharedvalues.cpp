/*
 * Holds one process-wide SharedValues, fills it from the settings store at start-up and falls back
 * to defaults for stored values out of range. Also parses, formats and converts the megabyte size
 * limit, and gives the per-user data folder and paths inside it.
 */
#include "app/sharedvalues.h"

#include "app/appconfig.h"
#include "app/durations.h"
#include "app/settingsstore.h"

#include <QDir>

#include <QStandardPaths>
#include <cmath>

namespace quorvex
{

SharedValues &shared()
{
    // A function-local static, made on first call, so every caller reads and writes the same
    // values.
    static SharedValues v;
    return v;
}

void LoadSharedValues()
{
    SharedValues &v = shared();
    v.DownloadMethod = SettingsStore::ReadInt(keys::kSettings, keys::kDownloadMethod, 2);
    // Only 1 and 2 are kept; a stored 0 or 3 becomes 2.
    if (v.DownloadMethod != 1 && v.DownloadMethod != 2)
        v.DownloadMethod = 2;
    v.ProxyAddress = SettingsStore::Read(keys::kSettings, keys::kProxyAddress, QString());
    v.ProxyPort = SettingsStore::Read(keys::kSettings, keys::kProxyPort, QString());
    v.ProxyEnabled = SettingsStore::ReadInt(keys::kSettings, keys::kProxyEnabled, 0);
    // ParseSizeLimit writes only on success, so missing or out-of-range text leaves the default.
    if (!ParseSizeLimit(SettingsStore::Read(keys::kSettings, keys::kMaxFileSize, QString()),
                        &v.MaxFileSizeMB))
        v.MaxFileSizeMB = kDefaultSizeLimitMB;
    v.PromptSaveFolder = SettingsStore::ReadInt(keys::kSettings, keys::kPromptSaveFolder, 1);

    // The minimum-rate rule, when the settings name one (whole numbers >= 0;
    // 0 switches the rule off).
    const auto readRate = [](const QString &key, int *into) {
        bool ok = false;
        const int value =
            SettingsStore::Read(config::kSection, key, QString()).trimmed().toInt(&ok);
        // A missing, non-numeric or negative entry leaves the current duration untouched.
        if (ok && value >= 0)
            *into = value;
    };
    readRate(config::kMinRateKey, &durations().minRateBytesPerSec);
    readRate(config::kMinRateWindowKey, &durations().minRateWindowSec);
}

QString SizeLimitText(double megabytes)
{
    return QString::number(megabytes, 'g', 15);
}

bool ParseSizeLimit(const QString &text, double *megabytes)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < kMinSizeLimitMB || value > kMaxSizeLimitMB)
        return false;
    *megabytes = value;
    return true;
}

qint64 SizeLimitBytes()
{
    // The cast drops any fraction; 0.5 MB gives 524288 bytes.
    return qint64(shared().MaxFileSizeMB * 1024 * 1024);
}

QString AppFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // No writable data location from Qt means a folder under the home directory.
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
