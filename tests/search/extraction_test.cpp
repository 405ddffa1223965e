/*
 * Tests that search-result pages in three layouts (a list of headings, result blocks with access
 * lines, and article cards) are read into a PendingList, that reading a page again adds no
 * duplicate keys, that PDF addresses are derived from article addresses, and that the next-page
 * link is found. Most tests load an HTML fixture through page(), which gives the Document an
 * address under the journal's search folder. They pass it to ExtractCurrentPage with a save
 * folder, an open-access-only flag and kHost. keys() flattens the list to its key column so that
 * both the order and the membership of rows are compared. One test shows the card reader is
 * skipped when a page also matches the list layout.
 */
#include "search/extraction.h"
#include "search/pendinglist.h"
#include "support/testenv.h"

#include <QFile>

using namespace quorvex;
using quorvex::test::Fixture;

namespace
{
// Host passed to each extraction call; the PdfAddressFromArticle table shows that the srep rewrite
// to /articles/ happens only for addresses on this host.
const QString kHost = QStringLiteral("www.nature.com");

Document page(const QString &name)
{
    QFile f(Fixture(QStringLiteral("site/search/") + name));
    // EXPECT rather than ASSERT because a helper that returns a value cannot use gtest's ASSERT
    // macros; a missing fixture fails the test and names the file, but parsing still goes on.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return Document::FromHtml(f.readAll(), QStringLiteral("http://www.nature.com/search/") + name);
}

// Returns the keys in list order, so one comparison checks both which rows were taken and the
// order they were taken in.
QStringList keys(const PendingList &list)
{
    QStringList k;
    for (int i = 0; i < list.count(); ++i)
        k << list.at(i).key;
    return k;
}
} // namespace

// The expected keys skip from nature01002 to nature01004, so one entry of list-1.html is refused.
TEST(ExtractResultsList, TakesHeadingsWithOneLinkAndRefusesDuplicates)
{
    PendingList list;
    const Document doc = page(QStringLiteral("list-1.html"));
    // The return value is the number of qualifying entries on the page; the second call below
    // still returns 3 although it adds nothing, so it counts rows already listed as well.
    EXPECT_EQ(ExtractCurrentPage(doc, list, QStringLiteral("/save/"), true, kHost), 3);
    EXPECT_EQ(keys(list), (QStringList{"http://www.nature.com/articles/nature01001",
                                       "http://www.nature.com/articles/nature01002",
                                       "http://www.nature.com/articles/nature01004"}));
    const PendingArticle &second = list.at(1);
    // The title is compared after simplified() because the heading text may carry line breaks or
    // runs of blanks; the next check still requires that it does not begin with a blank.
    EXPECT_EQ(second.title.simplified(), QStringLiteral("Protein folding in living cells"));
    EXPECT_FALSE(second.title.startsWith(QLatin1Char(' ')));
    // Rows from the list layout get type "pdf", the folder passed in and the page address as their
    // tag; an empty state marks a row that has not been analysed.
    EXPECT_EQ(second.type, QStringLiteral("pdf"));
    EXPECT_EQ(second.folder, QStringLiteral("/save/"));
    EXPECT_EQ(second.tag, QStringLiteral("http://www.nature.com/search/list-1.html"));
    EXPECT_TRUE(second.state.isEmpty());

    // Reading the page again finds the same entries and adds nothing.
    EXPECT_EQ(ExtractCurrentPage(doc, list, QString(), true, kHost), 3);
    // The second pass passed an empty folder, yet the count stays at 3: rows are matched by key
    // and no duplicate is appended.
    EXPECT_EQ(list.count(), 3);
}

// blocks.html holds five result blocks; with the open-access filter on, srep11002 is left out.
// Each key is a derived .pdf address. In the ncomms case the suffix goes after the query string,
// so "....html?x=1&y=2" becomes "....html?x=1&y=2.pdf".
TEST(ExtractResultBlocks, OpenAccessFilterAndDerivedPdfAddresses)
{
    struct Case {
        bool onlyOpen;
        QStringList expected;
    } cases[] = {
        {true,
         {"http://www.nature.com/articles/srep11001.pdf",
          "http://www.nature.com/articles/srep11003.pdf",
          "http://www.nature.com/ncomms/2014/pdf/ncomms11004.html?x=1&y=2.pdf",
          "http://www.nature.com/articles/srep11005.pdf"}},
        {false,
         {"http://www.nature.com/articles/srep11001.pdf",
          "http://www.nature.com/articles/srep11002.pdf",
          "http://www.nature.com/articles/srep11003.pdf",
          "http://www.nature.com/ncomms/2014/pdf/ncomms11004.html?x=1&y=2.pdf",
          "http://www.nature.com/articles/srep11005.pdf"}},
    };
    // Each case parses the fixture again and starts from an empty list, so the two filter settings
    // share no rows.
    for (const Case &c : cases) {
        PendingList list;
        const int found = ExtractCurrentPage(page(QStringLiteral("blocks.html")), list, QString(),
                                             c.onlyOpen, kHost);
        EXPECT_EQ(found, c.expected.size());
        EXPECT_EQ(keys(list), c.expected) << c.onlyOpen;
    }
}

// Pages without access lines or without any known layout give zero rows under either filter
// setting.
TEST(ExtractResultBlocks, PagesWithoutAccessLinesOrLayoutAddNothing)
{
    for (const QString &name :
         {QStringLiteral("blocks-no-access.html"), QStringLiteral("unrelated.html")}) {
        for (bool onlyOpen : {true, false}) {
            PendingList list;
            EXPECT_EQ(ExtractCurrentPage(page(name), list, QString(), onlyOpen, kHost), 0);
            EXPECT_TRUE(list.isEmpty()) << name.toStdString();
        }
    }
    PendingList list;
    // A default-constructed Document gives zero rows too.
    EXPECT_EQ(ExtractCurrentPage(Document(), list, QString(), true, kHost), 0);
    // The markup breaks off inside the link's href attribute; the heading's link has no address,
    // so nothing is added and the count stays 0.
    EXPECT_EQ(
        ExtractCurrentPage(Document::FromHtml(QByteArray("<ol class=results-list><h2><a href"),
                                              QStringLiteral("http://x/")),
                           list, QString(), true, kHost),
        0);
}

// Worked cases: an /articles/ address only gains ".pdf". A srep ".../full/X.html" path on the host
// becomes /articles/X.pdf whatever the case of the host, folders, "full" or ".html", while X keeps
// its own case (srep1). Other paths on the host swap the full segment for pdf and ".html" for
// ".pdf". When a query follows ".html", the ".html" stays, "&amp;" becomes "&" and ".pdf" goes
// after the query. On another host the srep path takes only the full/pdf and .html/.pdf swaps.
TEST(PdfAddressFromArticle, Table)
{
    struct Case {
        QString in, out;
    } cases[] = {
        {"https://www.nature.com/articles/s41586-020-1",
         "https://www.nature.com/articles/s41586-020-1.pdf"},
        {"http://www.nature.com/srep/2015/full/srep11003.html",
         "http://www.nature.com/articles/srep11003.pdf"},
        {"http://www.NATURE.com/SREP/2015/FULL/srep1.HTML",
         "http://www.nature.com/articles/srep1.pdf"},
        {"http://www.nature.com/nature/journal/full/nature1.html",
         "http://www.nature.com/nature/journal/pdf/nature1.pdf"},
        {"http://www.nature.com/a/FULL/b.html?p=1&amp;q=2",
         "http://www.nature.com/a/pdf/b.html?p=1&q=2.pdf"},
        {"http://other.org/srep/x/full/y.html", "http://other.org/srep/x/pdf/y.pdf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PdfAddressFromArticle(c.in, kHost), c.out) << c.in.toStdString();
}

// list-1 to list-3 each point to the next page, so link texts in different spellings are accepted;
// list-4 and blocks.html give an element whose href() is empty, which is how "no next page" shows.
TEST(FindNextPageLink, RecognisesSpellingsButNotNextAlone)
{
    struct Case {
        QString name, expected;
    } cases[] = {
        {"list-1.html", "http://www.nature.com/search/list-2.html"},
        {"list-2.html", "http://www.nature.com/search/list-3.html"},
        {"list-3.html", "http://www.nature.com/search/list-4.html"},
        {"list-4.html", QString()},
        {"blocks.html", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindNextPageLink(page(c.name)).href(), c.expected) << c.name.toStdString();
}

TEST(ExtractResultsList, FiveThousandEntriesAllArrive)
{
    QByteArray html = "<html><body><ol class=\"results-list\">";
    for (int i = 0; i < 5000; ++i)
        html += "<li><h2><a href=\"/articles/a" + QByteArray::number(i) + "\">Title " +
                QByteArray::number(i) + "\r\nsecond line</a></h2></li>";
    html += "</ol></body></html>";
    PendingList list;
    EXPECT_EQ(
        ExtractCurrentPage(Document::FromHtml(html, QStringLiteral("http://www.nature.com/s")),
                           list, QString(), true, kHost),
        5000);
    EXPECT_EQ(list.count(), 5000);
    EXPECT_EQ(list.at(4999).key, QStringLiteral("http://www.nature.com/articles/a4999"));
}

// cards-1 gives two open-access cards, or three with the filter off (abs31003 is not marked open).
// cards-2 gives one row because its script-link card names no article. Each card row carries its
// article type, type "pdf", the folder passed in and the page address as tag.
TEST(ExtractResultCards, CardPagesTable)
{
    const QString base = QStringLiteral("http://www.nature.com/articles/");
    struct Row {
        QString key, title, articleType;
    };
    struct Case {
        const char *page;
        bool onlyOpen;
        QList<Row> rows;
    } cases[] = {
        {"cards-1.html",
         true,
         {{base + "meta31001", "Ice sheets in a warming world", "Article"},
          {base + "both31002", "Deep-sea vents & microbial life", "Review Article"}}},
        {"cards-1.html",
         false,
         {{base + "meta31001", "Ice sheets in a warming world", "Article"},
          {base + "both31002", "Deep-sea vents & microbial life", "Review Article"},
          {base + "abs31003", "Subscription-only result", "News & Views"}}},
        // A card whose title link is a script names no article.
        {"cards-2.html", false, {{base + "proto32001", "Protocol-relative PDF link", "Article"}}},
        {"cards-3.html", true, {{base + "abs33001", "Absolute PDF address", "Article"}}},
    };
    for (const Case &c : cases) {
        // Labels any failure inside the loop with the fixture and the filter setting.
        SCOPED_TRACE(std::string(c.page) + (c.onlyOpen ? " open only" : " all"));
        PendingList list;
        const Document doc = page(QLatin1String(c.page));
        EXPECT_EQ(ExtractCurrentPage(doc, list, QStringLiteral("/save/"), c.onlyOpen, kHost),
                  c.rows.size());
        // ASSERT stops this case before the loop below indexes past the expected rows.
        ASSERT_EQ(list.count(), c.rows.size());
        for (int i = 0; i < list.count(); ++i) {
            EXPECT_EQ(list.at(i).key, c.rows[i].key);
            EXPECT_EQ(list.at(i).title, c.rows[i].title);
            EXPECT_EQ(list.at(i).articleType, c.rows[i].articleType);
            EXPECT_EQ(list.at(i).type, QStringLiteral("pdf"));
            EXPECT_EQ(list.at(i).folder, QStringLiteral("/save/"));
            EXPECT_EQ(list.at(i).tag, doc.URL());
        }
        // Read again: nothing new.
        EXPECT_EQ(ExtractCurrentPage(doc, list, QString(), c.onlyOpen, kHost), c.rows.size());
        EXPECT_EQ(list.count(), c.rows.size());
    }
}

// A card is spliced into a results-list page. ExtractCurrentPage reads only the list, so the
// card's key is missing. ExtractResultCards, called directly on the same document, finds that one
// card, which shows the card itself would qualify.
TEST(ExtractResultCards, UsedOnlyWhereNeitherDescribedLayoutIsFound)
{
    // A results-list page holding a card as well: only the list is read.
    QFile f(Fixture(QStringLiteral("site/search/list-2.html")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray html = f.readAll();
    // The card is marked open access, so the open-only filter is not what keeps it out of the
    // list.
    html.replace("</body>", "<article><h3 class=\"c-card__title\"><a href=\"/articles/card\">Card"
                            "</a></h3><span data-test=\"open-access\"></span></article></body>");
    const Document doc = Document::FromHtml(html, QStringLiteral("http://www.nature.com/s"));
    PendingList list;
    ExtractCurrentPage(doc, list, QString(), true, kHost);
    EXPECT_GT(list.count(), 0);
    EXPECT_FALSE(list.containsKey(QStringLiteral("http://www.nature.com/articles/card")));
    PendingList cardsOnly;
    EXPECT_EQ(ExtractResultCards(doc, cardsOnly, QString(), true), 1);
}

// Per the test name, the card pages have no matching link text and are followed through rel=next
// or data-page-next markers. The href keeps the /go?to= redirect address as written, and cards-3
// gives an empty href as the last page.
TEST(FindNextPageLink, RelNextAndDataPageNextWhenNoTextMatches)
{
    struct Case {
        const char *page;
        QString href;
    } cases[] = {
        {"cards-1.html", "http://www.nature.com/go?to=/search/cards-2.html"},
        {"cards-2.html", "http://www.nature.com/search/cards-3.html"},
        {"cards-3.html", QString()},
        // A matching link text still wins over the markers.
        {"list-1.html", "http://www.nature.com/search/list-2.html"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindNextPageLink(page(QLatin1String(c.page))).href(), c.href) << c.page;
}

// Class names are matched as sets of tokens, in any order and case and with other classes beside
// them. Under the open-only filter srep12002 drops out. "results-listing" does not count as
// "results-list".
TEST(ExtractCurrentPage, ClassesMatchAsTokenSetsInAnyOrderWithOthersBeside)
{
    const QString base = QStringLiteral("http://www.nature.com/articles/");
    struct Case {
        const char *page;
        bool onlyOpen;
        QStringList keys;
    } cases[] = {
        // Container, entries and access lines with their tokens reordered,
        // spread over tabs and line breaks, in capitals and with others beside.
        {"blocks-reordered.html", true, {base + "srep12001.pdf", base + "srep12003.pdf"}},
        {"blocks-reordered.html",
         false,
         {base + "srep12001.pdf", base + "srep12002.pdf", base + "srep12003.pdf"}},
        // "results-list" among other classes; "results-listing" is another class.
        {"list-extra-classes.html", true, {base + "nature03001", base + "nature03002"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.page) + (c.onlyOpen ? " open only" : " all"));
        PendingList list;
        EXPECT_EQ(
            ExtractCurrentPage(page(QLatin1String(c.page)), list, QString(), c.onlyOpen, kHost),
            c.keys.size());
        EXPECT_EQ(keys(list), c.keys);
    }
}
