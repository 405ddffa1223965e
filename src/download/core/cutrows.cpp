#include "download/core/cutrows.h"

#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/core/failurereason.h"

#include <QObject>
#include <QPointer>

namespace quorvex
{

namespace
{
// Watches the list until the queue starts again or has nothing running;
// a child of the list.
class CutRows : public QObject
{
public:
    CutRows(DownloadQueue *queue, const QSet<QString> &keys)
        : QObject(queue->list()), m_queue(queue), m_keys(keys)
    {
        DownloadList *list = queue->list();
        // A download ends in several changes of its row: it is judged once
        // they are all made, back in the event loop.
        connect(list, &QAbstractItemModel::dataChanged, this, &CutRows::checkSoon);
        connect(list, &QAbstractItemModel::modelReset, this, &QObject::deleteLater);
        connect(queue, &DownloadQueue::schedulerRunning, this, [this](bool running) {
            if (running) {
                deleteLater();
            } else if (m_queue && !m_queue->DownloadsRunning()) {
                check();
                deleteLater();
            }
        });
        check();
    }

private:
    void checkSoon()
    {
        if (m_checkQueued)
            return;
        m_checkQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_checkQueued = false;
                check();
            },
            Qt::QueuedConnection);
    }

    void check()
    {
        if (!m_queue)
            return;
        DownloadList *list = m_queue->list();
        for (int row = 0; row < list->count(); ++row) {
            const DownloadItem &item = list->at(row);
            if (item.state != ItemState::Failed || item.failureReason != failure::Cancelled() ||
                !m_keys.contains(item.key))
                continue;
            list->modify(row, [](DownloadItem &cut) {
                cut.state = ItemState::Waiting;
                cut.clearProgress();
                cut.failureReason.clear();
            });
        }
    }

    QPointer<DownloadQueue> m_queue;
    QSet<QString> m_keys;
    bool m_checkQueued = false;
};
} // namespace

void WaitAgainWhenCut(DownloadQueue *queue, const QSet<QString> &keys)
{
    if (queue && !keys.isEmpty())
        new CutRows(queue, keys);
}

} // namespace quorvex
