// Method two: up to six downloads at once, each in its own Downloader slot,
// and the window's handlers of the slots' events.
#include "download/core/downloadqueue.h"

#include "app/desktop.h"
#include "app/preferences.h"
#include "download/core/contenttype.h"
#include "download/core/downloader.h"
#include "download/core/downloadlist.h"
#include "download/core/failurereason.h"
#include "download/core/resumablebody.h"
#include "web/hostpolicy.h"

#include <QFileInfo>
#include <QPointer>

namespace quorvex
{

// Starts slot Index's job for the row at 1-based position; an Index outside 1 to kSlots is
// ignored. Any job still in the slot is ended first, then the slot's target and partial-body path
// are recorded so other starts can see what this slot writes.
void DownloadQueue::downloadBySlot(int Index, int position, const QString &address,
                                   const QString &targetPath)
{
    if (Index < 1 || Index > kSlots)
        return;
    const int row = position - 1;
    DestroyDownloader(Index);
    m_slotTargets[size_t(Index)] = targetPath;
    m_slotBodies[size_t(Index)] =
        ResumableBody::PartialPath(QFileInfo(targetPath).absolutePath(), address);

    auto *element = new Downloader(m_limits, this);
    element->setObjectName(QStringLiteral("downloadSlots"));
    element->Index = Index;
    m_downloadSlots[size_t(Index)] = element;
    // Each handler captures the slot number, so the job's events reach the slot's own row through
    // m_slotItemIndex.
    connect(element, &Downloader::DownloadProgress, this,
            [this, Index](qint64 cur, qint64 max, const QString &file) {
                onSlotProgress(Index, cur, max, file);
            });
    connect(element, &Downloader::DownloadComplete, this,
            [this, Index](qint64 cur, qint64 max, const QString &file) {
                onSlotComplete(Index, cur, max, file);
            });
    connect(element, &Downloader::DownloadError, this,
            [this, Index](const QString &code, const QString &file) {
                onSlotError(Index, code, file);
            });

    m_downloadBusy = true;
    // The row was marked as starting when it was taken (markStarting).
    if (m_list->isValidRow(row))
        m_list->clearProgress(row);
    // The job starts last, so its first events find the handlers connected and the row cleared.
    element->BeginDownload(address, targetPath);
}

void DownloadQueue::DestroyDownloader(int Index)
{
    if (Index < 1 || Index > kSlots)
        return;
    m_slotTargets[size_t(Index)].clear();
    m_slotStartNames[size_t(Index)].clear();
    m_slotBodies[size_t(Index)].clear();
    // The pointer is emptied before Dispose, so the slot already reads as free whatever Dispose
    // does; for an empty slot only its strings are cleared.
    if (Downloader *element = m_downloadSlots[size_t(Index)].data()) {
        m_downloadSlots[size_t(Index)] = nullptr;
        element->Dispose();
    }
}

void DownloadQueue::showSlotProgress(int row, qint64 cur, qint64 max)
{
    // Example: 300 bytes so far with no announced size give total -1, the unknown-size word and
    // received 300, and the percent stays as it was.
    if (max <= 0) {
        // No total announced: what has come so far, as method one shows it.
        m_list->modify(row, [&](DownloadItem &item) {
            item.totalBytes = -1;
            item.sizeWord = RowWord::UnknownSize;
            item.receivedBytes = cur;
        });
        return;
    }
    // A total below what has already come is not shown; the row keeps its last progress.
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

void DownloadQueue::onSlotProgress(int Index, qint64 CurBytes, qint64 MaxBytes,
                                   const QString &SaveFile)
{
    Q_UNUSED(SaveFile);
    if (Index < 1 || Index > kSlots)
        return;
    // m_slotItemIndex holds 1-based positions, hence the minus one; a row removed meanwhile is
    // skipped.
    const int row = m_slotItemIndex[size_t(Index)] - 1;
    if (!m_list->isValidRow(row))
        return;
    showSlotProgress(row, CurBytes, MaxBytes);
    // The announced total, or for a body of unknown size what has come so far.
    const qint64 size = MaxBytes > 0 ? MaxBytes : CurBytes;
    // With no total announced, the bytes received so far are judged, so a body of unknown size is
    // stopped once it grows past the limit. The row ends as done, not failed, with the too-big
    // word; the body is dropped and the slot freed before the next start is asked for.
    if (IsOverSizeLimit(double(size))) {
        m_list->modify(row, [&](DownloadItem &item) {
            item.state = ItemState::Done;
            item.percentWord = RowWord::TooBig;
            item.failureReason = failure::TooBig();
        });
        m_lastDownloadEnd.restart();
        if (Downloader *element = m_downloadSlots[size_t(Index)].data())
            element->DropBody();
        DestroyDownloader(Index);
        StartNextSoon();
    }
}

void DownloadQueue::onSlotComplete(int Index, qint64 CurBytes, qint64 MaxBytes,
                                   const QString &SaveFile)
{
    Q_UNUSED(SaveFile);
    if (Index < 1 || Index > kSlots)
        return;
    // The slot is freed even when its row has gone, or it would stay busy.
    QString target = m_slotTargets[size_t(Index)];
    // Reason, body, answer type and start name are all read before DestroyDownloader, which clears
    // the slot's pointer and strings.
    Downloader *slot = m_downloadSlots[size_t(Index)];
    const QString reason = slot ? slot->FailureReason() : QString();
    std::unique_ptr<ResumableBody> body = slot ? slot->TakeBody() : nullptr;
    const QString answerType = slot ? slot->AnswerType() : QString();
    const QString startName = m_slotStartNames[size_t(Index)];
    DestroyDownloader(Index);
    StartNextSoon();
    // DestroyDownloader leaves m_slotItemIndex unchanged, so the row can still be found here.
    const int row = m_slotItemIndex[size_t(Index)] - 1;
    if (!m_list->isValidRow(row)) {
        m_lastDownloadEnd.restart();
        return;
    }
    showSlotProgress(row, CurBytes, MaxBytes);
    const DownloadItem &shown = m_list->at(row);
    // A body counts as whole only when the progress just shown reached 100 percent with no word
    // over it and the job handed over a body.
    const bool whole = shown.percentWord == RowWord::None && shown.percent == 100 && body;
    Placing placed = Placing::Failed;
    if (whole)
        placed = placeRowBody(row, *body, &target, answerType, startName);
    // A whole body that was not placed goes to cannotReplace; a skipped row keeps what
    // placeRowBody gave it; a body that was not whole leaves placed at Failed, so the row fails
    // with the job's reason or, lacking one, the incomplete text.
    if (whole && placed == Placing::Failed) {
        cannotReplace(row, target);
    } else if (placed != Placing::Skipped) {
        const bool complete = placed == Placing::Placed;
        m_list->modify(row, [&](DownloadItem &item) {
            item.state = complete ? ItemState::Done : ItemState::Failed;
            item.failureReason = reason.isEmpty() && !complete ? failure::Incomplete() : reason;
        });
        // Only a complete body is judged: after a failure the target holds
        // what it held before, perhaps the user's own file.
        if (complete)
            CorrectFileType(*m_list, row);
    }
    finishRow(row, LoginTiming::Queued);
}

void DownloadQueue::onSlotError(int Index, const QString &MissCode, const QString &SaveFile)
{
    Q_UNUSED(SaveFile);
    if (Index < 1 || Index > kSlots)
        return;
    const Downloader *slot = m_downloadSlots[size_t(Index)];
    const QString address = slot ? slot->Address() : QString();
    QString reason = slot ? slot->FailureReason() : QString();
    // Without a reason from the job, the miss code "超时" counts as a stall and anything else gets
    // the general write text, because Write(0) falls to its default.
    if (reason.isEmpty())
        reason = MissCode == QStringLiteral("超时") ? failure::Stalled() : failure::Write(0);
    DestroyDownloader(Index);
    StartNextSoon();
    const int row = m_slotItemIndex[size_t(Index)] - 1;
    // The pause miss code sends the row back to waiting instead of failing it.
    if (m_list->isValidRow(row) && MissCode == Downloader::PauseMissCode()) {
        // The host asked for a pause: the row waits for it.
        const qint64 left = HostPolicy::instance().pauseLeftMs(address);
        m_list->modify(row, [&](DownloadItem &item) {
            item.state = ItemState::Waiting;
            // Milliseconds are rounded up to whole seconds: 1500 gives 2, 1000 gives 1.
            item.failureReason = HostPolicy::PauseReason((left + 999) / 1000);
        });
    } else if (m_list->isValidRow(row)) {
        m_list->modify(row, [&](DownloadItem &item) {
            item.state = ItemState::Failed;
            item.failureReason = reason;
        });
    }
    finishRow(row, LoginTiming::Queued);
}

} // namespace quorvex
