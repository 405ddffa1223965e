/*
 * Keeps two list models mirrored in a file through a writer object that lives on its own thread.
 * Model change signals mark rows or whole lists dirty, a single-shot timer gathers the marks, and
 * sendBatch copies the marked rows into a ListBatch that is queued to ListWriter::write. open,
 * flush and the destructor instead block on the writer thread. A lock file shared across processes
 * decides whether the file is used at all. The first failed write stops all further writes for the
 * run and is reported once, back on the owner's thread.
 */
#include "store/liststore.h"

#include "download/core/downloadlist.h"
#include "search/pendinglist.h"
#include "store/listdatabase.h"

#include <QCoreApplication>

#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <utility>

namespace quorvex
{

// Lives in the writer thread and owns the database connection there.
class ListWriter : public QObject
{
    Q_OBJECT
public:
    // The database is not made here but in open, which runs on the writer thread, so the
    // connection is created and used only there.
    explicit ListWriter(const QString &path) : m_path(path) {}

    // Runs on the writer thread through a blocking call from ListStore::open. It fills stored with
    // what the file held and aside with the name a set-aside file was given, and reports through
    // writable whether later batches can be written.
    ListDatabase::Opened open(StoredLists *stored, QString *aside, bool *writable)
    {
        m_db = std::make_unique<ListDatabase>(m_path);
        const ListDatabase::Opened opened = m_db->open(stored, aside);
        *writable = m_db->isWritable();
        return opened;
    }
    void write(const ListBatch &batch)
    {
        QString error;
        // A batch is dropped without a word when there is no database, when it is not writable or
        // when an earlier write failed; only the first failure emits failed.
        if (m_db && m_db->isWritable() && !m_broken && !m_db->write(batch, &error)) {
            // Later batches hold only changes and would build on what was
            // not written: nothing more goes to the file in this run.
            m_broken = true;
            emit failed(error);
        }
    }
    // Called from the destructor before the thread stops, so the connection is closed on the
    // thread that opened it.
    void close() { m_db.reset(); }

signals:
    void failed(const QString &error);

private:
    QString m_path;
    std::unique_ptr<ListDatabase> m_db;
    // Set by the first failed write and never cleared.
    bool m_broken = false;
};

namespace
{
QString cannotKeepText(const QString &path)
{
    return QStringLiteral("列表无法保存到 %1，本次运行中的列表只保存在内存中，关闭程序后将丢失。")
        .arg(path);
}
} // namespace

ListStore::ListStore(const QString &path, QObject *parent) : QObject(parent), m_path(path)
{
    m_thread.setObjectName(QStringLiteral("listWriter"));
    // The writer has no parent, so it can move to the thread. The deleteLater connected to
    // finished then deletes it there once the event loop ends.
    m_writer = new ListWriter(path);
    m_writer->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_writer, &QObject::deleteLater);
    // Queued, so onWriteFailed runs on this object's thread although the signal comes from the
    // writer thread.
    connect(m_writer, &ListWriter::failed, this, &ListStore::onWriteFailed, Qt::QueuedConnection);
    m_thread.start();
    // Single-shot and started only when idle (see schedule): a batch leaves 500 ms after the first
    // change that follows the last batch, and later changes do not push it back.
    m_timer.setSingleShot(true);
    m_timer.setInterval(kBatchDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &ListStore::sendBatch);
}

ListStore::~ListStore()
{
    // Marking both lists whole makes the last batch carry every row, whatever was already sent.
    if (m_downloads)
        markDownloadsFull();
    if (m_pending)
        markPending();
    flush();
    ListWriter *writer = m_writer;
    // Blocking, so the database is closed before the thread's loop ends and the writer is deleted.
    QMetaObject::invokeMethod(
        writer, [writer] { writer->close(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void ListStore::open()
{
    // A lock that outlived its process counts for nothing.
    m_lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    // A folder that takes no lock file takes no list either: the file is
    // read as it stands below.
    if (!m_lock->tryLock(0) && m_lock->error() != QLockFile::LockFailedError) {
        // When tryLock fails for any reason other than the lock being held (for instance when the
        // lock file cannot be created), the lock is dropped and the store goes on without one.
        m_lock.reset();
    } else if (!m_lock->isLocked()) {
        m_lock.reset();
        m_lockedOut = true;
        m_keeping = false;
        m_keepProblem = QStringLiteral("列表文件正由另一个 Tessavane 程序（桌面程序或 "
                                       "tessavane-cli）使用，本次的列表不会保存。");
        m_openNotice = m_keepProblem;
        return;
    }
    ListDatabase::Opened opened = ListDatabase::Opened::Unwritable;
    QString aside;
    bool writable = false;
    ListWriter *writer = m_writer;
    StoredLists *stored = &m_stored;
    // Blocking, so capturing locals by reference holds: they are set before invokeMethod returns.
    QMetaObject::invokeMethod(
        writer, [&] { opened = writer->open(stored, &aside, &writable); },
        Qt::BlockingQueuedConnection);
    // keeping follows what the database reports, even when the file was set aside and the lists
    // start empty.
    m_keeping = writable;
    if (opened == ListDatabase::Opened::SetAside) {
        m_openNotice = QStringLiteral("上次保存的列表无法读取（文件损坏或来自更新的版本），"
                                      "已改名为 %1 保留。本次从空列表开始。")
                           .arg(aside);
    }
    if (!writable) {
        m_keepProblem = cannotKeepText(m_path);
        // When the file was also set aside, the two messages become one notice, so both are said
        // together.
        if (!aside.isEmpty())
            m_openNotice = QStringLiteral("上次保存的列表无法读取，已改名为 %1 保留。").arg(aside) +
                           m_keepProblem;
    }
}

QString ListStore::takeOpenNotice()
{
    // Returns the notice and leaves it empty, so a second call gives an empty string.
    return std::exchange(m_openNotice, QString());
}

QString ListStore::takeKeepProblem()
{
    return std::exchange(m_keepProblem, QString());
}

void ListStore::attachDownloads(DownloadList *list)
{
    // Detaching first writes out a previously attached list before its watch is dropped.
    detachDownloads();
    m_downloads = list;
    if (!list)
        return;
    // The stored rows go only into the first list attached. m_stored.downloads is emptied
    // afterwards, so a list attached later starts without them.
    if (!m_downloadsRestored) {
        m_downloadsRestored = true;
        for (DownloadItem &item : m_stored.downloads) {
            // A download cut by the end of the program is waiting again; its
            // partial body makes the next attempt resume.
            if (item.state == ItemState::Downloading) {
                item.state = ItemState::Waiting;
                item.clearProgress();
                item.failureReason.clear();
            }
            list->append(item);
        }
        m_stored.downloads = {};
#ifdef __GLIBC__
        // The rows read are copied into the list; what held them goes back
        // to the system instead of staying in the heap for the whole run.
        malloc_trim(0);
#endif
    }
    // The connections are kept so that detachDownloads can cut exactly these. For inserted rows, a
    // list of 10 that gets rows 8 and 9 marks just those two, while a row put in at 3 shifts rows
    // 3 to 9 and marks the whole list.
    m_downloadWatch = {
        connect(list, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to) {
                    markDownloadRows(from.row(), to.row());
                }),
        connect(list, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) {
                    // Rows added at the end are new rows; anywhere else they move
                    // the rows after them.
                    if (m_downloads && last == m_downloads->count() - 1)
                        markDownloadRows(first, last);
                    else
                        markDownloadsFull();
                }),
        connect(list, &QAbstractItemModel::rowsRemoved, this, &ListStore::markDownloadsFull),
        connect(list, &QAbstractItemModel::rowsMoved, this, &ListStore::markDownloadsFull),
        connect(list, &QAbstractItemModel::modelReset, this, &ListStore::markDownloadsFull),
        connect(list, &QAbstractItemModel::layoutChanged, this, &ListStore::markDownloadsFull),
    };
}

void ListStore::detachDownloads()
{
    // With nothing attached there is nothing to write.
    if (!m_downloads) {
        m_downloads = nullptr;
        return;
    }
    // The rows as they are now, before whoever ends the list changes them.
    markDownloadsFull();
    // Sent at once rather than on the timer, since after this the list may no longer be there to
    // copy from.
    sendBatch();
    for (const QMetaObject::Connection &c : std::as_const(m_downloadWatch))
        disconnect(c);
    m_downloadWatch.clear();
    m_downloads = nullptr;
    // Left-over marks would otherwise apply to a different list attached later.
    m_downloadsFull = false;
    m_dirtyRows.clear();
}

void ListStore::attachPending(PendingList *list)
{
    detachPending();
    m_pending = list;
    if (!list)
        return;
    // Unlike the download rows, m_stored.pending is kept, and sendBatch keeps it current, so each
    // newly attached list is filled again.
    for (const PendingArticle &row : m_stored.pending)
        list->add(row);
    // Any change to the pending list marks it whole, since it is always written in full.
    const auto mark = [this] { markPending(); };
    m_pendingWatch = {
        connect(list, &QAbstractItemModel::dataChanged, this, mark),
        connect(list, &QAbstractItemModel::rowsInserted, this, mark),
        connect(list, &QAbstractItemModel::rowsRemoved, this, mark),
        connect(list, &QAbstractItemModel::modelReset, this, mark),
        connect(list, &QAbstractItemModel::layoutChanged, this, mark),
        connect(list, &QAbstractItemModel::rowsMoved, this, mark),
    };
}

void ListStore::detachPending()
{
    if (!m_pending) {
        m_pending = nullptr;
        return;
    }
    markPending();
    sendBatch();
    for (const QMetaObject::Connection &c : std::as_const(m_pendingWatch))
        disconnect(c);
    m_pendingWatch.clear();
    m_pending = nullptr;
    m_pendingDirty = false;
}

void ListStore::markDownloadRows(int first, int last)
{
    // Once the whole list is marked there is nothing to track; a negative row comes from an
    // invalid index.
    if (m_downloadsFull || first < 0)
        return;
    // The check below needs both limits passed. With 3000 rows, the 1001st marked row (more than
    // 1000 and more than 750) switches to a full write; with 2000 rows, even 1000 marked rows stay
    // tracked.
    for (int row = first; row <= last; ++row)
        m_dirtyRows.insert(row);
    // Past a quarter of the list, writing it whole costs less than tracking.
    if (m_downloads && m_dirtyRows.size() > 1000 && m_dirtyRows.size() > m_downloads->count() / 4)
        markDownloadsFull();
    schedule();
}

void ListStore::markDownloadsFull()
{
    // Marked rows are dropped because a full batch carries every row anyway.
    m_downloadsFull = true;
    m_dirtyRows.clear();
    schedule();
}

void ListStore::markPending()
{
    m_pendingDirty = true;
    schedule();
}

void ListStore::schedule()
{
    // Starting only when idle keeps the first change's deadline; restarting would let steady
    // changes put the write off indefinitely.
    if (!m_timer.isActive())
        m_timer.start();
}

void ListStore::sendBatch()
{
    // Stopped because a direct call (detach, flush) sends everything now, and a later timeout
    // would only build an empty batch.
    m_timer.stop();
    ListBatch batch;
    if (m_downloads && (m_downloadsFull || !m_dirtyRows.isEmpty())) {
        const DownloadList &list = *m_downloads;
        batch.hasDownloads = true;
        batch.downloadsFull = m_downloadsFull;
        // downloadCount lets the file drop rows at or past the list's length, which a batch of
        // changed rows could not show otherwise.
        batch.downloadCount = list.count();
        if (m_downloadsFull) {
            batch.downloads.reserve(size_t(list.count()));
            for (int row = 0; row < list.count(); ++row)
                batch.downloads.emplace_back(row, list.at(row));
        } else {
            // A marked row may have been removed since it was marked. Rows that are no longer
            // valid are skipped, and the count above trims them from the file.
            for (int row : std::as_const(m_dirtyRows)) {
                if (list.isValidRow(row))
                    batch.downloads.emplace_back(row, list.at(row));
            }
        }
    }
    // Marks are cleared even when nothing is sent, so they do not pile up while the file is not
    // kept.
    m_downloadsFull = false;
    m_dirtyRows.clear();
    if (m_pending && m_pendingDirty) {
        batch.hasPending = true;
        batch.pending.reserve(size_t(m_pending->count()));
        for (int row = 0; row < m_pending->count(); ++row)
            batch.pending.push_back(m_pending->at(row));
        // The next search window starts from these rows.
        m_stored.pending = batch.pending;
    }
    m_pendingDirty = false;
    // Marks are gathered and cleared as usual, but nothing reaches the writer when the file is not
    // kept or a write has failed.
    if (batch.isEmpty() || !m_keeping || m_failed)
        return;
    ListWriter *writer = m_writer;
    // Queued and moved, so the writer thread works on its own batch while this thread goes on.
    QMetaObject::invokeMethod(
        writer, [writer, batch = std::move(batch)] { writer->write(batch); }, Qt::QueuedConnection);
}

void ListStore::flush()
{
    sendBatch();
    // Batches are written in the order sent: an empty call returns after
    // the last of them.
    QMetaObject::invokeMethod(
        m_writer, [] {}, Qt::BlockingQueuedConnection);
    // The writer's failed signal, if any, was queued to this object. Delivering it now means
    // onWriteFailed has run by the time flush returns.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void ListStore::onWriteFailed(const QString &error)
{
    // Guards the report so that the message and keepFailed go out once.
    if (m_failed)
        return;
    m_failed = true;
    // With keeping off, sendBatch stops handing batches to the writer.
    m_keeping = false;
    // The writer's error text is appended in full-width brackets after the usual message.
    m_keepProblem = cannotKeepText(m_path) + QStringLiteral("（") + error + QStringLiteral("）");
    emit keepFailed(m_keepProblem);
}

} // namespace quorvex

#include "liststore.moc"
