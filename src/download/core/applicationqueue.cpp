#include "download/core/applicationqueue.h"

#include "app/durations.h"
#include "download/core/downloadqueue.h"
#include "store/applicationlists.h"
#include "store/liststore.h"

#include <QCoreApplication>
#include <QPointer>

namespace quorvex
{

namespace
{
QPointer<DownloadQueue> g_queue;
} // namespace

DownloadQueue *ApplicationQueue()
{
    if (!g_queue) {
        g_queue = new DownloadQueue(durations(), QCoreApplication::instance());
        g_queue->setObjectName(QStringLiteral("applicationQueue"));
        // The list comes back as it was kept.
        if (ListStore *store = ApplicationLists())
            store->attachDownloads(g_queue->list());
    }
    return g_queue;
}

void EndApplicationQueue()
{
    // Kept as it is now: ending the queue would mark its running rows failed.
    if (ListStore *store = ApplicationLists(); store && g_queue)
        store->detachDownloads();
    delete g_queue.data();
}

} // namespace quorvex
