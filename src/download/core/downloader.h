#pragma once

#include "app/durations.h"
#include "download/core/jobroute.h"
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
class ResumableBody;

// One download job: downloads one address into one file in the background
// and reports through its three events, all on the user-interface thread.
// Both methods run it; the route says how it reaches the site. The download
// queue keeps the instances as its slots; element 0 is the template and
// never downloads.
//
// The body is written beside the target as it comes and put in its place in
// one step once complete, so memory stays small and the target never holds
// a partial body; the window's size limit ends an oversized download at its
// first progress report (for a body of unknown size, once it passes the
// limit). Only a read that brought no body at all, or whose length framed
// nothing, is fetched again, whole and held in memory, by the fallback.
class Downloader : public QObject
{
    Q_OBJECT
public:
    // limits: the watchdog and the minimum rate.
    explicit Downloader(const Durations &limits, QObject *parent = nullptr);
    ~Downloader() override;

    int Index = 0;         // the slot of the queue it serves
    QString SaveFile;      // the target file
    qint64 MaxBytes = 0;   // total from the last progress report
    qint64 CurBytes = 0;   // bytes read at the last progress report
    QTimer *watchdogTimer; // watchdog

    // The address as requested: "&amp;" turned into "&", trimmed.
    QString Address() const { return m_address; }

    // Opens the staging file beside the target and starts the read; returns
    // at once.
    void BeginDownload(const QString &url, const QString &SaveFile, const JobRoute &route = {});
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
    // The answer was taken as the body (its bytes go to the target), or the
    // target's folder takes no file: a failure from then on is the body's.
    bool BodyBegun() const { return m_bodyBegun; }
    // The answer sent more bytes than it framed: none of it counts.
    bool BodyOverran() const { return m_overran; }
    // curl's error number and text of the last failed read; 0 and empty
    // while none failed.
    int TransferCode() const { return m_transferCode; }
    QString TransferInfo() const { return m_transferInfo; }

signals:
    void DownloadProgress(qint64 CurBytes, qint64 MaxBytes, const QString &SaveFile);
    void DownloadComplete(qint64 CurBytes, qint64 MaxBytes, const QString &SaveFile);
    // MissCode "超时" (no progress within the watchdog limit), "无法下载",
    // or PauseMissCode() when the host asked for a pause (429, 503).
    void DownloadError(const QString &MissCode, const QString &SaveFile);
    // How the read goes, in the transfer control's states (Inet::States).
    void TransferState(int state);

private:
    // A read of the address over the job's route.
    std::unique_ptr<CurlTransfer> makeRead();
    // Starts the read, asking for the rest of a kept body.
    void startRead();
    void onHead(int status, const QByteArray &head);
    void onProgress(qint64 received, qint64 total);
    void onReadyRead();
    void onFinished();
    void runFallback();
    void onFallbackFinished();
    void onWatchdogTimer();
    void raiseComplete(qint64 cur, qint64 max);
    // Reports the whole body complete; it waits in m_body for TakeBody().
    void completeWhole(qint64 got, qint64 total);
    void raiseError(const QString &missCode, const QString &reason);
    // The reason of a read that ended without a complete body.
    QString readFailure() const;
    void stopActivity();

    const Durations m_limits;
    JobRoute m_route;
    std::unique_ptr<CurlTransfer> m_read;
    // The fallback's whole fetch and what it brought so far.
    std::unique_ptr<CurlTransfer> m_fallback;
    QByteArray m_fallbackBody;
    bool m_ignoreLength = false;
    QElapsedTimer m_sinceStart;
    int m_transferCode = 0;
    QString m_transferInfo;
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
    bool m_bodyBegun = false;
    bool m_overran = false;
    bool m_ended = false; // an ending event was raised
    bool m_disposed = false;
};

} // namespace quorvex
