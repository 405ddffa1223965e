// The download engine's state, the list counts and the scheduler: m_downloadTimer
// starts downloads, m_supervisionTimer supervises.
#include "download/core/downloadqueue.h"

#include "app/desktop.h"
#include "app/durations.h"
#include "app/folderhistory.h"
#include "app/pathhelpers.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/core/contenttype.h"
#include "download/core/downloader.h"
#include "download/core/downloadlist.h"
#include "download/core/failurereason.h"
#include "download/core/jobroute.h"
#include "download/core/resumablebody.h"
#include "download/core/stagedfile.h"
#include "web/hostpolicy.h"
#include "web/inet.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace quorvex
{

DownloadQueue::DownloadQueue(const Durations &limits, QObject *parent)
    : QObject(parent), m_limits(limits)
{
    m_list = new DownloadList(this);
    m_list->setObjectName(QStringLiteral("Items"));
    m_lastDownloadEnd.start();

    m_downloadTimer = new QTimer(this);
    m_downloadTimer->setObjectName(QStringLiteral("downloadTimer"));
    m_downloadTimer->setInterval(m_limits.schedulerTickMs);
    connect(m_downloadTimer, &QTimer::timeout, this, &DownloadQueue::onDownloadTimer);
    m_supervisionTimer = new QTimer(this);
    m_supervisionTimer->setObjectName(QStringLiteral("supervisionTimer"));
    m_supervisionTimer->setInterval(m_limits.schedulerTickMs);
    connect(m_supervisionTimer, &QTimer::timeout, this, &DownloadQueue::onSupervisionTimer);
    m_supervisionTimer->start();
    // Rows that arrive while the scheduler is on start as soon as a slot is
    // free, not at its next tick.
    connect(m_list, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_downloadTimer->isActive())
            StartNextSoon();
    });

    m_transferControl = new Inet(this);
    m_transferControl->setObjectName(QStringLiteral("transferControl"));

    removeLeftoverStagingFiles();

    auto *templ = new Downloader(m_limits, this);
    templ->setObjectName(QStringLiteral("downloadSlots"));
    m_downloadSlots[0] = templ;
}

void DownloadQueue::removeLeftoverStagingFiles()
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

DownloadQueue::~DownloadQueue()
{
    // Nothing may call back while the children go.
    m_downloadTimer->stop();
    m_supervisionTimer->stop();
    for (const QPointer<Downloader> &element : m_downloadSlots) {
        if (element) {
            element->disconnect(this);
            element->blockSignals(true);
        }
    }
}

// --- the list ---

bool DownloadQueue::isSchedulerOn() const
{
    return m_downloadTimer->isActive();
}

Downloader *DownloadQueue::slotDownloader(int slot) const
{
    return slot >= 1 && slot <= kSlots ? m_downloadSlots[size_t(slot)].data() : nullptr;
}

void DownloadQueue::RequeueItem(int row)
{
    if (!m_list->isValidRow(row))
        return;
    // The row's file stays until a new complete body takes its place: a
    // retry that fails, or a site that now sends its sign-in page, must not
    // cost the user the file.
    m_list->modify(row, [](DownloadItem &item) {
        item.state = ItemState::Waiting;
        if (IsWebPageType(item.type))
            item.type = QStringLiteral("xxx");
        item.clearProgress();
    });
    m_list->setKey(row, rotateAddresses(m_list->at(row).key));
}

void DownloadQueue::requeue(RetryChoice choice, const std::function<bool(int)> &selected)
{
    for (int row = 0; row < m_list->count(); ++row) {
        if (!TakenForRetry(choice, m_list->at(row), selected && selected(row)))
            continue;
        RequeueItem(row);
        if (choice == RetryChoice::WebPages)
            m_list->setColumn(row, ColType, QStringLiteral("xxx"));
    }
}

int DownloadQueue::countPendingItems() const
{
    return m_list->notAttemptedCount();
}

bool DownloadQueue::isListFinished() const
{
    return m_list->isFinished();
}

int DownloadQueue::CountFailedOrWebItems() const
{
    return m_list->failedOrWebCount();
}

void DownloadQueue::showDownloadCounts()
{
    emit countsText(m_list->countsText());
}

void DownloadQueue::showRowActivity(const QString &prefix, int row)
{
    if (!m_list->isValidRow(row))
        return;
    m_activityKey = m_list->at(row).key;
    emit activity(prefix + m_list->at(row).name);
}

int DownloadQueue::LoadedDownloaderCount() const
{
    int loaded = 0;
    for (const QPointer<Downloader> &element : m_downloadSlots)
        loaded += element ? 1 : 0;
    return loaded;
}

bool DownloadQueue::DownloadsRunning() const
{
    return m_downloadTimer->isActive() || LoadedDownloaderCount() > 1;
}

// --- the scheduler ---

void DownloadQueue::StartDownloads()
{
    if (!m_downloadTimer->isActive())
        m_downloadTimer->start();
    // The first files start now, not a tick later.
    StartNextSoon();
}

void DownloadQueue::StartNextSoon()
{
    if (m_startQueued)
        return;
    m_startQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_startQueued = false;
        if (m_downloadTimer->isActive())
            onDownloadTimer();
    });
}

void DownloadQueue::StopDownloads()
{
    m_options.autoStart = false;
    m_options.autoRequeue = false;
    emit automaticsUnchecked();
    m_downloadTimer->stop();
    m_downloadBusy = false;
    const int methodOneRow = m_methodOneActive ? m_slotItemIndex[1] - 1 : -1;
    for (int k = 1; k <= kSlots; ++k)
        DestroyDownloader(k);
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->at(row).state == ItemState::Downloading) {
            m_list->modify(row, [&](DownloadItem &item) {
                item.state = ItemState::Failed;
                item.failureReason = failure::Cancelled();
                // What came so far stays kept for the next attempt. Method
                // one says in the size column that its body was stopped.
                if (row != methodOneRow)
                    return;
                if (item.receivedBytes > 0)
                    item.sizeWord = RowWord::Cancelled;
                else
                    item.clearProgress();
            });
        } else if (!m_list->at(row).waitReason.isEmpty()) {
            // Nothing is held back once nothing runs.
            m_list->modify(row, [](DownloadItem &item) { item.waitReason.clear(); });
        }
    }
    m_downloadBusy = false;
}

QString DownloadQueue::makeRowFolder(const QString &folder)
{
    bool badName = false;
    const QString made = EnsureFolderPath(folder, &badName);
    if (badName && !m_reportedFolders.contains(folder)) {
        m_reportedFolders.insert(folder);
        EnsureFolderPath(folder); // tells the user
    }
    return made;
}

bool DownloadQueue::isReservedTarget(const QString &path) const
{
    if (path.isEmpty())
        return false;
    for (const QString &target : m_slotTargets) {
        if (target == path)
            return true;
    }
    return false;
}

bool DownloadQueue::isBodyBusy(const QString &partialPath) const
{
    if (partialPath.isEmpty())
        return false;
    return std::find(m_slotBodies.begin(), m_slotBodies.end(), partialPath) != m_slotBodies.end();
}

QSet<QString> DownloadQueue::reservedTargets() const
{
    QSet<QString> taken;
    for (const QString &target : m_slotTargets) {
        if (!target.isEmpty())
            taken.insert(target);
    }
    return taken;
}

int DownloadQueue::takeNextRow()
{
    const SameName policy = m_options.sameName;
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->at(row).state != ItemState::Waiting)
            continue;
        // A host that asked for a pause, or that has all the connections it
        // allows, is left alone for now, and the row says so.
        const QString wait = HostPolicy::instance().waitReason(firstAddress(m_list->at(row).key));
        if (m_list->at(row).waitReason != wait)
            m_list->modify(row, [&](DownloadItem &item) { item.waitReason = wait; });
        if (!wait.isEmpty())
            continue;
        // A folder that cannot be made stays as it was, so that the
        // download fails there instead of landing in the root.
        QString folder = m_list->at(row).folder;
        if (const QString made = makeRowFolder(folder); !made.isEmpty())
            folder = made;
        if (!m_list->isValidRow(row))
            return -1;
        m_list->modify(row, [&](DownloadItem &item) {
            item.name = FileNameForRow(item.name, item.key);
            item.type = DesktopSafeType(item.type);
            if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
                folder += QLatin1Char('/');
            item.folder = folder;
        });
        // A name another running download is writing is not the user's file:
        // the row waits for it instead of skipping or overwriting it.
        if (policy != SameName::Rename && (isReservedTarget(ItemFilePath(m_list->at(row))) ||
                                           isReservedTarget(ItemFilePathWithDot(m_list->at(row)))))
            continue;
        // Two bodies of one address in one folder would share one partial
        // file: the second row waits until the first is done.
        if (isBodyBusy(ResumableBody::PartialPath(m_list->at(row).folder,
                                                  firstAddress(m_list->at(row).key))))
            continue;
        if (quorvex::needsDownload(*m_list, row, policy))
            return row;
    }
    return -1;
}

QString DownloadQueue::ownTarget(int row) const
{
    const DownloadItem &item = m_list->at(row);
    const QString plain = ItemFilePath(item);
    return IsOwnWrittenFile(item, plain) ? plain : QString();
}

DownloadQueue::Placing DownloadQueue::placeRowBody(int row, ResumableBody &body, QString *target,
                                                   const QString &answerType,
                                                   const QString &startName)
{
    const SameName policy = m_options.sameName;
    if (!m_list->isValidRow(row))
        return Placing::Failed;
    // The answer names the body's type, whichever method learnt it when:
    // the file takes that extension, named as if the type had been known
    // from the start. So the sign-in page a site sends instead of the
    // article never takes the place of the row's own article.
    if (!answerType.isEmpty() && answerType != m_list->at(row).type) {
        m_list->modify(row, [&](DownloadItem &item) {
            item.type = answerType;
            if (!startName.isEmpty())
                item.name = startName;
        });
        const DownloadItem item = m_list->at(row);
        if (policy == SameName::Skip) {
            // A file of the user's under the new name is kept: the row skips.
            *target = ItemFilePath(item);
        } else {
            QString newName;
            *target = quorvex::numberedTargetPath(item.folder, item.name, item.type, policy,
                                                  &newName, reservedTargets());
            m_list->setColumn(row, ColName, newName);
        }
    }
    // Every pass finds one more file in the way; the bound only guards
    // against a folder that keeps filling as fast as names are tried.
    for (int pass = 0; pass < 1000 && m_list->isValidRow(row) && !target->isEmpty(); ++pass) {
        Placement placement;
        placement.replace = policy == SameName::Overwrite;
        if (IsOwnWrittenFile(m_list->at(row), *target))
            placement.ownInode = m_list->at(row).writtenInode;
        switch (body.place(*target, placement)) {
        case PlaceResult::Placed:
            m_list->modify(row, [&](DownloadItem &item) {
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
            if (!quorvex::needsDownload(*m_list, row, policy)) {
                body.discard();
                return Placing::Skipped;
            }
            continue;
        }
        const DownloadItem item = m_list->at(row);
        QString newName;
        *target = quorvex::numberedTargetPath(item.folder, item.name, item.type, policy, &newName,
                                              reservedTargets());
        m_list->setColumn(row, ColName, newName);
    }
    body.discard();
    return Placing::Failed;
}

DownloadMethod DownloadQueue::method() const
{
    return m_options.method.value_or(preferences().downloadMethod());
}

bool DownloadQueue::IsOverSizeLimit(double bytes)
{
    return bytes / 1024 / 1024 > preferences().maxFileSizeMB();
}

void DownloadQueue::finishRow(int row)
{
    m_lastDownloadEnd.restart();
    if (!m_list->isValidRow(row))
        return;
    const DownloadItem &item = m_list->at(row);
    showRowActivity(QStringLiteral("完成下载:"), row);
    const bool webPage = IsWebPageOrXmlType(item.type);
    const bool failed = item.state == ItemState::Failed;
    if (m_options.promptSounds) {
        if (webPage)
            PlayPromptSound(101);
        if (failed)
            PlayPromptSound(103);
    }
    if (!webPage || !m_options.autoLogin)
        return;
    // A login waits seconds for its pages: never inside a job's handler, so
    // it is queued to the event loop. Method one starts no next file before
    // it has run.
    m_loginPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            QPointer<DownloadQueue> alive(this);
            emit loginWanted();
            if (!alive)
                return;
            m_loginPending = false;
            m_lastDownloadEnd.restart();
            StartNextSoon();
        },
        Qt::QueuedConnection);
}

void DownloadQueue::markStarting(int row)
{
    // A new attempt: the reason of the last one no longer holds.
    m_list->modify(row, [](DownloadItem &item) {
        item.state = ItemState::Downloading;
        item.failureReason.clear();
        item.waitReason.clear();
    });
    if (m_options.autoLocate)
        emit locateRow(row);
}

void DownloadQueue::onDownloadTimer()
{
    // A message box or a nested wait may let the next tick in: one at a time.
    if (m_inDownloadTick)
        return;
    m_inDownloadTick = true;
    QPointer<DownloadQueue> alive(this);
    runDownloadTick();
    if (alive)
        m_inDownloadTick = false;
}

void DownloadQueue::runDownloadTick()
{
    if (m_list->isEmpty()) {
        m_downloadTimer->stop();
        return;
    }
    // A monotonic clock: a reading of the time of day jumps at midnight.
    // Without an interval the next file starts at once.
    const int interval = m_options.intervalSeconds;
    if (interval > 0 && double(m_lastDownloadEnd.elapsed()) / 1000.0 <= double(interval))
        return;

    if (method() == DownloadMethod::OneAtATime) {
        if (m_downloadBusy || m_downloadSlots[1] || m_loginPending || m_loginRunning)
            return;
        const int row = takeNextRow();
        if (row < 0)
            return;
        startMethodOne(row);
        return;
    }

    QPointer<DownloadQueue> alive(this);
    const int threads = qMin(m_options.threads, kSlots);
    for (int k = 1; k <= threads; ++k) {
        if (m_downloadSlots[size_t(k)])
            continue;
        const int row = takeNextRow();
        if (!alive || row < 0)
            return;
        markStarting(row);
        startJob(k, row, JobRoute{});
    }
}

void DownloadQueue::onSupervisionTimer()
{
    if (m_inSupervisionTick)
        return;
    m_inSupervisionTick = true;
    QPointer<DownloadQueue> alive(this);
    runSupervisionTick();
    if (alive)
        m_inSupervisionTick = false;
}

void DownloadQueue::runSupervisionTick()
{
    const bool sounds = m_options.promptSounds;

    // 1. The end of the list switches the scheduler off.
    if (isListFinished()) {
        emit startEnabledChanged(true);
        if (m_downloadTimer->isActive()) {
            m_downloadTimer->stop();
            if (sounds)
                PlayPromptSound(102);
            const int failed = CountFailedOrWebItems();
            emit listFinished(m_list->count() - failed, failed);
        }
    } else {
        emit startEnabledChanged(!m_downloadTimer->isActive());
    }

    // 2. The red light.
    emit schedulerRunning(m_downloadTimer->isActive());

    // 3. The busy flag: a loaded job keeps it, and it goes once the
    // scheduler is off and method one has nothing in hand.
    if (LoadedDownloaderCount() > 1)
        m_downloadBusy = true;
    if (!m_downloadTimer->isActive() && !m_methodOneActive)
        m_downloadBusy = false;

    // 4. The counts.
    showDownloadCounts();

    // 5. Auto start. Starting a running timer again would push its next
    // tick back for good, as both timers share one interval.
    if (m_options.autoStart && countPendingItems() >= 1 && !m_downloadTimer->isActive())
        StartDownloads();

    // 6. Automatic re-download. The scheduler is switched on only when
    // something waits: on a finished list it would be switched off again at
    // the next tick with the end sound, once a second.
    // A running login is waited for: the rows it is meant for would only
    // fetch the sign-in page again.
    if (m_options.autoRequeue && !m_downloadTimer->isActive() && !m_loginRunning) {
        switch (m_options.requeue) {
        case DownloadOptions::Requeue::Failed:
            requeue(RetryChoice::Failed);
            break;
        case DownloadOptions::Requeue::WebPages:
            requeue(RetryChoice::WebPages);
            break;
        case DownloadOptions::Requeue::FailedAndWebPages:
            requeue(RetryChoice::Failed);
            requeue(RetryChoice::WebPages);
            break;
        }
        if (!isListFinished() && !m_downloadTimer->isActive())
            StartDownloads();
    }

    // 7. The stop rule.
    if (m_options.stopRule && CountFailedOrWebItems() >= 5 && m_downloadTimer->isActive()) {
        m_downloadTimer->stop();
        if (sounds)
            PlayPromptSound(102);
    }
}

} // namespace quorvex
