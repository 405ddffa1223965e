// The download jobs of both methods: a row starts in a slot (method one
// always uses slot 1, method two up to six), the job reports its progress,
// and its end goes through one place to the row.
#include "download/core/downloadqueue.h"

#include "app/desktop.h"
#include "app/pathhelpers.h"
#include "app/preferences.h"
#include "download/core/contenttype.h"
#include "download/core/downloader.h"
#include "download/core/downloadlist.h"
#include "download/core/failurereason.h"
#include "download/core/jobroute.h"
#include "download/core/resumablebody.h"
#include "web/hostpolicy.h"

#include <QFileInfo>
#include <QPointer>

namespace quorvex
{

void DownloadQueue::startJob(int slot, int row, const JobRoute &route)
{
    if (slot < 1 || slot > kSlots || !m_list->isValidRow(row))
        return;
    DestroyDownloader(slot);
    // The row's own earlier file is replaced by the new body, whatever the
    // same-name rule says; else the rule names the target now, and the
    // answer's type may still rename it when the body is placed.
    const QString startName = m_list->at(row).name;
    QString target = ownTarget(row);
    if (target.isEmpty()) {
        const DownloadItem &item = m_list->at(row);
        QString newName;
        target = quorvex::numberedTargetPath(item.folder, item.name, item.type, m_options.sameName,
                                             &newName, reservedTargets());
        m_list->setColumn(row, ColName, newName);
    }
    const QString address = firstAddress(m_list->at(row).key);
    m_slotItemIndex[size_t(slot)] = row + 1;
    m_slotTargets[size_t(slot)] = target;
    m_slotStartNames[size_t(slot)] = startName;
    m_slotBodies[size_t(slot)] =
        ResumableBody::PartialPath(QFileInfo(target).absolutePath(), address);

    auto *element = new Downloader(m_limits, this);
    element->setObjectName(QStringLiteral("downloadSlots"));
    element->Index = slot;
    m_downloadSlots[size_t(slot)] = element;
    connect(element, &Downloader::DownloadProgress, this,
            [this, slot](qint64 cur, qint64 max, const QString &file) {
                onSlotProgress(slot, cur, max, file);
            });
    connect(element, &Downloader::DownloadComplete, this,
            [this, slot](qint64 cur, qint64 max, const QString &file) {
                onSlotComplete(slot, cur, max, file);
            });
    connect(
        element, &Downloader::DownloadError, this,
        [this, slot](const QString &code, const QString &file) { onSlotError(slot, code, file); });
    m_downloadBusy = true;
    m_list->clearProgress(row);
    showRowActivity(QStringLiteral("正在下载:"), row);
    element->BeginDownload(address, target, route);
}

void DownloadQueue::DestroyDownloader(int Index)
{
    if (Index < 1 || Index > kSlots)
        return;
    m_slotTargets[size_t(Index)].clear();
    m_slotStartNames[size_t(Index)].clear();
    m_slotBodies[size_t(Index)].clear();
    if (Index == 1)
        m_methodOneActive = false;
    if (Downloader *element = m_downloadSlots[size_t(Index)].data()) {
        m_downloadSlots[size_t(Index)] = nullptr;
        element->Dispose();
    }
}

void DownloadQueue::showSlotProgress(int row, qint64 cur, qint64 max)
{
    if (max <= 0) {
        // No total announced: what has come so far, as method one shows it.
        m_list->modify(row, [&](DownloadItem &item) {
            item.totalBytes = -1;
            item.sizeWord = RowWord::UnknownSize;
            item.receivedBytes = cur;
        });
        return;
    }
    if (max < cur)
        return;
    m_list->modify(row, [&](DownloadItem &item) {
        item.totalBytes = max;
        item.sizeWord = RowWord::None;
        item.receivedBytes = cur;
        item.percent = WholePercent(cur, max);
        item.percentWord = RowWord::None;
    });
}

DownloadQueue::JobEnd DownloadQueue::jobEnd(int slot) const
{
    const Downloader *job = m_downloadSlots[size_t(slot)];
    return {m_slotStartNames[size_t(slot)], slot == 1 && m_methodOneActive, job && job->BodyBegun(),
            job && job->BodyOverran()};
}

void DownloadQueue::releaseSlot(int slot)
{
    DestroyDownloader(slot);
    if (LoadedDownloaderCount() <= 1)
        m_downloadBusy = false;
    // The next row starts from the event loop, never inside this handler.
    StartNextSoon();
}

void DownloadQueue::failRow(int row, const QString &reason, const JobEnd &end)
{
    m_list->modify(row, [&](DownloadItem &item) {
        item.state = ItemState::Failed;
        item.failureReason = reason;
        // Nothing of this attempt is on disk under a name: the row keeps the
        // name it had before its target was numbered.
        if (!end.startName.isEmpty())
            item.name = end.startName;
        // Method one says in the size column that a body it had begun, or a
        // target it could not write, failed; the bytes column keeps how far
        // it got. Method two keeps the total there.
        if (end.methodOne && end.bodyBegun)
            item.sizeWord = RowWord::Failed;
        // Bytes beyond what the answer framed are no part of the file.
        if (end.overran) {
            item.receivedBytes = item.percent = -1;
            item.percentWord = RowWord::None;
        }
    });
}

void DownloadQueue::onSlotProgress(int Index, qint64 CurBytes, qint64 MaxBytes,
                                   const QString &SaveFile)
{
    Q_UNUSED(SaveFile);
    if (Index < 1 || Index > kSlots)
        return;
    const int row = m_slotItemIndex[size_t(Index)] - 1;
    if (!m_list->isValidRow(row))
        return;
    showSlotProgress(row, CurBytes, MaxBytes);
    // The announced total, or for a body of unknown size what has come so far.
    const qint64 size = MaxBytes > 0 ? MaxBytes : CurBytes;
    if (!IsOverSizeLimit(double(size)))
        return;
    // A cut-off body is no file: it goes, also its kept part.
    if (Downloader *element = m_downloadSlots[size_t(Index)].data())
        element->DropBody();
    const bool methodOne = jobEnd(Index).methodOne;
    releaseSlot(Index);
    m_list->modify(row, [&](DownloadItem &item) {
        // Method one judges an announced size before anything is shown.
        if (methodOne && MaxBytes > 0)
            item.clearProgress();
        item.state = ItemState::Done;
        item.percentWord = RowWord::TooBig;
        item.failureReason = failure::TooBig();
    });
    finishRow(row);
}

void DownloadQueue::onSlotComplete(int Index, qint64 CurBytes, qint64 MaxBytes,
                                   const QString &SaveFile)
{
    Q_UNUSED(SaveFile);
    if (Index < 1 || Index > kSlots)
        return;
    // The slot is freed even when its row has gone, or it would stay busy.
    QString target = m_slotTargets[size_t(Index)];
    Downloader *slot = m_downloadSlots[size_t(Index)];
    const QString reason = slot ? slot->FailureReason() : QString();
    std::unique_ptr<ResumableBody> body = slot ? slot->TakeBody() : nullptr;
    const QString answerType = slot ? slot->AnswerType() : QString();
    const JobEnd end = jobEnd(Index);
    releaseSlot(Index);
    const int row = m_slotItemIndex[size_t(Index)] - 1;
    if (!m_list->isValidRow(row)) {
        m_lastDownloadEnd.restart();
        return;
    }
    showSlotProgress(row, CurBytes, MaxBytes);
    const DownloadItem &shown = m_list->at(row);
    const bool whole = shown.percentWord == RowWord::None && shown.percent == 100 && body;
    Placing placed = Placing::Failed;
    if (whole)
        placed = placeRowBody(row, *body, &target, answerType, end.startName);
    if (whole && placed == Placing::Failed) {
        cannotReplace(row, target);
    } else if (placed == Placing::Placed) {
        m_list->modify(row, [&](DownloadItem &item) {
            item.state = ItemState::Done;
            item.failureReason = reason;
        });
        // Only a complete body is judged: after a failure the target holds
        // what it held before, perhaps the user's own file.
        CorrectFileType(*m_list, row);
    } else if (placed == Placing::Failed) {
        failRow(row, reason.isEmpty() ? failure::Incomplete() : reason, end);
    }
    finishRow(row);
}

void DownloadQueue::onSlotError(int Index, const QString &MissCode, const QString &SaveFile)
{
    Q_UNUSED(SaveFile);
    if (Index < 1 || Index > kSlots)
        return;
    const Downloader *slot = m_downloadSlots[size_t(Index)];
    const QString address = slot ? slot->Address() : QString();
    QString reason = slot ? slot->FailureReason() : QString();
    if (reason.isEmpty())
        reason = MissCode == QStringLiteral("超时") ? failure::Stalled() : failure::Write(0);
    const JobEnd end = jobEnd(Index);
    releaseSlot(Index);
    const int row = m_slotItemIndex[size_t(Index)] - 1;
    if (m_list->isValidRow(row) && MissCode == Downloader::PauseMissCode()) {
        // The host asked for a pause: the row waits for it.
        const qint64 left = HostPolicy::instance().pauseLeftMs(address);
        m_list->modify(row, [&](DownloadItem &item) {
            item.state = ItemState::Waiting;
            item.failureReason = HostPolicy::PauseReason((left + 999) / 1000);
        });
    } else if (m_list->isValidRow(row)) {
        failRow(row, reason, end);
    }
    finishRow(row);
}

void DownloadQueue::cannotReplace(int row, const QString &target)
{
    // The new body cannot take the target's place: whatever is there stays,
    // and the row tells how big it is.
    const qint64 length = FileExists(target) ? QFileInfo(target).size() : -1;
    m_list->modify(row, [&](DownloadItem &item) {
        item.state = ItemState::Failed;
        item.totalBytes = item.receivedBytes = length;
        item.sizeWord = RowWord::None;
        item.percentWord = RowWord::CannotReplace;
        item.failureReason = failure::CannotReplace();
    });
}

} // namespace quorvex
