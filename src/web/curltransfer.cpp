/*
 * Runs one HTTP or HTTPS request on CurlMulti's multi handle, which the event loop drives. start
 * checks the address and opens the optional output file. It then configures the easy handle for
 * cookies, TLS, proxy, timeouts, method, headers and callbacks, and adds it to the multi handle.
 * curl's callbacks note phases, check and collect the response head, and either write the body to
 * the file or buffer it for read(), pausing when the buffer is full. Callbacks never emit: they
 * set pending flags, and one queued deliver emits everything in a fixed order. handleDone, called
 * by CurlMulti, sets the final result and error.
 */
#include "web/curltransfer.h"

#include "web/cookiestore.h"
#include "web/curlmulti.h"
#include "web/hostpolicy.h"

#include <QFile>
#include <QPointer>
#include <QUrl>
#include <version.h>

#include <cstring>
#include <utility>

namespace quorvex
{

namespace
{

// This value is process-wide and read by each start, so a change affects only transfers started
// afterwards.
QString g_extraCaFile;

// RFC 9110 token characters, the only ones a header name may hold.
bool IsTokenChar(char c)
{
    // Letters and digits pass here; any other character must be in the punctuation list, and NUL
    // is rejected.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool IsHeaderFieldLine(QByteArrayView line)
{
    // A line with no colon, or with the colon first (an empty name), is not a header field.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    for (qsizetype i = 0; i < colon; ++i)
        if (!IsTokenChar(line[i]))
            return false;
    for (qsizetype i = colon + 1; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // After the colon only tab may be a control character, and DEL is rejected. "X-A: b"
        // passes; "X A: b" fails on the space in the name.
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    return true;
}

QByteArray StripLineEnd(QByteArray line)
{
    // Any run of trailing CR and LF is removed, so both "\r\n" and a bare "\n" endings go.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArray UserAgent()
{
    return QByteArray("Mozilla/5.0 (compatible; Tessavane/") + kVersionText + ")";
}

} // namespace

CurlTransfer::CurlTransfer(QObject *parent) : QObject(parent) {}

CurlTransfer::~CurlTransfer()
{
    // The handle is detached from the multi handle before curl_easy_cleanup. The header list is
    // freed last because curl used it for the whole transfer.
    detach();
    closeOutput();
    if (m_easy)
        curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_headerList);
}

void CurlTransfer::SetExtraCaFile(const QString &path)
{
    g_extraCaFile = path;
}

QString CurlTransfer::ExtraCaFile()
{
    return g_extraCaFile;
}

void CurlTransfer::setHeaders(const QList<QByteArray> &lines)
{
    // Lines that fail addHeader's checks are dropped without notice, so the stored list may be
    // shorter than the input.
    m_headerLines.clear();
    for (const QByteArray &line : lines)
        addHeader(line);
}

void CurlTransfer::addHeader(const QByteArray &line)
{
    const QByteArray clean = StripLineEnd(line.trimmed());
    // A line break inside a value would smuggle in further request lines.
    if (clean.contains('\r') || clean.contains('\n') || !IsHeaderFieldLine(clean))
        return;
    m_headerLines << clean;
}

void CurlTransfer::setProxy(ProxyMode mode, const QString &hostPort)
{
    m_proxyMode = mode;
    m_proxy = hostPort.trimmed().toUtf8();
    // A proxy mode with an empty host falls back to a direct connection.
    if (mode == ProxyMode::Proxy && m_proxy.isEmpty())
        m_proxyMode = ProxyMode::Direct;
}

bool CurlTransfer::start()
{
    // Any start, even a failed one, leaves Idle, so a second start on the same object returns
    // false.
    if (m_state != State::Idle)
        return false;
    // Running is set before the checks so that fail can move the transfer to Finished and deliver
    // will still report it.
    m_state = State::Running;

    const QUrl url(m_url.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // The failure is reported by a queued finished signal, not from inside start; start itself
        // only returns false.
        fail(QStringLiteral("unsupported or malformed address"));
        return false;
    }
    m_easy = curl_easy_init();
    if (!m_easy) {
        fail(QStringLiteral("cannot create a transfer handle"));
        return false;
    }
    if (!m_outputPath.isEmpty()) {
        m_output = std::make_unique<QFile>(m_outputPath);
        if (!m_output->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_output.reset();
            fail(QStringLiteral("cannot open the output file"));
            return false;
        }
    }

    CURL *h = m_easy;
    curl_easy_setopt(h, CURLOPT_URL, url.toEncoded().constData());
    // CURLOPT_PRIVATE is how CurlMulti::collectDone maps a finished easy handle back to this
    // transfer.
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // curl writes its error text into this member buffer, which must stay valid as long as the
    // easy handle exists.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorBuffer);
    // Redirects are held to http and https too, so a Location cannot move the transfer to another
    // protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // HTTP/1.1 keeps the reason phrase in the status line that callers read.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_USERAGENT, UserAgent().constData());
    // A redirect count of zero or less turns following off, and the maximum is clamped at 0.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, m_maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, long(qMax(m_maxRedirects, 0)));
    // Proxy CONNECT responses are kept out of the header callback, so onHeaderLine sees only the
    // server's heads.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // When the length is ignored, the body ends only when the connection closes, so the request
    // asks the server to close it.
    if (m_ignoreLength) {
        curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        m_headerLines.append("Connection: close");
    }
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024);
    // The share and an empty cookie file meet CookieStore's contract for every easy handle.
    curl_easy_setopt(h, CURLOPT_SHARE, CookieStore::instance().share());
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    if (!g_extraCaFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, QFile::encodeName(g_extraCaFile).constData());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);

    switch (m_proxyMode) {
    case ProxyMode::System:
        // System mode sets nothing, so curl uses its own defaults, including proxy environment
        // variables.
        break;
    case ProxyMode::Direct:
        // An empty proxy string turns proxies off, environment variables included.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        break;
    case ProxyMode::Proxy:
        curl_easy_setopt(h, CURLOPT_PROXY, m_proxy.constData());
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        // An explicit proxy serves every host, local ones included.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        break;
    }
    if (m_connectTimeoutMs > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs));
    if (m_timeoutMs > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(m_timeoutMs));
    if (m_stallSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(m_stallSeconds));
    }

    // HEAD asks for no body. POST, or any method with a body, sends the body with a custom verb if
    // needed; other methods without a body only change the verb. PUT with body "a=1" sends 3 bytes
    // under PUT.
    if (m_method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (m_method == "POST" || !m_body.isEmpty()) {
        // The size is set before the copy so curl copies exactly this many bytes, including any
        // after a NUL, instead of measuring a C string.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, m_body.constData());
        if (m_method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m_method.constData());
    } else if (m_method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m_method.constData());
    }
    // The list is kept in a member because curl reads it during the transfer; the destructor frees
    // it.
    for (const QByteArray &line : std::as_const(m_headerLines))
        m_headerList = curl_slist_append(m_headerList, line.constData());
    if (m_headerList)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, m_headerList);

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlTransfer::writeCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlTransfer::headerCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    // The socket-option callback fires when a socket is created and the prereq callback just
    // before the request is sent; they mark the Connecting and Sending phases.
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &CurlTransfer::sockoptCallback);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &CurlTransfer::prereqCallback);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, this);

    CurlMulti &multi = CurlMulti::instance();
    // When the multi handle refuses, the easy handle stays and is cleaned up in the destructor.
    if (!multi.add(this)) {
        fail(QStringLiteral("cannot start the transfer"));
        return false;
    }
    m_multi = &multi;
    // Resolving is the first phase queued; later phases follow in the order curl reaches them.
    notePhase(Phase::Resolving);
    return true;
}

void CurlTransfer::cancel()
{
    // Cancel runs once. It detaches so curl makes no further callbacks, and drops buffered data
    // and pending flags so deliver emits nothing more.
    if (m_state == State::Cancelled)
        return;
    detach();
    closeOutput();
    m_state = State::Cancelled;
    m_paused = false;
    m_buffer = QByteArray();
    m_readPos = 0;
    m_phasesPending.clear();
    m_headPending = m_dataPending = m_donePending = false;
}

void CurlTransfer::detach()
{
    // remove ignores a transfer that is not attached, so detaching twice does nothing.
    if (m_multi)
        m_multi->remove(this);
    m_multi = nullptr;
}

void CurlTransfer::fail(const QString &error)
{
    // Setup failures all report CURLE_FAILED_INIT, with their own text as the error.
    m_state = State::Finished;
    m_result = CURLE_FAILED_INIT;
    m_error = error;
    m_donePending = true;
    scheduleDelivery();
}

bool CurlTransfer::isUnreadableAnswer(CURLcode result) const
{
    // A head refused here (too large, no status line, a broken line) stops
    // curl as a write error; curl's own limit on a header line, and an
    // answer without any head (HTTP/0.9), come under other codes. All are
    // an answer that cannot be read, not a disk or address fault.
    if (result == CURLE_WRITE_ERROR)
        return !m_headDone && !m_ownError.isEmpty();
    if (result == CURLE_OUT_OF_MEMORY)
        return !m_headDone;
#if LIBCURL_VERSION_NUM >= 0x080600
    if (result == CURLE_TOO_LARGE)
        return !m_headDone;
#endif
    if (result == CURLE_UNSUPPORTED_PROTOCOL)
        return std::strstr(m_errorBuffer, "HTTP/0.9") != nullptr;
    return false;
}

void CurlTransfer::handleDone(CURLcode result)
{
    // collectDone has already removed the handle, so only the pointer is forgotten here.
    m_multi = nullptr;
    // A transfer that was cancelled, or was never running, ignores a late completion.
    if (m_state != State::Running)
        return;
    closeOutput();
    // curl can report success while the file's error state is set, so the transfer is treated as a
    // write error.
    if (result == CURLE_OK && m_output && m_output->error() != QFile::NoError)
        result = CURLE_WRITE_ERROR;
    m_result = isUnreadableAnswer(result) ? CURLE_WEIRD_SERVER_REPLY : result;
    result = m_result;
    if (result == CURLE_OK) {
        m_error.clear();
        // A server that closes after its header lines but before the blank line still has its head
        // adopted, so headReceived fires before finished.
        if (!m_headDone && !m_pendingHead.isEmpty()) {
            m_head = m_pendingHead;
            m_headDone = true;
            m_headPending = true;
        }
    } else if (!m_ownError.isEmpty()) {
        m_error = QString::fromUtf8(m_ownError);
    } else if (m_errorBuffer[0]) {
        m_error = QString::fromUtf8(m_errorBuffer);
    } else {
        m_error = QString::fromUtf8(curl_easy_strerror(result));
    }
    m_state = State::Finished;
    m_donePending = true;
    scheduleDelivery();
}

void CurlTransfer::closeOutput()
{
    if (!m_output)
        return;
    m_output->close();
}

size_t CurlTransfer::writeCallback(char *data, size_t size, size_t count, void *userp)
{
    return static_cast<CurlTransfer *>(userp)->onBody(data, size * count);
}

size_t CurlTransfer::headerCallback(char *data, size_t size, size_t count, void *userp)
{
    return static_cast<CurlTransfer *>(userp)->onHeaderLine(data, size * count);
}

int CurlTransfer::sockoptCallback(void *userp, curl_socket_t, curlsocktype)
{
    static_cast<CurlTransfer *>(userp)->notePhase(Phase::Connecting);
    return CURL_SOCKOPT_OK;
}

int CurlTransfer::prereqCallback(void *userp, char *, char *, int, int)
{
    static_cast<CurlTransfer *>(userp)->notePhase(Phase::Sending);
    return CURL_PREREQFUNC_OK;
}

size_t CurlTransfer::onBody(const char *data, size_t len)
{
    // Returning less than len makes curl abort the transfer with a write error.
    if (m_state != State::Running)
        return 0;
    if (!m_headDone) {
        // A body without a completed head: the server skipped the blank line.
        m_ownError = "response body before a complete head";
        return 0;
    }
    if (m_output) {
        // A short write to the file aborts the transfer.
        if (m_output->write(data, qint64(len)) != qint64(len)) {
            m_ownError = "cannot write the output file";
            return 0;
        }
    } else {
        const qsizetype held = bytesAvailable();
        // The transfer pauses only when data is already held, so a chunk larger than the limit
        // still enters an empty buffer. With a 100 KiB limit, 80 KiB held and a 64 KiB chunk, it
        // pauses; with 0 held, a 200 KiB chunk is appended.
        if (held > 0 && held + qsizetype(len) > m_bufferLimit) {
            m_paused = true;
            // curl keeps a paused chunk and hands it over again after resuming, so m_received is
            // not increased here.
            return CURL_WRITEFUNC_PAUSE;
        }
        compactBuffer();
        m_buffer.append(data, qsizetype(len));
    }
    m_received += qint64(len);
    m_dataPending = true;
    scheduleDelivery();
    return len;
}

void CurlTransfer::compactBuffer()
{
    if (m_readPos == 0)
        return;
    // Read bytes are dropped only once at least half the buffer is read. With 1000 bytes, a read
    // position of 600 moves 400 bytes to the front, and a position of 300 leaves the buffer
    // unchanged.
    if (m_readPos == m_buffer.size()) {
        m_buffer.resize(0);
        m_readPos = 0;
    } else if (m_readPos * 2 >= m_buffer.size()) {
        m_buffer.remove(0, m_readPos);
        m_readPos = 0;
    }
}

size_t CurlTransfer::onHeaderLine(const char *data, size_t len)
{
    if (m_state != State::Running)
        return 0;
    // This running total covers every head, including interim and redirect heads and trailers.
    m_headBytes += qsizetype(len);
    // Every head of the request (redirects included) counts against the
    // bound, so an endless or giant head fails instead of growing memory.
    if (m_headBytes > m_maxHeadBytes * (qMax(m_maxRedirects, 0) + 2) ||
        m_pendingHead.size() + qsizetype(len) > m_maxHeadBytes) {
        m_ownError = "response head too large";
        return 0;
    }
    // After the final head only trailers arrive; they count toward the bound but are not stored.
    if (m_headDone)
        return len; // trailers after a chunked body
    const QByteArray line = StripLineEnd(QByteArray(data, qsizetype(len)));
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        // The code must be exactly three digits: "HTTP/1.1 404 Not Found" gives 404, and "HTTP/1.1
        // 20 OK" fails.
        const int code = parts.size() >= 2 ? parts.at(1).toInt(&ok) : 0;
        if (!ok || code < 100 || code > 999 || parts.at(1).size() != 3) {
            m_ownError = "malformed status line";
            return 0;
        }
        // Each status line starts a new pending head and drops anything collected before it.
        m_pendingHead = line + "\r\n";
        m_sawHeadLine = true;
        notePhase(Phase::Receiving);
        return len;
    }
    if (!m_sawHeadLine) {
        m_ownError = "response without a status line";
        return 0;
    }
    if (!line.isEmpty()) {
        // Folded lines are stored as they are; HeaderValue joins them to the field above.
        const bool continuation = line.startsWith(' ') || line.startsWith('\t');
        if (!continuation && !IsHeaderFieldLine(line)) {
            m_ownError = "malformed response header line";
            return 0;
        }
        m_pendingHead += line + "\r\n";
        return len;
    }

    // Blank line: the head is complete. Interim (1xx) heads and redirects
    // that curl is about to follow are not the answer.
    const int code = m_pendingHead.mid(m_pendingHead.indexOf(' ') + 1, 3).toInt();
    // Clearing the flag means the next head must again begin with a status line.
    m_sawHeadLine = false;
    const bool interim = code >= 100 && code < 200;
    // A 3xx is skipped only when curl will follow it; with following off, or without a Location,
    // it is the final answer.
    const bool redirect =
        m_maxRedirects > 0 &&
        (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) &&
        !HeaderValue(m_pendingHead, "Location").isEmpty();
    if (interim || redirect) {
        m_pendingHead.clear();
        return len;
    }
    m_head = std::exchange(m_pendingHead, QByteArray());
    m_status = code;
    m_headDone = true;
    char *effective = nullptr;
    // After redirects the effective address can differ from m_url, and both are handed to the host
    // policy.
    if (curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        m_effectiveUrl = QString::fromUtf8(effective);
    // A later attempt at this address waits for the answering host's pause.
    HostPolicy::instance().noteRoute(m_url, effectiveUrl());
    bool ok = false;
    const qint64 length = HeaderValue(m_head, "Content-Length").toLongLong(&ok);
    const bool chunked = HeaderValue(m_head, "Transfer-Encoding").toLower().contains("chunked");
    // The total is known only for a valid, non-chunked length on a non-HEAD request:
    // Content-Length 1234 on a GET gives 1234, and any HEAD gives -1.
    m_total = (ok && length >= 0 && !chunked && m_method != "HEAD") ? length : -1;
    m_headPending = true;
    scheduleDelivery();
    return len;
}

bool CurlTransfer::HasBrokenContentLength(const QByteArray &rawHead)
{
    // A missing length is not broken. Anything other than digits, or more than 18 digits (too many
    // to be sure of fitting a qint64), is broken.
    const QByteArray value = HeaderValue(rawHead, "Content-Length").trimmed();
    if (value.isEmpty())
        return false;
    if (value.size() > 18)
        return true;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return true;
    }
    return false;
}

QByteArray CurlTransfer::HeaderValue(const QByteArray &rawHead, const QByteArray &name)
{
    const QList<QByteArray> lines = rawHead.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = StripLineEnd(lines.at(i));
        const qsizetype colon = line.indexOf(':');
        // Continuation lines never start a match; they are only taken in below, behind a field
        // that matched.
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t'))
            continue;
        // Names compare case-insensitively, and the first matching field wins.
        if (line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        QByteArray value = line.mid(colon + 1);
        // Folded continuation lines belong to the value.
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            const QByteArray next = StripLineEnd(lines.at(j));
            if (!next.startsWith(' ') && !next.startsWith('\t'))
                break;
            // Each folded line is trimmed and joined with a single space.
            value += ' ' + next.trimmed();
        }
        return value.trimmed();
    }
    return {};
}

QByteArray CurlTransfer::header(const QByteArray &name) const
{
    return HeaderValue(m_head, name);
}

QByteArray CurlTransfer::reasonPhrase() const
{
    // The reason is everything after the second space of the status line: "HTTP/1.1 404 Not Found"
    // gives "Not Found", and "HTTP/1.1 204" gives nothing.
    const QByteArray first = m_head.left(m_head.indexOf('\r'));
    const qsizetype s1 = first.indexOf(' ');
    if (s1 < 0)
        return {};
    const qsizetype s2 = first.indexOf(' ', s1 + 1);
    return s2 < 0 ? QByteArray() : first.mid(s2 + 1).trimmed();
}

QByteArray CurlTransfer::read(qsizetype maxBytes)
{
    // A zero or negative maxBytes, or an empty buffer, returns an empty array and leaves the state
    // unchanged.
    const qsizetype n = qMin(maxBytes, bytesAvailable());
    if (n <= 0)
        return {};
    // A copy, never a shared slice: the buffer keeps its capacity for the
    // next bytes instead of being reallocated after every full read.
    QByteArray out(m_buffer.constData() + m_readPos, n);
    m_readPos += n;
    if (m_readPos == m_buffer.size()) {
        m_buffer.resize(0);
        m_readPos = 0;
    }
    // Resume once half the buffer is free, so a reader taking small pieces
    // does not flip the pause on every call.
    if (m_paused && m_state == State::Running && bytesAvailable() <= m_bufferLimit / 2) {
        m_paused = false;
        // With a 1 MiB limit, curl resumes once 512 KiB or less is held.
        curl_easy_pause(m_easy, CURLPAUSE_CONT);
    }
    return out;
}

void CurlTransfer::notePhase(Phase phase)
{
    // Only repeats in a row are collapsed, so several sockets created one after another give a
    // single Connecting.
    if (!m_phasesPending.isEmpty() && m_phasesPending.last() == phase)
        return;
    m_phasesPending << phase;
    scheduleDelivery();
}

void CurlTransfer::scheduleDelivery()
{
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    // The queued call makes every signal come from the event loop, never from inside a curl
    // callback.
    QMetaObject::invokeMethod(this, &CurlTransfer::deliver, Qt::QueuedConnection);
}

void CurlTransfer::deliver()
{
    // The flag is cleared first, so a callback run during an emit schedules another delivery
    // instead of being lost.
    m_deliveryScheduled = false;
    if (m_state == State::Cancelled || m_state == State::Idle)
        return;
    QPointer<CurlTransfer> self(this);
    // A slot may delete or cancel the transfer. The QPointer is tested before any member is
    // touched, and each emit is followed by this check.
    const auto gone = [&] { return !self || m_state == State::Cancelled; };

    const QList<Phase> phases = std::exchange(m_phasesPending, {});
    for (Phase p : phases) {
        emit phaseChanged(p);
        if (gone())
            return;
    }
    if (m_headPending) {
        m_headPending = false;
        emit headReceived(m_status, m_head);
        if (gone())
            return;
    }
    // Progress is reported only after the head and only when the byte count has changed since the
    // last report.
    if (m_received != m_reportedReceived && m_headDone) {
        m_reportedReceived = m_received;
        emit progress(m_received, m_total);
        if (gone())
            return;
    }
    if (m_dataPending) {
        m_dataPending = false;
        // readyRead is only for in-memory transfers that hold unread bytes; file transfers get
        // progress only.
        if (!m_output && bytesAvailable() > 0) {
            emit readyRead();
            if (gone())
                return;
        }
    }
    if (m_donePending) {
        m_donePending = false;
        // finished is always the last signal of a delivery, after any head, progress and
        // readyRead.
        emit finished(succeeded(), m_error);
    }
}

} // namespace quorvex
