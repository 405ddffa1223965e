#include "download/core/downloader.h"

#include "app/durations.h"
#include "download/core/contenttype.h"
#include "download/core/failurereason.h"
#include "download/core/resumablebody.h"
#include "download/core/stagedfile.h"
#include "web/curltransfer.h"
#include "web/inet.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace quorvex
{

namespace
{
const QString kTimedOut = QStringLiteral("超时");
const QString kCannotDownload = QStringLiteral("无法下载");
const QString kHostPause = QStringLiteral("暂停");
} // namespace

Downloader::Downloader(const Durations &limits, QObject *parent)
    : QObject(parent), watchdogTimer(new QTimer(this)), m_limits(limits),
      m_rateCheck(limits.minRateBytesPerSec, limits.minRateWindowSec)
{
    watchdogTimer->setObjectName(QStringLiteral("watchdogTimer"));
    watchdogTimer->setInterval(m_limits.watchdogTickMs);
    connect(watchdogTimer, &QTimer::timeout, this, &Downloader::onWatchdogTimer);
}

Downloader::~Downloader()
{
    stopActivity();
}

void Downloader::BeginDownload(const QString &url, const QString &SaveFile, const JobRoute &route)
{
    if (m_disposed || m_read)
        return;
    this->SaveFile = SaveFile;
    m_route = route;
    m_failureReason.clear();

    // Nothing appears under the target's name until the body is whole: the
    // body goes to a staging file beside it (the engine reserves the name in
    // memory meanwhile). Making such a file now tells at once whether
    // anything can be written there, and if not, why.
    const int probeError = StagedFile::ProbeFolder(SaveFile);
    const bool writable = probeError == 0;
    const QString writeFailure = writable ? QString() : failure::Write(probeError);

    m_lastSeen = 0;
    m_lastProgress.start();
    m_sinceStart.start();
    m_rateCheck.start();
    watchdogTimer->start(m_limits.watchdogTickMs);

    m_address = QString(url)
                    .replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive)
                    .trimmed();
    // A body kept from an earlier attempt is continued where it stopped.
    m_body = std::make_unique<ResumableBody>(QFileInfo(SaveFile).absolutePath(), m_address);
    m_offset = 0;

    if (!writable) {
        m_bodyBegun = true;
        // Nothing could ever be written there: fail now instead of reading a
        // body that has nowhere to go. Raised from the event loop, as every
        // event of the control is.
        QTimer::singleShot(0, this, [this, writeFailure] {
            if (!m_disposed && !m_ended)
                raiseError(kCannotDownload, writeFailure);
        });
        return;
    }

    m_connection = HostPolicy::Lease(m_address);
    startRead();
}

std::unique_ptr<CurlTransfer> Downloader::makeRead()
{
    auto read = std::make_unique<CurlTransfer>();
    read->setUrl(m_address);
    read->setProxy(m_route.proxy, m_route.proxyHostPort);
    if (!m_route.referer.isEmpty())
        read->addHeader("Referer: " + m_route.referer);
    CurlTransfer *t = read.get();
    connect(t, &CurlTransfer::phaseChanged, this, [this](CurlTransfer::Phase phase) {
        QPointer<Downloader> self(this);
        for (int state : Inet::StatesOf(phase)) {
            if (!self || m_ended)
                return;
            emit TransferState(state);
        }
    });
    connect(t, &CurlTransfer::headReceived, this,
            [this] { emit TransferState(Inet::icResponseReceived); });
    connect(t, &CurlTransfer::finished, this, [this, t](bool ok, const QString &error) {
        if (!ok) {
            m_transferCode = int(t->result());
            m_transferInfo = error;
        }
        emit TransferState(ok ? Inet::icResponseCompleted : Inet::icError);
    });
    return read;
}

void Downloader::startRead()
{
    m_read = makeRead();
    for (const QByteArray &line : m_body->requestHeaders())
        m_read->addHeader(line);
    connect(m_read.get(), &CurlTransfer::headReceived, this, &Downloader::onHead);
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

QString Downloader::PauseMissCode()
{
    return kHostPause;
}

void Downloader::DropBody()
{
    if (m_body)
        m_body->discard();
}

std::unique_ptr<ResumableBody> Downloader::TakeBody()
{
    if (!m_completed)
        return {};
    return std::move(m_body);
}

void Downloader::stopActivity()
{
    watchdogTimer->stop();
    if (m_read)
        m_read->cancel();
    m_fallback.reset();
    m_body.reset();
    m_connection.release();
}

void Downloader::onHead(int status, const QByteArray &head)
{
    if (m_ended || !m_body)
        return;
    if (HostPolicy::instance().noteAnswer(m_read->effectiveUrl(), status, head) > 0) {
        raiseError(kHostPause, QString()); // the engine names the pause
        return;
    }
    const QString contentType =
        QString::fromLatin1(CurlTransfer::HeaderValue(head, "Content-Type"));
    m_answerType = AnswerFileType(head);
    // An error answer is no file; a sign-in page (401, 403 as HTML) is kept.
    // A 416 to the kept bytes is the body's to judge.
    if (!(status == 416 && m_body->keptBytes() > 0) && IsErrorAnswer(status, contentType)) {
        raiseError(kCannotDownload, failure::HttpStatus(status));
        return;
    }
    switch (m_body->take(status, head)) {
    case ResumableBody::Answer::Fresh:
    case ResumableBody::Answer::Append:
        m_bodyBegun = true;
        break;
    case ResumableBody::Answer::Unusable:
        raiseError(kCannotDownload, failure::ResumeRefused());
        return;
    case ResumableBody::Answer::Partial:
        raiseError(kCannotDownload, failure::PartialAnswer());
        return;
    case ResumableBody::Answer::Restart:
        // The kept bytes are gone: the body is asked for again, whole, once
        // this transfer has left its own signal.
        m_read->cancel();
        QTimer::singleShot(0, this, [this] {
            if (!m_disposed && !m_ended)
                startRead();
        });
        return;
    case ResumableBody::Answer::Kept:
        // The kept bytes are the whole body; the answer's own body is a page
        // about the range.
        m_read->cancel();
        m_answerType.clear();
        m_offset = m_body->offset();
        if (!m_body->open(SaveFile)) {
            const QString reason = m_body->failureReason();
            m_body.reset();
            raiseError(kCannotDownload, reason);
            return;
        }
        completeWhole(m_offset, m_offset);
        return;
    }
    m_offset = m_body->offset();
}

void Downloader::onProgress(qint64 received, qint64 total)
{
    if (m_ended)
        return;
    // MaxBytes 0: the server did not announce the size; the window then
    // judges the size limit on what has come so far. A continued body counts
    // from its start.
    if (m_body && m_body->total() > 0)
        MaxBytes = m_body->total();
    else
        MaxBytes = total > 0 ? m_offset + total : 0;
    CurBytes = m_offset + received;
    emit DownloadProgress(CurBytes, MaxBytes, SaveFile);
}

void Downloader::onReadyRead()
{
    if (!m_read || m_ended)
        return;
    const QByteArray data = m_read->readAll();
    if (data.isEmpty() || (m_body && !m_body->bodyFollows()))
        return;
    // The body goes to disk as it comes, beside the target, and takes its
    // place once complete: memory stays small whatever the file size.
    if (!m_body || !m_body->open(SaveFile)) {
        const QString reason = m_body ? m_body->failureReason() : failure::Write(0);
        m_body.reset();
        raiseError(kCannotDownload, reason);
        return;
    }
    if (!m_body->write(data)) {
        m_overran = m_body->fault() == ResumableBody::Fault::Overrun;
        const QString reason = m_body->failureReason();
        m_body.reset();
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
    const qint64 got = m_read->bytesReceived();
    // An error page is a body like any other, but the row says what it was.
    if (m_read->status() >= 400)
        m_failureReason = failure::HttpStatus(m_read->status());
    // A length that is no number frames nothing: the body is fetched again
    // and read to the end of the connection.
    if (CurlTransfer::HasBrokenContentLength(m_read->rawHead())) {
        if (m_body)
            m_body->discard();
        m_ignoreLength = true;
        QTimer::singleShot(0, this, &Downloader::runFallback);
        return;
    }
    if (got <= 0) {
        if (m_body)
            m_body->discard();
        // Started from the event loop, outside the transfer's own signal.
        QTimer::singleShot(0, this, &Downloader::runFallback);
        return;
    }
    if (!m_body || m_body->complete(m_read->succeeded())) {
        const qint64 size = m_body ? m_body->size() : m_offset + got;
        completeWhole(size, size);
        return;
    }
    // A body cut short (reset, truncated, a slice shorter than the rest) is
    // not put in place; what came stays kept for the next attempt. With a
    // known end the counts tell the window how far it got.
    const qint64 have = m_body->size();
    const qint64 end = m_body->expectedEnd();
    const QString reason = readFailure();
    m_body.reset();
    if (end > have) {
        m_failureReason = reason;
        raiseComplete(have, end);
        return;
    }
    raiseError(kCannotDownload, reason);
}

void Downloader::completeWhole(qint64 got, qint64 total)
{
    if (!m_body) {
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
    m_fallbackBody.clear();
    m_fallback = makeRead();
    m_fallback->setIgnoreContentLength(m_ignoreLength);
    CurlTransfer *t = m_fallback.get();
    connect(t, &CurlTransfer::readyRead, this, [this, t] {
        m_fallbackBody += t->readAll();
        // Held in memory: a body beyond the size limit is no file to keep.
        if (m_fallbackBody.size() > Inet::OpenUrlLimit()) {
            m_fallbackBody.clear();
            raiseError(kCannotDownload, failure::Transfer(CURLE_FILESIZE_EXCEEDED));
        }
    });
    connect(t, &CurlTransfer::finished, this, &Downloader::onFallbackFinished);
    t->start();
}

void Downloader::onFallbackFinished()
{
    if (!m_fallback || m_ended)
        return;
    m_fallbackBody += m_fallback->readAll();
    const QByteArray body =
        m_fallback->succeeded() ? std::exchange(m_fallbackBody, {}) : QByteArray();
    // The fallback's own answer tells; the first read's no longer counts.
    const int status = m_fallback->headDone() ? m_fallback->status() : 0;
    m_failureReason = status >= 400 ? failure::HttpStatus(status) : QString();
    const QString contentType = QString::fromLatin1(m_fallback->header("Content-Type"));
    if (const QString refused = RefusedWholeAnswer(status, contentType); !refused.isEmpty()) {
        raiseError(kCannotDownload, refused);
        return;
    }
    if (body.isEmpty()) {
        if (status < 400) {
            const int code = m_fallback->succeeded() ? 0 : int(m_fallback->result());
            m_failureReason = code != 0 ? failure::Transfer(code) : failure::EmptyBody();
        }
        raiseError(kCannotDownload, m_failureReason);
        return;
    }
    m_answerType = AnswerFileType(m_fallback->rawHead());
    // The body is staged like any other and given its name by the queue.
    m_body = std::make_unique<ResumableBody>(QFileInfo(SaveFile).absolutePath(), m_address);
    if (!m_body->openWhole(SaveFile, body)) {
        const QString reason = m_body->failureReason();
        m_body.reset();
        raiseError(kCannotDownload, reason);
        return;
    }
    completeWhole(body.size(), body.size());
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
    // The rate of this attempt: bytes kept from an earlier one do not count.
    if (m_rateCheck.tooSlow(qMax<qint64>(0, CurBytes - m_offset))) {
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
    const bool waitingForHead = m_read && !m_read->headDone();
    const int stallSec = m_route.stallSec > 0 ? m_route.stallSec : m_limits.watchdogSec;
    const bool headLate = waitingForHead && m_route.headWaitSec > 0 &&
                          m_sinceStart.elapsed() >= qint64(m_route.headWaitSec) * 1000;
    if (headLate || m_lastProgress.elapsed() >= qint64(stallSec) * 1000) {
        CancelAsyncRead();
        watchdogTimer->stop();
        raiseError(kTimedOut, waitingForHead ? failure::HeadTimeout() : failure::Stalled());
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
    m_fallback.reset();
    emit DownloadError(missCode, SaveFile);
}

} // namespace quorvex
