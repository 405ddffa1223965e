// The analysis run on its own: a pending list, the local journal site and
// servers that misbehave, no window.
#include "app/durations.h"
#include "search/analysisrun.h"
#include "search/pendinglist.h"
#include "support/journalsite.h"
#include "support/localserver.h"
#include "support/rawserver.h"
#include "support/testenv.h"
#include "web/hostpolicy.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

// Failures show texts as texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace quorvex;
using quorvex::test::AppTest;
using quorvex::test::JournalSite;
using quorvex::test::LocalServer;
using quorvex::test::RawConnection;
using quorvex::test::RawServer;
using quorvex::test::WaitFor;

namespace
{

PendingArticle Row(const QString &title, const QString &key)
{
    PendingArticle a;
    a.title = title;
    a.key = key;
    a.type = QStringLiteral("pdf");
    a.folder = QStringLiteral("/saved/") + title + QLatin1Char('/');
    a.tag = QStringLiteral("https://results/") + title;
    return a;
}

// Everything a run said.
struct Record {
    // One entry per progress signal, for example "2/4 Linked".
    QStringList progress; // "i/n title"
    // The third argument of the hand-off signal is not kept.
    QStringList handOffs; // "url title folder reference"
    // ok prints as 0 or 1, so a failed row reads "key 0 reason".
    QStringList rowsDone; // "key ok reason"
    // The count each finished signal carries; a second entry would mean the run finished twice.
    QList<int> finished;
};

// Connects every signal of the run to r. The lambdas hold r by reference, so r must stay alive
// while the run can still emit.
void Watch(AnalysisRun &run, Record &r)
{
    QObject::connect(&run, &AnalysisRun::progress, [&r](int i, int n, const QString &title) {
        r.progress << QStringLiteral("%1/%2 %3").arg(i).arg(n).arg(title);
    });
    QObject::connect(&run, &AnalysisRun::handOff,
                     [&r](const QString &url, const QString &title, const QString &,
                          const QString &folder, const QString &reference) {
                         r.handOffs << QStringList{url, title, folder, reference}.join(' ');
                     });
    QObject::connect(&run, &AnalysisRun::rowDone,
                     [&r](const QString &key, bool ok, const QString &reason) {
                         r.rowsDone << QStringLiteral("%1 %2 %3").arg(key).arg(ok).arg(reason);
                     });
    QObject::connect(&run, &AnalysisRun::finished, [&r](int n) { r.finished << n; });
}

// The state of each row in list order, empty for a row never analysed.
QStringList States(const PendingList &list)
{
    QStringList s;
    for (int i = 0; i < list.count(); ++i)
        s << list.at(i).state;
    return s;
}

QStringList Reasons(const PendingList &list)
{
    QStringList s;
    for (int i = 0; i < list.count(); ++i)
        s << list.at(i).reason;
    return s;
}

// An article page that is answered only when the test lets it go.
class HeldSite
{
public:
    HeldSite()
    {
        server.server().Get(
            R"(/held/([^/]+))", [this](const httplib::Request &req, httplib::Response &res) {
                // Counts the request before holding it. A test can then wait for arrival and know
                // the run is blocked on this page.
                ++arrived;
                // Waits in 10 ms steps until released, at most 2000 steps (about 20 seconds), so a
                // forgotten release cannot hold the server forever.
                for (int i = 0; i < 2000 && !released.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // The captured id names both the page and its PDF, so /held/a1 answers with a link
                // to /held/a1.pdf.
                const std::string id = req.matches[1];
                res.set_content("<a class=\"c-pdf-download download-pdf\" href=\"/held/" + id +
                                    ".pdf\">PDF</a>",
                                "text/html; charset=utf-8");
            });
        // Each answer closes its connection, so the server stops at once.
        server.server().set_keep_alive_max_count(1);
        server.start();
    }
    // Releases any held answer first, so the handler can return before the server member is torn
    // down.
    ~HeldSite() { released = true; }
    QString url(const QString &path) const { return server.url(path); }

    // Written by the server's thread and read by the test's thread, hence atomic.
    std::atomic<int> arrived{0};
    std::atomic<bool> released{false};
    // Declared last, so it is destroyed first, right after the destructor body has set released.
    LocalServer server;
};

class AnalysisRunTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The host policy is one shared instance. A pause noted in one test would otherwise block
        // hosts in the next.
        HostPolicy::instance().reset();
    }
    void TearDown() override
    {
        HostPolicy::instance().reset();
        // Restores the global durations a test may have changed, such as the page fetch timeout.
        durations() = Durations{};
        AppTest::TearDown();
    }
    // Starts the run and waits up to 30 seconds for it to finish; false means it never did.
    static bool RunToEnd(AnalysisRun &run)
    {
        run.start();
        return WaitFor([&] { return run.isFinished(); }, 30000);
    }
};

} // namespace

TEST_F(AnalysisRunTest, TakesOneRowAStepAndHandsOffWhatItFinds)
{
    JournalSite site;
    PendingList list;
    // A key that already ends in .PDF, in any case, is handed off as it stands. It carries the
    // row's tag as reference and needs no page fetch.
    list.add(Row(QStringLiteral("Direct"), site.url(QStringLiteral("/articles/srep1.PDF"))));
    // A page whose download link gives nature01.pdf. The hand-off carries that PDF address, with
    // the page address as reference.
    list.add(Row(QStringLiteral("Linked"), site.url(QStringLiteral("/articles/nature01"))));
    list.add(Row(QStringLiteral("Bare"), site.url(QStringLiteral("/articles/nopdf01"))));
    list.add(Row(QStringLiteral("Broken"), site.url(QStringLiteral("/articles/error01"))));
    AnalysisRun run(list, AnalysisVariant::All, AnalysisLimits{});
    Record r;
    Watch(run, r);

    run.start();
    // The work is done from the event loop, not inside start().
    EXPECT_TRUE(r.progress.isEmpty());
    // start only queues the work, so right after it the run is running and has reported nothing.
    EXPECT_TRUE(run.isRunning());
    ASSERT_TRUE(WaitFor([&] { return run.isFinished(); }, 30000));

    EXPECT_EQ(r.progress, (QStringList{"1/4 Direct", "2/4 Linked", "3/4 Bare", "4/4 Broken"}));
    EXPECT_EQ(r.handOffs,
              (QStringList{site.url("/articles/srep1.PDF") + " Direct /saved/Direct/ " +
                               "https://results/Direct",
                           site.url("/articles/nature01.pdf") + " Linked /saved/Linked/ " +
                               site.url("/articles/nature01")}));
    EXPECT_EQ(States(list), (QStringList{"成功", "成功", "分析失败", "分析失败"}));
    EXPECT_EQ(Reasons(list),
              (QStringList{"", "", "没有找到PDF链接", "网页打开失败：服务器返回 500"}));
    // finished carries the number of successes, here 2 of 4.
    EXPECT_EQ(r.finished, QList<int>{2});
    EXPECT_EQ(run.successes(), 2);
    // One page fetch each for Linked, Bare and Broken; none for Direct.
    EXPECT_EQ(site.articleFetches.load(), 3);
    // The run hands PDF addresses off and never fetches a PDF itself.
    EXPECT_EQ(site.pdfFetches.load(), 0);
}

TEST_F(AnalysisRunTest, TheEventLoopRunsWhileAPageIsOnItsWay)
{
    HeldSite held;
    PendingList list;
    list.add(Row(QStringLiteral("Held"), held.url(QStringLiteral("/held/a1"))));
    AnalysisRun run(list, AnalysisVariant::Unanalysed, AnalysisLimits{});
    Record r;
    Watch(run, r);
    run.start();
    // The test's own loop sees the request arrive while the run waits for it.
    ASSERT_TRUE(WaitFor([&] { return held.arrived.load() == 1; }));
    EXPECT_TRUE(run.isRunning());
    EXPECT_EQ(r.progress, QStringList{"1/1 Held"});
    // No state is written while the page is still on its way.
    EXPECT_EQ(States(list), QStringList{QString()});
    held.released = true;
    ASSERT_TRUE(WaitFor([&] { return run.isFinished(); }, 30000));
    EXPECT_EQ(States(list), QStringList{"成功"});
    // The first word of the hand-off is the address resolved from the held page's link.
    EXPECT_EQ(r.handOffs.value(0).section(' ', 0, 0), held.url(QStringLiteral("/held/a1.pdf")));
}

// Each way a page fails is named in the row: its tooltip and the run's report.
TEST_F(AnalysisRunTest, AFailedRowSaysWhy)
{
    LocalServer web;
    auto &s = web.server();
    s.Get("/plain", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><body>An editorial.</body></html>", "text/html");
    });
    s.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("<html>not here</html>", "text/html");
    });
    s.Get("/busy", [](const httplib::Request &, httplib::Response &res) {
        res.status = 429;
        res.set_header("Retry-After", "120");
        res.set_content("slow down", "text/plain");
    });
    s.Get("/maintenance", [](const httplib::Request &, httplib::Response &res) {
        res.status = 503;
        res.set_header("Retry-After", "120");
        res.set_content("back soon", "text/plain");
    });
    s.Get("/down", [](const httplib::Request &, httplib::Response &res) {
        res.status = 503;
        res.set_content("down", "text/plain");
    });
    std::atomic<int> pausedHits{0};
    s.Get("/paused", [&](const httplib::Request &, httplib::Response &res) {
        ++pausedHits;
        res.set_content("<a class=\"download-pdf\" href=\"/x.pdf\">PDF</a>", "text/html");
    });
    web.server().set_keep_alive_max_count(1);
    web.start();
    RawServer garbage([](RawConnection &c) {
        c.readRequest();
        c.send("SPDY nonsense\r\n\r\n");
    });
    RawServer silent([](RawConnection &c) {
        c.readRequest();
        c.holdOpen();
    });
    // Starts a server only to learn a free address, then lets it close, so connecting there is
    // refused.
    const QString closed = [] {
        LocalServer gone;
        gone.start();
        return gone.url(QStringLiteral("/article"));
    }();

    // The global limit is none at all: the run keeps the one it was given.
    durations().pageFetchTimeoutSec = 0;
    // Each case runs alone with a fresh host policy; limitSec is the run's own page timeout, 20
    // seconds unless set. Both 429 and 503 with Retry-After report a pause, while 503 without it
    // reports the status. An ftp address and plain text both count as an invalid address.
    struct Case {
        const char *name;
        QString key;
        QString reason;
        int limitSec = 20;
    } cases[] = {
        {"no link", web.url("/plain"), "没有找到PDF链接"},
        {"404", web.url("/missing"), "网页打开失败：服务器返回 404"},
        {"503 without a pause", web.url("/down"), "网页打开失败：服务器返回 503"},
        {"429", web.url("/busy"), "网站要求暂停"},
        {"503 with Retry-After", web.url("/maintenance"), "网站要求暂停"},
        {"host paused before", web.url("/paused"), "网站要求暂停"},
        {"refused", closed, "网页打开失败：无法连接服务器"},
        {"not HTTP", garbage.url("/article"), "网页打开失败：服务器响应无法识别"},
        {"silent past the limit", silent.url("/article"), "网页打开失败：连接超时", 1},
        {"no web address", QStringLiteral("ftp://example.invalid/a"), "网页打开失败：网页地址无效"},
        {"no address at all", QStringLiteral("Title only"), "网页打开失败：网页地址无效"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostPolicy::instance().reset();
        // Notes a 429 with Retry-After 300 for this host before the run. The run must then report
        // the pause without asking for the page, as pausedHits checks below.
        if (QString::fromLatin1(c.name) == QLatin1String("host paused before"))
            HostPolicy::instance().noteAnswer(c.key, 429, "HTTP/1.1 429 x\r\nRetry-After: 300\r\n");
        PendingList list;
        list.add(Row(QStringLiteral("T"), c.key));
        AnalysisLimits limits;
        limits.pageFetchTimeoutSec = c.limitSec;
        // The run takes its limits from the constructor, so the global timeout of 0 set above does
        // not reach it.
        AnalysisRun run(list, AnalysisVariant::All, limits);
        Record r;
        Watch(run, r);
        ASSERT_TRUE(RunToEnd(run));
        EXPECT_EQ(list.at(0).state, analysisstate::Failed);
        EXPECT_EQ(list.at(0).reason, c.reason);
        // The run reports the row's key, ok as 0 and the same reason it stored.
        EXPECT_EQ(r.rowsDone, QStringList{c.key + " 0 " + c.reason});
        // The state cell's tooltip is the reason alone. The title cell's tooltip is the title, a
        // line break, then the reason.
        EXPECT_EQ(list.data(list.index(0, PendingList::ColState), Qt::ToolTipRole).toString(),
                  c.reason);
        EXPECT_EQ(list.data(list.index(0, PendingList::ColTitle), Qt::ToolTipRole).toString(),
                  QStringLiteral("T\n") + c.reason);
    }
    // The host noted as paused was never asked for its page.
    EXPECT_EQ(pausedHits.load(), 0);

    // Analysed again with success, the row forgets why it failed once.
    HostPolicy::instance().reset();
    PendingList list;
    PendingArticle row = Row(QStringLiteral("T"), web.url("/paused"));
    list.add(row);
    // A failed row with a stored reason, taken again by the Failed variant.
    list.setState(0, analysisstate::Failed, QStringLiteral("网站要求暂停"));
    AnalysisRun again(list, AnalysisVariant::Failed, AnalysisLimits{});
    ASSERT_TRUE(RunToEnd(again));
    EXPECT_EQ(list.at(0).state, analysisstate::Success);
    // Success clears the stored reason, so the state tooltip falls back to the state text.
    EXPECT_EQ(list.at(0).reason, QString());
    EXPECT_EQ(list.data(list.index(0, PendingList::ColState), Qt::ToolTipRole).toString(),
              analysisstate::Success);
}

TEST_F(AnalysisRunTest, StopEndsTheRunAfterTheRowInHand)
{
    JournalSite site;
    HeldSite held;
    {
        // During a page fetch: that row fails at once, no other row is taken.
        PendingList list;
        list.add(Row(QStringLiteral("Held"), held.url(QStringLiteral("/held/s1"))));
        list.add(Row(QStringLiteral("Next"), site.url(QStringLiteral("/articles/nature05"))));
        AnalysisRun run(list, AnalysisVariant::All, AnalysisLimits{});
        Record r;
        Watch(run, r);
        run.start();
        ASSERT_TRUE(WaitFor([&] { return held.arrived.load() == 1; }));
        run.stop();
        // Checked before any event is processed. stop marks the row in hand failed at once, with
        // the stopped reason, and leaves the next row untouched.
        EXPECT_EQ(States(list), (QStringList{"分析失败", ""}));
        EXPECT_EQ(list.at(0).reason, QStringLiteral("网页打开失败：分析已停止"));
        ASSERT_TRUE(WaitFor([&] { return run.isFinished(); }));
        // finished still comes, carrying 0 successes.
        EXPECT_EQ(r.finished, QList<int>{0});
        EXPECT_EQ(r.progress, QStringList{"1/2 Held"});
        // The page of the Next row was never asked for.
        EXPECT_EQ(site.articleFetches.load(), 0);
    }
    {
        // Before the first row: that row is still analysed, as the stop is
        // looked at after each row.
        PendingList list;
        list.add(Row(QStringLiteral("One"), site.url(QStringLiteral("/articles/a.pdf"))));
        list.add(Row(QStringLiteral("Two"), site.url(QStringLiteral("/articles/b.pdf"))));
        AnalysisRun run(list, AnalysisVariant::All, AnalysisLimits{});
        Record r;
        Watch(run, r);
        run.start();
        // stop comes before the event loop has run a single step, yet the first row is done before
        // the stop is seen.
        run.stop();
        ASSERT_TRUE(WaitFor([&] { return run.isFinished(); }));
        EXPECT_EQ(States(list), (QStringList{"成功", ""}));
        // One success, as the second row was never taken.
        EXPECT_EQ(r.finished, QList<int>{1});
    }
}

TEST_F(AnalysisRunTest, AStateGoesToTheRowThatHoldsItsKey)
{
    HeldSite held;
    PendingList list;
    // A key ending in .pdf needs no fetch, so this row succeeds at once and the run moves on to
    // the held row.
    list.add(Row(QStringLiteral("First"), QStringLiteral("https://journal.example/a.pdf")));
    list.add(Row(QStringLiteral("Held"), held.url(QStringLiteral("/held/m1"))));
    AnalysisRun run(list, AnalysisVariant::All, AnalysisLimits{});
    run.start();
    ASSERT_TRUE(WaitFor([&] { return held.arrived.load() == 1; }));
    // The row before it leaves the list while its page is on its way.
    list.removeWhere([](int row, const PendingArticle &) { return row == 0; });
    // Released only after the removal. The held row's state must therefore land on the row now
    // holding its key, row 0.
    held.released = true;
    ASSERT_TRUE(WaitFor([&] { return run.isFinished(); }, 30000));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0).title, QStringLiteral("Held"));
    EXPECT_EQ(list.at(0).state, analysisstate::Success);
    // successes also counts the removed row's earlier success.
    EXPECT_EQ(run.successes(), 2);
}

TEST_F(AnalysisRunTest, VariantsTakeTheirRows)
{
    // Every key is a .pdf address, so each taken row succeeds without a fetch. The hand-off list
    // then shows exactly which rows were taken.
    const auto key = [](const char *id) {
        return QStringLiteral("https://journal.example/%1.pdf").arg(QLatin1String(id));
    };
    // Worked reading: Failed takes only row 2 and leaves the new row empty. Selected takes only
    // row 1 and leaves the failed row failed. All takes all four.
    struct Case {
        AnalysisVariant variant;
        QStringList handedOff;
        QStringList states;
    } cases[] = {
        {AnalysisVariant::Unanalysed, {key("new")}, {"成功", "成功", "分析失败", "成功"}},
        {AnalysisVariant::Failed, {key("failed")}, {"", "成功", "成功", "成功"}},
        {AnalysisVariant::Selected, {key("ok")}, {"", "成功", "分析失败", "成功"}},
        {AnalysisVariant::All,
         {key("new"), key("ok"), key("failed"), key("sel")},
         {"成功", "成功", "成功", "成功"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.variant));
        PendingList list;
        list.add(Row(QStringLiteral("new"), key("new")));
        list.add(Row(QStringLiteral("ok"), key("ok")));
        list.add(Row(QStringLiteral("failed"), key("failed")));
        list.add(Row(QStringLiteral("sel"), key("sel")));
        // Starting states: row 0 new, rows 1 and 3 successful, row 2 failed with a reason.
        list.setState(1, analysisstate::Success);
        list.setState(2, analysisstate::Failed, QStringLiteral("没有找到PDF链接"));
        list.setState(3, analysisstate::Success);
        AnalysisRun run(list, c.variant, AnalysisLimits{});
        // Only row 1 counts as selected, which is the one row the Selected variant takes.
        run.setSelection([](int row) { return row == 1; });
        Record r;
        Watch(run, r);
        ASSERT_TRUE(RunToEnd(run));
        QStringList urls;
        for (const QString &h : r.handOffs)
            urls << h.section(' ', 0, 0);
        EXPECT_EQ(urls, c.handedOff);
        EXPECT_EQ(States(list), c.states);
        // Every row comes up in the progress, taken or not.
        EXPECT_EQ(r.progress.size(), 4);
        // finished equals the number of rows handed off, since each taken row succeeds.
        EXPECT_EQ(r.finished, QList<int>{int(c.handedOff.size())});
    }
}
