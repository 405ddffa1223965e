#pragma once

#include <QString>

namespace quorvex
{

// Values held for the whole run; the windows that own them read and write
// the matching settings keys.
struct SharedValues {
    double MaxFileSizeMB = 10;
    int PromptSaveFolder = 1;
    QString SaveFolder; // ends in "/"
    bool SaveFolderCancelled = false;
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

// The per-user data folder (SaveList.dat, tmp_555666.txt, the sound files),
// created on demand; stands for the application's own folder.
QString AppFolder();
// AppFolder() + "/" + name.
QString AppFile(const QString &name);

} // namespace quorvex
