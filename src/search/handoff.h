#pragma once

#include <QString>

namespace quorvex
{

class DownloadList;
struct DownloadItem;
struct PendingArticle;

// The download row an analysed article's PDF becomes, the same whoever
// hands it on (the search window, the command line): its title cleaned into
// a file name, the folder chosen or else the save folder of the options,
// the article page as the referring page.
DownloadItem HandOffRow(const QString &url, const QString &articleTitle, const QString &articleType,
                        const QString &saveFolder, const QString &reference);

// The PDF the list holds for an article (a done PDF row whose referring page
// or address is the article's), or empty text.
QString DownloadedPdfIn(const DownloadList &list, const PendingArticle &article);

} // namespace quorvex
