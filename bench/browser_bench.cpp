// Timing of the document model on large result pages (run by hand, not by
// ctest):  scripts/bench bench_browser
// Prints, for 5,000-entry pages of both result layouts, the time to build the
// document from HTML text, to read it the way the result-page rules do, to
// read a browser snapshot of the same size, and to take that snapshot in the
// real browser, beside gumbo's own parse time as the floor. The goal for
// building a page is well under 250 ms; for the lean snapshot of the rules
// in the real browser, 50 ms. The browser figures are taken in turns with the
// gumbo path over the same page, so that a busy machine weighs on both alike,
// and given as median and range.
#include "search/extraction.h"
#include "search/pendinglist.h"
#include "support/localserver.h"
#include "support/snapshottext.h"
#include "support/testenv.h"
#include "web/document.h"
#include "web/webbrowser.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <gumbo.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::test
{
namespace
{

constexpr int kEntries = 5000;

QByteArray ResultsListPage(int entries)
{
    QByteArray html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Search</title>"
        "<script>var x = 1;</script></head><body><header><nav><a href=\"/\">Nature</a>"
        "</nav></header><div class=\"content\"><ol class=\"results-list\">\n";
    for (int i = 0; i < entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        html += "<li class=\"mb20 pb20 cleared\" itemscope>\n"
                "  <h2 class=\"h3 extra-tight-line-height\" itemprop=\"headline\">\n"
                "    <a href=\"/articles/nature" +
                n +
                "\" itemprop=\"url\" data-track=\"click\">"
                "Structure of the <i>Escherichia coli</i> ribosome, part " +
                n +
                "</a>\n"
                "  </h2>\n"
                "  <p class=\"text13 mb0\">Smith, J., Jones, K. &amp; Brown, L.</p>\n"
                "  <div class=\"text13 text-gray\"><span>Nature</span> <time>01 Mar 2017</time>"
                " <span class=\"access\">Article</span></div>\n"
                "</li>\n";
    }
    html += "</ol><div class=\"pagination\"><a href=\"?page=2\">Next "
            "page</a></div></div></body></html>";
    return html;
}

QByteArray ResultBlocksPage(int entries)
{
    QByteArray html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Search</title></head>"
        "<body><div class=\"grid\"><div class=\"pl20 mq640-pr20 hide-overflow\">\n";
    for (int i = 0; i < entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        html += "<div class=\"cleared\">\n"
                "  <h2 role=\"heading\" class=\"h3 extra-tight-line-height mb4\">\n"
                "    <a href=\"/articles/s41598-017-" +
                n +
                "\" data-track=\"click\">Coral reefs under "
                "<em>heat</em> stress " +
                n +
                "</a>\n"
                "  </h2>\n"
                "  <div class=\"text13 text-gray\"><p class=\"mt6 mb0 inline-block text13 "
                "equalize-line-height text-gray-light\">" +
                QByteArray(i % 3 ? "Open Access" : "Subscription") +
                "</p>\n"
                "  <p class=\"mb0\">Article | 01 Mar 2017</p></div>\n"
                "</div>\n";
    }
    html += "<a href=\"?page=2\">Next page of results</a></div></div></body></html>";
    return html;
}

// What the result-page rules read: every link's text and address under the
// list headings or the result blocks, and every link's text for the
// next-page search.
int ReadLikeTheRules(const Document &doc)
{
    int found = 0;
    for (const Element &ol : doc.getElementsByTagName(QStringLiteral("OL"))) {
        if (!HasAllTokens(ol.className(), QStringLiteral("results-list")))
            continue;
        for (const Element &h2 : ol.getElementsByTagName(QStringLiteral("H2"))) {
            const ElementList links = h2.getElementsByTagName(QStringLiteral("A"));
            if (links.length() == 1 && !links.item(0).innerText().trimmed().isEmpty() &&
                !links.item(0).href().isEmpty())
                ++found;
        }
    }
    for (const Element &div : doc.getElementsByTagName(QStringLiteral("DIV"))) {
        if (!HasAllTokens(div.className(), QStringLiteral("pl20 mq640-pr20 hide-overflow")))
            continue;
        for (const Element &p : div.getElementsByTagName(QStringLiteral("P")))
            (void)p.innerText();
        for (const Element &entry : div.getElementsByTagName(QStringLiteral("DIV"))) {
            if (!HasAllTokens(entry.className(), QStringLiteral("cleared")))
                continue;
            const Element a = entry.getElementsByTagName(QStringLiteral("A")).item(0);
            if (!a.innerText().trimmed().isEmpty() && !a.href().trimmed().isEmpty())
                ++found;
        }
        break;
    }
    for (const Element &a : doc.getElementsByTagName(QStringLiteral("A")))
        (void)a.innerText();
    return found;
}

// The text a browser snapshot of the document would carry.
QString SnapshotOf(const Document &doc)
{
    std::vector<SnapshotRow> rows;
    rows.reserve(size_t(doc.elementCount()));
    for (int i = 0; i < doc.elementCount(); ++i) {
        const Element e = doc.element(i);
        SnapshotRow row;
        row.tag = e.tagName();
        row.parent = e.parentElement().index();
        row.className = e.className();
        row.id = e.id();
        row.name = e.name();
        row.type = e.type();
        row.href = e.href();
        row.text = e.innerText();
        rows.push_back(std::move(row));
    }
    return SnapshotText(doc.URL(), rows);
}

// Best and median of several runs, in milliseconds.
void Report(const char *what, const std::function<void()> &run, int runs = 7)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-46s best %8.1f ms   median %8.1f ms\n", what, ms.front(), ms[ms.size() / 2]);
}

TEST(BrowserBench, FiveThousandEntryPages)
{
    const struct {
        const char *name;
        QByteArray html;
    } pages[] = {
        {"results-list layout", ResultsListPage(kEntries)},
        {"result-block layout", ResultBlocksPage(kEntries)},
    };
    for (const auto &page : pages) {
        const QString address = QStringLiteral("https://www.nature.com/search?q=x");
        const Document doc = Document::FromHtml(page.html, address);
        ASSERT_EQ(ReadLikeTheRules(doc), kEntries);
        const QString snapshot = SnapshotOf(doc);
        std::printf("%s: %d entries, %.1f MB of HTML, %d elements, snapshot %.1f M characters\n",
                    page.name, kEntries, page.html.size() / 1e6, doc.elementCount(),
                    snapshot.size() / 1e6);
        Report("gumbo parse alone (the floor)", [&] {
            GumboOptions options = kGumboDefaultOptions;
            options.max_errors = 0;
            GumboOutput *out =
                gumbo_parse_with_options(&options, page.html.constData(), size_t(page.html.size()));
            gumbo_destroy_output(&options, out);
        });
        Report("build from HTML (goal: well under 250 ms)",
               [&] { (void)Document::FromHtml(page.html, address); });
        Report("read like the result-page rules", [&] { (void)ReadLikeTheRules(doc); });
        Report("build from the snapshot text", [&] { (void)Document::FromSnapshot(snapshot); });
        ASSERT_EQ(ReadLikeTheRules(Document::FromSnapshot(snapshot)), kEntries);
    }
}

// Runs the steps in turns, round after round, and prints the median and the
// range of each, in milliseconds.
void ReportInTurns(const std::vector<std::pair<const char *, std::function<void()>>> &steps,
                   int rounds)
{
    std::vector<std::vector<double>> ms(steps.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < steps.size(); ++k) {
            QElapsedTimer t;
            t.start();
            steps[k].second();
            ms[k].push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    for (size_t k = 0; k < steps.size(); ++k) {
        std::sort(ms[k].begin(), ms[k].end());
        std::printf("  %-46s median %7.1f ms   range %7.1f - %7.1f ms\n", steps[k].first,
                    ms[k][ms[k].size() / 2], ms[k].front(), ms[k].back());
    }
}

QStringList Rows(const Document &doc)
{
    PendingList list;
    ExtractCurrentPage(doc, list, QString(), false, QStringLiteral("www.nature.com"));
    QStringList rows;
    for (int i = 0; i < list.count(); ++i)
        rows << list.at(i).title + QLatin1Char('|') + list.at(i).key;
    return rows;
}

TEST(BrowserBench, SnapshotInTheRealBrowser)
{
    const struct {
        const char *name;
        QByteArray html;
    } pages[] = {
        {"results-list layout", ResultsListPage(kEntries)},
        {"result-block layout", ResultBlocksPage(kEntries)},
    };
    LocalServer server;
    for (int i = 0; i < 2; ++i) {
        const QByteArray &html = pages[i].html;
        server.server().Get("/results" + std::to_string(i) + ".html",
                            [&html](const httplib::Request &, httplib::Response &res) {
                                res.set_content(html.constData(), size_t(html.size()),
                                                "text/html; charset=utf-8");
                            });
    }
    server.start();
    WebBrowser view;
    view.setSilent(true);
    view.resize(1000, 800);
    view.show();
    WebBrowser::SetDocumentWaitMs(60000);
    for (int i = 0; i < 2; ++i) {
        const auto &page = pages[i];
        QSignalSpy complete(&view, &WebBrowser::DocumentComplete);
        QElapsedTimer t;
        t.start();
        view.Navigate(server.url(QStringLiteral("/results%1.html").arg(i)));
        ASSERT_TRUE(WaitFor([&] { return !complete.isEmpty(); }, 60000));
        std::printf("browser, %s, %d entries: page loaded in %.0f ms\n", page.name, kEntries,
                    double(t.elapsed()));
        Document doc;
        Report(
            "snapshot: script, transfer and build", [&] { doc = view.Document(); }, 3);
        EXPECT_EQ(ReadLikeTheRules(doc), kEntries);
        const Document parsed = Document::FromHtml(page.html, doc.URL());
        EXPECT_EQ(doc.elementCount(), parsed.elementCount());

        Document lean;
        QString text;
        int generation = 1 << 20;
        // The least any script can do for the rules here: find the kept
        // elements and read each one's tag, class, address, text and nesting,
        // with none of the snapshot's checks (hidden parts, foreign elements,
        // the other attributes). It is the floor under the lean snapshot.
        const QString floor = QStringLiteral(
            "(function () {"
            " var found = document.querySelectorAll('a,ol,article,meta,input,base,"
            "div.pl20.mq640-pr20.hide-overflow,div.cleared,p.mt6.mb0.inline-block.text13."
            "equalize-line-height.text-gray-light,span.c-meta__type,ol.results-list h2,article h3,"
            "[data-test],[data-page]'), out = [], open = [];"
            " for (var i = 0; i < found.length; ++i) { var e = found[i];"
            "  while (open.length && !open[open.length - 1].contains(e)) open.pop();"
            "  open.push(e); var tag = e.tagName, a = tag === 'A';"
            "  out.push(tag + '|' + (e.getAttribute('class') || '') + '|' + (a ? e.href : '') +"
            "           '|' + (a || tag === 'P' || tag === 'SPAN' ? e.textContent : '') + '|' +"
            "           open.length); }"
            " return out.join(''); })()");
        ReportInTurns(
            {
                {"lean snapshot for the rules (goal <= 50 ms)",
                 [&] { lean = view.Document(ResultPageSelection()); }},
                {"  of which the script and its transfer",
                 [&] {
                     text = view.RunScript(
                                    Document::SnapshotScript(++generation, ResultPageSelection()))
                                .toString();
                 }},
                {"  of which the build from its text", [&] { (void)Document::FromSnapshot(text); }},
                {"  an empty script's round trip", [&] { (void)view.RunScript("0"); }},
                {"  floor: a script reading the fields only", [&] { (void)view.RunScript(floor); }},
                {"gumbo path: build from the same HTML",
                 [&] { (void)Document::FromHtml(page.html, doc.URL()); }},
            },
            15);
        std::printf("  lean snapshot: %d of %d elements, %.2f M characters\n", lean.elementCount(),
                    doc.elementCount(), text.size() / 1e6);
        EXPECT_EQ(ReadLikeTheRules(lean), kEntries);
        // Both document paths give the same rows.
        const QStringList rows = Rows(lean);
        EXPECT_EQ(rows.size(), kEntries);
        EXPECT_EQ(rows, Rows(parsed));
    }
}

} // namespace
} // namespace quorvex::test
