// CurlTransfer against local servers: signals, bounded buffer, output
// files, TLS, redirects, cookies, and cancelling from inside its own signals.
#include "webtest.h"

#include "web/cookiestore.h"
#include "web/curltransfer.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

using namespace quorvex;
using namespace quorvex::test;

namespace
{

// SetUp adds the shared site routes to the server before starting it, so each test can fetch /len,
// /big, /loop and the other paths through site.url().
class CurlTransferTest : public WebTest
{
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        AddSiteRoutes(site.server());
        site.start();
    }
    LocalServer site;
};

// The starting values -1 and -2 differ from every value the tests expect, including the -1 total
// of a body with no length, so "no progress seen" cannot pass for "total unknown".
struct Collected {
    int heads = 0;
    int status = 0;
    QByteArray head;
    QByteArray body;
    qint64 lastReceived = -1;
    qint64 lastTotal = -2;
    // Counting finished rather than flagging it lets tests wait on finishes > 0, and heads lets
    // them require exactly one head, or none.
    int finishes = 0;
    bool ok = false;
    QString error;
};

// The lambdas capture t and c by reference, so both must outlive every signal the transfer emits;
// each caller declares them as locals in the scope that waits for finished.
void Collect(CurlTransfer &t, Collected &c)
{
    QObject::connect(&t, &CurlTransfer::headReceived, [&c](int status, const QByteArray &head) {
        ++c.heads;
        c.status = status;
        c.head = head;
    });
    // Each readyRead drains everything buffered, so the receive buffer never fills here and c.body
    // collects the bytes in arrival order.
    QObject::connect(&t, &CurlTransfer::readyRead, [&t, &c] { c.body += t.readAll(); });
    QObject::connect(&t, &CurlTransfer::progress, [&c](qint64 received, qint64 total) {
        c.lastReceived = received;
        c.lastTotal = total;
    });
    QObject::connect(&t, &CurlTransfer::finished, [&c](bool ok, const QString &error) {
        ++c.finishes;
        c.ok = ok;
        c.error = error;
    });
}

} // namespace

TEST_F(CurlTransferTest, BodiesWithAndWithoutLengthArriveWhole)
{
    FaultSite raw; // for the close-delimited body
    // /len expects the total to equal the body size, while the chunked and close-delimited bodies
    // carry no length and expect a last total of -1; the redirect case must still yield a single
    // 200 head.
    struct Case {
        QString url;
        QByteArray body;
        qint64 total;
    } cases[] = {
        {site.url(QStringLiteral("/len")), LenBody(), LenBody().size()},
        {site.url(QStringLiteral("/chunked")), ChunkedBody(), -1},
        {raw.closeDelimitedUrl(), CloseBody(), -1},
        {site.url(QStringLiteral("/redirect")), LenBody(), LenBody().size()},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.url.toStdString());
        CurlTransfer t;
        Collected c;
        Collect(t, c);
        t.setUrl(k.url);
        ASSERT_TRUE(t.start());
        // WaitFor gives false on time-out; the ASSERT ends the case rather than checking
        // half-collected data.
        ASSERT_TRUE(WaitFor([&] { return c.finishes > 0; }));
        EXPECT_TRUE(c.ok) << c.error.toStdString();
        EXPECT_EQ(c.heads, 1);
        EXPECT_EQ(c.status, 200);
        EXPECT_TRUE(c.head.startsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_EQ(c.body, k.body);
        // The last progress report must cover the whole body, for example LenBody().size() bytes
        // for /len.
        EXPECT_EQ(c.lastReceived, k.body.size());
        EXPECT_EQ(c.lastTotal, k.total);
        EXPECT_TRUE(t.atEnd());
    }
}

TEST_F(CurlTransferTest, ReceiveBufferStaysBoundedAndResumes)
{
    CurlTransfer t;
    // With a 64 KiB limit and no reader, the test expects a pause with under 1 MiB received.
    t.setBufferLimit(64 * 1024);
    t.setUrl(site.url(QStringLiteral("/big")));
    ASSERT_TRUE(t.start());
    // Nobody reads: the transfer pauses with a full buffer instead of
    // taking in the 5 MiB.
    ASSERT_TRUE(WaitFor([&] { return t.isPaused(); }));
    // A predicate that never holds just runs the event loop for 300 ms, giving a paused transfer
    // time to overrun the limit if it were going to.
    WaitFor([] { return false; }, 300);
    EXPECT_LE(t.bytesAvailable(), 64 * 1024);
    EXPECT_LT(t.bytesReceived(), 1024 * 1024);

    // A reader taking small pieces gets every byte in order.
    QByteArray body;
    // An empty read means the buffer is drained while the transfer may still run, so the loop
    // waits up to 5 s for data or the end instead of spinning.
    while (!t.atEnd()) {
        const QByteArray piece = t.read(2048);
        EXPECT_LE(piece.size(), 2048);
        body += piece;
        if (piece.isEmpty())
            WaitFor([&] { return t.bytesAvailable() > 0 || !t.isRunning(); }, 5000);
        // On every pass the buffer may hold at most 128 KiB, twice the configured limit, while the
        // transfer resumes and refills.
        ASSERT_LE(t.bytesAvailable(), 64 * 1024 + 64 * 1024);
    }
    EXPECT_TRUE(t.succeeded()) << t.errorString().toStdString();
    EXPECT_EQ(body.size(), BigBody().size());
    // Using == inside EXPECT_TRUE reports a mismatch without gtest printing both multi-megabyte
    // arrays.
    EXPECT_TRUE(body == BigBody());
}

TEST_F(CurlTransferTest, OutputFileReceivesWholeBodyWithProgress)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    CurlTransfer t;
    Collected c;
    Collect(t, c);
    int progressEvents = 0;
    qint64 previous = -1;
    bool monotonic = true;
    // This second progress connection runs alongside Collect's; monotonic stays true only if each
    // count is strictly above the previous one, so a repeated count also fails.
    QObject::connect(&t, &CurlTransfer::progress, [&](qint64 received, qint64) {
        ++progressEvents;
        monotonic = monotonic && received > previous;
        previous = received;
    });
    t.setOutputFile(path);
    t.setUrl(site.url(QStringLiteral("/big")));
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(WaitFor([&] { return c.finishes > 0; }));
    EXPECT_TRUE(c.ok) << c.error.toStdString();
    EXPECT_TRUE(c.body.isEmpty()); // nothing through the buffer
    EXPECT_GE(progressEvents, 1);
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(c.lastReceived, BigBody().size());
    // Unlike the chunked case, /big's total is known, so the last total must equal the full size.
    EXPECT_EQ(c.lastTotal, BigBody().size());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == BigBody());
}

TEST_F(CurlTransferTest, UnwritableOutputFileFailsCleanly)
{
    CurlTransfer t;
    Collected c;
    Collect(t, c);
    // The folder does not exist, so the file cannot be opened; start() must return false yet still
    // deliver one finished with ok false and no head.
    t.setOutputFile(QStringLiteral("/nonexistent-folder/x.bin"));
    t.setUrl(site.url(QStringLiteral("/len")));
    EXPECT_FALSE(t.start());
    ASSERT_TRUE(WaitFor([&] { return c.finishes > 0; }));
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.heads, 0);
}

TEST_F(CurlTransferTest, TlsIsVerifiedAgainstTrustedCertificates)
{
    // The cases expect only this first server to succeed, and only while the test CA file is
    // trusted.
    auto trusted = MakeTlsServer(true);
    AddSiteRoutes(trusted->server());
    trusted->start();
    auto untrusted = MakeTlsServer(false);
    AddSiteRoutes(untrusted->server());
    untrusted->start();

    struct Case {
        QString url;
        bool trustTestCa;
        bool ok;
    } cases[] = {
        {trusted->url(QStringLiteral("/len")), true, true},
        {trusted->url(QStringLiteral("/len")), false, false}, // only the system's CAs
        {untrusted->url(QStringLiteral("/len")), true, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.url.toStdString() + (k.trustTestCa ? " with test CA" : " system CAs"));
        // The CA file is set through the class before each transfer is created; an empty string
        // leaves only the system's CAs, which must reject the test server.
        CurlTransfer::SetExtraCaFile(k.trustTestCa ? TlsFile(QStringLiteral("ca.pem")) : QString());
        CurlTransfer t;
        Collected c;
        Collect(t, c);
        t.setUrl(k.url);
        // start()'s return is not checked here; each case is judged only through finished.
        t.start();
        ASSERT_TRUE(WaitFor([&] { return c.finishes > 0; }));
        EXPECT_EQ(c.ok, k.ok) << c.error.toStdString();
        EXPECT_EQ(c.body, k.ok ? LenBody() : QByteArray());
        EXPECT_EQ(c.heads, k.ok ? 1 : 0);
    }
}

TEST_F(CurlTransferTest, RedirectLoopFailsWithoutHead)
{
    CurlTransfer t;
    Collected c;
    Collect(t, c);
    t.setUrl(site.url(QStringLiteral("/loop")));
    t.start();
    ASSERT_TRUE(WaitFor([&] { return c.finishes > 0; }));
    EXPECT_FALSE(c.ok);
    // result() gives the libcurl code; no intermediate redirect head may be emitted or kept in
    // rawHead().
    EXPECT_EQ(t.result(), CURLE_TOO_MANY_REDIRECTS);
    EXPECT_EQ(c.heads, 0);
    EXPECT_TRUE(t.rawHead().isEmpty());
}

TEST_F(CurlTransferTest, RequestHeadersAndCookiesReachTheServer)
{
    // The cookie store is a shared instance, so it is cleared before and after to keep other
    // tests' cookies out of the Cookie echo and this test's cookie out of theirs.
    CookieStore::instance().clear();
    {
        CurlTransfer t;
        Collected c;
        Collect(t, c);
        t.setUrl(site.url(QStringLiteral("/setcookie")));
        t.start();
        ASSERT_TRUE(WaitFor([&] { return c.finishes > 0; }));
    }
    // Going by the expected values, each /echo path returns what the server saw for that header;
    // the empty injection result means X-Injected never arrived as a header of its own.
    struct Case {
        QString path;
        QList<QByteArray> headers;
        QByteArray seen;
    } cases[] = {
        {QStringLiteral("/echo/Cookie"), {}, "session=abc123"},
        {QStringLiteral("/echo/Referer"),
         {"Referer: http://journal.test/a?b=1"},
         "http://journal.test/a?b=1"},
        // A line break inside a line must not smuggle in another header.
        {QStringLiteral("/echo/X-Injected"), {"Referer: x\r\nX-Injected: yes"}, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path.toStdString());
        CurlTransfer t;
        Collected c;
        Collect(t, c);
        t.setUrl(site.url(k.path));
        t.setHeaders(k.headers);
        t.start();
        ASSERT_TRUE(WaitFor([&] { return c.finishes > 0; }));
        EXPECT_EQ(c.body, k.seen);
    }
    CookieStore::instance().clear();
}

TEST_F(CurlTransferTest, CancelAndDeleteFromInsideItsOwnSignals)
{
    // Five signals times cancel or delete give ten runs; the trace labels them where*10+destroy,
    // so 21 means deleting from readyRead.
    enum class Where { Phase, Head, Data, Progress, Finished };
    for (Where where : {Where::Phase, Where::Head, Where::Data, Where::Progress, Where::Finished}) {
        for (bool destroy : {false, true}) {
            SCOPED_TRACE(int(where) * 10 + int(destroy));
            // QPointer turns null once the transfer is deleted, so later checks learn whether the
            // delete happened without touching freed memory.
            QPointer<CurlTransfer> t = new CurlTransfer;
            int signalsAfter = 0;
            bool acted = false;
            // act cancels or deletes once; after that, head, data, progress and finished signals,
            // and phase signals in the Phase runs, land here and are counted in signalsAfter,
            // which must stay 0.
            auto act = [&] {
                if (acted) {
                    ++signalsAfter;
                    return;
                }
                acted = true;
                if (destroy)
                    delete t.data();
                else
                    t->cancel();
            };
            QObject::connect(t, &CurlTransfer::phaseChanged, [&] {
                if (where == Where::Phase)
                    act();
            });
            QObject::connect(t, &CurlTransfer::headReceived, [&] {
                if (where == Where::Head || acted)
                    act();
            });
            QObject::connect(t, &CurlTransfer::readyRead, [&] {
                if (where == Where::Data || acted)
                    act();
                else
                    t->readAll();
            });
            QObject::connect(t, &CurlTransfer::progress, [&] {
                if (where == Where::Progress || acted)
                    act();
            });
            QObject::connect(t, &CurlTransfer::finished, [&] {
                if (where == Where::Finished || acted)
                    act();
            });
            t->setUrl(site.url(QStringLiteral("/big")));
            t->start();
            ASSERT_TRUE(WaitFor([&] { return acted; }));
            // Running 100 ms longer gives any late signal the chance to arrive and be counted.
            WaitFor([] { return false; }, 100);
            EXPECT_EQ(signalsAfter, 0);
            EXPECT_EQ(t.isNull(), destroy);
            if (t) {
                EXPECT_FALSE(t->isRunning());
                t->cancel(); // again: harmless
                delete t.data();
            }
        }
    }
}

TEST_F(CurlTransferTest, DestroyedOrCancelledWhileRunning)
{
    // Deletes a running transfer before any event processing and again after 20 ms of it.
    for (int delayMs : {0, 20}) {
        auto *t = new CurlTransfer;
        t->setUrl(site.url(QStringLiteral("/big")));
        t->start();
        WaitFor([] { return false; }, delayMs);
        delete t;
    }
    CurlTransfer idle;
    idle.cancel(); // never started
    // The multi handle goes on serving new transfers afterwards.
    CurlTransfer t;
    Collected c;
    Collect(t, c);
    t.setUrl(site.url(QStringLiteral("/len")));
    t.start();
    ASSERT_TRUE(WaitFor([&] { return c.finishes > 0; }));
    EXPECT_EQ(c.body, LenBody());
}
