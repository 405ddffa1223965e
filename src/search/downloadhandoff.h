#pragma once

#include <QString>

class QWidget;

namespace quorvex
{

class DownloadList;

// The download window's list for the analysis hand-off; the window is
// created hidden (and loaded) when it does not exist yet.
DownloadList *DownloadListForHandOff();
// The download window when it is loaded, else nullptr.
QWidget *LoadedDownloadWindow();
// The PDF file that the download of an analysed article (the row whose
// referring page is articleKey) wrote, when the download window is loaded
// and the file is still there; else empty.
QString DownloadedPdfOfArticle(const QString &articleKey);

} // namespace quorvex
