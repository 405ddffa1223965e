// Politeness to a site: a pause the site asks for (429, 503 with
// Retry-After, in seconds or as a date) holds every request to that host,
// and the journal host never gets more parallel connections than allowed.
#include "enginetest.h"

#include "app/appconfig.h"
#include "app/settingsstore.h"
#include "download/core/downloadlist.h"
#include "download/window/ffiledownload.h"
#include "web/hostpolicy.h"
#include "web/inet.h"
#include "web/pagefetch.h"

#include <QDateTime>
#include <QLocale>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
using Clock = std::chrono::steady_clock;

std::string HttpDate(const QDateTime &utc)
{
    return QLocale::c()
        .toString(utc.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toStdString();
}

// A site that counts the connections it serves at once and answers the
// first request of each /busy/ address with 429 (503 for the forms ending in
// 503); /to/<form> sends to /busy/<form> on "localhost", another host.
class BusySite
{
public:
    BusySite()
    {
        server.server().Get(R"(/slow/(\d+))",
                            [this](const httplib::Request &, httplib::Response &res) {
                                const int now = ++current;
                                int seen = most.load();
                                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                                }
                                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                                --current;
                                res.set_content(PdfBody(20000).toStdString(), "application/pdf");
                            });
        server.server().Get(
            R"(/busy/(\w+))", [this](const httplib::Request &req, httplib::Response &res) {
                std::lock_guard lock(m);
                times.push_back(Clock::now());
                if (times.size() == 1) {
                    const std::string form = req.matches[1];
                    res.status = form.ends_with("503") ? 503 : 429;
                    // A date two seconds on (whole seconds: at least one second).
                    res.set_header("Retry-After",
                                   form == "seconds"   ? std::string("2")
                                   : form == "long503" ? std::string("1234567890123")
                                   : form == "long429"
                                       ? std::string("99999999999999999999")
                                       : HttpDate(QDateTime::currentDateTimeUtc().addSecs(2)));
                    res.set_content("<html><body>Too many requests</body></html>", "text/html");
                    return;
                }
                res.set_content(PdfBody(5000).toStdString(), "application/pdf");
            });
        server.server().Get(
            R"(/to/(\w+))", [this](const httplib::Request &req, httplib::Response &res) {
                res.set_redirect("http://localhost:" + std::to_string(server.port()) + "/busy/" +
                                 std::string(req.matches[1]));
            });
        server.start();
    }
    std::vector<Clock::time_point> requestTimes()
    {
        std::lock_guard lock(m);
        return times;
    }

    LocalServer server;
    std::atomic<int> current{0};
    std::atomic<int> most{0};
    std::mutex m;
    std::vector<Clock::time_point> times;
};
} // namespace

class Politeness : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        HostPolicy::instance().reset();
        // Six threads for method two.
        SettingsStore::Write(keys::kDownload, keys::kThreads, QStringLiteral("5"));
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        HostPolicy::instance().reset();
    }
};

TEST(RetryAfter, SecondsAndDates)
{
    const QDateTime now(QDate(2026, 10, 21), QTime(7, 28, 0), Qt::UTC);
    const QDateTime nowAndAHalf(QDate(2026, 10, 21), QTime(7, 28, 0, 500), Qt::UTC);
    struct Case {
        const char *value;
        QDateTime now;
        qint64 seconds;
    } cases[] = {
        {"120", now, 120},
        {" 0 ", now, 0},
        {"Wed, 21 Oct 2026 07:29:30 GMT", now, 90},
        {"Wednesday, 21-Oct-26 07:28:10 GMT", now, 10},
        {"Wed Oct 21 07:28:05 2026", now, 5},
        {"Tue, 20 Oct 2026 07:28:00 GMT", now, 0}, // already past
        // A date is never reached early: part of a second counts as one.
        {"Wed, 21 Oct 2026 07:28:02 GMT", nowAndAHalf, 2},
        {"Wed, 21 Oct 2026 07:28:01 GMT", nowAndAHalf, 1},
        {"Wed, 21 Oct 2026 07:28:00 GMT", nowAndAHalf, 0},
        // However many digits, a number asks for a pause: a day at most.
        {"999999999999", now, 24 * 3600},
        {"1234567890123", now, 24 * 3600},
        {"99999999999999999999999999", now, 24 * 3600},
        {"0000000000000030", now, 30},
        {"soon", now, -1},
        {"-5", now, -1},
        {"", now, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HostPolicy::RetryAfterSeconds(c.value, c.now), c.seconds) << c.value;
}

// "journal.example." is the fully qualified form of "journal.example": one
// host, one pause, one count of connections, one limit.
TEST_F(Politeness, AHostNamedWithItsFinalDotIsTheSameHost)
{
    SettingsStore::Write(config::kSection, config::kJournalHostKey,
                         QStringLiteral("journal.example"));
    const QByteArray busy = "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 30\r\n\r\n";
    struct Case {
        const char *answered, *asked;
        bool journal;
    } cases[] = {
        {"http://journal.example./a", "http://journal.example/b", true},
        {"http://journal.example/a", "http://JOURNAL.EXAMPLE./b", true},
        {"https://journal.example.:8443/a", "https://journal.example:8443/b", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answered);
        HostPolicy &policy = HostPolicy::instance();
        policy.reset();
        EXPECT_EQ(HostPolicy::HostKey(c.answered), HostPolicy::HostKey(c.asked));
        EXPECT_EQ(policy.noteAnswer(c.answered, 429, busy), 30);
        EXPECT_GT(policy.pauseLeftMs(c.asked), 25000);
        policy.reset();
        {
            const HostPolicy::Lease first(c.answered);
            const HostPolicy::Lease second(c.asked);
            EXPECT_EQ(policy.openConnections(c.asked), 2);
            EXPECT_EQ(policy.openConnections(c.answered), 2);
            if (c.journal) {
                EXPECT_EQ(policy.connectionLimit(c.answered), 2);
                EXPECT_FALSE(policy.mayConnect(c.answered));
            }
        }
    }
}

// Six slots to the journal host open two connections at a time (the
// setting's default); to another host, as many as there are threads.
TEST_F(Politeness, TheJournalHostGetsAtMostItsLimitOfConnections)
{
    BusySite site;
    SettingsStore::Write(config::kSection, config::kJournalHostKey,
                         QStringLiteral("127.0.0.1:%1").arg(site.server.port()));
    for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        site.most = 0;
        open(2, SameName::Rename);
        for (int i = 0; i < 6; ++i)
            add(QStringLiteral("http://%1:%2/slow/%3").arg(host).arg(site.server.port()).arg(i),
                QStringLiteral("Slow%1").arg(i));
        ASSERT_TRUE(runAll(30000));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(row(i).state, ItemState::Done);
        if (host == QLatin1String("127.0.0.1"))
            EXPECT_EQ(site.most.load(), 2);
        else
            EXPECT_GT(site.most.load(), 2);
        dialogs.answers.enqueue(true);
        window->close();
        WaitFor([&] { return window.isNull(); }, 5000);
    }
}

// A 429 (or 503) with Retry-After in either form: the row goes back to
// waiting with its reason, and no request reaches the host until the pause
// has passed; then the row completes. Both methods.
TEST_F(Politeness, APauseTheHostAsksForHoldsEveryRequestToIt)
{
    for (int method : {1, 2}) {
        for (const char *form : {"seconds", "date", "date503"}) {
            SCOPED_TRACE(
                QStringLiteral("method %1, %2").arg(method).arg(QLatin1String(form)).toStdString());
            HostPolicy::instance().reset();
            BusySite site;
            open(method, SameName::Rename);
            const int busy =
                add(site.server.url(QStringLiteral("/busy/%1").arg(QLatin1String(form))),
                    QStringLiteral("Busy"));
            // A second row to the same host must wait out the pause too.
            const int other =
                add(site.server.url(QStringLiteral("/busy/%1").arg(QLatin1String(form))) +
                        QStringLiteral("?second"),
                    QStringLiteral("Other"));
            QString reason;
            bool waitedAgain = false;
            // Whichever row was refused goes back to waiting.
            QObject::connect(
                window->queue()->list(), &QAbstractItemModel::dataChanged, window, [&] {
                    for (int r : {busy, other}) {
                        if (row(r).state == ItemState::Waiting && !row(r).failureReason.isEmpty()) {
                            waitedAgain = true;
                            reason = row(r).failureReason;
                        }
                    }
                });
            ASSERT_TRUE(runAll(30000));
            EXPECT_TRUE(waitedAgain);
            EXPECT_TRUE(reason.contains(QStringLiteral("秒后重试"))) << reason.toStdString();
            EXPECT_EQ(row(busy).state, ItemState::Done);
            EXPECT_EQ(row(other).state, ItemState::Done);
            const auto times = site.requestTimes();
            ASSERT_GE(times.size(), 3u);
            // Every request after the refused one came after the pause (a
            // date counts whole seconds: at least one).
            for (size_t i = 1; i < times.size(); ++i) {
                const auto after =
                    std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[0]);
                if (i == 1 && method == 2 && after.count() < 100)
                    continue; // the other row's request, sent beside the first
                EXPECT_GE(after.count(), 990) << i;
            }
            dialogs.answers.enqueue(true);
            window->close();
            WaitFor([&] { return window.isNull(); }, 5000);
        }
    }
}

// The analysis page fetch keeps the same clock: a 429 it meets pauses the
// host for the downloads too, and its next fetch waits the pause out.
TEST_F(Politeness, TheAnalysisFetchKeepsTheSameClock)
{
    BusySite site;
    const QString page = site.server.url(QStringLiteral("/busy/seconds"));
    Inet inet;
    EXPECT_TRUE(FetchPageText(page, QStringLiteral("utf-8"), inet).isEmpty());
    EXPECT_GT(HostPolicy::instance().pauseLeftMs(site.server.url(QStringLiteral("/other"))), 1000);
    EXPECT_FALSE(HostPolicy::instance().mayConnect(site.server.url(QStringLiteral("/other"))));

    EXPECT_FALSE(FetchPageText(page, QStringLiteral("utf-8"), inet).isEmpty());
    const auto times = site.requestTimes();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(times[1] - times[0]).count(),
              990);
}

// After a redirect the pause belongs to the host that answered, not to the
// one the row names: other addresses of the first host go on, while the row
// itself waits the pause out before it asks again. Both methods.
TEST_F(Politeness, AfterARedirectTheHostThatAnsweredIsPaused)
{
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        HostPolicy::instance().reset();
        BusySite site;
        const QString answering =
            QStringLiteral("http://localhost:%1/other").arg(site.server.port());
        const QString firstHost = site.server.url(QStringLiteral("/other"));
        open(method, SameName::Rename);
        const int moved =
            add(site.server.url(QStringLiteral("/to/seconds")), QStringLiteral("Moved"));
        bool waited = false;
        qint64 answeringPause = -1, firstHostPause = -1;
        QObject::connect(window->queue()->list(), &QAbstractItemModel::dataChanged, window, [&] {
            if (!waited && row(moved).state == ItemState::Waiting &&
                !row(moved).failureReason.isEmpty()) {
                waited = true;
                answeringPause = HostPolicy::instance().pauseLeftMs(answering);
                firstHostPause = HostPolicy::instance().pauseLeftMs(firstHost);
            }
        });
        ASSERT_TRUE(runAll(30000));
        EXPECT_TRUE(waited);
        EXPECT_GT(answeringPause, 0);
        EXPECT_EQ(firstHostPause, 0);
        EXPECT_EQ(row(moved).state, ItemState::Done);
        const auto times = site.requestTimes();
        ASSERT_GE(times.size(), 2u);
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(
                std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[0]).count(),
                990)
                << i;
        dialogs.answers.enqueue(true);
        window->close();
        WaitFor([&] { return window.isNull(); }, 5000);
    }
}

// The analysis fetch judges the answer the same way: a Retry-After of more
// digits than a day needs pauses the host for the day (also for a 503), and
// after a redirect the host that answered is the one paused.
TEST_F(Politeness, TheAnalysisFetchPausesTheHostThatAnsweredForWhatItAsked)
{
    struct Case {
        const char *path;
        bool viaRedirect;
        qint64 atLeastMs, atMostMs;
    } cases[] = {
        {"/busy/long503", false, 24 * 3600 * 1000 - 60000, 24 * 3600 * 1000},
        {"/busy/long429", false, 24 * 3600 * 1000 - 60000, 24 * 3600 * 1000},
        {"/to/seconds", true, 1, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        HostPolicy::instance().reset();
        BusySite site;
        const QString answering = QStringLiteral("http://%1:%2/other")
                                      .arg(QLatin1String(c.viaRedirect ? "localhost" : "127.0.0.1"))
                                      .arg(site.server.port());
        Inet inet;
        EXPECT_TRUE(
            FetchPageText(site.server.url(QLatin1String(c.path)), QStringLiteral("utf-8"), inet)
                .isEmpty());
        const qint64 left = HostPolicy::instance().pauseLeftMs(answering);
        EXPECT_GE(left, c.atLeastMs);
        EXPECT_LE(left, c.atMostMs);
        if (c.viaRedirect) {
            EXPECT_EQ(HostPolicy::instance().pauseLeftMs(site.server.url(QStringLiteral("/other"))),
                      0);
        }
    }
}
