#pragma once

#include <QString>

namespace quorvex
{

// Values held for the whole run; the windows that own them read and write
// the matching settings keys.
struct SharedValues {
    double MaxFileSizeMB = 10; // always within the range below
    int PromptSaveFolder = 1;
    QString SaveFolder; // ends in "/"
    int DownloadMethod = 2;
    int ProxyEnabled = 0;
    QString ProxyAddress;
    QString ProxyPort;
    QString OsDescription;
};

SharedValues &shared();

// Reads the stored values into shared() (download method, proxy, size limit,
// the save-folder prompt). Run at start-up, so that every window and dialog
// starts from what is stored, whichever opens first.
void LoadSharedValues();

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
// The limit in bytes.
qint64 SizeLimitBytes();

// The per-user data folder (SaveList.dat, tmp_555666.txt, the sound files),
// created on demand; stands for the application's own folder.
QString AppFolder();
// AppFolder() + "/" + name.
QString AppFile(const QString &name);

} // namespace quorvex
