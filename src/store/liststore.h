#pragma once

#include "store/listrows.h"

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThread>
#include <QTimer>

#include <memory>

namespace quorvex
{

class DownloadList;
class ListWriter;
class PendingList;

// Keeps the download list and the pending list in the list file across
// closing and restarts. It watches the list models' change signals and
// hands the writer thread one batch of changes at most every half second,
// so the user-interface thread copies rows but never waits on the disk.
// A file that cannot be read is set aside and the lists start empty; a
// file that cannot be written leaves the lists in memory; both are said
// once.
class ListStore : public QObject
{
    Q_OBJECT
public:
    // How long changes gather before they go to the writer.
    static constexpr int kBatchDelayMs = 500;

    explicit ListStore(const QString &path, QObject *parent = nullptr);
    // Writes what the attached lists hold now and waits for the writer.
    ~ListStore() override;

    // Opens the file and reads both lists (waits for it: this is start-up).
    void open();
    // The file holds what the lists hold, as far as written.
    bool isKeeping() const { return m_keeping; }
    // Another program (the desktop program or the command line) holds the
    // file: this store neither reads nor writes it.
    bool isLockedOut() const { return m_lockedOut; }
    // Why the lists start empty (the file set aside), once; then empty.
    QString takeOpenNotice();
    // Why the lists cannot be kept, once; then empty.
    QString takeKeepProblem();

    // Puts the stored download rows at the end of list, rows that were
    // downloading as waiting again, and from then on keeps every change.
    void attachDownloads(DownloadList *list);
    // Writes the list as it is now and stops watching it.
    void detachDownloads();
    // The same for the search window's list; a list attached later (the
    // search window opened again) gets the rows the last one had.
    void attachPending(PendingList *list);
    void detachPending();

    // Hands every change so far to the writer and waits until written.
    void flush();

signals:
    // The lists could not be written; they stay in memory. Said once.
    void keepFailed(const QString &message);

private:
    void markDownloadRows(int first, int last);
    void markDownloadsFull();
    void markPending();
    void schedule();
    void sendBatch();
    void onWriteFailed(const QString &error);

    QString m_path;
    // One writer at a time, across processes.
    std::unique_ptr<QLockFile> m_lock;
    bool m_lockedOut = false;
    QThread m_thread;
    ListWriter *m_writer = nullptr;
    QTimer m_timer;
    bool m_keeping = false;
    bool m_failed = false;
    QString m_openNotice;
    QString m_keepProblem;

    StoredLists m_stored; // what the file held, until attached
    bool m_downloadsRestored = false;
    QPointer<DownloadList> m_downloads;
    bool m_downloadsFull = false;
    QSet<int> m_dirtyRows;
    QPointer<PendingList> m_pending;
    bool m_pendingDirty = false;
    QList<QMetaObject::Connection> m_downloadWatch;
    QList<QMetaObject::Connection> m_pendingWatch;
};

} // namespace quorvex
