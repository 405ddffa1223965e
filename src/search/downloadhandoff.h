#pragma once

#include <QString>

class QWidget;

namespace quorvex
{

class DownloadList;
struct PendingArticle;

// The download window's list for the analysis hand-off; the window is
// created hidden (and loaded) when it does not exist yet.
DownloadList *DownloadListForHandOff();
// The download window when it is loaded, else nullptr.
QWidget *LoadedDownloadWindow();
// The PDF the download list holds for an article (a done PDF row whose
// referring page or address is the article's), or empty text.
QString DownloadedPdfOf(const PendingArticle &article);

} // namespace quorvex
