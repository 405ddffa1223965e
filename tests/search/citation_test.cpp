// Citations: what an article page's citation_* meta tags say, and the RIS,
// BibTeX and CSV files "导出数据..." writes from it, byte for byte.
#include "search/citation.h"
#include "search/pendinglist.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvex;

namespace
{
QString Fixture(const char *name)
{
    QFile file(QStringLiteral(QUORVEX_FIXTURES "/citation/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

const QString kCitedKey = QStringLiteral("https://journal.test/articles/s41567");
const QString kPlainKey = QStringLiteral("https://journal.test/articles/b");

// A cited row with a downloaded PDF, and a row whose page named nothing.
void FillList(PendingList &list)
{
    PendingArticle cited;
    cited.title = QStringLiteral("Row title");
    cited.key = kCitedKey;
    cited.type = QStringLiteral("pdf");
    list.add(cited);
    EXPECT_TRUE(list.setCitationOfKey(kCitedKey, CitationInPage(Fixture("article-cited.html"))));
    PendingArticle plain = cited;
    plain.title = QStringLiteral("Second\r\nrow");
    plain.key = kPlainKey;
    list.add(plain);
    list.setCitationOfKey(kPlainKey, CitationInPage(Fixture("article-uncited.html")));
}

QString PdfOf(const QString &key)
{
    return key == kCitedKey ? QStringLiteral("/tmp/papers/A paper.pdf") : QString();
}
} // namespace

TEST(Citations, TheMetaTagsOfAPageAndNothingElse)
{
    const Citation c = CitationInPage(Fixture("article-cited.html"));
    EXPECT_EQ(c.title, QStringLiteral("Braces {and} 100% & more: a two-line title"));
    EXPECT_EQ(c.authors, QStringList({QStringLiteral("Zoë Müller"), QStringLiteral("Li, Wei")}));
    EXPECT_EQ(c.journal, QStringLiteral("Nature Physics"));
    EXPECT_EQ(c.year, QStringLiteral("2024"));
    EXPECT_EQ(c.volume, QStringLiteral("20"));
    EXPECT_EQ(c.issue, QStringLiteral("3"));
    EXPECT_EQ(c.firstPage, QStringLiteral("412"));
    EXPECT_EQ(c.lastPage, QStringLiteral("419"));
    EXPECT_EQ(c.doi, QStringLiteral("10.1038/s41567-024-02411-x"));

    // A page without the tags leaves every field empty, whatever its text says.
    EXPECT_TRUE(CitationInPage(Fixture("article-uncited.html")).isEmpty());
    EXPECT_TRUE(CitationInPage(QString()).isEmpty());
}

TEST(Citations, RisRecordsWithTheirPdf)
{
    PendingList list;
    FillList(list);
    const QByteArray expected = "TY  - JOUR\r\n"
                                "TI  - Braces {and} 100% & more: a two-line title\r\n"
                                "AU  - Zo\xC3\xAB M\xC3\xBCller\r\n"
                                "AU  - Li, Wei\r\n"
                                "JO  - Nature Physics\r\n"
                                "PY  - 2024\r\n"
                                "VL  - 20\r\n"
                                "IS  - 3\r\n"
                                "SP  - 412\r\n"
                                "EP  - 419\r\n"
                                "DO  - 10.1038/s41567-024-02411-x\r\n"
                                "UR  - https://journal.test/articles/s41567\r\n"
                                "L1  - file:///tmp/papers/A%20paper.pdf\r\n"
                                "ER  - \r\n"
                                "\r\n"
                                "TY  - JOUR\r\n"
                                "TI  - Second row\r\n"
                                "UR  - https://journal.test/articles/b\r\n"
                                "ER  - \r\n"
                                "\r\n";
    EXPECT_EQ(RisExportBytes(list, PdfOf), expected);
}

TEST(Citations, BibTeXEntriesEscaped)
{
    PendingList list;
    FillList(list);
    const QByteArray expected = "@article{muller2024,\n"
                                "  title = {Braces \\{and\\} 100\\% \\& more: a two-line title},\n"
                                "  author = {Zo\xC3\xAB M\xC3\xBCller and Li, Wei},\n"
                                "  journal = {Nature Physics},\n"
                                "  year = {2024},\n"
                                "  volume = {20},\n"
                                "  number = {3},\n"
                                "  pages = {412--419},\n"
                                "  doi = {10.1038/s41567-024-02411-x},\n"
                                "  url = {https://journal.test/articles/s41567},\n"
                                "  file = {:/tmp/papers/A paper.pdf:PDF}\n"
                                "}\n"
                                "\n"
                                "@article{article,\n"
                                "  title = {Second row},\n"
                                "  url = {https://journal.test/articles/b}\n"
                                "}\n"
                                "\n";
    EXPECT_EQ(BibTeXExportBytes(list, PdfOf), expected);

    // Keys stay unique; TeX's other special characters lose their meaning.
    PendingList twins;
    for (const char *key : {"https://a.test/1", "https://a.test/2"}) {
        PendingArticle row;
        row.title = QStringLiteral("x\\y_z#1$~^");
        row.key = QString::fromLatin1(key);
        twins.add(row);
    }
    const QByteArray bib = BibTeXExportBytes(twins, {});
    EXPECT_TRUE(bib.contains("@article{article,\n"));
    EXPECT_TRUE(bib.contains("@article{articlea,\n"));
    EXPECT_TRUE(bib.contains("title = {x\\textbackslash{}y\\_z\\#1\\$\\textasciitilde{}"
                             "\\textasciicircum{}}"));
}

TEST(Citations, CsvWithDoiForSpreadsheets)
{
    PendingList list;
    FillList(list);
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "\xE6\xA0\x87\xE9\xA2\x98,\xE4\xBD\x9C\xE8\x80\x85,\xE6\x9C\x9F\xE5\x88\x8A,"
        "\xE5\xB9\xB4\xE4\xBB\xBD,\xE5\x8D\xB7,\xE6\x9C\x9F,\xE9\xA1\xB5\xE7\xA0\x81,DOI,"
        "\xE7\xBD\x91\xE5\x9D\x80,PDF\xE6\x96\x87\xE4\xBB\xB6\r\n"
        "Braces {and} 100% & more: a two-line title,\"Zo\xC3\xAB M\xC3\xBCller; Li, Wei\","
        "Nature Physics,2024,20,3,412-419,10.1038/s41567-024-02411-x,"
        "https://journal.test/articles/s41567,/tmp/papers/A paper.pdf\r\n"
        "\"Second\r\nrow\",,,,,,,,https://journal.test/articles/b,\r\n";
    EXPECT_EQ(CsvExportBytes(list, PdfOf), expected);
}

TEST(Citations, TheFileNameChoosesTheFormat)
{
    EXPECT_EQ(ExportFormatOfFile(QStringLiteral("/x/list.txt")), ExportFormat::Text);
    EXPECT_EQ(ExportFormatOfFile(QStringLiteral("/x/list")), ExportFormat::Text);
    EXPECT_EQ(ExportFormatOfFile(QStringLiteral("/x/refs.RIS")), ExportFormat::Ris);
    EXPECT_EQ(ExportFormatOfFile(QStringLiteral("/x/refs.bib")), ExportFormat::BibTeX);
    EXPECT_EQ(ExportFormatOfFile(QStringLiteral("/x/refs.csv")), ExportFormat::Csv);
}
