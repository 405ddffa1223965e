/*
 * Builds the download row handed on for an analysed article, and looks through a download list for
 * a finished PDF row that belongs to a pending article and whose file still exists.
 */
#include "search/handoff.h"

#include "app/pathhelpers.h"
#include "app/preferences.h"
#include "download/core/downloaditem.h"
#include "download/core/downloadlist.h"
#include "search/pendinglist.h"

#include <QFileInfo>

namespace quorvex
{

DownloadItem HandOffRow(const QString &url, const QString &articleTitle, const QString &articleType,
                        const QString &saveFolder, const QString &reference)
{
    const QString title = StripLineBreaks(articleTitle).trimmed();
    DownloadItem item;
    item.key = url;
    item.name = FileNameForRow(title, url);
    item.type = articleType;
    item.folder = saveFolder.isEmpty() ? preferences().saveFolder() : saveFolder;
    item.tag = reference;
    item.state = ItemState::Waiting;
    return item;
}

QString DownloadedPdfIn(const DownloadList &list, const PendingArticle &article)
{
    for (int i = 0; i < list.count(); ++i) {
        const DownloadItem &item = list.at(i);
        if (item.state != ItemState::Done || item.type.toLower() != QLatin1String("pdf"))
            continue;
        // A row matches when its referring page is the article's key, or when its own key, split
        // on '|', has the article's key among its parts.
        if (item.tag != article.key && !item.key.split(QLatin1Char('|')).contains(article.key))
            continue;
        // The written path is preferred, else the derived one; a path that names no existing file
        // is skipped and the search goes on.
        const QString path = item.writtenPath.isEmpty() ? ItemFilePath(item) : item.writtenPath;
        if (!path.isEmpty() && QFileInfo(path).isFile())
            return path;
    }
    return {};
}

} // namespace quorvex
