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
// Watches the list until the queue starts again or the list is emptied; a
// child of the list.
class CutRows : public QObject
{
public:
    CutRows(DownloadQueue *queue, const QSet<QString> &keys)
        : QObject(queue->list()), m_queue(queue), m_keys(keys)
    {
        DownloadList *list = queue->list();
        // Judged at each change, before anyone can read the row as ended.
        connect(list, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to) {
                    check(from.row(), to.row());
                });
        connect(list, &QAbstractItemModel::modelReset, this, &QObject::deleteLater);
        // A new start makes a stop the user's again.
        connect(queue, &DownloadQueue::schedulerRunning, this, [this](bool running) {
            if (running)
                deleteLater();
        });
        check(0, list->count() - 1);
    }

private:
    void check(int first, int last)
    {
        if (!m_queue)
            return;
        DownloadList *list = m_queue->list();
        for (int row = std::max(first, 0); row <= last && list->isValidRow(row); ++row) {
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
};
} // namespace

QSet<QString> DownloadingKeys(const DownloadList &list)
{
    QSet<QString> keys;
    for (int row = 0; row < list.count(); ++row) {
        if (list.at(row).state == ItemState::Downloading)
            keys.insert(list.at(row).key);
    }
    return keys;
}

void WaitAgainWhenCut(DownloadQueue *queue, const QSet<QString> &keys)
{
    if (queue && !keys.isEmpty())
        new CutRows(queue, keys);
}

} // namespace quorvex
