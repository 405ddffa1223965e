// Politeness to a site: a pause the site asks for (429, 503 with
// Retry-After, in seconds or as a date) holds every request to that host,
// and the journal host never gets more parallel connections than allowed.
#include "enginetest.h"

#include "app/appconfig.h"
#include "app/settingsstore.h"
#include "download/downloadlist.h"
#include "download/ffiledownload.h"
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
// first request of each /busy/ address with 429.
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
                    res.status = req.matches[1] == "date503" ? 503 : 429;
                    // A date two seconds on (whole seconds: at least one second).
                    res.set_header("Retry-After",
                                   req.matches[1] == "seconds"
                                       ? std::string("2")
                                       : HttpDate(QDateTime::currentDateTimeUtc().addSecs(2)));
                    res.set_content("<html><body>Too many requests</body></html>", "text/html");
                    return;
                }
                res.set_content(PdfBody(5000).toStdString(), "application/pdf");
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
    struct Case {
        const char *value;
        qint64 seconds;
    } cases[] = {
        {"120", 120},
        {" 0 ", 0},
        {"Wed, 21 Oct 2026 07:29:30 GMT", 90},
        {"Wednesday, 21-Oct-26 07:28:10 GMT", 10},
        {"Wed Oct 21 07:28:05 2026", 5},
        {"Tue, 20 Oct 2026 07:28:00 GMT", 0}, // already past
        {"soon", -1},
        {"-5", -1},
        {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HostPolicy::RetryAfterSeconds(c.value, now), c.seconds) << c.value;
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
            EXPECT_EQ(row(i).state, itemstate::Done);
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
            QObject::connect(window->Items, &QAbstractItemModel::dataChanged, window, [&] {
                for (int r : {busy, other}) {
                    if (row(r).state == itemstate::Waiting && !row(r).failureReason.isEmpty()) {
                        waitedAgain = true;
                        reason = row(r).failureReason;
                    }
                }
            });
            ASSERT_TRUE(runAll(30000));
            EXPECT_TRUE(waitedAgain);
            EXPECT_TRUE(reason.contains(QStringLiteral("秒后重试"))) << reason.toStdString();
            EXPECT_EQ(row(busy).state, itemstate::Done);
            EXPECT_EQ(row(other).state, itemstate::Done);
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
