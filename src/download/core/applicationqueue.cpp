#include "download/core/applicationqueue.h"

#include "app/durations.h"
#include "download/core/downloadqueue.h"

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
    }
    return g_queue;
}

void EndApplicationQueue()
{
    delete g_queue.data();
}

} // namespace quorvex
