// The document model built from HTML text: the lookups the result-page rules,
// the next-page search and the login form make, innerText layout, link
// resolution, and pages that are broken in every way a parser can meet.
#include "support/snapshottext.h"
#include "support/testenv.h"
#include "web/document.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <random>

// Readable strings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace quorvex::test
{
namespace
{

// Opens the named file under the browser fixture folder and parses it with the given page address.
// A failed open is only a non-fatal expectation, so the test goes on and its own checks report
// what is missing.
Document LoadFixture(const QString &name, const QString &address)
{
    QFile file(Fixture(QStringLiteral("browser/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return Document::FromHtml(file.readAll(), address);
}

// Collects each element's innerText with outer blanks trimmed, in list order. This lets whole
// lists be compared with QStringList literals without depending on leading or trailing whitespace
// from layout.
QStringList Texts(const ElementList &list)
{
    QStringList out;
    for (const Element &e : list)
        out << e.innerText().trimmed();
    return out;
}

// ---- the older result layout ------------------------------------------------

TEST(DocumentFromHtml, ResultsListLayout)
{
    const QString address =
        QStringLiteral("https://www.nature.com/search/results?q=ribosome&page=1");
    const Document doc = LoadFixture(QStringLiteral("results_list.html"), address);
    ASSERT_FALSE(doc.isNull());
    // URL() returns the address as given, query included.
    EXPECT_EQ(doc.URL(), address);

    // Tag names in any letter case; lists in document order.
    for (const QString &tag : {QStringLiteral("OL"), QStringLiteral("ol"), QStringLiteral("Ol")})
        EXPECT_EQ(doc.getElementsByTagName(tag).length(), 2);
    // The lists come back in document order. The second list's class "Results-List other" is
    // returned as written, with no case folding or splitting.
    const ElementList lists = doc.getElementsByTagName(QStringLiteral("OL"));
    EXPECT_EQ(lists.item(0).className(), QStringLiteral("results-list"));
    EXPECT_EQ(lists.item(1).className(), QStringLiteral("Results-List other"));

    // Only headings inside the first list are counted; there must be exactly six, because the loop
    // below indexes the expected table by heading position.
    const ElementList headings = lists.item(0).getElementsByTagName(QStringLiteral("H2"));
    ASSERT_EQ(headings.length(), 6);
    // Per heading, this holds how many links it contains and the text and resolved href of its
    // first link.
    struct Entry {
        int links;
        QString title, href;
    };
    const Entry expected[] = {
        {1,
         QStringLiteral("Structure of the Escherichia coli ribosome at 3\u00A0\u00C5 resolution"),
         QStringLiteral("https://www.nature.com/articles/nature12345")},
        {1, QStringLiteral("Relative link entry"),
         QStringLiteral("https://www.nature.com/search/articles/relative-entry.html")},
        {1, QStringLiteral("Up one level"),
         QStringLiteral("https://www.nature.com/up/one-level.html")},
        {1, QStringLiteral("Absolute link"),
         QStringLiteral("https://www.nature.com/articles/ncomms0001?x=1&y=2")},
        {2, QStringLiteral("First"), QStringLiteral("https://www.nature.com/articles/a1")},
        {0, QString(), QString()},
    };
    for (int i = 0; i < headings.length(); ++i) {
        SCOPED_TRACE(i);
        const ElementList links = headings.item(i).getElementsByTagName(QStringLiteral("A"));
        // For the heading with no links, item(0) is out of range and yields a null element. Its
        // innerText and href read as empty QStrings, which is what the zero-link entry expects.
        EXPECT_EQ(links.length(), expected[i].links);
        EXPECT_EQ(links.item(0).innerText().trimmed(), expected[i].title);
        EXPECT_EQ(links.item(0).href(), expected[i].href);
    }

    // Markup inside a script is text, not links; the last link is the
    // next-page link with its line break collapsed.
    const ElementList links = doc.getElementsByTagName(QStringLiteral("A"));
    // This counts every anchor in the document, both lists and page chrome. Anchors written inside
    // script text must not add to it.
    EXPECT_EQ(links.length(), 10);
    // The text is compared without trimming, so the collapsed line break must leave neither inner
    // newlines nor outer blanks.
    EXPECT_EQ(links.item(links.length() - 1).innerText(), QStringLiteral("Next page"));
    EXPECT_EQ(links.item(links.length() - 1).href(),
              QStringLiteral("https://www.nature.com/search/results?page=2"));
    EXPECT_EQ(links.item(1).href(), QStringLiteral("https://www.nature.com/journals/index.html"));
}

// ---- the newer result layout ------------------------------------------------

TEST(DocumentFromHtml, ResultBlocksLayout)
{
    // The page address uses http, and the expected hrefs keep that scheme.
    const Document doc = LoadFixture(QStringLiteral("result_blocks.html"),
                                     QStringLiteral("http://www.nature.com/search?q=coral"));
    // A default Element is null and stays so if no div matches; the ASSERT then ends the test
    // before any read.
    Element container;
    for (const Element &div : doc.getElementsByTagName(QStringLiteral("DIV"))) {
        // This match ignores letter case and outer blanks, but not the order or inner spacing of
        // the class names.
        if (div.className().trimmed().toLower() == QLatin1String("pl20 mq640-pr20 hide-overflow")) {
            container = div;
            break;
        }
    }
    ASSERT_FALSE(container.isNull());

    QStringList markers;
    for (const Element &p : container.getElementsByTagName(QStringLiteral("P"))) {
        // Unlike the container search, this is an exact, case-sensitive comparison of the whole
        // class string.
        if (p.className() ==
            QLatin1String("mt6 mb0 inline-block text13 text-gray-light equalize-line-height"))
            markers << p.innerText();
    }
    EXPECT_EQ(markers,
              (QStringList{QStringLiteral("Open Access"), QStringLiteral("Subscription")}));

    QStringList titles, hrefs;
    // The lower-case tag name finds the same elements as "DIV", since lookups ignore case.
    for (const Element &div : container.getElementsByTagName(QStringLiteral("div"))) {
        if (div.className() != QLatin1String("cleared"))
            continue;
        // Only the first anchor of each "cleared" block is taken. A block with no anchor would add
        // an empty title and href instead of failing.
        const Element a = div.getElementsByTagName(QStringLiteral("A")).item(0);
        titles << a.innerText().trimmed();
        hrefs << a.href();
    }
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Coral reefs under heat stress"),
                           QStringLiteral("Gene 2 drive"), QStringLiteral("Third & last")}));
    EXPECT_EQ(
        hrefs,
        (QStringList{
            QStringLiteral("http://www.nature.com/srep/2017/170301/srep00001/full/srep00001.html"),
            QStringLiteral("http://www.nature.com/articles/s41598-017-00002-2"),
            QStringLiteral(
                "http://www.nature.com/nature/journal/v500/n1/full/nature9.html?a=1&b=2")}));

    // The first UL in the container holds the paging links; their trimmed texts must list previous
    // before next.
    EXPECT_EQ(
        Texts(container.getElementsByTagName(QStringLiteral("UL"))
                  .item(0)
                  .getElementsByTagName(QStringLiteral("A"))),
        (QStringList{QStringLiteral("Previous page"), QStringLiteral("Next page of results")}));
}

// ---- link resolution -----------------------------------------------------------

TEST(DocumentFromHtml, HrefsResolveLikeTheBrowser)
{
    // The page declares <base href="http://127.0.0.1:1/base/dir/">; the same
    // file is checked against the real browser in browser_engine_test.
    const Document doc = LoadFixture(QStringLiteral("base_href.html"),
                                     QStringLiteral("http://example.org/pages/base.html"));
    // The cases are keyed by element id. Because the check below is an ASSERT inside the loop, one
    // missing id ends the whole test, not just that case.
    const struct {
        const char *id;
        QString href;
    } cases[] = {
        {"rel", QStringLiteral("http://127.0.0.1:1/base/dir/page.html")},
        {"root", QStringLiteral("http://127.0.0.1:1/root.html")},
        {"up", QStringLiteral("http://127.0.0.1:1/up.html")},
        {"frag", QStringLiteral("http://127.0.0.1:1/base/dir/#section")},
        {"query", QStringLiteral("http://127.0.0.1:1/base/dir/?q=a%20b")},
        {"empty", QStringLiteral("http://127.0.0.1:1/base/dir/")},
        {"none", QString()},
        {"mail", QStringLiteral("mailto:someone@example.com")},
        {"js", QStringLiteral("javascript:void(0)")},
        {"proto", QStringLiteral("http://cdn.example.com/x.js")},
        {"caps", QStringLiteral("http://www.example.com/C")},
        {"spaces", QStringLiteral("http://127.0.0.1:1/padded%20path.html")},
        {"back", QStringLiteral("http://127.0.0.1:1/base/dir/back/slash/file.html")},
        {"utf", QStringLiteral("http://127.0.0.1:1/wiki/%C3%85ngstr%C3%B6m?q=%C3%A9")},
        {"area", QStringLiteral("http://127.0.0.1:1/base/dir/area.html")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // The ids are plain ASCII, so the Latin-1 conversion is exact.
        const Element e = doc.getElementById(QString::fromLatin1(c.id));
        ASSERT_FALSE(e.isNull());
        EXPECT_EQ(e.href(), c.href);
    }
}

TEST(DocumentFromHtml, HrefsWithoutBase)
{
    // Each case pairs a page address with a raw href attribute. For example, "../../../x.html"
    // from "/a/b/page.html" climbs past the root and stops there, giving "/x.html". An empty
    // attribute gives the page address with its fragment dropped. A bare "?page=3" replaces only
    // the query. The default ports 80 and 443 are removed, and scheme and host are lower-cased.
    const struct {
        const char *page, *attribute;
        QString href;
    } cases[] = {
        {"http://h.example/a/b/page.html", "../../../x.html",
         QStringLiteral("http://h.example/x.html")},
        {"http://h.example/a/page.html?q=1#f", "",
         QStringLiteral("http://h.example/a/page.html?q=1")},
        {"http://h.example/a/page.html", "?page=3",
         QStringLiteral("http://h.example/a/page.html?page=3")},
        {"http://h.example:80/a/", "b", QStringLiteral("http://h.example/a/b")},
        {"http://h.example/a/", "http:other.html", QStringLiteral("http://h.example/a/other.html")},
        {"https://h.example/a/", "http:other.html", QStringLiteral("http://other.html/")},
        {"https://h.example/a/", "HTTPS://H.EXAMPLE:443", QStringLiteral("https://h.example/")},
        // No usable page address: a relative link stays as written.
        {"", "relative.html", QStringLiteral("relative.html")},
        {"", "http://h.example/./a/../b", QStringLiteral("http://h.example/b")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.page) + " + " + c.attribute);
        // The attribute text is pasted between double quotes unescaped, so no case here may
        // contain a double quote.
        const QByteArray html = QByteArray("<a href=\"") + c.attribute + "\">x</a>";
        const Document doc = Document::FromHtml(html, QString::fromLatin1(c.page));
        EXPECT_EQ(doc.getElementsByTagName(QStringLiteral("A")).item(0).href(), c.href);
    }
}

// ---- innerText ----------------------------------------------------------------------

TEST(DocumentFromHtml, InnerTextFollowsTheBrowsersLayout)
{
    // The same file is compared with the real browser in browser_engine_test.
    const Document doc =
        LoadFixture(QStringLiteral("text_layout.html"), QStringLiteral("http://x/"));
    // The expected strings encode the layout rules. Paragraphs are separated by a blank line,
    // block elements by one newline, and table cells by tabs with rows on new lines. Pre keeps its
    // blanks, no-break spaces survive collapsing, and hidden or skipped content adds nothing.
    const struct {
        const char *id;
        QString text;
    } cases[] = {
        {"collapse", QStringLiteral("Hello bold world")},
        {"br", QStringLiteral("line one\nline two\n\nafter blank")},
        {"paragraphs", QStringLiteral("para one\n\npara two\n\ntail")},
        {"block", QStringLiteral("before\ninner block\nafter")},
        {"skipped", QStringLiteral("visible text")},
        {"table", QStringLiteral("a\tb\nc\td")},
        {"pre", QStringLiteral("  keep\n   this \nx")},
        {"hidden", QStringLiteral("shown end")},
        {"nbsp", QStringLiteral("a\u00A0\u00A0b")},
        {"list", QStringLiteral("one\ntwo")},
        {"heading", QStringLiteral("Head\ntext")},
        {"nextpage", QStringLiteral("Next page")},
        {"spans", QStringLiteral("a b")},
        {"replaced", QStringLiteral("xyz")},
        {"noscript", QStringLiteral("after")},
        {"textarea", QStringLiteral("note  end")},
        {"tab", QStringLiteral("tab inside")},
        {"empties", QStringLiteral("inline\nx")},
        {"mixed", QStringLiteral("Title\n\nfirst\n\nitem link\nend")},
        {"entities", QStringLiteral("<tag> & \"quotes\" \u00A9 2017 \u2014 \u4E2D\u6587")},
        // Elements that are not rendered answer with their source text.
        {"code", QStringLiteral("var shown = \"not text\";")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const Element e = doc.getElementById(QString::fromLatin1(c.id));
        ASSERT_FALSE(e.isNull());
        EXPECT_EQ(e.innerText(), c.text);
    }
    // The title is not rendered, so, like the "code" case, it answers with its source text, runs
    // of blanks and all.
    EXPECT_EQ(doc.getElementsByTagName(QStringLiteral("TITLE")).item(0).innerText(),
              QStringLiteral("  Text   layout "));
    // The blank between two spans belongs to the first, as in the browser.
    const ElementList spans =
        doc.getElementById(QStringLiteral("spans")).getElementsByTagName(QStringLiteral("SPAN"));
    // The blank between the two spans is counted in the first span's text, so the first reads "a "
    // and the second "b".
    EXPECT_EQ(spans.item(0).innerText(), QStringLiteral("a "));
    EXPECT_EQ(spans.item(1).innerText(), QStringLiteral("b"));
}

// ---- forms ------------------------------------------------------------------------

TEST(DocumentFromHtml, FormFieldsReportNameAndType)
{
    const Document doc =
        LoadFixture(QStringLiteral("login_form.html"), QStringLiteral("http://x/"));
    QStringList fields;
    // Each input is reported as name/type in document order; names keep the letter case written in
    // the page.
    for (const Element &input : doc.getElementsByTagName(QStringLiteral("input")))
        fields << input.name() + QLatin1Char('/') + input.type();
    EXPECT_EQ(fields,
              (QStringList{QStringLiteral("csrf/hidden"), QStringLiteral("UserName/text"),
                           QStringLiteral("PassWord/password"), QStringLiteral("remember/checkbox"),
                           QStringLiteral("other/text"), QStringLiteral("go/submit")}));

    const Element ip = doc.getElementById(QStringLiteral("submitip"));
    // HTML tag names are reported in upper case.
    EXPECT_EQ(ip.tagName(), QStringLiteral("BUTTON"));
    EXPECT_EQ(ip.type(), QStringLiteral("submit"));
    EXPECT_EQ(ip.innerText(), QStringLiteral("Sign in by address"));
    EXPECT_EQ(ip.parentElement().id(), QStringLiteral("iplogin"));
    // The types are gathered tag by tag, all BUTTONs, then SELECTs, then TEXTAREAs. A select
    // reports "select-one" or "select-multiple", and a textarea reports "textarea".
    QStringList others;
    for (const QString &tag :
         {QStringLiteral("BUTTON"), QStringLiteral("SELECT"), QStringLiteral("TEXTAREA")}) {
        for (const Element &e : doc.getElementsByTagName(tag))
            others << e.type();
    }
    EXPECT_EQ(others, (QStringList{QStringLiteral("submit"), QStringLiteral("reset"),
                                   QStringLiteral("select-one"), QStringLiteral("select-multiple"),
                                   QStringLiteral("textarea")}));

    // Actions on a document built from text do nothing.
    ip.click();
    // Both calls must return without effect or error; there is no live page for them to act on.
    ip.setValue(QStringLiteral("x"));
}

// ---- lookups and missing items -------------------------------------------------

TEST(DocumentFromHtml, NestedLookupsSeeDescendantsOnly)
{
    // The attributes are unquoted, and the page is given as a QString, so no byte decoding takes
    // place.
    const Document doc = Document::FromHtml(
        QStringLiteral(
            "<div id=outer><p>a</p><div id=inner><p>b</p><span><p>c</p></span></div></div>"
            "<p>d</p><div id=after><p>e</p></div>"),
        QStringLiteral("http://x/"));
    const Element outer = doc.getElementById(QStringLiteral("outer"));
    const Element inner = doc.getElementById(QStringLiteral("inner"));
    EXPECT_EQ(Texts(outer.getElementsByTagName(QStringLiteral("p"))),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(Texts(inner.getElementsByTagName(QStringLiteral("P"))),
              (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    // An element is not its own descendant.
    EXPECT_EQ(outer.getElementsByTagName(QStringLiteral("DIV")).length(), 1);
    // "*" matches every descendant of outer: p(a), div#inner, p(b), span, p(c), which makes five.
    EXPECT_EQ(outer.getElementsByTagName(QStringLiteral("*")).length(), 5);
    // children() lists only direct children, so the span and the nested paragraphs are absent.
    QStringList childTags;
    for (const Element &c : outer.children())
        childTags << c.tagName();
    EXPECT_EQ(childTags, (QStringList{QStringLiteral("P"), QStringLiteral("DIV")}));
    EXPECT_EQ(inner.parentElement().id(), QStringLiteral("outer"));
    // Counted from the document, the paragraphs are a, b, c, d and e, so the inner nesting is not
    // lost.
    EXPECT_EQ(doc.getElementsByTagName(QStringLiteral("P")).length(), 5);
}

TEST(DocumentFromHtml, MissingItemsReadAsEmpty)
{
    // Both paragraphs carry id "a", and only the first has a class.
    const Document doc = Document::FromHtml(QByteArray("<p id=a class=c>x</p><p id=a>y</p>"),
                                            QStringLiteral("http://x/"));
    // The first of two equal ids wins.
    EXPECT_EQ(doc.getElementById(QStringLiteral("a")).innerText(), QStringLiteral("x"));

    // An unknown id yields a null element. Every read on it returns an empty value, and click and
    // setValue do nothing.
    const Element missing = doc.getElementById(QStringLiteral("submitip"));
    EXPECT_TRUE(missing.isNull());
    // An empty id never matches, not even elements that have no id.
    EXPECT_TRUE(doc.getElementById(QString()).isNull());
    EXPECT_EQ(missing.className(), QString());
    EXPECT_EQ(missing.innerText(), QString());
    EXPECT_EQ(missing.href(), QString());
    EXPECT_EQ(missing.getElementsByTagName(QStringLiteral("A")).length(), 0);
    EXPECT_TRUE(missing.parentElement().isNull());
    missing.click();
    missing.setValue(QStringLiteral("v"));

    // The document has no OL, so the list is empty and even index 0 gives a null element.
    const ElementList none = doc.getElementsByTagName(QStringLiteral("OL"));
    EXPECT_EQ(none.length(), 0);
    EXPECT_TRUE(none.item(0).isNull());
    const ElementList ps = doc.getElementsByTagName(QStringLiteral("P"));
    // With two paragraphs, both -1 and 2 fall outside the list and return null elements rather
    // than failing.
    EXPECT_TRUE(ps.item(-1).isNull());
    EXPECT_TRUE(ps.item(2).isNull());

    // A default Document is null, yet all lookups and element(0) still return empty results
    // instead of failing.
    const Document empty;
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.URL(), QString());
    EXPECT_EQ(empty.getElementsByTagName(QStringLiteral("A")).length(), 0);
    EXPECT_TRUE(empty.getElementById(QStringLiteral("a")).isNull());
    EXPECT_TRUE(empty.element(0).isNull());
}

TEST(DocumentFromHtml, ElementsOutliveTheirDocument)
{
    Element link;
    {
        const Document doc = Document::FromHtml(QByteArray("<a href='/x'>kept</a>"),
                                                QStringLiteral("http://h.example/"));
        // The element is copied out of a document that is destroyed at the end of this block.
        link = doc.getElementsByTagName(QStringLiteral("A")).item(0);
    }
    EXPECT_EQ(link.innerText(), QStringLiteral("kept"));
    // After the document is gone, the element still answers its text and its href resolved against
    // the page address.
    EXPECT_EQ(link.href(), QStringLiteral("http://h.example/x"));
}

// ---- character sets -------------------------------------------------------------

TEST(DocumentFromHtml, DecodesTheDeclaredCharacterSet)
{
    // The sample mixes a Latin-1 letter, a dash and two CJK characters, so every encoding below
    // needs multi-byte or non-ASCII handling.
    const QString text = QStringLiteral("Caf\u00E9 \u2014 \u4E2D\u6587");
    auto paragraph = [](const Document &doc) {
        return doc.getElementsByTagName(QStringLiteral("P")).item(0).innerText();
    };
    // UTF-16LE with a byte-order mark and no charset declaration: the mark alone must choose the
    // decoding.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray utf16Page =
        utf16.encode(QStringLiteral("<p>") + text + QStringLiteral("</p>"));
    EXPECT_EQ(paragraph(Document::FromHtml(utf16Page, QString())), text);

    // Byte 0xE9 is invalid as UTF-8 on its own; the meta charset makes it decode as Latin-1 "é".
    const QByteArray latin1 = QByteArray("<meta charset=\"iso-8859-1\"><p>Caf\xE9</p>");
    EXPECT_EQ(paragraph(Document::FromHtml(latin1, QString())), QStringLiteral("Caf\u00E9"));

    const QByteArray utf8Bom = "\xEF\xBB\xBF<p>" + text.toUtf8() + "</p>";
    EXPECT_EQ(paragraph(Document::FromHtml(utf8Bom, QString())), text);
    // The QString overload skips decoding altogether; the unclosed <p> still yields a paragraph
    // with the full text.
    EXPECT_EQ(paragraph(Document::FromHtml(QStringLiteral("<p>") + text, QString())), text);
}

// ---- broken pages -----------------------------------------------------------------

TEST(DocumentFromHtml, MalformedPageGivesAUsableDocument)
{
    const Document doc =
        LoadFixture(QStringLiteral("malformed.html"), QStringLiteral("http://h.example/"));
    ASSERT_FALSE(doc.isNull());
    // However broken the source, the tree has exactly one HTML, one HEAD and one BODY.
    for (const QString &tag :
         {QStringLiteral("HTML"), QStringLiteral("HEAD"), QStringLiteral("BODY")})
        EXPECT_EQ(doc.getElementsByTagName(tag).length(), 1) << tag.toStdString();
    const Element list = doc.getElementsByTagName(QStringLiteral("OL")).item(0);
    EXPECT_EQ(list.className(), QStringLiteral("results-list"));
    const ElementList links = list.getElementsByTagName(QStringLiteral("A"));
    // At least two links must survive inside the list; the first keeps its text and resolves
    // against the page address.
    ASSERT_GE(links.length(), 2);
    EXPECT_EQ(links.item(0).innerText(), QStringLiteral("Kept link"));
    EXPECT_EQ(links.item(0).href(), QStringLiteral("http://h.example/articles/x1"));
    // Duplicate attributes: the first wins.
    const Element dup = doc.getElementById(QStringLiteral("x"));
    // With a repeated class attribute, the first value is the one kept.
    EXPECT_EQ(dup.className(), QStringLiteral("a"));
    // No element may answer to id "y".
    EXPECT_TRUE(doc.getElementById(QStringLiteral("y")).isNull());
    // An SVG link is no HTML anchor for an upper-case lookup.
    EXPECT_EQ(doc.getElementsByTagName(QStringLiteral("svg")).length(), 1);
    // An upper-case "A" lookup finds only HTML anchors, so the anchor inside the SVG must not be
    // among them.
    for (const Element &a : doc.getElementsByTagName(QStringLiteral("A")))
        EXPECT_NE(a.innerText(), QStringLiteral("svg text"));
}

TEST(DocumentFromHtml, HostileInputNeverBreaksTheParse)
{
    // The fixed seed makes the thirty random rounds identical on every run, so a failing index can
    // be reproduced.
    std::mt19937 random(20171225);
    // The first nine inputs are fixed cases: empty input, NUL bytes, a cut-off attribute and an
    // unclosed comment. The rest are 2000 repeated nested-table openers, 5000 nested divs ending
    // in text, 10000 formatting tags, a 1 MiB attribute value and 5000 select/option openers.
    std::vector<QByteArray> inputs = {
        QByteArray(),
        QByteArray("\0\0\0", 3),
        QByteArray("<a href="),
        QByteArray("<!--"),
        QByteArray("<table><tr><td><table><tr><td>", 30).repeated(2000),
        QByteArray("<div>").repeated(5000) + "deep",
        QByteArray("<b><i>").repeated(5000),
        QByteArray("<p title='") + QByteArray(1 << 20, 'x') + "'>long attribute</p>",
        QByteArray("<select><option>").repeated(5000),
    };
    // Each entry is at most 12 bytes, including the terminator; the longest, "<script>", takes
    // nine.
    const char pieces[][12] = {"<",    ">",       "</",    "<a ",  "href=", "'",    "\"",
                               "<p>",  "<table>", "<td>",  "&",    "\xff",  "\x80", "<script>",
                               "<!--", "-->",     "<svg>", "<br>", " ",     "\n"};
    for (int round = 0; round < 30; ++round) {
        QByteArray bytes;
        // Each round appends 0 to 3999 units. About one unit in three is a markup piece; the rest
        // are single random bytes, which may be invalid UTF-8.
        const int length = int(random() % 4000);
        for (int i = 0; i < length; ++i) {
            if (random() % 3 == 0)
                bytes += pieces[random() % std::size(pieces)];
            else
                bytes += char(random() % 256);
        }
        inputs.push_back(bytes);
    }
    // Every input must give a non-null document with exactly one BODY, and every element must
    // answer each read without failing.
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        const Document doc = Document::FromHtml(inputs[i], QStringLiteral("http://h.example/"));
        ASSERT_FALSE(doc.isNull());
        // Every element answers every read.
        for (int k = 0; k < doc.elementCount(); ++k) {
            const Element e = doc.element(k);
            (void)e.innerText();
            (void)e.href();
            (void)e.children();
        }
        EXPECT_EQ(doc.getElementsByTagName(QStringLiteral("BODY")).length(), 1);
    }
    // Input 5 is 5000 nested divs around "deep". The outermost div's innerText must still reach
    // that text, with no page address given.
    const Document deep = Document::FromHtml(inputs[5], QString());
    EXPECT_EQ(deep.getElementsByTagName(QStringLiteral("DIV")).item(0).innerText(),
              QStringLiteral("deep"));
}

// ---- snapshots from the browser --------------------------------------------------

TEST(DocumentFromSnapshot, ReadsRowsAndSurvivesBadInput)
{
    // Builds one snapshot row; every row gets the same href so that resolution plays no part.
    const auto row = [](const char *tag, int parent, const char *cls, const char *id,
                        const QString &text) {
        SnapshotRow r;
        r.tag = QString::fromLatin1(tag);
        r.parent = parent;
        r.className = QString::fromLatin1(cls);
        r.id = QString::fromLatin1(id);
        r.href = QStringLiteral("http://h.example/x");
        r.text = text;
        return r;
    };
    // Rows are indexed from 0, and parents refer to row indexes, -1 meaning none. Row 3 names
    // parent 7, beyond the last row.
    std::vector<SnapshotRow> rows = {
        row("html", -1, "", "", QStringLiteral("body text")),
        row("body", 0, "", "", QStringLiteral("body text")),
        // Values may hold the format's own marks and any character.
        row("a", 1, "link", "first", QStringLiteral("12:3;Link\u0001 \u4e2d\U0001F600")),
        row("div", 7, "", "", QStringLiteral("forward parent")), // cannot be: treated as a root
        row("svg", 1, "", "", QString()),
    };
    // Extra attributes travel with the row and are read back through getAttribute.
    rows[2].attributes = {{QStringLiteral("rel"), QStringLiteral("next")}};
    // The foreign flag keeps the SVG tag name in its lower case, as the element(4) check shows.
    rows[4].foreign = true;
    // The rows are serialized with SnapshotText and parsed back, so the two must agree on the
    // format.
    const QString text = SnapshotText(QStringLiteral("http://h.example/"), rows);
    const Document doc = Document::FromSnapshot(text);
    ASSERT_FALSE(doc.isNull());
    EXPECT_EQ(doc.URL(), QStringLiteral("http://h.example/"));
    // All five rows become elements, including the one with the impossible parent.
    EXPECT_EQ(doc.elementCount(), 5);
    const Element a = doc.getElementById(QStringLiteral("first"));
    EXPECT_EQ(a.tagName(), QStringLiteral("A"));
    EXPECT_EQ(a.href(), QStringLiteral("http://h.example/x"));
    // The text holds a colon, a semicolon, a control character, CJK and an emoji outside the BMP,
    // and must come back unchanged.
    EXPECT_EQ(a.innerText(), rows[2].text);
    EXPECT_EQ(a.getAttribute(QStringLiteral("rel")), QStringLiteral("next"));
    EXPECT_EQ(doc.getElementsByTagName(QStringLiteral("BODY"))
                  .item(0)
                  .getElementsByTagName(QStringLiteral("A"))
                  .length(),
              1);
    // The row with the out-of-range parent is kept but has no parent element.
    EXPECT_TRUE(doc.element(3).parentElement().isNull());
    EXPECT_EQ(doc.element(4).tagName(), QStringLiteral("svg"));
    a.click(); // no live page behind it

    // Anything cut short, padded or out of form gives no document at all,
    // never one with rows read from the wrong places.
    const QStringList bad = {
        QString(),
        QStringLiteral("{"),
        QStringLiteral("{\"url\":\"x\",\"nodes\":[]}"),
        text.left(text.size() - 1),
        text + QLatin1Char('0'),
        QStringLiteral("0:99999999;"), // more rows than the text could hold
        QStringLiteral("0:1;1:a-;0:0:0:0:0:0:0;0;"),
        QStringLiteral("0:1;1:a0;0:0:0:0:0:0:0;99;"),
        QStringLiteral("0:1;1:a0;0:0:0:0:0:0:0;-1;"),
        QStringLiteral("5:ab"),
        QStringLiteral("-1:"),
    };
    // Each of these must give a null document. This covers empty text, JSON, the valid text cut by
    // one character or extended by one, a row count larger than the text could hold, and rows with
    // bad or out-of-range fields.
    for (const QString &input : bad)
        EXPECT_TRUE(Document::FromSnapshot(input).isNull()) << input.toStdString();
    // The short text "0:0;" is accepted and gives a non-null document.
    EXPECT_FALSE(Document::FromSnapshot(QStringLiteral("0:0;")).isNull());
}

} // namespace
} // namespace quorvex::test
