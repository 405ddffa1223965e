#pragma once

#include "app/durations.h"
#include "download/core/minimumrate.h"
#include "web/hostpolicy.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class QTimer;

namespace quorvex
{

class CurlTransfer;
class Inet;
class ResumableBody;

// The Downloader control: downloads one address into one file in the
// background and reports through its three events, all on the user-interface
// thread. The download queue keeps the instances as its slots; element 0 is
// the template and never downloads.
//
// The body is written beside the target as it comes and put in its place in
// one step once complete, so memory stays small and the target never holds
// a partial body; the window's size limit ends an oversized download at its
// first progress report (for a body of unknown size, once it passes the
// limit). Only a read that brought no body at all is fetched again, whole,
// by the fallback.
class Downloader : public QObject
{
    Q_OBJECT
public:
    // limits: the watchdog and the minimum rate.
    explicit Downloader(const Durations &limits, QObject *parent = nullptr);
    ~Downloader() override;

    int Index = 0;          // the slot of the queue it serves
    QString SaveFile;       // the target file
    qint64 MaxBytes = 0;    // total from the last progress report
    qint64 CurBytes = 0;    // bytes read at the last progress report
    QTimer *watchdogTimer;  // watchdog
    Inet *fallbackTransfer; // the whole fetch of the fallback

    // The address as requested: "&amp;" turned into "&", trimmed.
    QString Address() const { return m_address; }

    // Opens the staging file beside the target and starts the read; returns
    // at once.
    void BeginDownload(const QString &url, const QString &SaveFile);
    // Cancels the running read.
    void CancelAsyncRead();
    // Ends every activity at once; nothing is raised afterwards, an unfinished
    // download leaves nothing behind, and the object is deleted once control is
    // back in the event loop. Safe from inside this object's own events.
    void Dispose();
    bool IsDisposed() const { return m_disposed; }
    static QString PauseMissCode();
    // Drops what came of the body, also a part kept for resuming.
    void DropBody();
    // After DownloadComplete with the whole body: the body, ready to be
    // given its name by the engine (null when the body is not whole).
    std::unique_ptr<ResumableBody> TakeBody();
    // The extension the answer's Content-Type names (empty when none).
    QString AnswerType() const { return m_answerType; }
    // Why the download failed, or the server's error status of a body that
    // came all the same: a short text of failurereason.h; empty otherwise.
    QString FailureReason() const { return m_failureReason; }

signals:
    void DownloadProgress(qint64 CurBytes, qint64 MaxBytes, const QString &SaveFile);
    void DownloadComplete(qint64 CurBytes, qint64 MaxBytes, const QString &SaveFile);
    // MissCode "超时" (no progress within the watchdog limit), "无法下载",
    // or PauseMissCode() when the host asked for a pause (429, 503).
    void DownloadError(const QString &MissCode, const QString &SaveFile);

private:
    // Starts the read, asking for the rest of a kept body.
    void startRead();
    void onHead(int status, const QByteArray &head);
    void onProgress(qint64 received, qint64 total);
    void onReadyRead();
    void onFinished();
    void runFallback();
    void onWatchdogTimer();
    void raiseComplete(qint64 cur, qint64 max);
    // Reports the whole body complete; it waits in m_body for TakeBody().
    void completeWhole(qint64 got, qint64 total);
    void raiseError(const QString &missCode, const QString &reason);
    // The reason of a read that ended without a complete body.
    QString readFailure() const;
    void stopActivity();

    const Durations m_limits;
    std::unique_ptr<CurlTransfer> m_read;
    std::unique_ptr<ResumableBody> m_body;
    HostPolicy::Lease m_connection;
    MinimumRate m_rateCheck;
    qint64 m_offset = 0; // bytes kept from an earlier attempt that this answer continues
    QString m_address;
    QString m_failureReason;
    QString m_answerType;
    qint64 m_lastSeen = 0;
    QElapsedTimer m_lastProgress;
    bool m_completed = false;
    bool m_ended = false; // an ending event was raised
    bool m_disposed = false;
};

} // namespace quorvex
