#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <curl/curl.h>
#include <memory>

class QFile;

namespace quorvex
{

class CurlMulti;

// One asynchronous HTTP or HTTPS request on a libcurl easy handle, run by
// CurlMulti inside the event loop. Set it up, start() it, and listen:
//
//   headReceived   the final response head (after redirects) has arrived;
//   readyRead      body bytes wait in the receive buffer (read() them);
//   progress       bytes received so far and the announced total (-1 unknown);
//   finished       the request ended, successfully or not.
//
// Signals are emitted from the event loop, never from inside libcurl, so a
// handler may cancel() or delete the transfer. After cancel() nothing more
// is emitted. The receive buffer is bounded: when it is full the transfer
// pauses until the reader takes data. With an output file the body is
// streamed to disk instead and readyRead is not emitted.
class CurlTransfer : public QObject
{
    Q_OBJECT
public:
    enum class Phase { Resolving, Connecting, Sending, Receiving };
    Q_ENUM(Phase)

    static constexpr qsizetype kDefaultBufferLimit = 256 * 1024;
    static constexpr qsizetype kDefaultMaxHeadBytes = 64 * 1024;
    static constexpr int kDefaultMaxRedirects = 10;

    explicit CurlTransfer(QObject *parent = nullptr);
    ~CurlTransfer() override;

    // A CA file trusted in addition to the system's certificates (tests
    // trust their own certificate this way). Verification stays on.
    static void SetExtraCaFile(const QString &path);
    static QString ExtraCaFile();

    // --- set-up, before start() ---
    void setUrl(const QString &url) { m_url = url; }
    QString url() const { return m_url; }
    // "GET" (default), "HEAD", "POST" or any other method word.
    void setMethod(const QByteArray &method) { m_method = method.toUpper(); }
    void setBody(const QByteArray &body) { m_body = body; }
    // Extra request lines "Name: value"; malformed lines are dropped.
    void setHeaders(const QList<QByteArray> &lines);
    void addHeader(const QByteArray &line);
    // How to reach the server: the environment's proxy settings, a direct
    // connection, or the HTTP proxy "host:port".
    enum class ProxyMode { System, Direct, Proxy };
    void setProxy(ProxyMode mode, const QString &hostPort = QString());
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    // Limit on the whole request; 0 = none.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // Fails the request when nothing arrives for this long while it is not
    // paused by a slow reader; 0 = no limit.
    void setStallSeconds(int seconds) { m_stallSeconds = seconds; }
    void setMaxRedirects(int n) { m_maxRedirects = n; }
    void setBufferLimit(qsizetype bytes) { m_bufferLimit = qMax<qsizetype>(bytes, 16 * 1024); }
    void setMaxHeadBytes(qsizetype bytes) { m_maxHeadBytes = bytes; }
    // Reads the body to the end of the connection whatever Content-Length
    // says (and asks the server to close it after the answer): for a reply
    // whose length was no number.
    void setIgnoreContentLength(bool on) { m_ignoreLength = on; }
    // Streams the body into this file (created or truncated at start);
    // the file is closed before finished is emitted.
    void setOutputFile(const QString &path) { m_outputPath = path; }

    // Starts the request; returns at once. false when it cannot start (bad
    // address, output file not writable): finished(false) follows all the same.
    bool start();
    // Ends the request at once; harmless at any time, also from inside this
    // object's own signal handlers. Nothing is emitted afterwards.
    void cancel();

    // --- state ---
    bool isRunning() const { return m_state == State::Running; }
    bool isFinished() const { return m_state == State::Finished; }
    bool isCancelled() const { return m_state == State::Cancelled; }
    bool headDone() const { return m_headDone; }
    bool succeeded() const { return m_state == State::Finished && m_result == CURLE_OK; }
    CURLcode result() const { return m_result; }
    QString errorString() const { return m_error; }

    // Response head: status code, the raw lines of the final head (status
    // line first, CR LF line ends) and single header values.
    int status() const { return m_status; }
    QByteArray rawHead() const { return m_head; }
    QByteArray reasonPhrase() const;
    QByteArray header(const QByteArray &name) const;
    static QByteArray HeaderValue(const QByteArray &rawHead, const QByteArray &name);
    // True when the head carries a Content-Length that is not all digits
    // ("3e4", "-1", "12 34"): such a length frames nothing.
    static bool HasBrokenContentLength(const QByteArray &rawHead);

    // The address that gave the final head, after any redirects; the
    // requested one until a head has arrived.
    QString effectiveUrl() const { return m_effectiveUrl.isEmpty() ? m_url : m_effectiveUrl; }

    // Body bytes received so far (also those already read) and the total
    // announced by the head, -1 when unknown.
    qint64 bytesReceived() const { return m_received; }
    qint64 totalBytes() const { return m_total; }

    // Receive buffer.
    qsizetype bytesAvailable() const { return m_buffer.size() - m_readPos; }
    QByteArray read(qsizetype maxBytes);
    QByteArray readAll() { return read(bytesAvailable()); }
    // The body has been handed out completely (finished, buffer empty) or
    // the transfer ended otherwise.
    bool atEnd() const { return m_state != State::Running && bytesAvailable() == 0; }
    bool isPaused() const { return m_paused; }

    CURL *easy() const { return m_easy; }

signals:
    void phaseChanged(quorvex::CurlTransfer::Phase phase);
    void headReceived(int status, const QByteArray &head);
    void readyRead();
    void progress(qint64 received, qint64 total);
    void finished(bool ok, const QString &error);

private:
    friend class CurlMulti;
    enum class State { Idle, Running, Finished, Cancelled };

    static size_t writeCallback(char *data, size_t size, size_t count, void *userp);
    static size_t headerCallback(char *data, size_t size, size_t count, void *userp);
    static int sockoptCallback(void *userp, curl_socket_t fd, curlsocktype purpose);
    static int prereqCallback(void *userp, char *conn_primary_ip, char *conn_local_ip,
                              int conn_primary_port, int conn_local_port);

    size_t onBody(const char *data, size_t len);
    size_t onHeaderLine(const char *data, size_t len);
    void handleDone(CURLcode result);
    // The transfer failed on an answer that cannot be read as HTTP.
    bool isUnreadableAnswer(CURLcode result) const;
    void fail(const QString &error);
    void notePhase(Phase phase);
    void scheduleDelivery();
    void deliver();
    void detach();
    void compactBuffer();
    void closeOutput();

    CURL *m_easy = nullptr;
    QPointer<CurlMulti> m_multi;
    State m_state = State::Idle;

    QString m_url;
    QByteArray m_method = "GET";
    QByteArray m_body;
    QList<QByteArray> m_headerLines;
    curl_slist *m_headerList = nullptr;
    ProxyMode m_proxyMode = ProxyMode::System;
    QByteArray m_proxy;
    int m_connectTimeoutMs = 0;
    int m_timeoutMs = 0;
    int m_stallSeconds = 0;
    int m_maxRedirects = kDefaultMaxRedirects;
    qsizetype m_bufferLimit = kDefaultBufferLimit;
    qsizetype m_maxHeadBytes = kDefaultMaxHeadBytes;
    bool m_ignoreLength = false;
    QString m_outputPath;
    std::unique_ptr<QFile> m_output;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};

    // Response head being read; m_head holds the final one.
    QByteArray m_pendingHead;
    qsizetype m_headBytes = 0;
    bool m_headDone = false;
    bool m_sawHeadLine = false;
    int m_status = 0;
    QByteArray m_head;
    QString m_effectiveUrl;
    QByteArray m_ownError;

    QByteArray m_buffer;
    qsizetype m_readPos = 0;
    bool m_paused = false;
    qint64 m_received = 0;
    qint64 m_total = -1;

    CURLcode m_result = CURLE_OK;
    QString m_error;

    // Pending notifications, delivered together from the event loop.
    bool m_deliveryScheduled = false;
    bool m_headPending = false;
    bool m_dataPending = false;
    bool m_donePending = false;
    qint64 m_reportedReceived = -1;
    QList<Phase> m_phasesPending;
};

} // namespace quorvex
