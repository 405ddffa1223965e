#include "search/downloadhandoff.h"

#include "app/windows.h"
#include "download/downloadlist.h"
#include "download/ffiledownload.h"
#include "search/pendinglist.h"

#include <QFileInfo>

namespace quorvex
{

DownloadList *DownloadListForHandOff()
{
    fFileDownload *w = fFileDownload::Instance(true);
    return w ? w->Items : nullptr;
}

QString DownloadedPdfOf(const PendingArticle &article)
{
    auto *w = qobject_cast<fFileDownload *>(LoadedDownloadWindow());
    if (!w)
        return {};
    for (int i = 0; i < w->Items->count(); ++i) {
        const DownloadItem &item = w->Items->at(i);
        if (item.state != ItemState::Done || item.type.toLower() != QLatin1String("pdf"))
            continue;
        if (item.tag != article.key && !item.key.split(QLatin1Char('|')).contains(article.key))
            continue;
        const QString path = item.writtenPath.isEmpty() ? ItemFilePath(item) : item.writtenPath;
        if (!path.isEmpty() && QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QWidget *LoadedDownloadWindow()
{
    return IsFormLoaded(QStringLiteral("fFileDownload")) ? fFileDownload::Instance(false) : nullptr;
}

} // namespace quorvex
