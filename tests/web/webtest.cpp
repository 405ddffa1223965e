/*
 * Shared setup for the transfer tests. WebTest gives each test short Durations and trusts the test
 * CA, then undoes both on teardown. The body helpers feed both AddSiteRoutes and the tests'
 * expectations, so a received body is compared against the very function that served it. FaultSite
 * starts all its broken servers in its constructor and records each URL in a Fault, so every
 * server lives exactly as long as the FaultSite object that owns it.
 */
#include "webtest.h"

#include "app/durations.h"
#include "web/curltransfer.h"

#include <QFile>

namespace quorvex::test
{

// AppTest::SetUp runs first. Durations is then reset to defaults, so a value left by an earlier
// test cannot leak in, and its timeouts are cut to one or two seconds. That lets the silent and
// stalled servers give up well inside the 15 s waits the tests use.
void WebTest::SetUp()
{
    AppTest::SetUp();
    Durations &d = durations();
    d = Durations{};
    d.pageFetchTimeoutSec = 2;
    d.headWaitSec = 2;
    d.stallSec = 1;
    d.watchdogSec = 2;
    CurlTransfer::SetExtraCaFile(TlsFile(QStringLiteral("ca.pem")));
}

// This mirrors SetUp in reverse: the defaults and the empty extra CA file are restored before
// AppTest::TearDown runs.
void WebTest::TearDown()
{
    durations() = Durations{};
    CurlTransfer::SetExtraCaFile(QString());
    AppTest::TearDown();
}

QString TlsFile(const QString &name)
{
    return Fixture(QStringLiteral("tls/") + name);
}

std::unique_ptr<LocalServer> MakeTlsServer(bool trusted)
{
    // trusted picks server.pem/server.key and false picks untrusted.pem/untrusted.key, both from
    // the tls fixtures.
    const QString base = trusted ? QStringLiteral("server") : QStringLiteral("untrusted");
    return std::make_unique<LocalServer>(TlsFile(base + QStringLiteral(".pem")),
                                         TlsFile(base + QStringLiteral(".key")));
}

// Lines look like "VmRSS:   12345 kB". mid(6) drops the label, trimmed leaves "12345 kB", and the
// first space-separated field gives 12345. If the file cannot be opened or has no such line, the
// result is 0.
qint64 ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

} // namespace quorvex::test

namespace quorvex::test
{

QByteArray LenBody()
{
    QByteArray b;
    // There are 1000 copies of a 10-byte run, which makes the 10 000 bytes the header promises.
    for (int i = 0; i < 1000; ++i)
        b += "0123456789";
    return b;
}

QByteArray ChunkedBody()
{
    return QByteArrayLiteral("part one|part two|part three");
}

QByteArray BigBody()
{
    // The static local is built once, on the first call, so the 5 MiB byte-by-byte fill is not
    // repeated for each request to /big. Each byte depends on its position and on its 4 KiB block,
    // so a block delivered at the wrong offset yields different bytes.
    static const QByteArray body = [] {
        QByteArray b(5 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < b.size(); ++i)
            b[i] = char((i * 7 + i / 4096) % 251);
        return b;
    }();
    return body;
}

QByteArray CloseBody()
{
    return QByteArray(3000, 'c');
}

QByteArray GbkBytes()
{
    return QByteArray::fromHex("d6d0cec4cdf8d2b3");
}

// Every handler builds its body from the helpers above or from the request itself. None keeps
// state, so one site can serve many tests and fetches.
void AddSiteRoutes(httplib::Server &server)
{
    // A server thread waits this long on an idle kept-alive connection
    // before it notices that the server stops.
    server.set_keep_alive_timeout(1);
    server.Get("/len", [](const httplib::Request &, httplib::Response &res) {
        const QByteArray b = LenBody();
        res.set_content(b.constData(), size_t(b.size()), "application/octet-stream");
    });
    server.Get("/big", [](const httplib::Request &, httplib::Response &res) {
        const QByteArray b = BigBody();
        res.set_content(b.constData(), size_t(b.size()), "application/octet-stream");
    });
    server.Get("/chunked", [](const httplib::Request &, httplib::Response &res) {
        // All three parts are written on the call with offset 0. The '|' separators come back
        // between them, though not after the last, so the joined stream equals ChunkedBody().
        // sink.done() then ends the response.
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink &sink) {
            const QList<QByteArray> parts = ChunkedBody().split('|');
            if (offset == 0) {
                for (int i = 0; i < parts.size(); ++i) {
                    const QByteArray piece = parts.at(i) + (i + 1 < parts.size() ? "|" : "");
                    sink.write(piece.constData(), size_t(piece.size()));
                }
            }
            sink.done();
            return true;
        });
    });
    server.Get(R"(/status/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        // The \d+ pattern guarantees digits for stoi. For example, /status/404 sets status 404
        // with the body "status 404".
        res.status = std::stoi(req.matches[1]);
        res.set_content("status " + std::string(req.matches[1]), "text/html");
    });
    server.Get("/redirect",
               [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/len"); });
    server.Get("/loop",
               [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/loop"); });
    server.Get(R"(/echo/([\w-]+))", [](const httplib::Request &req, httplib::Response &res) {
        // The path segment names a request header, and its value comes back as the body, so tests
        // can see what the client sent.
        res.set_content(req.get_header_value(req.matches[1]), "text/plain");
    });
    server.Get("/setcookie", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Set-Cookie", "session=abc123; Path=/");
        res.set_content("set", "text/plain");
    });
    server.Get("/text", [](const httplib::Request &req, httplib::Response &res) {
        // A missing type falls back to text/plain, and a missing b gives an empty body.
        const std::string type = req.has_param("type") ? req.get_param_value("type") : "text/plain";
        res.set_content(req.get_param_value("b"), type.c_str());
    });
    server.Get("/gbk", [](const httplib::Request &, httplib::Response &res) {
        const QByteArray b = "<html>" + GbkBytes() + "</html>";
        res.set_content(b.constData(), size_t(b.size()), "text/html; charset=gbk");
    });
}

namespace
{

// The request is read before the canned bytes go out.
void SendAndClose(RawConnection &c, const std::string &bytes)
{
    c.readRequest();
    c.send(bytes);
}

} // namespace

FaultSite::FaultSite()
{
    // Each fault gets its own RawServer and the path /file.pdf. silentUrl() reads m_raw.front(),
    // so "never answers" must stay the first add.
    auto add = [this](const QString &name, bool headArrives, RawServer::Handler handler) {
        m_raw.push_back(std::make_unique<RawServer>(std::move(handler)));
        m_faults << Fault{name, m_raw.back()->url(QStringLiteral("/file.pdf")), headArrives};
    };
    add(QStringLiteral("never answers"), false, [](RawConnection &c) {
        c.readRequest();
        c.holdOpen();
    });
    add(QStringLiteral("closes without answer"), false, [](RawConnection &c) { c.readRequest(); });
    add(QStringLiteral("no status line"), false, [](RawConnection &c) {
        SendAndClose(c, "just some text without any head\r\n\r\nmore text");
    });
    add(QStringLiteral("garbage header line"), false, [](RawConnection &c) {
        SendAndClose(c,
                     "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\x01\x02 garbage here\r\n\r\nhello");
    });
    add(QStringLiteral("endless header lines"), false, [](RawConnection &c) {
        c.readRequest();
        // send returns false once the client stops taking data, which is what ends this loop and
        // the ones like it.
        if (!c.send("HTTP/1.1 200 OK\r\n"))
            return;
        const std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
        while (c.send(line)) {
        }
    });
    add(QStringLiteral("giant header line"), false, [](RawConnection &c) {
        c.readRequest();
        if (!c.send("HTTP/1.1 200 OK\r\nX-Big: "))
            return;
        const std::string filler(64 * 1024, 'a');
        while (c.send(filler)) {
        }
    });
    add(QStringLiteral("truncated body"), true, [](RawConnection &c) {
        // The head promises 1000 bytes but only 100 follow. Because the head does arrive,
        // headArrives is true.
        SendAndClose(c, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x'));
    });
    add(QStringLiteral("reset before head"), false, [](RawConnection &c) {
        c.readRequest();
        c.reset();
    });
    add(QStringLiteral("reset after head"), true, [](RawConnection &c) {
        c.readRequest();
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'r'));
        c.reset();
    });

    // With no Content-Length and no chunking, the body has no end, so it runs until the client
    // stops reading.
    m_endless = std::make_unique<RawServer>([](RawConnection &c) {
        c.readRequest();
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n\r\n"))
            return;
        const std::string block(64 * 1024, 'e');
        while (c.send(block)) {
        }
    });
    // The head promises 1000 bytes, 10 arrive, and then the connection is held open with no more
    // data.
    m_stall = std::make_unique<RawServer>([](RawConnection &c) {
        c.readRequest();
        if (c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789"))
            c.holdOpen();
    });
    m_close = std::make_unique<RawServer>([](RawConnection &c) {
        const QByteArray body = CloseBody();
        SendAndClose(c, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" +
                            body.toStdString());
    });

    // The redirect loop and the certificate fault use httplib servers that carry the full standard
    // site. The last one uses MakeTlsServer(false), the untrusted pair.
    m_loop = std::make_unique<LocalServer>();
    AddSiteRoutes(m_loop->server());
    m_loop->start();
    m_faults << Fault{QStringLiteral("redirect loop"), m_loop->url(QStringLiteral("/loop")), false};
    m_untrusted = MakeTlsServer(false);
    AddSiteRoutes(m_untrusted->server());
    m_untrusted->start();
    m_faults << Fault{QStringLiteral("invalid certificate"),
                      m_untrusted->url(QStringLiteral("/len")), false};
}

FaultSite::~FaultSite() = default;

} // namespace quorvex::test
