// uXMLHTTP: status 200 and HTTP errors become events, network failures
// raise none, SaveFile, Abort_, and the status text table.
#include "webtest.h"

#include "web/uxmlhttp.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

using namespace quorvex;
using namespace quorvex::test;

namespace
{

// Each test has one started local site and one control. Every event is tallied in counters that
// Fetch clears, so what follows a Fetch sees only that fetch's events.
class uXMLHTTPTest : public WebTest
{
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        // Routes are added before start, so the very first request finds them.
        AddSiteRoutes(site.server());
        site.start();
        // These handlers are connected once and stay for every fetch in a test. Because they only
        // count or collect, the tests can assert exact numbers of events.
        QObject::connect(&http, &uXMLHTTP::OnReadyStateChange, [this] { ++ticks; });
        QObject::connect(&http, &uXMLHTTP::OnDateArrived, [this] { ++arrived; });
        QObject::connect(&http, &uXMLHTTP::OnDateErr, [this](const QString &t) { errors << t; });
    }
    // Runs one complete GET. Open_ must succeed and leave ReadyState 1 with DownOK false, then
    // Send_ waits up to 15 s for DownOK. The short pause after that lets a duplicate event surface
    // in the counts.
    void Fetch(const QString &url, const QString &saveFile = QString())
    {
        ticks = arrived = 0;
        errors.clear();
        // The lower-case method "get" is expected to be accepted.
        ASSERT_TRUE(http.Open_(QStringLiteral("get"), url, saveFile));
        EXPECT_FALSE(http.DownOK());
        EXPECT_EQ(http.ReadyState(), 1);
        http.Send_();
        ASSERT_TRUE(WaitFor([&] { return http.DownOK(); }, 15000));
        WaitFor([] { return false; }, 50); // nothing more may come
    }
    LocalServer site;
    uXMLHTTP http;
    int ticks = 0;
    int arrived = 0;
    QStringList errors;
};

} // namespace

TEST_F(uXMLHTTPTest, Status200RaisesDateArrivedAndSavesBody)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("newver.txt"));
    {
        // The old file is longer than the 8-byte body. The exact-content check below therefore
        // proves that saving replaces the file instead of overwriting only its start.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older and longer file content");
    }
    Fetch(site.url(QStringLiteral("/text?b=1.4.1226")), target);
    EXPECT_EQ(arrived, 1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_GE(ticks, 1);
    EXPECT_EQ(http.ReadyState(), 4);
    EXPECT_EQ(http.Status(), 200);
    EXPECT_EQ(http.StatusText(), QStringLiteral("OK"));
    EXPECT_EQ(http.ResponseText(), QStringLiteral("1.4.1226"));
    EXPECT_EQ(http.ResponseBody(), "1.4.1226");
    EXPECT_EQ(http.GetResponseHeader(QStringLiteral("content-type")), QStringLiteral("text/plain"));
    // "1.4.1226" is 8 bytes, hence Content-Length: 8. Each header line ends in CRLF.
    EXPECT_TRUE(http.GetAllResponseHeaders().contains(QLatin1String("Content-Length: 8\r\n")));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "1.4.1226");

    // The body is decoded in the charset the server names.
    Fetch(site.url(QStringLiteral("/gbk")));
    EXPECT_EQ(http.ResponseText(), QStringLiteral("<html>中文网页</html>"));
    // A body that cannot be saved still raises the event.
    Fetch(site.url(QStringLiteral("/len")), QStringLiteral("/nonexistent-folder/x"));
    EXPECT_EQ(arrived, 1);
    EXPECT_EQ(http.ResponseBody(), LenBody());
}

TEST_F(uXMLHTTPTest, HttpErrorStatusRaisesDateErrWithItsText)
{
    // Each code is paired with the text OnDateErr must carry, taken from HttpStatusText. 429 has
    // no entry, so its text is empty. 204 counts as an error even though it is in the 2xx range.
    const struct {
        int code;
        QString text;
    } cases[] = {
        {404, QStringLiteral("没有发现文件?查询或URl")},
        {500, QStringLiteral("服务器产生内部错误")},
        {503, QStringLiteral("服务器过载或暂停维修")},
        {429, QString()},
        {204, QStringLiteral("请求收到，但返回信息为空")},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.code);
        Fetch(site.url(QStringLiteral("/status/%1").arg(k.code)));
        EXPECT_EQ(arrived, 0);
        // Exactly one error per status, and DownOK still becomes true.
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.first(), k.text);
        EXPECT_EQ(http.Status(), k.code);
        EXPECT_TRUE(http.DownOK());
    }
}

TEST_F(uXMLHTTPTest, NetworkFailuresEndSilently)
{
    FaultSite faults;
    QList<Fault> all = faults.faults();
    // ClosedPort gives a port with no listener, so the connection is refused.
    all << Fault{QStringLiteral("nothing listening"),
                 QStringLiteral("http://127.0.0.1:%1/newver.txt").arg(ClosedPort())};
    all << Fault{QStringLiteral("endless body"), faults.endlessUrl()};
    all << Fault{QStringLiteral("stalled body"), faults.stallUrl()};
    for (const Fault &f : all) {
        SCOPED_TRACE(f.name.toStdString());
        Fetch(f.url);
        EXPECT_EQ(arrived, 0);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
        // A failure with no HTTP answer reports a Status above 600 and ReadyState 4, and raises
        // neither event.
        EXPECT_GT(http.Status(), 600);
        EXPECT_EQ(http.ReadyState(), 4);
        // The endless body is cut off, so the kept body stays within kMaxResponseBytes.
        EXPECT_LE(http.ResponseBody().size(), uXMLHTTP::kMaxResponseBytes);
    }
}

TEST_F(uXMLHTTPTest, AbortAndReopenStopEvents)
{
    FaultSite faults;
    ASSERT_TRUE(http.Open_(QStringLiteral("GET"), faults.silentUrl()));
    http.Send_();
    // The 100 ms lets the request reach the silent server before the abort.
    WaitFor([] { return false; }, 100);
    http.Abort_();
    http.Abort_(); // twice: harmless
    // The 300 ms lets events queued before the abort drain. ticks is then sampled and must not
    // move over the next 100 ms.
    WaitFor([] { return false; }, 300);
    const int ticksAfterAbort = ticks;
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(ticks, ticksAfterAbort);
    EXPECT_EQ(arrived, 0);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(http.DownOK());
    // After Abort_, ReadyState returns to 0 and DownOK stays false.
    EXPECT_EQ(http.ReadyState(), 0);

    // Addresses the control cannot use are refused at Open_.
    EXPECT_FALSE(http.Open_(QStringLiteral("GET"), QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(http.Open_(QStringLiteral("GET"), QStringLiteral("not an address")));
    http.Send_(); // after a refused Open_: nothing happens
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(arrived, 0);

    // A handler may delete the control from its own event.
    QPointer<uXMLHTTP> doomed = new uXMLHTTP;
    QObject::connect(doomed, &uXMLHTTP::OnReadyStateChange, [&] { delete doomed.data(); });
    doomed->Open_(QStringLiteral("GET"), site.url(QStringLiteral("/len")));
    doomed->Send_();
    EXPECT_TRUE(WaitFor([&] { return doomed.isNull(); }));
}

TEST_F(uXMLHTTPTest, StatusTextTableHoldsItsEntries)
{
    int filled = 0;
    // This counts the non-empty texts for codes 0 through 600. Codes 0, -1 and 601 give empty
    // strings.
    for (int code = 0; code <= 600; ++code)
        filled += uXMLHTTP::HttpStatusText(code).isEmpty() ? 0 : 1;
    EXPECT_EQ(filled, 41);
    EXPECT_EQ(uXMLHTTP::HttpStatusText(100), QStringLiteral("客户必须继续发出请求"));
    EXPECT_EQ(uXMLHTTP::HttpStatusText(202), QStringLiteral("接受和处理?但处理未完成"));
    EXPECT_EQ(uXMLHTTP::HttpStatusText(416),
              QStringLiteral("请求中包含Range请求头字段，在当前请求资源范围内没有range指示值，"
                             "请求也不包含If-Range请求头字段"));
    EXPECT_EQ(uXMLHTTP::HttpStatusText(505),
              QStringLiteral("服务器不支持或拒绝支请求头中指定的HTTP版本"));
    EXPECT_EQ(uXMLHTTP::HttpStatusText(0), QString());
    EXPECT_EQ(uXMLHTTP::HttpStatusText(-1), QString());
    EXPECT_EQ(uXMLHTTP::HttpStatusText(601), QString());
}
