#include "search/downloadhandoff.h"

#include "app/windows.h"
#include "download/ffiledownload.h"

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

} // namespace quorvex
