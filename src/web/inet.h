#pragma once

#include "web/curltransfer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QTimer;

namespace quorvex
{

// The transfer control: one HTTP or HTTPS request at a time, called from the
// user-interface thread. Execute starts a request and returns at once;
// OpenURL fetches a whole body and blocks, yielding to the event loop.
//
// The address alone decides scheme and port; Protocol and RemotePort are
// kept for callers that set and read them back. AccessType 2 routes the
// request through the HTTP proxy "host:port" in Proxy, 1 connects directly,
// 0 follows the environment's proxy settings.
class Inet : public QObject
{
    Q_OBJECT
public:
    enum AccessTypes { icUseDefault = 0, icDirect = 1, icNamedProxy = 2 };
    enum Protocols { icHTTP = 4, icHTTPS = 5 };
    enum States {
        icNone = 0,
        icResolvingHost = 1,
        icHostResolved = 2,
        icConnecting = 3,
        icConnected = 4,
        icRequesting = 5,
        icRequestSent = 6,
        icReceivingResponse = 7,
        icResponseReceived = 8,
        icDisconnecting = 9,
        icDisconnected = 10,
        icError = 11,
        icResponseCompleted = 12,
    };
    enum DataTypes { icString = 0, icByteArray = 1 };

    explicit Inet(QObject *parent = nullptr);
    ~Inet() override;

    int AccessType() const { return m_accessType; }
    void setAccessType(int type) { m_accessType = type; }
    QString Proxy() const { return m_proxy; }
    void setProxy(const QString &hostPort) { m_proxy = hostPort; }
    int Protocol() const { return m_protocol; }
    void setProtocol(int protocol) { m_protocol = protocol; }
    quint16 RemotePort() const { return m_remotePort; }
    void setRemotePort(int port) { m_remotePort = quint16(port); }
    // Seconds; bounds connecting and waiting for the head of an Execute
    // request and the whole of an OpenURL call. 0 = no limit.
    int RequestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(int seconds) { m_requestTimeout = seconds; }
    // The next requests read their bodies to the end of the connection,
    // whatever Content-Length says (see CurlTransfer).
    void setIgnoreContentLength(bool on) { m_ignoreLength = on; }
    QString URL() const { return m_url; }
    void setURL(const QString &url) { m_url = url; }

    // True from Execute until the response head has arrived or the request
    // failed, and for the whole of an OpenURL call.
    bool StillExecuting() const;
    // The last failure: curl's error number and text; 0 and empty after a
    // request that went well.
    int ResponseCode() const;
    QString ResponseInfo() const;
    // The HTTP status of the last request's final head; 0 when none arrived.
    int HttpStatus() const;
    // The address the last request's final head came from, after redirects;
    // the requested address until a head arrived.
    QString EffectiveURL() const;

    // Starts a request (an empty address means URL) and returns at once.
    // requestHeaders holds "Name: value" lines ended by CR LF.
    void Execute(const QString &address = QString(),
                 const QString &operation = QStringLiteral("GET"),
                 const QByteArray &inputData = QByteArray(),
                 const QString &requestHeaders = QString());
    // The whole response head, lines joined by CR LF, status line first;
    // empty when none arrived.
    QString GetHeader() const;
    // One header's value; empty when absent.
    QString GetHeader(const QString &name) const;
    // The next piece of the body, at most size bytes. Waits, yielding to
    // the event loop, until data is there; empty once the body is exhausted,
    // the request failed or was cancelled, or nothing arrived within the
    // stall limit (which fails the request).
    QByteArray GetChunk(int size, int dataType = icByteArray);
    // Fetches the whole body and blocks until it has arrived; empty on any
    // failure. The body is held in memory and bounded by maxBytes, or by
    // the size limit (OpenUrlLimit) when maxBytes is 0.
    QByteArray OpenURL(const QString &address = QString(), int dataType = icByteArray,
                       qint64 maxBytes = 0);
    // Ends the running request; harmless when none runs.
    void Cancel();

    // Largest body OpenURL holds in memory: the download size limit, at
    // least 1 MiB.
    static qint64 OpenUrlLimit();
    // The states a transfer passes when it enters a phase, in order.
    static QList<int> StatesOf(CurlTransfer::Phase phase);

signals:
    void StateChanged(int State);

private:
    std::unique_ptr<CurlTransfer> makeTransfer(const QString &address);
    void setFailure(int code, const QString &info);
    void failRunning(int code, const QString &info);
    void connectStates(CurlTransfer *t);
    void dropTransfer();

    int m_accessType = icUseDefault;
    QString m_proxy;
    int m_protocol = icHTTP;
    quint16 m_remotePort = 80;
    int m_requestTimeout = 60;
    bool m_ignoreLength = false;
    QString m_url;
    int m_responseCode = 0;
    QString m_responseInfo;

    std::unique_ptr<CurlTransfer> m_transfer;
    QTimer *m_headTimer = nullptr;
    bool m_inOpenUrl = false;
    bool m_failed = false;
};

} // namespace quorvex
