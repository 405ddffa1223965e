#pragma once

#include <QString>

class QWidget;

namespace quorvex
{

class DownloadList;
struct PendingArticle;

// The application queue's list for the analysis hand-off; the download
// window is created hidden (and loaded) when it does not exist yet, so that
// the rows are shown.
DownloadList *DownloadListForHandOff();
// The download window when it is loaded, else nullptr.
QWidget *LoadedDownloadWindow();
// The PDF the download list holds for an article (a done PDF row whose
// referring page or address is the article's), or empty text.
QString DownloadedPdfOf(const PendingArticle &article);

} // namespace quorvex
