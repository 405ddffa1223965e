#pragma once

#include <QObject>
#include <QString>

namespace quorvex
{

// How the download window fetches: one file at a time through the transfer
// control (the proxy applies), or up to six at once. The numbers are the
// stored ones.
enum class DownloadMethod { OneAtATime = 1, Parallel = 2 };

// The user's choices that more than one window reads, typed, over the
// settings store: a setter writes its key at once (the same key and text
// as ever, so existing settings files load unchanged) and says changed().
// Lives for the whole run.
class Preferences : public QObject
{
    Q_OBJECT
public:
    static Preferences &instance();

    // Reads every value from the settings store; a stored value out of range
    // gives the default.
    void load();
    // The values of a first run, in memory only: the store is left alone.
    void restoreDefaults();

    DownloadMethod downloadMethod() const { return m_method; }
    void setDownloadMethod(DownloadMethod method);

    bool proxyEnabled() const { return m_proxyEnabled; }
    QString proxyAddress() const { return m_proxyAddress; }
    QString proxyPort() const { return m_proxyPort; }
    void setProxy(bool enabled, const QString &address, const QString &port);

    // The largest file in MB; always within kMinSizeLimitMB..kMaxSizeLimitMB.
    double maxFileSizeMB() const { return m_maxFileSizeMB; }
    qint64 sizeLimitBytes() const;
    // Takes only a limit within the range.
    void setMaxFileSizeMB(double megabytes);

    // "提取网页信息时提示下载保存路径".
    bool promptSaveFolder() const { return m_promptSaveFolder; }
    void setPromptSaveFolder(bool prompt);

    // "下载完成时通知": a desktop notification when a started list ends.
    bool notifyWhenDone() const { return m_notifyWhenDone; }
    void setNotifyWhenDone(bool notify);

    // "启动时恢复上次的列表": the download list and the pending list are kept
    // in the list file and come back at the next start. Off, both start
    // empty and nothing is written.
    bool restoreLists() const { return m_restoreLists; }
    void setRestoreLists(bool restore);

    // The download folder last chosen; ends in "/" (empty before any).
    QString saveFolder() const { return m_saveFolder; }
    void setSaveFolder(const QString &folder);
    // Takes the stored folder (the default one when none is stored) without
    // writing anything, as the save-folder dialog shows it.
    void recallSaveFolder();

signals:
    void changed();

private:
    Preferences() = default;

    DownloadMethod m_method = DownloadMethod::Parallel;
    bool m_proxyEnabled = false;
    QString m_proxyAddress;
    QString m_proxyPort;
    double m_maxFileSizeMB = 10;
    bool m_promptSaveFolder = true;
    bool m_notifyWhenDone = true;
    bool m_restoreLists = true;
    QString m_saveFolder;
};

inline Preferences &preferences()
{
    return Preferences::instance();
}

// The size limit as the options dialog shows and stores it: every digit
// kept ("1234567", "0.5").
QString SizeLimitText(double megabytes);

// The file-size limit in MB, wherever it comes from (settings file, options
// dialog): a finite number from kMinSizeLimitMB to kMaxSizeLimitMB. Anything
// else ("nan", "inf", "1e300", words) is refused, so that the limit in
// bytes always fits a 64-bit count.
inline constexpr double kDefaultSizeLimitMB = 10;
inline constexpr double kMinSizeLimitMB = 1;
inline constexpr double kMaxSizeLimitMB = 10000000; // 10 TB
bool ParseSizeLimit(const QString &text, double *megabytes);

} // namespace quorvex
