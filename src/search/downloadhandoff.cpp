#include "search/downloadhandoff.h"

#include "app/windows.h"
#include "download/core/applicationqueue.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/window/ffiledownload.h"
#include "search/handoff.h"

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
    return DownloadedPdfIn(*ApplicationQueue()->list(), article);
}

QWidget *LoadedDownloadWindow()
{
    return IsFormLoaded(QStringLiteral("fFileDownload")) ? fFileDownload::Instance(false) : nullptr;
}

} // namespace quorvex
