/*
 * Provides an XML-HTTP-style request object on top of CurlTransfer. Open_ validates and stores the
 * method and address, SetRequestHeader collects headers, and Send_ starts the transfer and a
 * polling timer. Body bytes are appended as they arrive, and the transfer is cancelled once the
 * body passes kMaxResponseBytes. Each timer tick emits OnReadyStateChange; at ReadyState 4 the
 * timer stops, the rest of the body is read, and Status decides between saving plus OnDateArrived
 * and OnDateErr. Calls go Open_, optional headers, then Send_; Abort_ or a new Open_ discards the
 * request.
 */
#include "web/uxmlhttp.h"

#include "app/durations.h"
#include "web/curltransfer.h"
#include "web/pagefetch.h"

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

namespace quorvex
{

namespace
{

// Codes must lie within 0..600, the index range of the table HttpStatusText builds from these
// entries.
struct StatusEntry {
    int code;
    const char *text;
};

// The descriptions shown for HTTP status codes; codes not listed have none.
constexpr StatusEntry kStatusTexts[] = {
    {100, "客户必须继续发出请求"},
    {101, "客户要求服务器根据请求转换HTTP协议版本"},
    {200, "交易成功"},
    {201, "提示知道新文件的URL"},
    {202, "接受和处理?但处理未完成"},
    {203, "返回信息不确定或不完整"},
    {204, "请求收到，但返回信息为空"},
    {205, "服务器完成了请求，用户代理必须复位当前已经浏览过的文件"},
    {206, "服务器已经完成了部分用户的GET请求"},
    {300, "请求的资源可在多处得到"},
    {301, "删除请求数据"},
    {302, "在其他地址发现了请求数据"},
    {303, "建议客户访问其他URL或访问方式"},
    {304, "客户端已经执行了GET，但文件未变化"},
    {305, "请求的资源必须从服务器指定的地址得到"},
    {306, "前一版本HTTP中使用的代码，现行版本中不再使用"},
    {307, "申明请求的资源临时性删除"},
    {400, "错误请求，如语法错误"},
    {401, "请求授权失败"},
    {402, "保留有效ChargeTo头响应"},
    {403, "请求不允许"},
    {404, "没有发现文件?查询或URl"},
    {405, "用户在Request -Line字段定义的方法不允许"},
    {406, "根据用户发送的Accept拖，请求资源不可访问"},
    {407, "类似401，用户必须首先在代理服务器上得到授权"},
    {408, "客户端没有在用户指定的饿时间内完成请求"},
    {409, "对当前资源状态，请求不能完成"},
    {410, "服务器上不再有此资源且无进一步的参考地址"},
    {411, "服务器拒绝用户定义的Content -Length属性请求"},
    {412, "一个或多个请求头字段在当前请求中错误"},
    {413, "请求的资源大于服务器允许的大小"},
    {414, "请求的资源URL长于服务器允许的长度"},
    {415, "请求资源不支持请求项目格式"},
    {416, "请求中包含Range请求头字段，在当前请求资源范围内没有range指示值，请求也不包含If-"
          "Range请求头字段"},
    {417, "服务器不满足请求Expect头字段指定的期望值，如果是代理服务器，可能是下一级服务器不能满足"
          "请求"},
    {500, "服务器产生内部错误"},
    {501, "服务器不支持请求的函数"},
    {502, "服务器暂时不可用，有时是为了防止发生系统过载"},
    {503, "服务器过载或暂停维修"},
    {504, "关口过载，服务器使用另一个关口或服务来响应用户，等待时间设定值较长"},
    {505, "服务器不支持或拒绝支请求头中指定的HTTP版本"},
};

// Valid UTF-8 is decoded as such; anything else is taken byte for byte as Latin-1, so no header
// byte is lost.
QString HeadText(const QByteArray &bytes)
{
    if (QUtf8StringView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

} // namespace

QString uXMLHTTP::HttpStatusText(int code)
{
    // Filled once: 601 entries indexed by status code.
    static const QStringList table = [] {
        QStringList t;
        t.reserve(601);
        for (int i = 0; i <= 600; ++i)
            t << QString();
        // Codes without an entry keep the empty string placed above.
        for (const StatusEntry &e : kStatusTexts)
            t[e.code] = QString::fromUtf8(e.text);
        return t;
    }();
    // Negative codes and the network statuses above 600 get an empty string.
    return (code >= 0 && code <= 600) ? table.at(code) : QString();
}

// Gives each curl error a status above 600 so Status can report it; e.g.
// CURLE_COULDNT_RESOLVE_HOST gives 12007. Any code not listed falls to kStatusConnectionAborted.
int uXMLHTTP::NetworkFailureStatus(int curlCode)
{
    switch (CURLcode(curlCode)) {
    case CURLE_OPERATION_TIMEDOUT:
        return kStatusTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kStatusNameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return kStatusCannotConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return kStatusSecureFailure;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return kStatusConnectionReset;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WRITE_ERROR:
    case CURLE_TOO_MANY_REDIRECTS:
        return kStatusInvalidServerResponse;
    default:
        return kStatusConnectionAborted;
    }
}

uXMLHTTP::uXMLHTTP(QObject *parent) : QObject(parent), tmrReader(new QTimer(this))
{
    tmrReader->setObjectName(QStringLiteral("tmrReader"));
    // The interval is read again in Send_, so each request uses the current setting.
    tmrReader->setInterval(durations().readerTickMs);
    connect(tmrReader, &QTimer::timeout, this, &uXMLHTTP::tmrReader_Timer);
    HttpStatusText(0); // fill the table while nothing waits for it
}

uXMLHTTP::~uXMLHTTP()
{
    tmrReader->stop();
}

// Destroying the transfer also ends its readyRead connection, so a discarded request adds nothing
// to m_body.
void uXMLHTTP::resetResponse()
{
    m_request.reset();
    m_body.clear();
    m_tooLarge = false;
    m_sent = false;
}

// Earlier state, headers included, is cleared before validation, so a failed Open_ leaves the
// control closed (ReadyState 0).
bool uXMLHTTP::Open_(const QString &AMethod, const QString &AUrl, const QString &SaveFile)
{
    m_downOK = false;
    tmrReader->stop();
    resetResponse();
    m_requestHeaders.clear();
    m_opened = false;
    const QByteArray method = AMethod.trimmed().toUpper().toLatin1();
    const QUrl url(AUrl.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (method.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    m_method = method;
    m_url = AUrl.trimmed();
    m_saveFile = SaveFile;
    m_opened = true;
    return true;
}

void uXMLHTTP::SetRequestHeader(const QString &AHeader, const QString &AValue)
{
    // Headers count only between Open_ and Send_; values with CR or LF are dropped so they cannot
    // add header lines.
    if (!m_opened || m_sent)
        return;
    const QString name = AHeader.trimmed();
    if (name.isEmpty() || AValue.contains(QLatin1Char('\r')) || AValue.contains(QLatin1Char('\n')))
        return;
    m_requestHeaders << (name + QStringLiteral(": ") + AValue.trimmed()).toUtf8();
}

void uXMLHTTP::Send_(const QByteArray &ABody)
{
    // Each request needs its own Open_; a second Send_ does nothing.
    if (!m_opened || m_sent)
        return;
    auto request = std::make_unique<CurlTransfer>();
    request->setUrl(m_url);
    request->setMethod(m_method);
    request->setBody(ABody);
    request->setHeaders(m_requestHeaders);
    const int limitSec = durations().pageFetchTimeoutSec;
    // One limit in seconds serves as connect timeout in milliseconds and as stall limit; e.g. 30
    // gives 30000 ms.
    request->setConnectTimeoutMs(limitSec * 1000);
    request->setStallSeconds(limitSec);
    CurlTransfer *r = request.get();
    // Past kMaxResponseBytes the collected bytes are discarded and the transfer cancelled; Status
    // then reports kStatusConnectionAborted.
    connect(r, &CurlTransfer::readyRead, this, [this, r] {
        m_body += r->readAll();
        if (m_body.size() > kMaxResponseBytes) {
            m_tooLarge = true;
            m_body.clear();
            r->cancel();
        }
    });
    // The transfer is stored and marked sent before it starts, so ReadyState and the timer see it.
    m_request = std::move(request);
    m_sent = true;
    m_request->start();
    tmrReader->setInterval(durations().readerTickMs);
    tmrReader->start();
}

// Polling stops before the transfer is dropped, so no event follows an abort; stored headers stay,
// but sending needs a new Open_.
void uXMLHTTP::Abort_()
{
    tmrReader->stop();
    resetResponse();
    m_opened = false;
}

// 0 means not opened, 1 opened or awaiting headers, 2 headers received, 3 body arriving, and 4
// finished, failed or over the size limit.
int uXMLHTTP::ReadyState() const
{
    if (!m_opened)
        return 0;
    if (!m_sent || !m_request)
        return 1;
    if (m_tooLarge || !(m_request->isRunning()))
        return 4;
    if (m_request->bytesReceived() > 0)
        return 3;
    return m_request->headDone() ? 2 : 1;
}

int uXMLHTTP::Status() const
{
    if (!m_request)
        return 0;
    if (m_tooLarge)
        return kStatusConnectionAborted;
    // A failed transfer reports a number above 600, for which tmrReader_Timer emits no event.
    if (m_request->isFinished() && !m_request->succeeded())
        return NetworkFailureStatus(int(m_request->result()));
    return m_request->headDone() ? m_request->status() : 0;
}

QString uXMLHTTP::StatusText() const
{
    if (!m_request)
        return {};
    // For network failures the curl error text takes the place of the reason phrase.
    if (Status() > 600)
        return m_request->errorString();
    return HeadText(m_request->reasonPhrase());
}

QString uXMLHTTP::GetResponseHeader(const QString &AHeader) const
{
    if (!m_request || !m_request->headDone())
        return {};
    return HeadText(m_request->header(AHeader.trimmed().toLatin1()));
}

QString uXMLHTTP::GetAllResponseHeaders() const
{
    if (!m_request || !m_request->headDone())
        return {};
    const QByteArray head = m_request->rawHead();
    const qsizetype firstEnd = head.indexOf('\n');
    // Drops the status line; e.g. "HTTP/1.1 200 OK\r\nA: b\r\n" gives "A: b\r\n".
    return firstEnd < 0 ? QString() : HeadText(head.mid(firstEnd + 1));
}

// Decoding is chosen in order: a charset named in Content-Type that DecodeBytes knows, then a
// UTF-16 byte order mark, then UTF-8.
QString uXMLHTTP::ResponseText() const
{
    const QByteArray contentType = m_request ? m_request->header("Content-Type") : QByteArray();
    const qsizetype at = contentType.toLower().indexOf("charset=");
    if (at >= 0) {
        // Lower-casing keeps byte offsets, so the found position applies to the original; e.g.
        // 'text/plain; charset="gbk"; x=1' yields gbk once cut at ';' and unquoted.
        QByteArray charset = contentType.mid(at + 8);
        const qsizetype end = charset.indexOf(';');
        if (end >= 0)
            charset.truncate(end);
        charset = charset.trimmed();
        if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
            charset = charset.mid(1, charset.size() - 2);
        bool known = false;
        const QString text = DecodeBytes(m_body, QString::fromLatin1(charset), &known);
        if (known)
            return text;
    }
    if (m_body.startsWith("\xFF\xFE"))
        return DecodeBytes(m_body, QStringLiteral("UTF-16LE"));
    if (m_body.startsWith("\xFE\xFF"))
        return DecodeBytes(m_body, QStringLiteral("UTF-16BE"));
    return DecodeBytes(m_body, QStringLiteral("UTF-8"));
}

void uXMLHTTP::saveBody()
{
    // Saves only when a file was given to Open_ and the body is not empty; the old file is removed
    // first, and a file that cannot be opened is skipped silently.
    if (m_saveFile.isEmpty() || m_body.isEmpty())
        return;
    if (QFile::exists(m_saveFile))
        QFile::remove(m_saveFile);
    QFile file(m_saveFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(m_body);
}

void uXMLHTTP::tmrReader_Timer()
{
    QPointer<uXMLHTTP> self(this);
    emit OnReadyStateChange();
    // The handler may have aborted, reopened or deleted the control.
    if (!self || !tmrReader->isActive() || !m_request)
        return;
    // Polling goes on until the request is done.
    if (ReadyState() != 4)
        return;
    tmrReader->stop();
    m_downOK = true;
    // Picks up bytes readyRead has not delivered yet, unless the body was dropped for size.
    if (!m_tooLarge && m_request->bytesAvailable() > 0)
        m_body += m_request->readAll();
    const int status = Status();
    // Status 200 saves and announces the body; other codes 0..600 give OnDateErr, with empty text
    // where the table has none.
    if (status == 200) {
        saveBody();
        emit OnDateArrived();
    } else if (status >= 0 && status <= 600) {
        emit OnDateErr(HttpStatusText(status));
    }
}

} // namespace quorvex
