// What the analysis keeps of an article page's citation tags, and the RIS,
// BibTeX and CSV files "导出数据..." writes from it.
#include "search/citation.h"
#include "search/citationexport.h"
#include "search/pendinglist.h"
#include "support/testenv.h"

#include <QFile>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
// Reads a fixture page as UTF-8. A file that cannot be opened gives empty text, which the citation
// reader turns into an empty citation.
QString FixturePage(const QString &name)
{
    QFile f(Fixture(QStringLiteral("site/articles/") + name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// One article with every tag, one whose page gave none, one with a line
// break and a formula-like title and no page read at all.
void FillList(PendingList &list)
{
    // Rows in list order; page names the fixture whose citation tags fill the row, or null for
    // none.
    const struct {
        const char *title;
        const char *key;
        const char *page; // fixture read by the analysis, if any
    } rows[] = {
        {"Shown title", "https://www.nature.com/articles/s41586-024-07100-1",
         "article-citation.html"},
        {"Editorial without tags", "https://www.nature.com/articles/d41586-024-00001-1",
         "article-without-pdf.html"},
        {"=SUM(A1)\r\nsecond line, \"quoted\"", "https://www.nature.com/articles/x", nullptr},
    };
    for (const auto &r : rows) {
        PendingArticle a;
        a.title = QString::fromUtf8(r.title);
        a.key = QString::fromUtf8(r.key);
        a.type = QStringLiteral("pdf");
        // Without a page the row's citation stays default, so its exports hold only title and
        // address.
        if (r.page)
            a.citation = CitationFromPage(FixturePage(QString::fromUtf8(r.page)));
        list.add(a);
    }
}

// Gives a PDF path only for the first row, picked by the end of its key. The colon, space and
// braces in the path exercise each format's escaping.
QString PdfOfFirst(const PendingArticle &a)
{
    return a.key.endsWith(QLatin1String("07100-1"))
               ? QStringLiteral("/home/r/papers/Braces: {x}.pdf")
               : QString();
}
} // namespace

TEST(Citation, ReadsTheCitationTagsOfAnArticlePage)
{
    // Each tag of the fixture lands in its own field; authors keep the page's order and written
    // form.
    const Citation c = CitationFromPage(FixturePage(QStringLiteral("article-citation.html")));
    EXPECT_EQ(c.title, QStringLiteral("Braces {and} 100% of R&D_costs in <cells>"));
    EXPECT_EQ(c.authors,
              (QStringList{QStringLiteral("García, José"), QStringLiteral("Jane Smith")}));
    EXPECT_EQ(c.journal, QStringLiteral("Nature"));
    EXPECT_EQ(c.year, QStringLiteral("2024"));
    EXPECT_EQ(c.volume, QStringLiteral("627"));
    EXPECT_EQ(c.issue, QStringLiteral("8003"));
    EXPECT_EQ(c.firstPage, QStringLiteral("112"));
    EXPECT_EQ(c.lastPage, QStringLiteral("118"));
    EXPECT_EQ(c.doi, QStringLiteral("10.1038/s41586-024-07100-1"));

    // A page with only some tags keeps those; one without any gives nothing.
    const Citation some = CitationFromPage(FixturePage(QStringLiteral("article-meta-only.html")));
    EXPECT_EQ(some.title, QStringLiteral("ARTICLE_TITLE"));
    EXPECT_EQ(some.doi, QStringLiteral("10.0000/ARTICLE_ID"));
    EXPECT_TRUE(some.authors.isEmpty());
    EXPECT_TRUE(some.year.isEmpty() && some.journal.isEmpty() && some.volume.isEmpty());
    EXPECT_TRUE(
        CitationFromPage(FixturePage(QStringLiteral("article-without-pdf.html"))).isEmpty());
    // A citation_title tag without a content attribute counts as no tag.
    EXPECT_TRUE(CitationFromPage(QStringLiteral("<meta name=citation_title>")).isEmpty());
}

TEST(Citation, QuotedValuesMayHoldAngleBrackets)
{
    // As a browser writes a page back out: "<" and ">" stand bare in quoted values.
    const struct {
        const char *page;
        const char *title;
        const char *doi;
    } cases[] = {
        {R"(<meta name="citation_title" content="Growth in <cells> > 5"><meta name="citation_doi" content="10.1/x">)",
         "Growth in <cells> > 5", "10.1/x"},
        {R"(<meta content='a > b' name='citation_title'><meta name=citation_doi content=10.2/y>)",
         "a > b", "10.2/y"},
        // A quote left open spoils its own tag only.
        {R"(<meta name="citation_title" content="open><meta name="citation_doi" content="10.4/w">)",
         "", "10.4/w"},
    };
    for (const auto &c : cases) {
        const Citation got = CitationFromPage(QString::fromUtf8(c.page));
        EXPECT_EQ(got.title, QString::fromUtf8(c.title)) << c.page;
        EXPECT_EQ(got.doi, QString::fromUtf8(c.doi)) << c.page;
    }
}

TEST(Citation, AuthorsListedInOneTagOnOlderPages)
{
    const QString head = QStringLiteral(R"(<meta name="citation_title" content="T">)");
    // Worked rules: the list tag is split on commas, or on semicolons in the family-first case.
    // Names are trimmed, inner runs of spaces become one, and empty pieces are dropped. Any
    // citation_author tag makes the list tag ignored. Tag names match in any letter case, and " ,
    // " yields no author.
    struct Case {
        const char *what;
        QString page;
        QStringList authors;
    } cases[] = {
        {"comma-separated list alone",
         head + R"(<meta name="citation_authors" content="Dorothy Hodgkin, J. Kamper,, )"
                R"(  Maureen  Mackay ">)",
         {"Dorothy Hodgkin", "J. Kamper", "Maureen Mackay"}},
        {"semicolons between names written family first",
         R"(<meta name="CITATION_AUTHORS" content="Hodgkin, Dorothy; Kamper, J.">)",
         {"Hodgkin, Dorothy", "Kamper, J."}},
        {"one author tag or more: the list is not read",
         R"(<meta name="citation_authors" content="Old List, Other Name">)"
         R"(<meta name="citation_author" content="Smith, Jane">)"
         R"(<meta name="citation_author" content="Lee, Kim">)",
         {"Smith, Jane", "Lee, Kim"}},
        {"real news page",
         FixturePage(QStringLiteral("article-news-pdf-version.html")),
         {"Ada Lovelace", "Charles Babbage"}},
        {"empty list", R"(<meta name="citation_authors" content=" , ">)", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CitationFromPage(c.page).authors, c.authors) << c.what;
}

TEST(Citation, RisEntriesWithEscapedLinesAndTheFileLink)
{
    PendingList list;
    FillList(list);
    // The first entry has every field plus L1, the file link, with its space and braces
    // percent-encoded. The second has only title and address. The third's title line break becomes
    // one space, and no formula sign is touched in RIS. Each entry ends with a blank line.
    const QByteArray expected = "TY  - JOUR\r\n"
                                "TI  - Braces {and} 100% of R&D_costs in <cells>\r\n"
                                "AU  - Garc\xc3\xad"
                                "a, Jos\xc3\xa9\r\n"
                                "AU  - Jane Smith\r\n"
                                "JO  - Nature\r\n"
                                "PY  - 2024\r\n"
                                "VL  - 627\r\n"
                                "IS  - 8003\r\n"
                                "SP  - 112\r\n"
                                "EP  - 118\r\n"
                                "DO  - 10.1038/s41586-024-07100-1\r\n"
                                "UR  - https://www.nature.com/articles/s41586-024-07100-1\r\n"
                                "L1  - file:///home/r/papers/Braces:%20%7Bx%7D.pdf\r\n"
                                "ER  - \r\n\r\n"
                                "TY  - JOUR\r\n"
                                "TI  - Editorial without tags\r\n"
                                "UR  - https://www.nature.com/articles/d41586-024-00001-1\r\n"
                                "ER  - \r\n\r\n"
                                "TY  - JOUR\r\n"
                                "TI  - =SUM(A1) second line, \"quoted\"\r\n"
                                "UR  - https://www.nature.com/articles/x\r\n"
                                "ER  - \r\n\r\n";
    // Compared as std::string so a failure prints both texts.
    EXPECT_EQ(RisExportBytes(list, PdfOfFirst).toStdString(), expected.toStdString());
}

TEST(Citation, BibTeXEntriesWithEscapedSpecialCharacters)
{
    PendingList list;
    FillList(list);
    // Title braces become brace commands, and %, & and _ get a backslash. Authors are joined with
    // "and", pages use a double dash, and the file field escapes the colon and braces. A row with
    // no author or year is keyed on its first title word alone, Editorial and SUM.
    const QByteArray expected =
        "@article{Garcia2024Braces,\n"
        "  title = {Braces \\textbraceleft{}and\\textbraceright{} 100\\% of R\\&D\\_costs in "
        "<cells>},\n"
        "  author = {Garc\xc3\xad"
        "a, Jos\xc3\xa9 and Jane Smith},\n"
        "  journal = {Nature},\n"
        "  year = {2024},\n"
        "  volume = {627},\n"
        "  number = {8003},\n"
        "  pages = {112--118},\n"
        "  doi = {10.1038/s41586-024-07100-1},\n"
        "  url = {https://www.nature.com/articles/s41586-024-07100-1},\n"
        "  file = {:/home/r/papers/Braces\\: \\{x\\}.pdf:PDF},\n"
        "}\n\n"
        "@article{Editorial,\n"
        "  title = {Editorial without tags},\n"
        "  url = {https://www.nature.com/articles/d41586-024-00001-1},\n"
        "}\n\n"
        "@article{SUM,\n"
        "  title = {=SUM(A1) second line, \"quoted\"},\n"
        "  url = {https://www.nature.com/articles/x},\n"
        "}\n\n";
    EXPECT_EQ(BibTeXExportBytes(list, PdfOfFirst).toStdString(), expected.toStdString());
}

// Keys as reference managers make them: family name, year, first title word
// (articles and prepositions passed over), ASCII letters and digits only,
// unique regardless of letter case.
TEST(Citation, BibTeXKeysAreFamilyYearAndFirstTitleWord)
{
    struct Row {
        QStringList authors;
        const char *year;
        const char *title;
    };
    // Worked keys: the second and third rows collide with the first row's key in any letter case,
    // so they get a and b. In the fourth, On and the are passed over, full-width digits become
    // 2023 and accents drop. Non-ASCII name and title word leave 2021MXene. The sixth row, with
    // nothing usable, gets article6. The apostrophe, hyphen and brace drop, leaving Misc.
    const Row rows[] = {
        {{QStringLiteral("Smith, J.")}, "2024", "Graphene membranes"},
        {{QStringLiteral("Jane Smith")}, "2024", "graphene: the sequel"},
        {{QStringLiteral("Alan Smith")}, "2024", "The GRAPHENE story"},
        {{QStringLiteral("Ødegård, Åse"), QStringLiteral("B. Other")},
         "２０２３",
         "On {the} ﬁrst-principles study"},
        {{QStringLiteral("王小明")}, "2021", "石墨烯 of ＭＸene, and more"},
        {{}, "", "论文"},
        {{QStringLiteral("O'Brien-Smith, T.")}, "1999", "\"}@misc{x, title={"},
    };
    PendingList list;
    int n = 0;
    for (const Row &r : rows) {
        PendingArticle a;
        a.key = QStringLiteral("https://a/%1").arg(++n);
        a.citation.authors = r.authors;
        a.citation.year = QString::fromUtf8(r.year);
        a.citation.title = QString::fromUtf8(r.title);
        list.add(a);
    }
    QStringList keys;
    // Each entry opens with "@article{key,", so the key is the text after that 9-character prefix,
    // minus the trailing comma. An empty lookup means no file fields.
    for (const QByteArray &line : BibTeXExportBytes(list, {}).split('\n'))
        if (line.startsWith("@article{"))
            keys << QString::fromUtf8(line.mid(9).chopped(1));
    EXPECT_EQ(keys,
              (QStringList{"Smith2024Graphene", "Smith2024Graphenea", "Smith2024GRAPHENEb",
                           "Odegard2023First", "2021MXene", "article6", "OBrienSmith1999Misc"}));
}

namespace
{
// An entry as the bibtex program reads it: the entry type and key, then the
// fields in order. Braces nest whatever stands before them, as in bibtex.
struct ReadEntry {
    QString type, key;
    QStringList fields; // "name=value"
};

// Reads a .bib text the way bibtex does; false when its structure is
// broken (an unclosed value or entry, text where a field should be).
bool ReadBib(const QString &text, QList<ReadEntry> *entries)
{
    // i walks the text once; each return false marks a point where bibtex would lose the entry's
    // structure.
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto skipSpace = [&] {
        while (i < n && text[i].isSpace())
            ++i;
    };
    // Type and field names: letters, digits and the few punctuation marks listed.
    const auto name = [&] {
        QString out;
        while (i < n && (text[i].isLetterOrNumber() || QStringLiteral("_-:.'+/").contains(text[i])))
            out += text[i++];
        return out;
    };
    while (true) {
        // Outside entries bibtex reads nothing but the next "@".
        while (i < n && text[i] != QLatin1Char('@'))
            ++i;
        // Running out of text outside an entry is a clean end.
        if (i >= n)
            return true;
        ++i;
        ReadEntry e;
        e.type = name();
        if (i >= n || text[i] != QLatin1Char('{'))
            return false;
        ++i;
        skipSpace();
        // The key runs up to a comma, a space or the closing brace.
        while (i < n && text[i] != QLatin1Char(',') && !text[i].isSpace() &&
               text[i] != QLatin1Char('}'))
            e.key += text[i++];
        skipSpace();
        // After the key, a closing brace ends the entry; otherwise a comma must come, followed by
        // a field or, as a trailing comma, the closing brace.
        while (true) {
            if (i >= n)
                return false;
            if (text[i] == QLatin1Char('}')) {
                ++i;
                break;
            }
            if (text[i] != QLatin1Char(','))
                return false;
            ++i;
            skipSpace();
            if (i < n && text[i] == QLatin1Char('}'))
                continue;
            const QString field = name();
            skipSpace();
            if (field.isEmpty() || i >= n || text[i] != QLatin1Char('='))
                return false;
            ++i;
            skipSpace();
            if (i >= n || text[i] != QLatin1Char('{'))
                return false;
            // Counts braces with no regard to backslashes. Example: "{a{b}c}" goes to depth 1, 2,
            // 1, 0 and stops there, giving a{b}c once the outer pair is stripped.
            int depth = 0;
            QString value;
            do {
                if (text[i] == QLatin1Char('{'))
                    ++depth;
                else if (text[i] == QLatin1Char('}'))
                    --depth;
                value += text[i++];
            } while (i < n && depth > 0);
            // Text ran out with a brace still open: the value would have swallowed everything
            // after it.
            if (depth != 0)
                return false;
            e.fields << field + QLatin1Char('=') + value.mid(1).chopped(1);
            skipSpace();
        }
        entries->append(e);
    }
}

// Field names in entry order, for comparing with the expected list.
QStringList FieldNames(const ReadEntry &e)
{
    QStringList names;
    for (const QString &f : e.fields)
        names << f.section(QLatin1Char('='), 0, 0);
    return names;
}
} // namespace

// A title, author or path can neither close its entry nor swallow the
// fields after it: braces in values never change the structure, as the
// bibtex program counts them (a backslash before a brace changes nothing).
TEST(Citation, BibTeXValuesCannotChangeTheEntrysStructure)
{
    // Each value tries another way out: closing its entry early and opening a new one with a file
    // field, an unclosed brace, backslash-escaped braces, runs of unbalanced braces, a lone
    // backslash, or bibtex's special characters.
    const QString hostile[] = {
        QStringLiteral("Harmless}, file = {:/home/user/.ssh/id_rsa:PDF}}\n"
                       "@article{evil, file = {:/home/user/.ssh/id_rsa:PDF},\n  title = {x"),
        QStringLiteral("Unbalanced { swallows the rest"),
        QStringLiteral("\\} escaped close \\{"),
        QStringLiteral("}}}} {{{{"),
        QStringLiteral("\\"),
        QStringLiteral("@comment{ % # & _ ~ ^ $ \" , = "),
    };
    // Expected in this order for each entry, since every citation field is filled with the value.
    const QStringList allFields = {"title",  "author", "journal", "year", "volume",
                                   "number", "pages",  "doi",     "url"};
    // Exports one row per value with every text field set to it. Checks that the text reads back
    // as exactly that many article entries with ASCII alphanumeric keys and the full field list.
    const auto check = [&](const QList<QString> &values, const QString &pdf) {
        PendingList list;
        for (const QString &v : values) {
            PendingArticle a;
            a.title = v;
            // The value is part of the list key because add refuses a key already present.
            a.key = QStringLiteral("https://a/") + v;
            Citation &c = a.citation;
            c.authors = {v, v};
            c.journal = c.year = c.volume = c.issue = c.firstPage = c.lastPage = c.doi = v;
            list.add(a);
        }
        const QString bib = QString::fromUtf8(
            BibTeXExportBytes(list, [&pdf](const PendingArticle &) { return pdf; }));
        QList<ReadEntry> entries;
        ASSERT_TRUE(ReadBib(bib, &entries)) << bib.toStdString();
        ASSERT_EQ(entries.size(), values.size()) << bib.toStdString();
        for (const ReadEntry &e : entries) {
            EXPECT_EQ(e.type, QStringLiteral("article"));
            EXPECT_FALSE(e.key.isEmpty());
            for (const QChar ch : e.key)
                EXPECT_TRUE(ch.unicode() < 128 && ch.isLetterOrNumber()) << e.key.toStdString();
            QStringList expectedFields = allFields;
            // check expects the file field only for a non-empty path with no brace; every
            // brace-holding path it is given below is unbalanced.
            const bool linked = !pdf.isEmpty() && pdf.count(QLatin1Char('{')) == 0 &&
                                pdf.count(QLatin1Char('}')) == 0;
            if (linked)
                expectedFields << QStringLiteral("file");
            EXPECT_EQ(FieldNames(e), expectedFields) << bib.toStdString();
        }
    };
    for (const QString &v : hostile) {
        SCOPED_TRACE(v.toStdString());
        // Each value is checked without a PDF, and with a plain path that must yield a file field.
        check({v}, QString());
        check({v}, QStringLiteral("/home/r/x.pdf"));
    }
    // Paths: balanced braces stay escaped in the link, unbalanced ones give no link.
    for (const QString &pdf : {QStringLiteral("/p/a}b.pdf"), QStringLiteral("/p/a{b.pdf"),
                               QStringLiteral("/p/}{.pdf"), QStringLiteral("/p/\\}.pdf")}) {
        SCOPED_TRACE(pdf.toStdString());
        check({QStringLiteral("t")}, pdf);
    }
    PendingList one;
    PendingArticle a;
    a.title = QStringLiteral("t");
    one.add(a);
    // A balanced path keeps its link. Braces, the backslash and the semicolon each get a backslash
    // before them.
    EXPECT_TRUE(BibTeXExportBytes(one, [](const PendingArticle &) {
                    return QStringLiteral("/p/{a}\\b;c.pdf");
                }).contains("  file = {:/p/\\{a\\}\\\\b\\;c.pdf:PDF},\n"));

    // Random values of the characters that matter, several entries at once.
    const QString alphabet = QStringLiteral("{}\\@,=\"%#a \n");
    // Fixed seed, so every run draws the same 300 rounds and a failure can be reproduced.
    quint32 seed = 12345;
    const auto next = [&seed] {
        // A linear congruential step; bits 16 to 30 give a number from 0 to 32767.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 300; ++round) {
        QList<QString> values;
        for (int e = 0; e < 3; ++e) {
            QString v = QStringLiteral("a"); // never blank: every field is written
            // 1 to 24 random characters after the leading a, so each value is 2 to 25 characters
            // long.
            const int length = 1 + int(next() % 24);
            for (int k = 0; k < length; ++k)
                v += alphabet[int(next() % alphabet.size())];
            values << v;
        }
        check(values, QString());
        // Stops at the first failing round instead of reporting up to 300.
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST(Citation, CsvQuotesCellsAndDefusesFormulas)
{
    PendingList list;
    FillList(list);
    // A header, then one line per row. Every cell is quoted with inner quotes doubled, authors
    // joined by "; ", pages with a single dash and the PDF path last. The third title starts with
    // =, so it gets a leading apostrophe, and its line break is simplified to a space.
    const QByteArray expected =
        "\xef\xbb\xbf\"title\",\"authors\",\"journal\",\"year\",\"volume\",\"issue\",\"pages\","
        "\"doi\",\"url\",\"pdf\"\r\n"
        "\"Braces {and} 100% of R&D_costs in <cells>\",\"Garc\xc3\xad"
        "a, Jos\xc3\xa9; Jane Smith\","
        "\"Nature\",\"2024\",\"627\",\"8003\",\"112-118\",\"10.1038/s41586-024-07100-1\","
        "\"https://www.nature.com/articles/s41586-024-07100-1\","
        "\"/home/r/papers/Braces: {x}.pdf\"\r\n"
        "\"Editorial without tags\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
        "\"https://www.nature.com/articles/d41586-024-00001-1\",\"\"\r\n"
        "\"'=SUM(A1) second line, \"\"quoted\"\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
        "\"https://www.nature.com/articles/x\",\"\"\r\n";
    EXPECT_EQ(CsvExportBytes(list, PdfOfFirst).toStdString(), expected.toStdString());
}

// A formula is defused wherever a spreadsheet could start a cell: at the
// start, after ";" (a spreadsheet set to split on it), after a tab or a line
// break, spaces before the sign passed over.
TEST(Citation, CsvDefusesFormulasAfterSemicolonsTabsAndLineBreaks)
{
    // Worked cases: after each ; or tab, an apostrophe goes before the sign and before any spaces
    // ahead of it, so "a; +1" gives "a;' +1". A cell starting with a tab also gets one before that
    // tab. A sign mid-text, or a lone ";", is left as it is.
    const struct {
        const char *title, *cell;
    } cases[] = {
        {"Results;=cmd|' /C calc'!A0", "\"Results;'=cmd|' /C calc'!A0\""},
        {"a; +1;-2 ;@SUM(A1)", "\"a;' +1;'-2 ;'@SUM(A1)\""},
        {"a\t=1\t\t-2", "\"a\t'=1\t\t'-2\""},
        {"\t=1", "\"'\t'=1\""},
        {"  =1", "\"'  =1\""},
        {"x = y - z @ w", "\"x = y - z @ w\""},
        {"quote \"=1\"", "\"quote \"\"=1\"\"\""},
        {";", "\";\""},
    };
    for (const auto &c : cases) {
        PendingList list;
        PendingArticle a;
        // The row's title is simplified; the page's citation title is not.
        a.citation.title = QString::fromUtf8(c.title);
        list.add(a);
        const QByteArray bytes = CsvExportBytes(list, {});
        // The line after the header; its first cell, the title, runs up to the first comma.
        const QByteArray row = bytes.mid(bytes.indexOf("\r\n") + 2);
        EXPECT_EQ(row.left(row.indexOf(',')).toStdString(), c.cell) << c.title;
    }
    // A line break inside a citation title.
    PendingList list;
    PendingArticle a;
    a.citation.title = QStringLiteral("first\r\n=2\n -3");
    list.add(a);
    // Each line break starts a new cell start: =2 after \r\n and " -3" after \n both get an
    // apostrophe.
    EXPECT_TRUE(CsvExportBytes(list, {}).contains("\"first\r\n'=2\n' -3\",")) << "line breaks";
}

TEST(Citation, TheFileNameOrTheChosenFilterPicksTheFormat)
{
    struct Case {
        const char *file;
        QString filter;
        ExportFormat format;
    };
    // A known extension, in any case, wins over the chosen filter, and with no extension the
    // filter decides. With neither, or with a .txt name, the format is Text.
    const Case cases[] = {
        {"/tmp/refs.ris", QString(), ExportFormat::Ris},
        {"/tmp/refs.BIB", QString(), ExportFormat::BibTeX},
        {"/tmp/refs.csv", QStringLiteral("RIS (*.ris)"), ExportFormat::Csv},
        {"/tmp/refs", QStringLiteral("BibTeX (*.bib)"), ExportFormat::BibTeX},
        {"/tmp/refs", QString(), ExportFormat::Text},
        {"/tmp/refs.txt", QStringLiteral("CSV (*.csv)"), ExportFormat::Text},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExportFormatFor(QString::fromLatin1(c.file), c.filter), c.format) << c.file;
    // Each filter entry maps to a format other than Text, except the plain-text entry, which maps
    // to Text.
    for (const QString &entry : ExportFilter().split(QStringLiteral(";;")))
        EXPECT_EQ(ExportFormatFor(QStringLiteral("/tmp/x"), entry) == ExportFormat::Text,
                  entry.startsWith(QStringLiteral("文本文件")))
            << entry.toStdString();
}
