// The Inet transfer control: Execute / GetHeader / GetChunk, OpenURL, the
// proxy path through tinyproxy, and every broken server ending in an empty
// head or body within its time-out.
#include "webtest.h"

#include "app/durations.h"
#include "app/preferences.h"
#include "web/inet.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <curl/curl.h>

using namespace quorvex;
using namespace quorvex::test;

namespace
{

class InetTest : public WebTest
{
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        AddSiteRoutes(site.server());
        site.start();
        inet.setAccessType(Inet::icDirect);
        inet.setRequestTimeout(2);
        QObject::connect(&inet, &Inet::StateChanged, [this](int s) { states << s; });
    }

    // Method one's order: Execute, wait for StillExecuting to drop, read the
    // head, then chunks until an empty one.
    QByteArray ExecuteAndRead(const QString &url, const QString &headers = QString(),
                              int chunk = 2048)
    {
        inet.Execute(url, QStringLiteral("GET"), QByteArray(), headers);
        EXPECT_TRUE(WaitFor([&] { return !inet.StillExecuting(); }));
        QByteArray body;
        for (;;) {
            const QByteArray piece = inet.GetChunk(chunk);
            EXPECT_LE(piece.size(), chunk);
            if (piece.isEmpty())
                break;
            body += piece;
        }
        return body;
    }

    LocalServer site;
    Inet inet;
    QList<int> states;
};

} // namespace

TEST_F(InetTest, ExecuteGivesHeadThenBodyInChunks)
{
    FaultSite raw;
    struct Case {
        QString url;
        QByteArray statusLine;
        QByteArray body;
        QString length;
    } cases[] = {
        {site.url(QStringLiteral("/len")), "HTTP/1.1 200 OK", LenBody(), QStringLiteral("10000")},
        {site.url(QStringLiteral("/chunked")), "HTTP/1.1 200 OK", ChunkedBody(), QString()},
        {raw.closeDelimitedUrl(), "HTTP/1.1 200 OK", CloseBody(), QString()},
        {site.url(QStringLiteral("/status/404")), "HTTP/1.1 404 Not Found", "status 404",
         QStringLiteral("10")},
        {site.url(QStringLiteral("/status/500")), "HTTP/1.1 500 Internal Server Error",
         "status 500", QStringLiteral("10")},
        {site.url(QStringLiteral("/redirect")), "HTTP/1.1 200 OK", LenBody(),
         QStringLiteral("10000")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.url.toStdString());
        states.clear();
        const QByteArray body = ExecuteAndRead(k.url);
        const QString head = inet.GetHeader();
        EXPECT_TRUE(head.startsWith(QString::fromLatin1(k.statusLine + "\r\n")))
            << head.toStdString();
        EXPECT_FALSE(head.endsWith(QLatin1String("\r\n")));
        EXPECT_EQ(inet.GetHeader(QStringLiteral("content-length")), k.length);
        EXPECT_EQ(inet.GetHeader(QStringLiteral("Content-Location")), QString());
        EXPECT_EQ(body, k.body);
        EXPECT_EQ(inet.ResponseCode(), 0);
        EXPECT_TRUE(states.contains(Inet::icResponseReceived));
        EXPECT_TRUE(WaitFor([&] { return states.contains(Inet::icResponseCompleted); }));
        EXPECT_FALSE(states.contains(Inet::icError));
        EXPECT_EQ(states.value(0), Inet::icResolvingHost);
        inet.Cancel();
        EXPECT_TRUE(inet.GetHeader().isEmpty());
    }
}

TEST_F(InetTest, RefererLineReachesServer)
{
    const QByteArray body =
        ExecuteAndRead(site.url(QStringLiteral("/echo/Referer")),
                       QStringLiteral("Referer: http://journal.test/articles/x\r\n"));
    EXPECT_EQ(body, "http://journal.test/articles/x");
}

TEST_F(InetTest, OpenUrlReturnsWholeBodyAndAnswersHeaders)
{
    EXPECT_EQ(inet.OpenURL(site.url(QStringLiteral("/len"))), LenBody());
    EXPECT_EQ(inet.URL(), site.url(QStringLiteral("/len")));
    EXPECT_EQ(inet.GetHeader(QStringLiteral("Content-Length")), QStringLiteral("10000"));
    // A server's error page is a body like any other.
    EXPECT_EQ(inet.OpenURL(site.url(QStringLiteral("/status/404"))), "status 404");
    EXPECT_TRUE(inet.GetHeader().startsWith(QLatin1String("HTTP/1.1 404")));
    // Without an address, URL is fetched.
    inet.setURL(site.url(QStringLiteral("/chunked")));
    EXPECT_EQ(inet.OpenURL(), ChunkedBody());
    EXPECT_FALSE(inet.StillExecuting());
}

TEST_F(InetTest, BrokenServersEndInEmptyHeadOrBodyWithinTimeOut)
{
    FaultSite faults;
    for (const Fault &f : faults.faults()) {
        SCOPED_TRACE(f.name.toStdString());
        // Execute path (method one): StillExecuting drops within the
        // request time-out; the head is empty unless one arrived before
        // the failure, and the body ends.
        states.clear();
        QElapsedTimer clock;
        clock.start();
        inet.Execute(f.url);
        ASSERT_TRUE(WaitFor([&] { return !inet.StillExecuting(); }, 8000));
        EXPECT_EQ(inet.GetHeader().isEmpty(), !f.headArrives) << inet.GetHeader().toStdString();
        while (!inet.GetChunk(2048).isEmpty()) {
        }
        EXPECT_NE(inet.ResponseCode(), 0);
        EXPECT_FALSE(inet.ResponseInfo().isEmpty());
        EXPECT_TRUE(WaitFor([&] { return states.contains(Inet::icError); }));
        inet.Cancel();

        // OpenURL path (page fetch, whole-body fallback): empty body.
        EXPECT_TRUE(inet.OpenURL(f.url).isEmpty());
        EXPECT_NE(inet.ResponseCode(), 0);
        EXPECT_FALSE(inet.StillExecuting());
        inet.Cancel();
        EXPECT_LT(clock.elapsed(), 15000);
    }
}

TEST_F(InetTest, StalledBodyEndsGetChunkAfterStallLimit)
{
    FaultSite faults;
    inet.Execute(faults.stallUrl());
    ASSERT_TRUE(WaitFor([&] { return !inet.StillExecuting(); }));
    EXPECT_EQ(inet.GetHeader(QStringLiteral("Content-Length")), QStringLiteral("1000"));
    EXPECT_EQ(inet.GetChunk(2048), "0123456789");
    EXPECT_TRUE(inet.GetChunk(2048).isEmpty()); // after the 1 s stall limit
    EXPECT_EQ(inet.ResponseCode(), int(CURLE_OPERATION_TIMEDOUT));
    EXPECT_TRUE(states.contains(Inet::icError));
}

TEST_F(InetTest, EndlessBodyKeepsMemoryBounded)
{
    FaultSite faults;
    // Nobody reads for a while: the transfer pauses instead of buffering
    // what the server pushes (it could push gigabytes in that time).
    const qint64 before = ResidentKiB();
    inet.Execute(faults.endlessUrl());
    ASSERT_TRUE(WaitFor([&] { return !inet.StillExecuting(); }));
    WaitFor([] { return false; }, 1000);
    EXPECT_LT(ResidentKiB() - before, 32 * 1024);
    // Reading goes on as long as the caller wants; the caller ends it.
    qint64 total = 0;
    while (total < 20 * 1024 * 1024) {
        const QByteArray piece = inet.GetChunk(65536);
        ASSERT_FALSE(piece.isEmpty());
        total += piece.size();
    }
    EXPECT_LT(ResidentKiB() - before, 48 * 1024);
    inet.Cancel();

    // OpenURL holds the body in memory and stops at the size limit.
    preferences().setMaxFileSizeMB(2);
    EXPECT_TRUE(inet.OpenURL(faults.endlessUrl()).isEmpty());
    EXPECT_EQ(inet.ResponseCode(), int(CURLE_FILESIZE_EXCEEDED));
}

TEST_F(InetTest, RequestTimeoutBoundsASilentServer)
{
    FaultSite faults;
    inet.setRequestTimeout(1);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(inet.OpenURL(faults.silentUrl()).isEmpty());
    EXPECT_EQ(inet.ResponseCode(), int(CURLE_OPERATION_TIMEDOUT));
    inet.Execute(faults.silentUrl());
    ASSERT_TRUE(WaitFor([&] { return !inet.StillExecuting(); }, 5000));
    EXPECT_TRUE(inet.GetHeader().isEmpty());
    EXPECT_EQ(inet.ResponseCode(), int(CURLE_OPERATION_TIMEDOUT));
    EXPECT_LT(clock.elapsed(), 6000);
}

TEST_F(InetTest, CancelIsHarmlessAtAnyTime)
{
    FaultSite faults;
    inet.Cancel(); // nothing running
    inet.Cancel();
    EXPECT_TRUE(inet.GetChunk(2048).isEmpty());

    // From inside its own StateChanged, on the head.
    QMetaObject::Connection c = QObject::connect(&inet, &Inet::StateChanged, [this](int s) {
        if (s == Inet::icResponseReceived)
            inet.Cancel();
    });
    inet.Execute(site.url(QStringLiteral("/big")));
    ASSERT_TRUE(WaitFor([&] { return states.contains(Inet::icResponseReceived); }));
    EXPECT_FALSE(inet.StillExecuting());
    EXPECT_TRUE(inet.GetChunk(2048).isEmpty());
    QObject::disconnect(c);

    // While GetChunk and OpenURL wait: the stop button's Cancel ends them.
    inet.Execute(faults.stallUrl());
    ASSERT_TRUE(WaitFor([&] { return !inet.StillExecuting(); }));
    EXPECT_FALSE(inet.GetChunk(2048).isEmpty());
    QTimer::singleShot(100, &inet, [this] { inet.Cancel(); });
    durations().stallSec = 30;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(inet.GetChunk(2048).isEmpty());
    inet.setRequestTimeout(30);
    QTimer::singleShot(100, &inet, [this] { inet.Cancel(); });
    EXPECT_TRUE(inet.OpenURL(faults.silentUrl()).isEmpty());
    EXPECT_FALSE(inet.StillExecuting());
    EXPECT_LT(clock.elapsed(), 5000);

    // The control itself may go away while OpenURL waits.
    QPointer<Inet> doomed = new Inet;
    QTimer::singleShot(100, [&] { delete doomed.data(); });
    EXPECT_TRUE(doomed->OpenURL(faults.silentUrl()).isEmpty());
    EXPECT_TRUE(doomed.isNull());
}

TEST_F(InetTest, NamedProxyCarriesTheRequest)
{
    if (!TinyProxy::Available())
        GTEST_SKIP() << "tinyproxy is not installed; the proxy path is not tested";
    TinyProxy proxy;
    ASSERT_TRUE(proxy.start()) << "tinyproxy did not start";
    inet.setAccessType(Inet::icNamedProxy);
    inet.setProxy(proxy.address());
    inet.setRemotePort(proxy.port());
    const QByteArray via = ExecuteAndRead(site.url(QStringLiteral("/echo/Via")));
    EXPECT_TRUE(via.contains(TinyProxy::kViaName)) << via.toStdString();
    EXPECT_EQ(ExecuteAndRead(site.url(QStringLiteral("/len"))), LenBody());
    EXPECT_TRUE(WaitFor([&] { return proxy.log().contains(QLatin1String("/echo/Via")); }))
        << proxy.log().toStdString();

    // HTTPS through the proxy tunnels; the certificate is still checked.
    auto tls = MakeTlsServer(true);
    AddSiteRoutes(tls->server());
    tls->start();
    EXPECT_EQ(inet.OpenURL(tls->url(QStringLiteral("/len"))), LenBody());
    EXPECT_TRUE(WaitFor([&] { return proxy.log().contains(QLatin1String("CONNECT")); }));

    // Direct again: the proxy sees nothing more.
    inet.setAccessType(Inet::icDirect);
    EXPECT_TRUE(ExecuteAndRead(site.url(QStringLiteral("/echo/Via"))).isEmpty());
}
