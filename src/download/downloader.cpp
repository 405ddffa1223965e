#include "download/downloader.h"

#include "app/durations.h"
#include "app/eventwait.h"
#include "app/pathhelpers.h"
#include "download/failurereason.h"
#include "download/stagedfile.h"
#include "web/curltransfer.h"
#include "web/inet.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace quorvex
{

namespace
{
const QString kTimedOut = QStringLiteral("超时");
const QString kCannotDownload = QStringLiteral("无法下载");
} // namespace

Downloader::Downloader(QObject *parent)
    : QObject(parent), watchdogTimer(new QTimer(this)), fallbackTransfer(new Inet(this))
{
    watchdogTimer->setObjectName(QStringLiteral("watchdogTimer"));
    watchdogTimer->setInterval(durations().watchdogTickMs);
    connect(watchdogTimer, &QTimer::timeout, this, &Downloader::onWatchdogTimer);
    fallbackTransfer->setObjectName(QStringLiteral("fallbackTransfer"));
}

Downloader::~Downloader()
{
    stopActivity();
}

void Downloader::BeginDownload(const QString &url, const QString &SaveFile)
{
    if (m_disposed || m_read)
        return;
    this->SaveFile = SaveFile;
    m_failureReason.clear();

    // Nothing appears under the target's name until the body is whole: the
    // body goes to a staging file beside it (the engine reserves the name in
    // memory meanwhile). Making that file now tells at once whether anything
    // can be written there.
    m_staged = std::make_unique<StagedFile>(SaveFile);
    const bool writable = m_staged->open();
    const QString writeFailure = writable ? QString() : failure::Write(m_staged->error());
    if (!writable)
        m_staged.reset();

    m_lastSeen = 0;
    m_lastProgress.start();
    m_rateCheck.start();
    watchdogTimer->start(durations().watchdogTickMs);

    m_address = QString(url)
                    .replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive)
                    .trimmed();

    if (!writable) {
        // Nothing could ever be written there: fail now instead of reading a
        // body that has nowhere to go. Raised from the event loop, as every
        // event of the control is.
        QTimer::singleShot(0, this, [this, writeFailure] {
            if (!m_disposed && !m_ended)
                raiseError(kCannotDownload, writeFailure);
        });
        return;
    }

    m_read = std::make_unique<CurlTransfer>();
    m_read->setUrl(m_address);
    m_read->setProxy(CurlTransfer::ProxyMode::System);
    connect(m_read.get(), &CurlTransfer::progress, this, &Downloader::onProgress);
    connect(m_read.get(), &CurlTransfer::readyRead, this, &Downloader::onReadyRead);
    connect(m_read.get(), &CurlTransfer::finished, this, &Downloader::onFinished);
    m_read->start();
}

void Downloader::CancelAsyncRead()
{
    if (m_read)
        m_read->cancel();
}

void Downloader::Dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    stopActivity();
    blockSignals(true);
    deleteLater();
}

void Downloader::stopActivity()
{
    watchdogTimer->stop();
    if (m_read)
        m_read->cancel();
    fallbackTransfer->Cancel();
    m_staged.reset();
}

void Downloader::onProgress(qint64 received, qint64 total)
{
    if (m_ended)
        return;
    // MaxBytes 0: the server did not announce the size; the window then
    // judges the size limit on what has come so far.
    MaxBytes = total > 0 ? total : 0;
    CurBytes = received;
    emit DownloadProgress(CurBytes, MaxBytes, SaveFile);
}

void Downloader::onReadyRead()
{
    if (!m_read || m_ended)
        return;
    const QByteArray data = m_read->readAll();
    if (data.isEmpty())
        return;
    // The body goes to disk as it comes, beside the target, and takes its
    // place once complete: memory stays small whatever the file size.
    if (!m_staged) {
        m_staged = std::make_unique<StagedFile>(SaveFile);
        if (!m_staged->open()) {
            const QString reason = failure::Write(m_staged->error());
            m_staged.reset();
            raiseError(kCannotDownload, reason);
            return;
        }
    }
    if (!m_staged->write(data)) {
        const QString reason = failure::Write(m_staged->error());
        m_staged.reset();
        raiseError(kCannotDownload, reason);
    }
}

void Downloader::onFinished()
{
    if (!m_read || m_ended)
        return;
    onReadyRead();
    if (m_ended)
        return;
    const qint64 total = m_read->totalBytes();
    const qint64 got = m_read->bytesReceived();
    // An error page is a body like any other, but the row says what it was.
    if (m_read->status() >= 400)
        m_failureReason = failure::HttpStatus(m_read->status());
    // A length that is no number frames nothing: the body is fetched again
    // and read to the end of the connection.
    if (CurlTransfer::HasBrokenContentLength(m_read->rawHead())) {
        m_staged.reset();
        fallbackTransfer->setIgnoreContentLength(true);
        QTimer::singleShot(0, this, &Downloader::runFallback);
        return;
    }
    if (total <= 0 && got > 0) {
        // A body of unknown size is complete when the transfer ended well.
        if (!m_read->succeeded()) {
            m_staged.reset();
            raiseError(kCannotDownload, readFailure());
            return;
        }
        commitAndComplete(got, got);
        return;
    }
    if (total <= 0 || got <= 0) {
        m_staged.reset();
        // Outside the transfer's own signal: the fallback waits in the loop.
        QTimer::singleShot(0, this, &Downloader::runFallback);
        return;
    }
    // A body cut short (reset, truncated) is not put in place: the counts
    // tell the window that the download failed, and the target keeps what
    // it had.
    if (got < total) {
        m_staged.reset();
        m_failureReason = readFailure();
        raiseComplete(got, total);
        return;
    }
    commitAndComplete(got, total);
}

void Downloader::commitAndComplete(qint64 got, qint64 total)
{
    const bool written = m_staged && m_staged->commit();
    m_staged.reset();
    if (!written) {
        raiseError(kCannotDownload, failure::CannotReplace());
        return;
    }
    m_completed = true;
    raiseComplete(got, total);
}

void Downloader::runFallback()
{
    if (m_disposed || m_ended)
        return;
    QPointer<Downloader> self(this);
    while (fallbackTransfer->StillExecuting()) {
        fallbackTransfer->Cancel();
        WaitForEvents(10);
        if (!self)
            return;
        if (m_disposed || m_ended)
            return;
    }
    const QByteArray body = fallbackTransfer->OpenURL(m_address, Inet::icByteArray);
    if (!self)
        return;
    if (m_disposed || m_ended)
        return;
    // The fallback's own answer tells; the first read's no longer counts.
    const int status = fallbackTransfer->HttpStatus();
    m_failureReason = status >= 400 ? failure::HttpStatus(status) : QString();
    if (body.isEmpty()) {
        if (status < 400)
            m_failureReason = fallbackTransfer->ResponseCode() != 0
                                  ? failure::Transfer(fallbackTransfer->ResponseCode())
                                  : failure::EmptyBody();
        raiseError(kCannotDownload, m_failureReason);
        return;
    }
    // The file holds exactly the body, and a failed write leaves the old
    // content in place.
    int writeError = 0;
    if (!StagedFile::WriteWhole(SaveFile, body, &writeError)) {
        raiseError(kCannotDownload, failure::Write(writeError));
        return;
    }
    m_completed = true;
    const qint64 length = QFileInfo(SaveFile).size();
    raiseComplete(length, length);
}

QString Downloader::readFailure() const
{
    if (!m_read)
        return {};
    if (m_read->status() >= 400)
        return failure::HttpStatus(m_read->status());
    if (m_read->result() != CURLE_OK)
        return failure::Transfer(int(m_read->result()));
    return failure::Incomplete();
}

void Downloader::onWatchdogTimer()
{
    if (m_ended)
        return;
    if (m_rateCheck.tooSlow(CurBytes)) {
        CancelAsyncRead();
        watchdogTimer->stop();
        raiseError(kTimedOut, failure::TooSlow());
        return;
    }
    if (CurBytes != m_lastSeen) {
        m_lastSeen = CurBytes;
        m_lastProgress.restart();
        return;
    }
    if (m_lastProgress.elapsed() >= qint64(durations().watchdogSec) * 1000) {
        CancelAsyncRead();
        watchdogTimer->stop();
        raiseError(kTimedOut,
                   m_read && !m_read->headDone() ? failure::HeadTimeout() : failure::Stalled());
    }
}

void Downloader::raiseComplete(qint64 cur, qint64 max)
{
    m_ended = true;
    watchdogTimer->stop();
    emit DownloadComplete(cur, max, SaveFile);
}

void Downloader::raiseError(const QString &missCode, const QString &reason)
{
    m_failureReason = reason;
    m_ended = true;
    watchdogTimer->stop();
    CancelAsyncRead();
    emit DownloadError(missCode, SaveFile);
}

} // namespace quorvex
