/*
 * Runs one parsed command over the pending list and the download queue, and emits finished with an
 * exit code at most once. Collect and Get read the addresses one CollectRun at a time. Get then
 * chains into an AnalysisRun whose handed-on rows start the queue while the analysis still runs;
 * Download starts the queue alone. The 200 ms timer and a dataChanged check queued to the event
 * loop both feed watchDownloads. m_ended gates every continuation, so after interrupt or finish no
 * callback starts new work.
 */
#include "cli/clisession.h"

#include "app/durations.h"
#include "app/preferences.h"
#include "cli/clioutput.h"
#include "download/core/cutrows.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/core/storedchoices.h"
#include "search/analysisrun.h"
#include "search/citationexport.h"
#include "search/collectrun.h"
#include "search/handoff.h"
#include "search/pendingexport.h"
#include "search/pendinglist.h"

#include <QDir>
#include <QSaveFile>
#include <QSet>

#include <cstdio>

namespace quorvex
{

namespace
{
// Rows that end a download: a real file or a failure.
bool HasEnded(ItemState state)
{
    return state == ItemState::Done || state == ItemState::Failed;
}

// The folder new rows go to: --dir, else the options' save folder.
QString SaveFolderFor(const CliRequest &request)
{
    // --dir wins over the stored save folder. The result is absolute and ends in a slash, so "out"
    // given from /tmp becomes "/tmp/out/"; with neither set it stays empty.
    const QString folder = request.folder.isEmpty() ? preferences().saveFolder() : request.folder;
    return folder.isEmpty() ? QString() : QDir(folder).absolutePath() + QLatin1Char('/');
}
} // namespace

CliSession::CliSession(const CliRequest &request, PendingList &pending, DownloadQueue &queue,
                       CliOutput &output, QObject *parent)
    : QObject(parent), m_request(request), m_pending(&pending), m_queue(&queue), m_output(&output)
{
    m_watch.setInterval(200);
    connect(&m_watch, &QTimer::timeout, this, &CliSession::watchDownloads);
}

void CliSession::start()
{
    using Command = CliRequest::Command;
    switch (m_request.command) {
    case Command::Collect:
    case Command::Get:
        collectNext();
        return;
    case Command::Analyse:
        analyse();
        return;
    case Command::Download:
        download();
        return;
    case Command::Export:
        exportList();
        return;
    case Command::List:
        listRows();
        return;
    }
}

void CliSession::collectNext()
{
    // Reached once every address has been read, or at once when none were given. For Get, an empty
    // pending list counts as a failure and skips the analysis. Otherwise Get analyses, and every
    // other command ends, with kSomeFailed if any page failed.
    if (m_nextAddress >= m_request.addresses.size()) {
        // Rows found on an earlier run count: the same command continues it.
        if (m_request.command == CliRequest::Command::Get && m_pending->isEmpty())
            m_failed = true;
        if (m_request.command == CliRequest::Command::Get && !m_failed)
            analyse();
        else
            finish(m_failed ? kSomeFailed : kSucceeded);
        return;
    }
    CollectRun::Options options;
    options.pages = m_request.pages;
    options.onlyOpen = !m_request.all;
    options.folder = SaveFolderFor(m_request);
    options.fetchTimeoutSec = durations().pageFetchTimeoutSec;
    auto *run = new CollectRun(*m_pending, options, this);
    m_collect = run;
    connect(run, &CollectRun::pageRead, this,
            [this](const QString &address, int rows, const QString &notice) {
                m_output->say(QStringLiteral("已读取 %1：%2 条").arg(address).arg(rows));
                if (!notice.isEmpty())
                    m_output->say(notice);
            });
    // A failed address is reported and marks the run failed, but the chain still moves on to the
    // next address.
    connect(run, &CollectRun::finished, this, [this, run](const QString &failure) {
        if (!failure.isEmpty()) {
            m_output->say(failure);
            m_failed = true;
        }
        run->deleteLater();
        // After interrupt or finish the chain stops here; the run is still released just above.
        if (m_ended)
            return;
        ++m_nextAddress;
        collectNext();
    });
    run->start(m_request.addresses.at(m_nextAddress));
}

void CliSession::analyse()
{
    // --failed analyses again the rows that failed before, instead of those never analysed.
    const AnalysisVariant variant =
        m_request.failed ? AnalysisVariant::Failed : AnalysisVariant::Unanalysed;
    AnalysisLimits limits;
    limits.pageFetchTimeoutSec = durations().pageFetchTimeoutSec;
    auto *run = new AnalysisRun(*m_pending, variant, limits, this);
    m_analysis = run;
    const QString folder = SaveFolderFor(m_request);
    // The folder is taken once, when the analysis starts; a row handed on with no folder of its
    // own falls back to it.
    connect(run, &AnalysisRun::handOff, this,
            [this, folder](const QString &url, const QString &title, const QString &type,
                           const QString &rowFolder, const QString &reference) {
                if (!m_queue)
                    return;
                m_queue->list()->append(HandOffRow(
                    url, title, type, rowFolder.isEmpty() ? folder : rowFolder, reference));
                // "get" downloads while the analysis goes on.
                if (m_request.command == CliRequest::Command::Get)
                    startDownloads();
            });
    // Only failures are reported. A failed key that is no longer in the pending list is printed
    // with its reason instead of as a row.
    connect(run, &AnalysisRun::rowDone, this,
            [this](const QString &key, bool ok, const QString &reason) {
                if (ok)
                    return;
                m_failed = true;
                const int row = m_pending->rowOfKey(key);
                if (row >= 0)
                    m_output->analysisFailed(m_pending->at(row));
                else
                    m_output->say(QStringLiteral("分析失败\t") + key + QLatin1Char('\t') + reason);
            });
    // m_analysing is cleared first so that checkDownloads may now end the run. For Get with
    // downloads running, the queue may already be finished, so it is checked at once. With no row
    // handed on, download reports an empty queue and finishes.
    connect(run, &AnalysisRun::finished, this, [this, run](int successes) {
        m_output->say(QStringLiteral("分析完成：%1 个PDF").arg(successes));
        run->deleteLater();
        m_analysing = false;
        if (m_ended)
            return;
        if (m_request.command != CliRequest::Command::Get)
            finish(m_failed ? kSomeFailed : kSucceeded);
        else if (m_downloading)
            checkDownloads();
        else
            download();
    });
    m_analysing = true;
    run->start();
}

void CliSession::download()
{
    if (!m_queue) {
        finish(kSomeFailed);
        return;
    }
    // Only rows never attempted count. With none, the command still ends, and it fails only if an
    // earlier step failed.
    if (m_queue->list()->notAttemptedCount() == 0) {
        m_output->say(QStringLiteral("下载列表中没有等待下载的文件"));
        finish(m_failed ? kSomeFailed : kSucceeded);
        return;
    }
    startDownloads();
}

void CliSession::startDownloads()
{
    // Get calls this for every handed-on row; m_downloading turns every call after the first into
    // a no-op.
    if (m_downloading || !m_queue)
        return;
    DownloadList *list = m_queue->list();
    // Only Download lets --dir move the waiting rows; Get's rows took their folder when they were
    // handed on.
    if (!m_request.folder.isEmpty() && m_request.command == CliRequest::Command::Download) {
        const QString folder = SaveFolderFor(m_request);
        for (int row = 0; row < list->count(); ++row) {
            if (list->at(row).state == ItemState::Waiting)
                list->setColumn(row, ColFolder, folder);
        }
    }
    DownloadOptions options = m_queue->options();
    options.sameName = m_request.sameName.value_or(StoredSameName());
    // The thread count comes from --threads, then the stored value, then 1. A waitSeconds of -1
    // becomes a zero interval, and method 0 leaves the queue's own method.
    options.threads = m_request.threads > 0 ? m_request.threads : StoredThreads().value_or(1);
    options.intervalSeconds = qMax(0, m_request.waitSeconds);
    if (m_request.method == 1)
        options.method = DownloadMethod::OneAtATime;
    else if (m_request.method == 2)
        options.method = DownloadMethod::Parallel;
    // Rows handed on later start as soon as they come.
    options.autoStart = true;
    m_queue->setOptions(options);

    // A snapshot of every row's state now, so watchDownloads reports only rows that end from here
    // on, not ones done on an earlier run.
    m_lastStates.clear();
    for (int row = 0; row < list->count(); ++row)
        m_lastStates.append(list->at(row).state);
    // Every change of a row may end the run: looked at once the event loop
    // is back, for all changes of one pass together.
    connect(list, &QAbstractItemModel::dataChanged, this, [this] {
        if (m_checkQueued)
            return;
        m_checkQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_checkQueued = false;
            checkDownloads();
        });
    });
    m_downloading = true;
    m_watch.start();
    m_queue->StartDownloads();
}

void CliSession::checkDownloads()
{
    // Ends the run only when the analysis can no longer hand on rows and the queue reports its
    // list finished. While Get still analyses, a drained queue is left as it is.
    if (!m_downloading || !m_queue)
        return;
    watchDownloads();
    if (!m_analysing && m_queue->isListFinished())
        downloadsEnded();
}

void CliSession::watchDownloads()
{
    if (!m_queue)
        return;
    const DownloadList *list = m_queue->list();
    int ended = 0;
    qint64 bytes = 0;
    for (int row = 0; row < list->count(); ++row) {
        const DownloadItem &item = list->at(row);
        // Rows appended after the snapshot start as Waiting, so a handed-on row that is already
        // Done or Failed at its first look is still reported once.
        if (row >= m_lastStates.size())
            m_lastStates.append(ItemState::Waiting);
        // Reported only on the change into an ended state, however many ticks see the row
        // afterwards.
        if (HasEnded(item.state) && !HasEnded(m_lastStates[row]))
            m_output->downloadEnded(item);
        m_lastStates[row] = item.state;
        ended += HasEnded(item.state) ? 1 : 0;
        bytes += qMax<qint64>(0, item.receivedBytes);
    }
    m_output->progress(ended, list->count(), bytes);
}

void CliSession::downloadsEnded()
{
    m_downloading = false;
    // The queue's timer and the watch stop first; the last watchDownloads then prints the final
    // states before the progress line is closed.
    m_queue->downloadTimer()->stop();
    m_watch.stop();
    watchDownloads();
    m_output->endProgress();
    const DownloadList *list = m_queue->list();
    const int failed = list->failedOrWebCount();
    // Rows counted by failedOrWebCount are taken out of the Done count, so a row in both appears
    // only as a failure. qMax keeps the printed success count from going below zero.
    const int done = list->stateCount(ItemState::Done) - failed;
    m_output->say(QStringLiteral("下载完成：%1个成功，%2个失败").arg(qMax(0, done)).arg(failed));
    finish(m_failed || failed > 0 ? kSomeFailed : kSucceeded);
}

void CliSession::exportList()
{
    const DownloadList *downloads = m_queue ? m_queue->list() : nullptr;
    // Only the citation formats look up an article's downloaded PDF; without a queue every lookup
    // gives an empty path.
    const PdfPathOf pdfOf = [downloads](const PendingArticle &article) {
        return downloads ? DownloadedPdfIn(*downloads, article) : QString();
    };
    QByteArray bytes;
    switch (m_request.format) {
    case CliRequest::Format::Text:
        bytes = PendingExportBytes(*m_pending);
        break;
    case CliRequest::Format::Ris:
        bytes = RisExportBytes(*m_pending, pdfOf);
        break;
    case CliRequest::Format::BibTeX:
        bytes = BibTeXExportBytes(*m_pending, pdfOf);
        break;
    case CliRequest::Format::Csv:
        bytes = CsvExportBytes(*m_pending, pdfOf);
        break;
    }
    if (m_request.output.isEmpty()) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        finish(kSucceeded);
        return;
    }
    // The file is replaced in one step, or stays as it was.
    QSaveFile file(m_request.output);
    // A failed open, a short write or a failed commit each end with kSomeFailed.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        m_output->say(QStringLiteral("无法写入文件：") + m_request.output);
        finish(kSomeFailed);
        return;
    }
    m_output->say(
        QStringLiteral("已导出 %1 条到 %2").arg(m_pending->count()).arg(m_request.output));
    finish(kSucceeded);
}

void CliSession::listRows()
{
    for (int row = 0; row < m_pending->count(); ++row)
        m_output->pendingRow(m_pending->at(row));
    if (m_queue) {
        const DownloadList *list = m_queue->list();
        for (int row = 0; row < list->count(); ++row)
            m_output->downloadRow(list->at(row));
    }
    finish(kSucceeded);
}

void CliSession::interrupt()
{
    if (m_ended)
        return;
    if (m_collect)
        m_collect->stop();
    if (m_analysis)
        m_analysis->stop();
    if (m_queue && m_downloading) {
        m_downloading = false;
        m_watch.stop();
        // The running keys are read before StopDownloads, so that WaitAgainWhenCut knows which
        // rows were cut.
        const QSet<QString> running = DownloadingKeys(*m_queue->list());
        m_queue->StopDownloads();
        // Their partial bodies stay, and they wait again: the next run
        // continues them.
        WaitAgainWhenCut(m_queue, running);
        m_output->endProgress();
    }
    m_output->say(QStringLiteral("已停止；再次运行同一命令即可继续"));
    // Ends at once with kInterrupted. The stopped runs' finished handlers then see m_ended and
    // start nothing.
    finish(kInterrupted);
}

void CliSession::finish(int code)
{
    // A later success or interrupt after the end is ignored, so the exit code is the first one
    // given.
    if (m_ended)
        return;
    m_ended = true;
    emit finished(code);
}

} // namespace quorvex
