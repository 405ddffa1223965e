/*
 * Pins down the pure rules behind analysis and the pending list, with no fetch: which rows each
 * analysis variant takes, how a PDF link or address is picked from an article page, and how the
 * pending list keys, removes and exports its rows. Each test feeds a table of inputs to one free
 * function and compares the exact result. The page, candidate or case text is streamed on failure,
 * so a changed rule shows up as the one failing row.
 */
#include "search/analysis.h"
#include "search/pendingexport.h"
#include "search/pendinglist.h"
#include "support/testenv.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvex;

TEST(AnalysisRules, VariantTable)
{
    // Three rows that differ only in state: empty (never analysed), Success and Failed.
    PendingArticle fresh, ok, failed;
    ok.state = analysisstate::Success;
    failed.state = analysisstate::Failed;
    // Expected answers for each variant; the loop below reads the columns in this same order.
    struct Case {
        AnalysisVariant v;
        bool fresh, ok, failed, selectedOk;
        bool clears, yieldsOnSkip;
    } cases[] = {
        {AnalysisVariant::Unanalysed, true, false, false, false, false, false},
        {AnalysisVariant::Failed, false, false, true, false, true, false},
        {AnalysisVariant::Selected, false, false, false, true, true, true},
        {AnalysisVariant::All, true, true, true, true, true, false},
    };
    // Worked reading: Selected takes a row only when it is selected, clears the old state and is
    // the only variant that yields on skip. All takes every row whatever its state. Unanalysed
    // takes only the fresh row and is the only variant that leaves state alone.
    for (const Case &c : cases) {
        EXPECT_EQ(VariantTakes(c.v, fresh, false), c.fresh);
        EXPECT_EQ(VariantTakes(c.v, ok, false), c.ok);
        EXPECT_EQ(VariantTakes(c.v, failed, false), c.failed);
        // The same successful row, now passed as selected; only this column exercises the
        // selection flag.
        EXPECT_EQ(VariantTakes(c.v, ok, true), c.selectedOk);
        EXPECT_EQ(VariantClearsState(c.v), c.clears);
        EXPECT_EQ(VariantYieldsOnSkip(c.v), c.yieldsOnSkip);
    }
}

TEST(AnalysisRules, PdfLinkInPage)
{
    // The download-pdf marker may sit in class or data-test and matches in any letter case. href
    // may come before or after it, in any case, and is trimmed; single quotes work. Only a target
    // ending in .pdf, in any case, counts. A non-PDF target, an unclosed quote, no marker or an
    // empty page all give an empty string.
    struct Case {
        QString page, link;
    } cases[] = {
        {R"(<a class="download-pdf" href="/articles/x.pdf">PDF</a>)", "/articles/x.pdf"},
        {R"(<a data-test="DOWNLOAD-PDF" HREF=" /a/B.PDF ">)", "/a/B.PDF"},
        {R"(<a href="/before.pdf" class="download-pdf">)", "/before.pdf"},
        {R"(<a class="download-pdf" href="/articles/x.html">)", QString()},
        {R"(<a class="download-pdf" href='/single.pdf'>)", "/single.pdf"},
        {R"(<a class="download-pdf" href="/unterminated.pdf)", QString()},
        {R"(<p>no link at all</p>)", QString()},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PdfLinkInPage(c.page), c.link) << c.page.toStdString();
    // The progress text puts the index, the total and the title into one fixed sentence, here 3,
    // 10 and T.
    EXPECT_EQ(AnalysisProgressText(3, 10, QStringLiteral("T")),
              QStringLiteral("正在分析第3/10条记录：T"));
}

TEST(AnalysisRules, PdfAddressFromTheCandidate)
{
    const QString page = QStringLiteral("http://host.example/articles/x");
    struct Case {
        QString candidate, address;
    } cases[] = {
        {"/articles/x.pdf", "http://host.example/articles/x.pdf"},
        {"http://other.example/files/x.pdf", "http://other.example/files/x.pdf"},
        {"HTTPS://host.example/articles/x.pdf", "HTTPS://host.example/articles/x.pdf"},
        {"//cdn.example/x.pdf", "http://cdn.example/x.pdf"},
        {"javascript:open('x.pdf')", QString()},
        {"data:application/pdf;base64,AAAA.pdf", QString()},
        {"file:///etc/x.pdf", QString()},
        {"articles/x.pdf", QString()},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PdfAddressFromCandidate(c.candidate, page), c.address)
            << c.candidate.toStdString();
    // A protocol-relative candidate borrows the page's own scheme, so an https page gives an https
    // address.
    EXPECT_EQ(PdfAddressFromCandidate("//cdn.example/x.pdf", "https://host.example/a"),
              "https://cdn.example/x.pdf");
}

TEST(AnalysisRules, PdfAddressInThePage)
{
    const QString page = QStringLiteral("https://host.example/articles/x");
    // Meta tag used as the fallback in several cases below; it names an absolute https address.
    const QString meta =
        QStringLiteral(R"(<meta name="citation_pdf_url" content="https://host.example/m.pdf">)");
    struct Case {
        QString html, address;
    } cases[] = {
        // The download-pdf link, relative or absolute, wins over the meta tag.
        {meta + R"(<a data-test="download-pdf" href="/articles/x.pdf">)",
         "https://host.example/articles/x.pdf"},
        {R"(<a class="download-pdf" href="http://host.example/articles/x.pdf">)",
         "http://host.example/articles/x.pdf"},
        // Without a usable link, the meta tag in any attribute order and quoting.
        {meta, "https://host.example/m.pdf"},
        {R"(<META CONTENT='https://h.example/a?x=1&amp;y=2' NAME='citation_pdf_url' />)",
         "https://h.example/a?x=1&y=2"},
        {meta + R"(<a class="download-pdf" href="javascript:void(0).pdf">)",
         "https://host.example/m.pdf"},
        // A meta tag that is not an absolute web address, or another meta tag.
        {R"(<meta name="citation_pdf_url" content="/articles/x.pdf">)", QString()},
        {R"(<meta name="citation_title" content="https://host.example/t.pdf">)", QString()},
        {R"(<p>nothing</p>)", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PdfAddressInPage(c.html, page), c.address) << c.html.toStdString();
}

TEST(PendingList, StateWrittenByKeyFollowsTheRow)
{
    PendingList list;
    list.add({"a", "ka", "pdf", "", "", ""});
    list.add({"b", "kb", "pdf", "", "", ""});
    // Removing row 0 moves "kb" up to row 0, so writes by key must find the key's current row, not
    // a remembered index.
    list.removeWhere([](int row, const PendingArticle &) { return row == 0; });
    // A key no longer in the list returns false and changes no row.
    EXPECT_FALSE(list.setStateOfKey("ka", analysisstate::Success));
    EXPECT_EQ(list.at(0).state, QString());
    EXPECT_TRUE(list.setStateOfKey("kb", analysisstate::Failed));
    EXPECT_EQ(list.at(0).state, analysisstate::Failed);
    EXPECT_EQ(list.rowOfKey("kb"), 0);
    EXPECT_EQ(list.rowOfKey("ka"), -1);
}

TEST(PendingList, ExportBytesAndSizeMessage)
{
    PendingList list;
    // add returns true for a new key and false for a key already present, as the third add shows.
    EXPECT_TRUE(list.add({QStringLiteral("标题一"), "k1", "pdf", QString(), QString(), QString()}));
    EXPECT_TRUE(
        list.add({QStringLiteral("Title two"), "k2", "pdf", analysisstate::Success, "", ""}));
    EXPECT_FALSE(list.add({QStringLiteral("dup"), "k1", "pdf", "", "", ""}));
    // Each row exports as title, a dash, the type in full-width brackets, then the state (empty
    // when unset). Lines end in CRLF and the whole text is UTF-8.
    EXPECT_EQ(PendingExportBytes(list),
              QStringLiteral("标题一-【pdf】\r\nTitle two-【pdf】成功\r\n").toUtf8());
    // Worked size: 1536 bytes is 1536/1024 = 1.5 KB, shown with one decimal; zero bytes still
    // shows 0.0.
    EXPECT_EQ(ExportDoneMessage(1536), QStringLiteral("保存文件完毕：1.5KB"));
    EXPECT_EQ(ExportDoneMessage(0), QStringLiteral("保存文件完毕：0.0KB"));
    // 5*1024*1024+512 = 5243392 bytes, which is 5120.5 KB, shown with a thousands separator.
    EXPECT_EQ(ExportDoneMessage(5 * 1024 * 1024 + 512), QStringLiteral("保存文件完毕：5,120.5KB"));

    // Removing adjacent matches in one pass, keys freed for later adds.
    list.add({"x1", "k3", "pdf", "", "", ""});
    list.add({"x2", "k4", "pdf", "", "", ""});
    // With k1, k2, k3 and k4 present, the two x rows sit next to each other and both go in one
    // call, leaving 2 rows.
    EXPECT_EQ(
        list.removeWhere([](int, const PendingArticle &r) { return r.title.startsWith('x'); }), 2);
    EXPECT_EQ(list.count(), 2);
    // k3 was removed above, so adding it again is accepted.
    EXPECT_TRUE(list.add({"again", "k3", "pdf", "", "", ""}));
}

TEST(AnalysisRules, PdfLinkIsTheMarkedElementsOwnHref)
{
    // Relative links resolve against this address, so "/articles/x.pdf" keeps this host and takes
    // that path.
    const QString article = QStringLiteral("https://www.nature.com/articles/x");
    // An icon whose xlink:href must never be taken for the PDF link; it is placed after or inside
    // marked elements.
    const QString icon = QStringLiteral(R"(<svg><use xlink:href="#global-icon-download"/></svg>)");
    // Reads a stored article page from the fixtures; a file that cannot be opened fails the test
    // by name and yields empty text.
    const auto fixture = [](const char *name) {
        QFile f(test::Fixture(QStringLiteral("site/articles/") + QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return QString::fromUtf8(f.readAll());
    };
    // what names the rule each case checks and is printed on failure.
    struct Case {
        const char *what;
        QString html, address;
    } cases[] = {
        {"href before the marker", R"(<a href="/articles/x.pdf" data-test="download-pdf">PDF</a>)",
         "https://www.nature.com/articles/x.pdf"},
        {"href after the marker", R"(<a data-test="download-pdf" href="/articles/x.pdf">PDF</a>)",
         "https://www.nature.com/articles/x.pdf"},
        {"href before the marker, an icon href after both",
         R"(<a href="/articles/x.pdf" class="u-button download-pdf"><span>PDF</span>)" + icon +
             "</a>",
         "https://www.nature.com/articles/x.pdf"},
        {"marker, an icon href in an attribute value, then the link's own href",
         R"(<a data-test="download-pdf" title='<use xlink:href="#i"/>' href="/articles/x.pdf">)",
         "https://www.nature.com/articles/x.pdf"},
        {"single quotes and no quotes",
         R"(<a href='/articles/q.pdf' data-test=download-pdf>PDF</a>)",
         "https://www.nature.com/articles/q.pdf"},
        {"tracking action only", R"(<a href="/articles/t.pdf" data-track-action="download pdf">)",
         "https://www.nature.com/articles/t.pdf"},
        {"wrapper marked, an icon href, then its link",
         R"(<div class="download-pdf">)" + icon + R"(<a href="/articles/w.pdf">PDF</a></div>)",
         "https://www.nature.com/articles/w.pdf"},
        {"marked element without a link takes no later link",
         R"(<span data-test="download-pdf">PDF</span> <a href="/articles/other.pdf">x</a>)",
         QString()},
        {"the first marked link that makes an address",
         R"(<a class="download-pdf" href="javascript:x.pdf"></a><a class="download-pdf" href="/b.pdf">)",
         "https://www.nature.com/b.pdf"},
        {"marker text in a script is no link",
         R"(<script>var s = '<a data-test="download-pdf" href="/s.pdf">';</script>)", QString()},
        {"real article page: href first, icon inside the link",
         fixture("article-href-before-marker.html"),
         "https://www.nature.com/articles/s41586-024-07200-1.pdf"},
        {"real news page: the \"PDF version\" link", fixture("article-news-pdf-version.html"),
         "https://www.nature.com/articles/d41586-024-00301-7.pdf"},
        {"the meta tag still serves when no marked link ends in .pdf",
         R"(<meta name="citation_pdf_url" content="https://www.nature.com/m.pdf">)"
         R"(<a href="/articles/x" data-test="download-pdf">)" +
             icon + "</a>",
         "https://www.nature.com/m.pdf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PdfAddressInPage(c.html, article), c.address) << c.what;
}
