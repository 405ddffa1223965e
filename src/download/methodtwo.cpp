// Method two: up to six downloads at once, each in its own Downloader slot,
// and the window's handlers of the slots' events.
#include "download/downloadengine.h"

#include "app/desktop.h"
#include "app/preferences.h"
#include "download/contenttype.h"
#include "download/downloader.h"
#include "download/downloadlist.h"
#include "download/failurereason.h"
#include "download/resumablebody.h"
#include "web/hostpolicy.h"

#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace quorvex
{

// Starts address downloading into targetPath in slot Index, which must run from 1 to kSlots;
// anything else is ignored. position is the row's 1-based number, so position 3 is row 2.
void DownloadEngine::downloadBySlot(int Index, int position, const QString &address,
                                    const QString &targetPath)
{
    if (Index < 1 || Index > kSlots)
        return;
    const int row = position - 1;
    // This must come before the assignments below, because it clears the slot's target, start name
    // and partial path.
    DestroyDownloader(Index);
    m_slotTargets[size_t(Index)] = targetPath;
    // This is the path ResumableBody::PartialPath builds beside the target for this address. It is
    // empty for an empty or relative folder.
    m_slotBodies[size_t(Index)] =
        ResumableBody::PartialPath(QFileInfo(targetPath).absolutePath(), address);

    auto *element = new Downloader(m_owner);
    element->setObjectName(QStringLiteral("downloadSlots"));
    element->Index = Index;
    downloadSlots[size_t(Index)] = element;
    // Each handler captures Index, so one set of handlers serves every slot. The connections end
    // with m_owner.
    QObject::connect(element, &Downloader::DownloadProgress, m_owner,
                     [this, Index](qint64 cur, qint64 max, const QString &file) {
                         onSlotProgress(Index, cur, max, file);
                     });
    QObject::connect(element, &Downloader::DownloadComplete, m_owner,
                     [this, Index](qint64 cur, qint64 max, const QString &file) {
                         onSlotComplete(Index, cur, max, file);
                     });
    QObject::connect(element, &Downloader::DownloadError, m_owner,
                     [this, Index](const QString &code, const QString &file) {
                         onSlotError(Index, code, file);
                     });

    m_downloadBusy = true;
    // The row was marked as starting when it was taken (markStarting).
    if (Items->isValidRow(row))
        Items->clearProgress(row);
    element->BeginDownload(address, targetPath);
}

// Clears the slot's strings and disposes of its downloader. An index outside 1 to kSlots does
// nothing, and an empty slot only loses its strings.
void DownloadEngine::DestroyDownloader(int Index)
{
    if (Index < 1 || Index > kSlots)
        return;
    m_slotTargets[size_t(Index)].clear();
    m_slotStartNames[size_t(Index)].clear();
    m_slotBodies[size_t(Index)].clear();
    if (Downloader *element = downloadSlots[size_t(Index)].data()) {
        // The slot is emptied before Dispose, so any handler reached during it finds no downloader
        // there.
        downloadSlots[size_t(Index)] = nullptr;
        element->Dispose();
    }
}

void DownloadEngine::showSlotProgress(int row, qint64 cur, qint64 max)
{
    if (max <= 0) {
        // No total announced: what has come so far, as method one shows it.
        Items->modify(row, [&](DownloadItem &item) {
            item.size = statusword::UnknownSize();
            item.received = QString::number(cur);
        });
        return;
    }
    if (max < cur)
        return;
    Items->modify(row, [&](DownloadItem &item) {
        item.size = QString::number(max);
        item.received = QString::number(cur);
        // The percent is rounded down: 512 of 2048 gives 25%, and 2047 of 2048 gives 99%, so 100%
        // shows only when every byte has come.
        item.percent =
            QString::number(qint64(std::floor(double(cur) / double(max) * 100))) + QLatin1Char('%');
    });
}

// Shows a slot's progress in its row, read from SlotItemIndex as a 1-based number, and stops the
// download once the size limit is passed.
void DownloadEngine::onSlotProgress(int Index, qint64 CurBytes, qint64 MaxBytes,
                                    const QString &SaveFile)
{
    Q_UNUSED(SaveFile);
    if (Index < 1 || Index > kSlots)
        return;
    const int row = SlotItemIndex[size_t(Index)] - 1;
    if (!Items->isValidRow(row))
        return;
    showSlotProgress(row, CurBytes, MaxBytes);
    // The announced total, or for a body of unknown size what has come so far.
    const qint64 size = MaxBytes > 0 ? MaxBytes : CurBytes;
    // Over the limit, the row ends as too big, the body is dropped, the slot is freed and the next
    // download is queued.
    if (IsOverSizeLimit(double(size))) {
        Items->modify(row, [&](DownloadItem &item) {
            item.state = ItemState::Done;
            item.percent = statusword::TooBig();
            item.failureReason = failure::TooBig();
        });
        LastDownloadEnd.restart();
        if (Downloader *element = downloadSlots[size_t(Index)].data())
            element->DropBody();
        DestroyDownloader(Index);
        StartNextSoon();
    }
}

// Everything needed from the slot and its downloader is read first, because DestroyDownloader
// clears it. The body is taken out so that it outlives the downloader.
void DownloadEngine::onSlotComplete(int Index, qint64 CurBytes, qint64 MaxBytes,
                                    const QString &SaveFile)
{
    Q_UNUSED(SaveFile);
    if (Index < 1 || Index > kSlots)
        return;
    // The slot is freed even when its row has gone, or it would stay busy.
    QString target = m_slotTargets[size_t(Index)];
    Downloader *slot = downloadSlots[size_t(Index)];
    const QString reason = slot ? slot->FailureReason() : QString();
    std::unique_ptr<ResumableBody> body = slot ? slot->TakeBody() : nullptr;
    const QString answerType = slot ? slot->AnswerType() : QString();
    const QString startName = m_slotStartNames[size_t(Index)];
    DestroyDownloader(Index);
    StartNextSoon();
    const int row = SlotItemIndex[size_t(Index)] - 1;
    if (!Items->isValidRow(row)) {
        LastDownloadEnd.restart();
        return;
    }
    showSlotProgress(row, CurBytes, MaxBytes);
    // Only a body whose row reached the complete percent is placed. A cut-short or missing body
    // leaves placed at Failed without an attempt.
    const bool whole = Items->at(row).percent == statusword::Complete() && body;
    Placing placed = Placing::Failed;
    if (whole)
        placed = placeRowBody(row, *body, &target, answerType, startName);
    // There are three outcomes. A complete body that could not be placed goes to cannotReplace. A
    // skipped placement changes nothing here. Otherwise the row is Done when the body was placed,
    // else Failed.
    if (whole && placed == Placing::Failed) {
        cannotReplace(row, target);
    } else if (placed != Placing::Skipped) {
        const bool complete = placed == Placing::Placed;
        Items->modify(row, [&](DownloadItem &item) {
            item.state = complete ? ItemState::Done : ItemState::Failed;
            // A failure the downloader gave no reason for reads as Incomplete.
            item.failureReason = reason.isEmpty() && !complete ? failure::Incomplete() : reason;
        });
        // Only a complete body is judged: after a failure the target holds
        // what it held before, perhaps the user's own file.
        if (complete)
            CorrectFileType(*Items, row);
    }
    finishRow(row, LoginTiming::Queued);
}

// Reads the address and the downloader's reason before the slot is destroyed; the row then waits
// out a host pause or fails.
void DownloadEngine::onSlotError(int Index, const QString &MissCode, const QString &SaveFile)
{
    Q_UNUSED(SaveFile);
    if (Index < 1 || Index > kSlots)
        return;
    const Downloader *slot = downloadSlots[size_t(Index)];
    const QString address = slot ? slot->Address() : QString();
    QString reason = slot ? slot->FailureReason() : QString();
    if (reason.isEmpty())
        reason = MissCode == QStringLiteral("超时") ? failure::Stalled() : failure::Write(0);
    DestroyDownloader(Index);
    StartNextSoon();
    const int row = SlotItemIndex[size_t(Index)] - 1;
    if (Items->isValidRow(row) && MissCode == Downloader::PauseMissCode()) {
        // The host asked for a pause: the row waits for it.
        const qint64 left = HostPolicy::instance().pauseLeftMs(address);
        Items->modify(row, [&](DownloadItem &item) {
            item.state = ItemState::Waiting;
            item.failureReason = HostPolicy::PauseReason((left + 999) / 1000);
        });
    } else if (Items->isValidRow(row)) {
        Items->modify(row, [&](DownloadItem &item) {
            item.state = ItemState::Failed;
            item.failureReason = reason;
        });
    }
    finishRow(row, LoginTiming::Queued);
}

} // namespace quorvex
