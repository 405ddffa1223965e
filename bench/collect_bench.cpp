// Collection of all result pages (run by hand: scripts/bench bench_collect).
// Prints, side by side, the time "加入全部到列表" takes over 20 local result
// pages with the default time-out of 60 seconds, less its 1-second pauses,
// and the time the browser itself takes to load the same 20 pages one after
// another, with the ratio of the two, and the processor time of this process
// during the collection: median and range over rounds taken in turns. Goal: a
// ratio of at most 1.2. Beside it, the browser turning the pages by clicking
// their next-page links, as the collection must, with nothing around it.
#include "app/eventwait.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "search/fwebsearch.h"
#include "search/pendinglist.h"
#include "support/localserver.h"
#include "support/testenv.h"
#include "web/webbrowser.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
constexpr int kPages = 20;
constexpr int kEntriesPerPage = 50;
constexpr int kRounds = 5;

// Median and range of a figure over the rounds.
void Print(const char *what, std::vector<double> values, const char *unit)
{
    std::sort(values.begin(), values.end());
    std::printf("  %-52s median %7.2f %s   range %7.2f - %7.2f\n", what, values[values.size() / 2],
                unit, values.front(), values.back());
}

QByteArray resultPage(int page)
{
    QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Results " +
                      QByteArray::number(page) + "</title></head><body><ol class=\"results-list\">";
    for (int i = 0; i < kEntriesPerPage; ++i) {
        const QByteArray id = QByteArray::number(page * 1000 + i);
        html += "<li><h2><a href=\"/articles/nature" + id + "\">Article " + id + "</a></h2></li>";
    }
    html += "</ol>";
    if (page < kPages)
        html += "<a href=\"/results/" + QByteArray::number(page + 1) + "\">Next page</a>";
    return html + "</body></html>";
}

double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

class CollectBench : public AppTest
{
};
} // namespace

TEST_F(CollectBench, TwentyResultPages)
{
    LocalServer server;
    server.server().Get(
        R"(/results/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
            const QByteArray page = resultPage(std::stoi(req.matches[1]));
            res.set_content(page.constData(), size_t(page.size()), "text/html; charset=utf-8");
        });
    server.start();
    preferences().setPromptSaveFolder(false);
    SettingsStore::Write(keys::kSettings, keys::kPromptSaveFolder, QStringLiteral("0"));
    QPointer<fWebSearch> window = fWebSearch::Instance();
    ASSERT_TRUE(WaitFor([&] { return window->pageLoadCount() >= 1; }, 20000));
    test::Child<QComboBox>(window, "timeoutCombo")->setCurrentText(QStringLiteral("60"));
    WebBrowser *browser = test::Child<WebBrowser>(window, "browser");

    // Wakes with the event that completes the load, as the collection does.
    const auto waitForLoad = [&](int before) {
        const QDeadlineTimer deadline(60000);
        while (browser->LastCompletedLoad() <= before) {
            if (deadline.hasExpired())
                return false;
            WaitForEvents(50);
        }
        return true;
    };
    const auto loadAndWait = [&](const QString &address) {
        const int before = browser->LoadsStarted();
        browser->Navigate(address);
        return waitForLoad(before);
    };

    // The browser alone loads the same pages one after another; the runs
    // take turns with the collection, so that a busy machine weighs on both.
    const auto browserRun = [&] {
        EXPECT_TRUE(loadAndWait(server.url(QStringLiteral("/results/1"))));
        QElapsedTimer t;
        t.start();
        for (int p = 1; p <= kPages; ++p)
            EXPECT_TRUE(loadAndWait(server.url(QStringLiteral("/results/%1").arg(p))));
        return double(t.nsecsElapsed()) / 1e6;
    };
    // The browser turning the same pages by a click on each next-page link
    // after the same 1-second pause, as the collection does, with nothing
    // else around it: the time from each click to its completed load.
    const auto clickRun = [&] {
        EXPECT_TRUE(loadAndWait(server.url(QStringLiteral("/results/1"))));
        double ms = 0;
        for (int p = 2; p <= kPages; ++p) {
            WaitFor([] { return false; }, 1000);
            QElapsedTimer t;
            t.start();
            const int before = browser->LoadsStarted();
            browser->RunScript(QStringLiteral("document.querySelector('a[href=\"/results/%1\"]')"
                                              ".click()")
                                   .arg(p));
            EXPECT_TRUE(waitForLoad(before));
            ms += double(t.nsecsElapsed()) / 1e6;
        }
        return ms;
    };
    const double pausesMs = (kPages - 1) * 1000.0;
    std::vector<double> browserMs, clickMs, ownMs, ratios, clickRatios, cpuShare;
    for (int round = 0; round < kRounds; ++round) {
        browserMs.push_back(browserRun());
        clickMs.push_back(clickRun());
        window->pendingList()->clear();
        EXPECT_TRUE(loadAndWait(server.url(QStringLiteral("/results/1"))));
        const double cpuBefore = cpuMs();
        QElapsedTimer t;
        t.start();
        test::Child<QPushButton>(window, "collectAllButton")->click();
        const double collectMs = double(t.nsecsElapsed()) / 1e6;
        cpuShare.push_back(100.0 * (cpuMs() - cpuBefore) / collectMs);
        ASSERT_EQ(window->pendingList()->count(), kPages * kEntriesPerPage);
        ownMs.push_back(collectMs - pausesMs);
        ratios.push_back(ownMs.back() / browserMs.back());
        clickRatios.push_back(ownMs.back() / clickMs.back());
    }
    std::printf("collection of %d result pages (%d entries each), time-out 60 s, %d rounds\n",
                kPages, kEntriesPerPage, kRounds);
    Print("加入全部到列表 less its 19 pauses of 1 s", ownMs, "ms");
    Print("browser loading the pages", browserMs, "ms");
    Print("ratio of each round (goal <= 1.2)", ratios, "");
    Print("browser clicking the 19 links, click to load", clickMs, "ms");
    Print("ratio to the clicks", clickRatios, "");
    Print("processor time of this process, % of the wall time", cpuShare, "%");
    window->close();
    WaitFor([&] { return !window; }, 5000);
}
