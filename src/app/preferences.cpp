/*
 * Keeps the user's shared choices in one Preferences object over the settings store. load() reads
 * each key once and falls back to a default for missing or invalid text. Each setter updates its
 * field, writes its key at once and emits changed(), so listening windows can refresh.
 * restoreDefaults() and recallSaveFolder() change memory only. SizeLimitText and ParseSizeLimit
 * turn the size limit into text and back, both bound to kMinSizeLimitMB..kMaxSizeLimitMB.
 */
#include "app/preferences.h"

#include "app/appconfig.h"
#include "app/durations.h"
#include "app/settingsstore.h"

#include <cmath>

namespace quorvex
{

Preferences &Preferences::instance()
{
    // Built on the first call and kept until exit; every caller shares this one object.
    static Preferences preferences;
    return preferences;
}

void Preferences::load()
{
    const int method = SettingsStore::ReadInt(keys::kSettings, keys::kDownloadMethod, 2);
    // Only a stored 1 selects one at a time; 2, a missing value or unreadable text gives Parallel.
    m_method = method == 1 ? DownloadMethod::OneAtATime : DownloadMethod::Parallel;
    m_proxyAddress = SettingsStore::Read(keys::kSettings, keys::kProxyAddress, QString());
    m_proxyPort = SettingsStore::Read(keys::kSettings, keys::kProxyPort, QString());
    m_proxyEnabled = SettingsStore::ReadInt(keys::kSettings, keys::kProxyEnabled, 0) == 1;
    // A missing, unreadable or out-of-range limit falls back to 10 MB.
    if (!ParseSizeLimit(SettingsStore::Read(keys::kSettings, keys::kMaxFileSize, QString()),
                        &m_maxFileSizeMB))
        m_maxFileSizeMB = kDefaultSizeLimitMB;
    m_promptSaveFolder = SettingsStore::ReadInt(keys::kSettings, keys::kPromptSaveFolder, 1) == 1;
    m_notifyWhenDone = SettingsStore::ReadInt(keys::kSettings, keys::kNotifyWhenDone, 1) == 1;
    m_restoreLists = SettingsStore::ReadInt(keys::kSettings, keys::kRestoreLists, 1) == 1;

    // The minimum-rate rule, when the settings name one (whole numbers >= 0;
    // 0 switches the rule off).
    const auto readRate = [](const QString &key, int *into) {
        bool ok = false;
        const int value =
            SettingsStore::Read(config::kSection, key, QString()).trimmed().toInt(&ok);
        // An invalid or negative value leaves the durations() field as it was instead of resetting
        // it.
        if (ok && value >= 0)
            *into = value;
    };
    readRate(config::kMinRateKey, &durations().minRateBytesPerSec);
    readRate(config::kMinRateWindowKey, &durations().minRateWindowSec);
    // The signal is emitted once, after every field is set.
    emit changed();
}

void Preferences::restoreDefaults()
{
    m_method = DownloadMethod::Parallel;
    m_proxyEnabled = false;
    m_proxyAddress.clear();
    m_proxyPort.clear();
    m_maxFileSizeMB = kDefaultSizeLimitMB;
    m_promptSaveFolder = true;
    m_notifyWhenDone = true;
    m_restoreLists = true;
    // The minimum-rate values in durations() are left as they are.
    m_saveFolder.clear();
    emit changed();
}

void Preferences::setDownloadMethod(DownloadMethod method)
{
    m_method = method;
    // Stores "1" or "2", the same numbers load() tests.
    SettingsStore::Write(keys::kSettings, keys::kDownloadMethod, QString::number(int(method)));
    emit changed();
}

void Preferences::setProxy(bool enabled, const QString &address, const QString &port)
{
    m_proxyEnabled = enabled;
    m_proxyAddress = address;
    m_proxyPort = port;
    SettingsStore::Write(keys::kSettings, keys::kProxyEnabled,
                         enabled ? QStringLiteral("1") : QStringLiteral("0"));
    SettingsStore::Write(keys::kSettings, keys::kProxyAddress, address);
    SettingsStore::Write(keys::kSettings, keys::kProxyPort, port);
    emit changed();
}

qint64 Preferences::sizeLimitBytes() const
{
    // Computed in double and truncated, so 1.5 MB gives 1572864 bytes. The largest limit, 10000000
    // MB, gives about 1.05e13 bytes, inside qint64.
    return qint64(m_maxFileSizeMB * 1024 * 1024);
}

void Preferences::setMaxFileSizeMB(double megabytes)
{
    // A refused value is dropped silently: nothing is written and changed() is not emitted.
    if (!std::isfinite(megabytes) || megabytes < kMinSizeLimitMB || megabytes > kMaxSizeLimitMB)
        return;
    m_maxFileSizeMB = megabytes;
    SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, SizeLimitText(megabytes));
    emit changed();
}

void Preferences::setPromptSaveFolder(bool prompt)
{
    m_promptSaveFolder = prompt;
    SettingsStore::Write(keys::kSettings, keys::kPromptSaveFolder,
                         prompt ? QStringLiteral("1") : QStringLiteral("0"));
    emit changed();
}

void Preferences::setNotifyWhenDone(bool notify)
{
    m_notifyWhenDone = notify;
    SettingsStore::Write(keys::kSettings, keys::kNotifyWhenDone,
                         notify ? QStringLiteral("1") : QStringLiteral("0"));
    emit changed();
}

void Preferences::setRestoreLists(bool restore)
{
    m_restoreLists = restore;
    SettingsStore::Write(keys::kSettings, keys::kRestoreLists,
                         restore ? QStringLiteral("1") : QStringLiteral("0"));
    emit changed();
}

void Preferences::setSaveFolder(const QString &folder)
{
    m_saveFolder = folder;
    SettingsStore::Write(keys::kSettings, keys::kSaveFolder, folder);
    emit changed();
}

void Preferences::recallSaveFolder()
{
    m_saveFolder =
        SettingsStore::Read(keys::kSettings, keys::kSaveFolder, keys::DefaultSaveFolder());
    emit changed();
}

QString SizeLimitText(double megabytes)
{
    // Fifteen significant digits keep whole limits free of an exponent: 1234567 gives "1234567"
    // and 10 gives "10", and ParseSizeLimit reads both back unchanged.
    return QString::number(megabytes, 'g', 15);
}

bool ParseSizeLimit(const QString &text, double *megabytes)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // On refusal *megabytes is left untouched, so the caller's own value stands.
    if (!ok || !std::isfinite(value) || value < kMinSizeLimitMB || value > kMaxSizeLimitMB)
        return false;
    *megabytes = value;
    return true;
}

} // namespace quorvex
