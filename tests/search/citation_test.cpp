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
        if (r.page)
            a.citation = CitationFromPage(FixturePage(QString::fromUtf8(r.page)));
        list.add(a);
    }
}

QString PdfOfFirst(const PendingArticle &a)
{
    return a.key.endsWith(QLatin1String("07100-1"))
               ? QStringLiteral("/home/r/papers/Braces: {x}.pdf")
               : QString();
}
} // namespace

TEST(Citation, ReadsTheCitationTagsOfAnArticlePage)
{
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
    EXPECT_TRUE(CitationFromPage(QStringLiteral("<meta name=citation_title>")).isEmpty());
}

TEST(Citation, RisEntriesWithEscapedLinesAndTheFileLink)
{
    PendingList list;
    FillList(list);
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
    EXPECT_EQ(RisExportBytes(list, PdfOfFirst).toStdString(), expected.toStdString());
}

TEST(Citation, BibTeXEntriesWithEscapedSpecialCharacters)
{
    PendingList list;
    FillList(list);
    const QByteArray expected = "@article{Garcia2024,\n"
                                "  title = {Braces \\{and\\} 100\\% of R\\&D\\_costs in <cells>},\n"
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
                                "@article{article2,\n"
                                "  title = {Editorial without tags},\n"
                                "  url = {https://www.nature.com/articles/d41586-024-00001-1},\n"
                                "}\n\n"
                                "@article{article3,\n"
                                "  title = {=SUM(A1) second line, \"quoted\"},\n"
                                "  url = {https://www.nature.com/articles/x},\n"
                                "}\n\n";
    EXPECT_EQ(BibTeXExportBytes(list, PdfOfFirst).toStdString(), expected.toStdString());

    // Two entries of the same first author and year get distinct keys.
    PendingList twins;
    for (const char *key : {"https://a/1", "https://a/2"}) {
        PendingArticle a;
        a.key = QString::fromLatin1(key);
        a.citation.authors = {QStringLiteral("Smith, J.")};
        a.citation.year = QStringLiteral("2020");
        twins.add(a);
    }
    const QByteArray bib = BibTeXExportBytes(twins, {});
    EXPECT_TRUE(bib.contains("@article{Smith2020,\n") && bib.contains("@article{Smith2020a,\n"))
        << bib.constData();
}

TEST(Citation, CsvQuotesCellsAndDefusesFormulas)
{
    PendingList list;
    FillList(list);
    const QByteArray expected =
        "\xef\xbb\xbftitle,authors,journal,year,volume,issue,pages,doi,url,pdf\r\n"
        "Braces {and} 100% of R&D_costs in <cells>,\"Garc\xc3\xad"
        "a, Jos\xc3\xa9; Jane Smith\","
        "Nature,2024,627,8003,112-118,10.1038/s41586-024-07100-1,"
        "https://www.nature.com/articles/s41586-024-07100-1,/home/r/papers/Braces: {x}.pdf\r\n"
        "Editorial without tags,,,,,,,,https://www.nature.com/articles/d41586-024-00001-1,\r\n"
        "\"'=SUM(A1) second line, \"\"quoted\"\"\",,,,,,,,https://www.nature.com/articles/x,\r\n";
    EXPECT_EQ(CsvExportBytes(list, PdfOfFirst).toStdString(), expected.toStdString());
}

TEST(Citation, TheFileNameOrTheChosenFilterPicksTheFormat)
{
    struct Case {
        const char *file;
        QString filter;
        ExportFormat format;
    };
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
    for (const QString &entry : ExportFilter().split(QStringLiteral(";;")))
        EXPECT_EQ(ExportFormatFor(QStringLiteral("/tmp/x"), entry) == ExportFormat::Text,
                  entry.startsWith(QStringLiteral("文本文件")))
            << entry.toStdString();
}
