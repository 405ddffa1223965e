#include "search/downloadhandoff.h"

#include "app/windows.h"
#include "download/downloadlist.h"
#include "download/ffiledownload.h"

#include <QFileInfo>

namespace quorvex
{

DownloadList *DownloadListForHandOff()
{
    fFileDownload *w = fFileDownload::Instance(true);
    return w ? w->Items : nullptr;
}

QWidget *LoadedDownloadWindow()
{
    return IsFormLoaded(QStringLiteral("fFileDownload")) ? fFileDownload::Instance(false) : nullptr;
}

QString DownloadedPdfOfArticle(const QString &articleKey)
{
    if (!IsFormLoaded(QStringLiteral("fFileDownload")) || articleKey.isEmpty())
        return {};
    const fFileDownload *w = fFileDownload::Instance(false);
    if (!w || !w->Items)
        return {};
    const DownloadList &items = *w->Items;
    for (int row = 0; row < items.count(); ++row) {
        const DownloadItem &item = items.at(row);
        if ((item.tag == articleKey || item.key == articleKey) && !item.writtenPath.isEmpty() &&
            QFileInfo(item.writtenPath).isFile())
            return item.writtenPath;
    }
    return {};
}

} // namespace quorvex
