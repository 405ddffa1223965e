// The download engine's state, the list counts and the scheduler: downloadTimer
// starts downloads, supervisionTimer supervises.
#include "download/downloadengine.h"

#include "app/desktop.h"
#include "app/durations.h"
#include "app/folderhistory.h"
#include "app/pathhelpers.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/contenttype.h"
#include "download/downloader.h"
#include "download/downloadlist.h"
#include "download/failurereason.h"
#include "download/resumablebody.h"
#include "download/stagedfile.h"
#include "web/hostpolicy.h"
#include "web/inet.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace quorvex
{

DownloadEngine::DownloadEngine(QObject *owner) : m_owner(owner)
{
    Items = new DownloadList(owner);
    Items->setObjectName(QStringLiteral("Items"));

    downloadTimer = new QTimer(owner);
    downloadTimer->setObjectName(QStringLiteral("downloadTimer"));
    downloadTimer->setInterval(durations().schedulerTickMs);
    QObject::connect(downloadTimer, &QTimer::timeout, owner, [this] { onDownloadTimer(); });
    supervisionTimer = new QTimer(owner);
    supervisionTimer->setObjectName(QStringLiteral("supervisionTimer"));
    supervisionTimer->setInterval(durations().schedulerTickMs);
    QObject::connect(supervisionTimer, &QTimer::timeout, owner, [this] { onSupervisionTimer(); });

    transferControl = new Inet(owner);
    transferControl->setObjectName(QStringLiteral("transferControl"));
    QObject::connect(transferControl, &Inet::StateChanged, owner,
                     [this](int state) { onTransferStateChanged(state); });

    removeLeftoverStagingFiles();

    auto *templ = new Downloader(owner);
    templ->setObjectName(QStringLiteral("downloadSlots"));
    downloadSlots[0] = templ;
}

void DownloadEngine::removeLeftoverStagingFiles()
{
    // A download cut off by the end of the process leaves at most a named
    // staging file (mostly not even that: the body is written to an unnamed
    // file). They are cleared from the folders downloads usually go to;
    // a recent one may belong to a download that is just being put in place.
    QStringList folders{preferences().saveFolder(), keys::DefaultSaveFolder()};
    QStringList history;
    if (ReadFolderHistory(FolderHistoryFile(), &history))
        folders += history;
    folders.removeDuplicates();
    for (const QString &folder : std::as_const(folders)) {
        StagedFile::RemoveLeftovers(folder, 600);
        ResumableBody::RemoveLeftovers(folder, 600);
    }
}

DownloadEngine::~DownloadEngine()
{
    // The window part is gone by now: nothing may call back into it while
    // the owner deletes its children.
    downloadTimer->stop();
    supervisionTimer->stop();
    QObject::disconnect(downloadTimer, nullptr, m_owner, nullptr);
    QObject::disconnect(supervisionTimer, nullptr, m_owner, nullptr);
    QObject::disconnect(transferControl, nullptr, m_owner, nullptr);
    transferControl->Cancel();
    for (const QPointer<Downloader> &element : downloadSlots) {
        if (element) {
            QObject::disconnect(element, nullptr, m_owner, nullptr);
            element->blockSignals(true);
        }
    }
}

// --- the list ---

int DownloadEngine::countPendingItems() const
{
    return Items->notAttemptedCount();
}

bool DownloadEngine::isListFinished() const
{
    return Items->isFinished();
}

int DownloadEngine::CountFailedOrWebItems() const
{
    return Items->failedOrWebCount();
}

void DownloadEngine::ShowDownloadCounts()
{
    SetPanelText(4, Items->countsText());
}

void DownloadEngine::ShowRowActivity(const QString &prefix, int row)
{
    if (!Items->isValidRow(row))
        return;
    m_activityKey = Items->at(row).key;
    SetPanelText(2, prefix + Items->at(row).name);
}

int DownloadEngine::LoadedDownloaderCount() const
{
    int loaded = 0;
    for (const QPointer<Downloader> &element : downloadSlots)
        loaded += element ? 1 : 0;
    return loaded;
}

bool DownloadEngine::DownloadsRunning() const
{
    return downloadTimer->isActive() || transferControl->StillExecuting() || m_methodOneActive ||
           LoadedDownloaderCount() > 1;
}

// --- the scheduler ---

void DownloadEngine::StartDownloads()
{
    if (!downloadTimer->isActive())
        downloadTimer->start();
    // The first files start now, not a tick later.
    StartNextSoon();
}

void DownloadEngine::StartNextSoon()
{
    if (m_startQueued)
        return;
    m_startQueued = true;
    QTimer::singleShot(0, m_owner, [this] {
        m_startQueued = false;
        if (downloadTimer->isActive())
            onDownloadTimer();
    });
}

void DownloadEngine::StopDownloads()
{
    UncheckAutomatics();
    transferControl->Cancel();
    downloadTimer->stop();
    m_downloadBusy = false;
    transferControl->Cancel();
    for (int k = 1; k <= kSlots; ++k)
        DestroyDownloader(k);
    for (int row = 0; row < Items->count(); ++row) {
        if (Items->at(row).state == ItemState::Downloading) {
            Items->modify(row, [](DownloadItem &item) {
                item.state = ItemState::Failed;
                item.failureReason = failure::Cancelled();
            });
        }
    }
    m_downloadBusy = false;
}

QString DownloadEngine::makeRowFolder(const QString &folder)
{
    bool badName = false;
    const QString made = EnsureFolderPath(folder, &badName);
    if (badName && !m_reportedFolders.contains(folder)) {
        m_reportedFolders.insert(folder);
        EnsureFolderPath(folder); // tells the user
    }
    return made;
}

bool DownloadEngine::isReservedTarget(const QString &path) const
{
    if (path.isEmpty())
        return false;
    if (m_methodOneActive && m_methodOneTarget == path)
        return true;
    for (const QString &target : m_slotTargets) {
        if (target == path)
            return true;
    }
    return false;
}

bool DownloadEngine::isBodyBusy(const QString &partialPath) const
{
    if (partialPath.isEmpty())
        return false;
    if (m_methodOneActive && m_methodOneBody == partialPath)
        return true;
    return std::find(m_slotBodies.begin(), m_slotBodies.end(), partialPath) != m_slotBodies.end();
}

QSet<QString> DownloadEngine::reservedTargets() const
{
    QSet<QString> taken;
    if (m_methodOneActive && !m_methodOneTarget.isEmpty())
        taken.insert(m_methodOneTarget);
    for (const QString &target : m_slotTargets) {
        if (!target.isEmpty())
            taken.insert(target);
    }
    return taken;
}

int DownloadEngine::takeNextRow()
{
    const SameName policy = SelectedSameName();
    for (int row = 0; row < Items->count(); ++row) {
        if (Items->at(row).state != ItemState::Waiting)
            continue;
        // A host that asked for a pause, or that has all the connections it
        // allows, is left alone for now.
        if (!HostPolicy::instance().mayConnect(firstAddress(Items->at(row).key)))
            continue;
        // A folder that cannot be made stays as it was, so that the
        // download fails there instead of landing in the root.
        QString folder = Items->at(row).folder;
        if (const QString made = makeRowFolder(folder); !made.isEmpty())
            folder = made;
        if (!Items->isValidRow(row))
            return -1;
        Items->modify(row, [&](DownloadItem &item) {
            item.name = FileNameForRow(item.name, item.key);
            item.type = DesktopSafeType(item.type);
            if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
                folder += QLatin1Char('/');
            item.folder = folder;
        });
        // A name another running download is writing is not the user's file:
        // the row waits for it instead of skipping or overwriting it.
        if (policy != SameName::Rename && (isReservedTarget(ItemFilePath(Items->at(row))) ||
                                           isReservedTarget(ItemFilePathWithDot(Items->at(row)))))
            continue;
        // Two bodies of one address in one folder would share one partial
        // file: the second row waits until the first is done.
        if (isBodyBusy(ResumableBody::PartialPath(Items->at(row).folder,
                                                  firstAddress(Items->at(row).key))))
            continue;
        if (quorvex::needsDownload(*Items, row, policy))
            return row;
    }
    return -1;
}

QString DownloadEngine::ownTarget(int row) const
{
    const DownloadItem &item = Items->at(row);
    const QString plain = ItemFilePath(item);
    return IsOwnWrittenFile(item, plain) ? plain : QString();
}

DownloadEngine::Placing DownloadEngine::placeRowBody(int row, ResumableBody &body, QString *target,
                                                     const QString &answerType,
                                                     const QString &startName)
{
    const SameName policy = SelectedSameName();
    if (!Items->isValidRow(row))
        return Placing::Failed;
    // The answer names the body's type, whichever method learnt it when:
    // the file takes that extension, named as if the type had been known
    // from the start. So the sign-in page a site sends instead of the
    // article never takes the place of the row's own article.
    if (!answerType.isEmpty() &&
        answerType.compare(Items->at(row).type, Qt::CaseInsensitive) != 0) {
        Items->modify(row, [&](DownloadItem &item) {
            item.type = answerType;
            if (!startName.isEmpty())
                item.name = startName;
        });
        const DownloadItem item = Items->at(row);
        QString newName;
        *target = quorvex::numberedTargetPath(item.folder, item.name, item.type, policy, &newName,
                                              reservedTargets());
        Items->setColumn(row, ColName, newName);
    }
    // Every pass finds one more file in the way; the bound only guards
    // against a folder that keeps filling as fast as names are tried.
    for (int pass = 0; pass < 1000 && Items->isValidRow(row) && !target->isEmpty(); ++pass) {
        Placement placement;
        placement.replace = policy == SameName::Overwrite;
        if (IsOwnWrittenFile(Items->at(row), *target))
            placement.ownInode = Items->at(row).writtenInode;
        switch (body.place(*target, placement)) {
        case PlaceResult::Placed:
            Items->modify(row, [&](DownloadItem &item) {
                // An earlier web page of the row (a sign-in page) is
                // superseded; an earlier article under another name stays.
                if (!item.writtenPath.isEmpty() && item.writtenPath != *target &&
                    IsWebPageOrXmlType(QFileInfo(item.writtenPath).suffix()))
                    DeleteWrittenFile(item);
                RecordWrittenFile(item, *target);
            });
            return Placing::Placed;
        case PlaceResult::Failed:
            return Placing::Failed;
        case PlaceResult::Exists:
            break;
        }
        if (policy == SameName::Skip) {
            if (!quorvex::needsDownload(*Items, row, policy)) {
                body.discard();
                return Placing::Skipped;
            }
            continue;
        }
        const DownloadItem item = Items->at(row);
        QString newName;
        *target = quorvex::numberedTargetPath(item.folder, item.name, item.type, policy, &newName,
                                              reservedTargets());
        Items->setColumn(row, ColName, newName);
    }
    body.discard();
    return Placing::Failed;
}

bool DownloadEngine::IsOverSizeLimit(double bytes)
{
    return bytes / 1024 / 1024 > preferences().maxFileSizeMB();
}

void DownloadEngine::finishRow(int row, LoginTiming login)
{
    LastDownloadEnd.restart();
    if (!Items->isValidRow(row))
        return;
    const DownloadItem &item = Items->at(row);
    ShowRowActivity(QStringLiteral("完成下载:"), row);
    const bool webPage = IsWebPageOrXmlType(item.type);
    const bool failed = item.state == ItemState::Failed;
    if (PromptSoundsChecked()) {
        if (webPage)
            PlayPromptSound(101);
        if (failed)
            PlayPromptSound(103);
    }
    if (!webPage || !AutoLoginChecked())
        return;
    auto logIn = [this] {
        QPointer<QObject> alive(m_owner);
        WebLogin(false);
        if (alive)
            LastDownloadEnd.restart();
    };
    if (login == LoginTiming::BeforeNextDownload) {
        logIn();
        return;
    }
    // A login waits seconds for its pages: never inside a transfer's
    // handler, so it is queued to the event loop.
    QMetaObject::invokeMethod(m_owner, logIn, Qt::QueuedConnection);
}

void DownloadEngine::markStarting(int row)
{
    // A new attempt: the reason of the last one no longer holds.
    Items->modify(row, [](DownloadItem &item) {
        item.state = ItemState::Downloading;
        item.failureReason.clear();
    });
    if (AutoLocateChecked())
        ScrollRowIntoView(row);
}

void DownloadEngine::onDownloadTimer()
{
    // A message box or a nested wait may let the next tick in: one at a time.
    if (m_inDownloadTick)
        return;
    m_inDownloadTick = true;
    QPointer<QObject> alive(m_owner);
    runDownloadTick();
    if (alive)
        m_inDownloadTick = false;
}

void DownloadEngine::runDownloadTick()
{
    if (Items->isEmpty()) {
        downloadTimer->stop();
        return;
    }
    // A monotonic clock: a reading of the time of day jumps at midnight.
    // Without an interval the next file starts at once.
    const int interval = IntervalSeconds();
    if (interval > 0 && double(LastDownloadEnd.elapsed()) / 1000.0 <= double(interval))
        return;

    if (preferences().downloadMethod() == DownloadMethod::OneAtATime) {
        if (m_downloadBusy || m_methodOneActive)
            return;
        const int row = takeNextRow();
        if (row < 0)
            return;
        markStarting(row);
        Items->clearProgress(row);
        SlotItemIndex[1] = row + 1;
        downloadCurrentByTransferControl(row);
        return;
    }

    QPointer<QObject> alive(m_owner);
    const int threads = qMin(ThreadCount(), kSlots);
    for (int k = 1; k <= threads; ++k) {
        if (downloadSlots[size_t(k)])
            continue;
        const int row = takeNextRow();
        if (!alive || row < 0)
            return;
        markStarting(row);
        const DownloadItem &item = Items->at(row);
        const QString startName = item.name;
        QString target = ownTarget(row);
        if (target.isEmpty()) {
            QString newName;
            target = quorvex::numberedTargetPath(item.folder, item.name, item.type,
                                                 SelectedSameName(), &newName, reservedTargets());
            Items->setColumn(row, ColName, newName);
        }
        SlotItemIndex[size_t(k)] = row + 1;
        downloadBySlot(k, row + 1, firstAddress(Items->at(row).key), target);
        m_slotStartNames[size_t(k)] = startName;
    }
}

void DownloadEngine::onSupervisionTimer()
{
    if (m_inSupervisionTick)
        return;
    m_inSupervisionTick = true;
    QPointer<QObject> alive(m_owner);
    runSupervisionTick();
    if (alive)
        m_inSupervisionTick = false;
}

void DownloadEngine::runSupervisionTick()
{
    const bool sounds = PromptSoundsChecked();

    // 1. The end of the list switches the scheduler off.
    if (isListFinished()) {
        SetStartEnabled(true);
        if (downloadTimer->isActive()) {
            downloadTimer->stop();
            if (sounds)
                PlayPromptSound(102);
        }
    } else {
        SetStartEnabled(!downloadTimer->isActive());
    }

    // 2. The red light.
    ShowSchedulerRunning(downloadTimer->isActive());

    // 3. The busy flag.
    // The transfer control stops "executing" once the response head is in,
    // while method one still receives the body: its own flag says so.
    if (preferences().downloadMethod() == DownloadMethod::OneAtATime) {
        if (!transferControl->StillExecuting() && !downloadTimer->isActive() && !m_methodOneActive)
            m_downloadBusy = false;
    } else {
        const int threads = qMin(ThreadCount(), kSlots);
        for (int k = 1; k <= threads; ++k) {
            if (downloadSlots[size_t(k)])
                m_downloadBusy = true;
        }
        if (!downloadTimer->isActive() && !m_methodOneActive)
            m_downloadBusy = false;
    }

    // 4. The counts.
    ShowDownloadCounts();

    // 5. Auto start. Starting a running timer again would push its next
    // tick back for good, as both timers share one interval.
    if (AutoStartChecked() && countPendingItems() >= 1 && !downloadTimer->isActive())
        StartDownloads();

    // 6. Automatic re-download. The scheduler is switched on only when
    // something waits: on a finished list it would be switched off again at
    // the next tick with the end sound, once a second.
    // A running login is waited for: the rows it is meant for would only
    // fetch the sign-in page again.
    if (AutoRequeueChecked() && !downloadTimer->isActive() && !LoginRunning()) {
        // The commands let pending events through once.
        QPointer<QObject> alive(m_owner);
        switch (AutoRequeueChoice()) {
        case 0:
            RequeueFailedItems();
            break;
        case 1:
            RequeueWebPageItems();
            break;
        case 2:
            RequeueFailedItems();
            RequeueWebPageItems();
            break;
        default:
            break;
        }
        if (!alive)
            return;
        if (!isListFinished() && !downloadTimer->isActive())
            StartDownloads();
    }

    // 7. The stop rule.
    if (StopRuleChecked() && CountFailedOrWebItems() >= 5 && downloadTimer->isActive()) {
        downloadTimer->stop();
        if (sounds)
            PlayPromptSound(102);
    }
}

} // namespace quorvex
