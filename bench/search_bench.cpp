// Search-window throughput (run by hand: scripts/bench bench_search).
// Prints, side by side:
//  - extraction of 5,000-entry result pages of both layouts from a document
//    parsed from text and from a snapshot of the real browser;
//  - analysis of 1,000 pending rows against the local journal site beside
//    curl fetching the same 1,000 article pages one after another.
// Goals: extraction under 50 ms per 1,000 entries; analysis close to curl's
// rate. The server answers without delay (no Nagle wait on its keep-alive
// connections), so the figures are the application's, not the server's.
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/core/downloadlist.h"
#include "download/window/ffiledownload.h"
#include "search/extraction.h"
#include "search/fwebsearch.h"
#include "search/pendinglist.h"
#include "support/journalsite.h"
#include "support/testenv.h"
#include "web/webbrowser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
// Entries in each generated result page.
constexpr int kEntries = 5000;
// Pending rows analysed, one article page fetched per row.
constexpr int kRows = 1000;

// Builds an ordered list of kEntries items, each a heading link to /articles/natureN followed by
// an author line with an encoded ampersand, and ends the page with a "Next page" link.
QByteArray listPage()
{
    QByteArray html = "<html><body><ol class=\"results-list\">";
    for (int i = 0; i < kEntries; ++i)
        html += "<li><h2><a href=\"/articles/nature" + QByteArray::number(i) +
                "\">Structure of the ribosome, part " + QByteArray::number(i) +
                "</a></h2>"
                "<p>Smith, J. &amp; Brown, L.</p></li>";
    return html + "</ol><a href=\"?p=2\">Next page</a></body></html>";
}

// Builds the second layout: a container div holding kEntries blocks, each with a heading link and
// a label; the label is "Subscription" when i is divisible by 3 (0, 3, 6, …) and "Open Access"
// otherwise.
QByteArray blocksPage()
{
    QByteArray html = "<html><body><div class=\"pl20 mq640-pr20 hide-overflow\">";
    for (int i = 0; i < kEntries; ++i)
        html += "<div class=\"cleared\"><h2><a href=\"/articles/srep" + QByteArray::number(i) +
                "\">Coral reefs under heat stress " + QByteArray::number(i) +
                "</a></h2><p class=\"mt6 mb0 inline-block text13 text-gray-light "
                "equalize-line-height\">" +
                QByteArray(i % 3 ? "Open Access" : "Subscription") + "</p></div>";
    return html + "</div></body></html>";
}

// Throughput from nanoseconds: 5,000 rows in 100 ms gives 5000 / 0.1 = 50,000 rows/s and 100 / 5 =
// 20 ms per 1,000.
void report(const char *what, int rows, qint64 ns)
{
    const double ms = ns / 1e6;
    std::printf("  %-44s %6d rows  %8.1f ms  %9.0f rows/s  %6.1f ms per 1,000\n", what, rows, ms,
                rows / (ms / 1000.0), ms / (rows / 1000.0));
}
} // namespace

TEST(SearchBench, ExtractionFromTextAndFromTheBrowser)
{
    JournalSite site;
    // Each request builds the page again with the same generator, so the browser loads exactly the
    // bytes that the text path parses.
    site.server.server().Get("/bench/list.html",
                             [](const httplib::Request &, httplib::Response &r) {
                                 const QByteArray p = listPage();
                                 r.set_content(p.constData(), size_t(p.size()), "text/html");
                             });
    site.server.server().Get("/bench/blocks.html",
                             [](const httplib::Request &, httplib::Response &r) {
                                 const QByteArray p = blocksPage();
                                 r.set_content(p.constData(), size_t(p.size()), "text/html");
                             });
    std::printf("\nExtraction of %d-entry result pages\n", kEntries);
    for (const auto &[name, bytes] :
         {std::pair{"list", listPage()}, std::pair{"blocks", blocksPage()}}) {
        PendingList list;
        QElapsedTimer t;
        t.start();
        // The page bytes are built before the timer starts, so the figure covers only parsing plus
        // extraction.
        const Document doc = Document::FromHtml(bytes, site.url(QStringLiteral("/bench/x")));
        // The count reported is what extraction found, not kEntries, so a missed entry shows up in
        // the printed rows.
        const int found = ExtractCurrentPage(doc, list, QString(), false, site.host());
        report(qPrintable(QStringLiteral("parsed text, %1 layout (parse + extract)").arg(name)),
               found, t.nsecsElapsed());
    }

    WebBrowser browser;
    browser.resize(1024, 768);
    browser.show();
    for (const char *name : {"list", "blocks"}) {
        bool done = false;
        // A new connection is made on each pass, and its lambda refers to this pass's `done`.
        QObject::connect(&browser, &WebBrowser::DocumentComplete, [&] { done = true; });
        browser.Navigate(site.url(QStringLiteral("/bench/%1.html").arg(QLatin1String(name))));
        // Waits up to 30 s for the page; on a timeout the assertion ends the test.
        ASSERT_TRUE(WaitFor([&] { return done; }, 30000));
        PendingList list;
        QElapsedTimer t;
        t.start();
        // The snapshot is timed separately and also included in the total printed below.
        const Document doc = browser.Document();
        const qint64 snapshotNs = t.nsecsElapsed();
        const int found = ExtractCurrentPage(doc, list, QString(), false, site.host());
        report(qPrintable(QStringLiteral("live browser, %1 layout (snapshot + extract)")
                              .arg(QLatin1String(name))),
               found, t.nsecsElapsed());
        std::printf("    of which the snapshot: %.1f ms\n", snapshotNs / 1e6);
        // Removes every connection from the browser, so the earlier pass's lambda, whose `done` is
        // out of scope, is never called again.
        QObject::disconnect(&browser, nullptr, nullptr, nullptr);
    }
}

TEST(SearchBench, AnalysisOfAThousandRowsBesideCurl)
{
    ResetAppState();
    JournalSite site;
    QTemporaryDir save;
    preferences().setPromptSaveFolder(true);
    // The save folder is a temporary directory, given a trailing slash.
    preferences().saveFolder() = save.path() + QLatin1Char('/');
    fWebSearch *window = fWebSearch::Instance();
    // Each row points at a distinct article page on the local site.
    for (int i = 0; i < kRows; ++i)
        window->pendingList()->add({QStringLiteral("Article %1").arg(i),
                                    site.url(QStringLiteral("/articles/bench%1").arg(i)),
                                    QStringLiteral("pdf"), QString(), QString(), QString()});
    QElapsedTimer t;
    t.start();
    window->AnalysisRun(AnalysisVariant::All);
    // Pumps events for at most 5 ms at a time until the analysis reports that it has finished.
    while (window->analysisRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 appNs = t.nsecsElapsed();
    // Rows that reached the download queue; the application line's rate is computed from these, so
    // rows that were not added lower it.
    const int added = fFileDownload::Instance(false)->queue()->list()->count();

    // The same pages fetched by curl, one after another over one connection.
    QTemporaryFile config;
    ASSERT_TRUE(config.open());
    // A curl config of url/output pairs: a single curl process fetches every page and discards the
    // bodies.
    for (int i = 0; i < kRows; ++i)
        config.write("url = \"" + site.url(QStringLiteral("/articles/bench%1").arg(i)).toUtf8() +
                     "\"\noutput = \"/dev/null\"\n");
    // Flushed so curl reads the complete config while this file is still open.
    config.flush();
    QProcess curl;
    t.restart();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-K"), config.fileName()});
    // Allows curl up to ten minutes.
    ASSERT_TRUE(curl.waitForFinished(600000));
    const qint64 curlNs = t.nsecsElapsed();

    std::printf("\nAnalysis of %d pending rows (each fetches its article page)\n", kRows);
    report("Tessavane analysis (fetch + find PDF link + hand-off)", added, appNs);
    report("curl, the same pages, one after another", kRows, curlNs);
    // The last figure is a ratio of total times: 2,000 ms for the application against 1,000 ms for
    // curl prints 2.00.
    std::printf("  per article: application %.2f ms, curl %.2f ms; application / curl time: %.2f\n",
                double(appNs) / 1e6 / kRows, double(curlNs) / 1e6 / kRows,
                double(appNs) / double(curlNs));
    window->close();
}
