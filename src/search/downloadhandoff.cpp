#include "search/downloadhandoff.h"

#include "app/windows.h"
#include "download/core/applicationqueue.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/window/ffiledownload.h"
#include "search/pendinglist.h"

#include <QFileInfo>

namespace quorvex
{

DownloadList *DownloadListForHandOff()
{
    // Rows are shown as they arrive: the window is made when none is.
    fFileDownload::Instance(true);
    return ApplicationQueue()->list();
}

QString DownloadedPdfOf(const PendingArticle &article)
{
    const DownloadList *list = ApplicationQueue()->list();
    for (int i = 0; i < list->count(); ++i) {
        const DownloadItem &item = list->at(i);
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
