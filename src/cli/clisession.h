#pragma once

#include "cli/clirequest.h"
#include "download/core/downloaditem.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>

namespace quorvex
{

class AnalysisRun;
class CliOutput;
class CollectRun;
class DownloadQueue;
class PendingList;

// One command of the command line over the two lists: collecting, the
// analysis and the downloads are the same core objects the windows use,
// chained as the command asks. It ends with the exit code.
class CliSession : public QObject
{
    Q_OBJECT
public:
    CliSession(const CliRequest &request, PendingList &pending, DownloadQueue &queue,
               CliOutput &output, QObject *parent = nullptr);

    void start();
    // Ctrl+C or SIGTERM: stops cleanly. Running downloads keep their
    // partial bodies and wait again, so that the same command resumes them.
    void interrupt();

    // Exit codes.
    static constexpr int kSucceeded = 0;
    static constexpr int kSomeFailed = 1;
    static constexpr int kInterrupted = 130;

signals:
    void finished(int exitCode);

private:
    void collectNext();
    void analyse();
    void download();
    // Hands the queue this run's choices and starts it; once.
    void startDownloads();
    void checkDownloads();
    void exportList();
    void listRows();
    void watchDownloads();
    void downloadsEnded();
    void finish(int code);

    CliRequest m_request;
    PendingList *m_pending;
    QPointer<DownloadQueue> m_queue;
    CliOutput *m_output;
    QPointer<CollectRun> m_collect;
    QPointer<AnalysisRun> m_analysis;
    QTimer m_watch;
    QVector<ItemState> m_lastStates;
    int m_nextAddress = 0;
    bool m_failed = false;
    bool m_downloading = false;
    bool m_analysing = false; // rows may still be handed on
    bool m_checkQueued = false;
    bool m_ended = false;
};

} // namespace quorvex
