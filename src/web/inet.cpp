/*
 * Drives one CurlTransfer at a time for Inet's callers. Execute and OpenURL each drop any earlier
 * transfer, build a new one from the access type, proxy, time-out and content-length settings, and
 * start it. The transfer's phase, head and finish signals become StateChanged numbers, and a
 * failure is kept as curl's result code and text. Execute returns at once and leaves the body to
 * GetChunk; GetChunk and OpenURL poll the transfer in loops that yield to the event loop,
 * re-checking through QPointer guards after every wait that neither the control nor its transfer
 * has been destroyed or replaced.
 */
#include "web/inet.h"

#include "app/durations.h"
#include "app/eventwait.h"
#include "app/preferences.h"
#include "web/curltransfer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace quorvex
{

namespace
{
// Only valid UTF-8 is read as UTF-8; Latin-1 maps each other byte to the code point of the same
// value, so no byte is lost or replaced.
QString HeadText(const QByteArray &bytes)
{
    // Header values are ASCII in practice; a server sending raw UTF-8 file
    // names gets them read as such, anything else byte for byte.
    if (QUtf8StringView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

} // namespace

Inet::Inet(QObject *parent) : QObject(parent), m_headTimer(new QTimer(this))
{
    m_headTimer->setSingleShot(true);
    connect(m_headTimer, &QTimer::timeout, this, [this] {
        // These checks make a late firing harmless: once the head has come or the transfer has
        // ended, the timer changes nothing.
        if (m_transfer && m_transfer->isRunning() && !m_transfer->headDone())
            failRunning(CURLE_OPERATION_TIMEDOUT,
                        QStringLiteral("no response within the request time-out"));
    });
}

Inet::~Inet() = default;

qint64 Inet::OpenUrlLimit()
{
    // A size setting below 1, or 0, is raised to 1; e.g. 2.5 gives 2621440 bytes.
    const double mb = qMax(preferences().maxFileSizeMB(), 1.0);
    return qint64(mb * 1024 * 1024);
}

bool Inet::StillExecuting() const
{
    // OpenURL counts as executing even after its head has arrived, because it still blocks its
    // caller until the whole body is in.
    if (m_inOpenUrl)
        return true;
    return m_transfer && m_transfer->isRunning() && !m_transfer->headDone();
}

int Inet::ResponseCode() const
{
    // A failure the transfer has not reported through its signal yet counts.
    if (m_transfer && m_transfer->isFinished() && !m_transfer->succeeded())
        return int(m_transfer->result());
    return m_responseCode;
}

QString Inet::ResponseInfo() const
{
    if (m_transfer && m_transfer->isFinished() && !m_transfer->succeeded())
        return m_transfer->errorString();
    return m_responseInfo;
}

int Inet::HttpStatus() const
{
    return m_transfer && m_transfer->headDone() ? m_transfer->status() : 0;
}

QString Inet::EffectiveURL() const
{
    // Without a transfer, before the first request or after Cancel, the stored address is
    // returned.
    return m_transfer ? m_transfer->effectiveUrl() : m_url;
}

void Inet::setFailure(int code, const QString &info)
{
    m_responseCode = code;
    m_responseInfo = info;
}

void Inet::failRunning(int code, const QString &info)
{
    m_headTimer->stop();
    if (m_transfer)
        m_transfer->cancel();
    setFailure(code, info);
    emit StateChanged(icError);
}

void Inet::dropTransfer()
{
    m_headTimer->stop();
    // Clearing the flag here lets Cancel or a new request end OpenURL's executing state; OpenURL's
    // loop sees the changed transfer and returns empty.
    m_inOpenUrl = false;
    // Deleting it here is safe even from inside its own signals: it guards
    // every emission against its own destruction.
    m_transfer.reset();
}

std::unique_ptr<CurlTransfer> Inet::makeTransfer(const QString &address)
{
    auto t = std::make_unique<CurlTransfer>();
    t->setUrl(address);
    // Any access type other than 1 and 2, including 0, follows the system proxy settings.
    switch (m_accessType) {
    case icDirect:
        t->setProxy(CurlTransfer::ProxyMode::Direct);
        break;
    case icNamedProxy:
        t->setProxy(CurlTransfer::ProxyMode::Proxy, m_proxy);
        break;
    default:
        t->setProxy(CurlTransfer::ProxyMode::System);
        break;
    }
    // Only connecting is bounded here; the wait for the head is m_headTimer's job in Execute, and
    // OpenURL adds its own whole-transfer time-out.
    if (m_requestTimeout > 0)
        t->setConnectTimeoutMs(m_requestTimeout * 1000);
    t->setIgnoreContentLength(m_ignoreLength);
    // The signals are connected before the caller starts the transfer, so the first phase is not
    // missed.
    connectStates(t.get());
    return t;
}

QList<int> Inet::StatesOf(CurlTransfer::Phase phase)
{
    // A phase can stand for two consecutive states; e.g. Connecting yields 2 and then 3.
    switch (phase) {
    case CurlTransfer::Phase::Resolving:
        return {icResolvingHost};
    case CurlTransfer::Phase::Connecting:
        return {icHostResolved, icConnecting};
    case CurlTransfer::Phase::Sending:
        return {icConnected, icRequesting};
    case CurlTransfer::Phase::Receiving:
        return {icRequestSent, icReceivingResponse};
    }
    return {};
}

void Inet::connectStates(CurlTransfer *t)
{
    connect(t, &CurlTransfer::phaseChanged, this, [this](CurlTransfer::Phase phase) {
        // A slot on StateChanged may delete this control; the guard stops the loop before it emits
        // on a dead object.
        QPointer<Inet> self(this);
        for (int state : StatesOf(phase)) {
            if (!self)
                return;
            emit StateChanged(state);
        }
    });
    connect(t, &CurlTransfer::headReceived, this, [this] {
        m_headTimer->stop();
        emit StateChanged(icResponseReceived);
    });
    connect(t, &CurlTransfer::finished, this, [this, t](bool ok, const QString &error) {
        m_headTimer->stop();
        if (ok) {
            emit StateChanged(icResponseCompleted);
        } else {
            setFailure(int(t->result()), error);
            emit StateChanged(icError);
        }
    });
}

void Inet::Execute(const QString &address, const QString &operation, const QByteArray &inputData,
                   const QString &requestHeaders)
{
    // Deleting the earlier transfer also removes its connections, so its late signals cannot touch
    // this request.
    dropTransfer();
    if (!address.isEmpty())
        m_url = address;
    setFailure(0, QString());

    auto t = makeTransfer(m_url);
    // A blank operation means GET; any other is trimmed but not upper-cased, so " post " is sent
    // as "post".
    t->setMethod(operation.trimmed().isEmpty() ? QByteArray("GET")
                                               : operation.trimmed().toLatin1());
    t->setBody(inputData);
    // Lines may end in CR LF or LF alone; empty lines are dropped, and each remaining line becomes
    // one header in UTF-8.
    const QStringList lines = QString(requestHeaders)
                                  .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        t->addHeader(line.toUtf8());
    m_transfer = std::move(t);
    m_transfer->start();
    if (m_requestTimeout > 0)
        m_headTimer->start(m_requestTimeout * 1000);
}

QString Inet::GetHeader() const
{
    if (!m_transfer || !m_transfer->headDone())
        return {};
    QByteArray head = m_transfer->rawHead();
    // The CR and LF pairs that end the head are cut, so the text ends with its last header line.
    while (head.endsWith('\n') || head.endsWith('\r'))
        head.chop(1);
    return HeadText(head);
}

QString Inet::GetHeader(const QString &name) const
{
    if (!m_transfer || !m_transfer->headDone())
        return {};
    return HeadText(m_transfer->header(name.trimmed().toLatin1()));
}

QByteArray Inet::GetChunk(int size, int dataType)
{
    Q_UNUSED(dataType); // both kinds hand out the bytes as they came
    if (size <= 0 || !m_transfer)
        return {};
    QPointer<Inet> self(this);
    // Waiting runs the event loop, where this control or its transfer may be destroyed or
    // replaced, so both are checked at the top of every turn.
    QPointer<CurlTransfer> t = m_transfer.get();
    QElapsedTimer sinceData;
    sinceData.start();
    qint64 lastReceived = t->bytesReceived();
    for (;;) {
        if (!self || !t || t != m_transfer.get())
            return {};
        // Buffered bytes are handed out before isRunning is looked at, so data that arrived just
        // before the end is not lost.
        if (t->bytesAvailable() > 0)
            return t->read(size);
        if (!t->isRunning())
            return {};
        if (t->bytesReceived() != lastReceived) {
            lastReceived = t->bytesReceived();
            sinceData.restart();
        }
        const qint64 stallMs = qint64(durations().stallSec) * 1000;
        // A stallSec of 0 turns the check off; with 30, no new bytes for 30000 ms fail the
        // request.
        if (stallMs > 0 && sinceData.elapsed() >= stallMs) {
            failRunning(CURLE_OPERATION_TIMEDOUT, QStringLiteral("no data within the stall limit"));
            return {};
        }
        // The wait never outlasts the stall time still left, or one second without a limit, so the
        // check above runs on time.
        WaitForEvents(int(stallMs > 0 ? stallMs - sinceData.elapsed() : 1000));
    }
}

QByteArray Inet::OpenURL(const QString &address, int dataType, qint64 maxBytes)
{
    Q_UNUSED(dataType);
    dropTransfer();
    if (!address.isEmpty())
        m_url = address;
    setFailure(0, QString());

    auto owned = makeTransfer(m_url);
    if (m_requestTimeout > 0)
        owned->setTimeoutMs(m_requestTimeout * 1000);
    else
        owned->setStallSeconds(durations().stallSec);
    m_transfer = std::move(owned);
    QPointer<CurlTransfer> t = m_transfer.get();
    QPointer<Inet> self(this);
    m_inOpenUrl = true;
    t->start();

    // A maxBytes of 0 or less falls back to the download size limit; with a 5 MB setting, a body
    // reaching 5242881 bytes fails.
    const qint64 limit = maxBytes > 0 ? maxBytes : OpenUrlLimit();
    QByteArray body;
    for (;;) {
        // Once the control itself is gone, no member may be touched, not even the flag.
        if (!self)
            return {};
        if (!t || t != m_transfer.get()) {
            m_inOpenUrl = false;
            return {};
        }
        if (t->bytesAvailable() > 0) {
            body += t->readAll();
            if (body.size() > limit) {
                m_inOpenUrl = false;
                failRunning(CURLE_FILESIZE_EXCEEDED, QStringLiteral("body above the size limit"));
                return {};
            }
            // Everything buffered is drained before isRunning is tested, so the last bytes of a
            // finished transfer are kept.
            continue;
        }
        if (!t->isRunning())
            break;
        WaitForEvents(1000);
    }
    m_inOpenUrl = false;
    if (!t->succeeded()) {
        setFailure(int(t->result()), t->errorString());
        return {};
    }
    return body;
}

void Inet::Cancel()
{
    dropTransfer();
}

} // namespace quorvex
