#include "search/citationexport.h"

#include "search/pendinglist.h"

#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace quorvex
{

namespace
{
const QString kRisFilter = QStringLiteral("RIS (*.ris)");
const QString kBibFilter = QStringLiteral("BibTeX (*.bib)");
const QString kCsvFilter = QStringLiteral("CSV (*.csv)");

// The title the page gave, else the one the result page showed.
QString TitleOf(const PendingArticle &row)
{
    return row.citation.title.isEmpty() ? row.title.simplified() : row.citation.title;
}

QString Pages(const Citation &c, const QString &dash)
{
    if (c.firstPage.isEmpty())
        return c.lastPage;
    return c.lastPage.isEmpty() ? c.firstPage : c.firstPage + dash + c.lastPage;
}

// RIS is one tag per line: a value never breaks its line.
QString RisValue(const QString &value)
{
    return value.simplified();
}

// Inside braces, the characters that TeX reads as commands or that would
// end the field are escaped; line breaks become spaces.
QString BibValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar ch : value.simplified()) {
        switch (ch.unicode()) {
        case '\\':
            out += QLatin1String("\\textbackslash{}");
            break;
        case '{':
        case '}':
        case '%':
        case '&':
        case '$':
        case '#':
        case '_':
            out += QLatin1Char('\\');
            out += ch;
            break;
        case '~':
            out += QLatin1String("\\textasciitilde{}");
            break;
        case '^':
            out += QLatin1String("\\textasciicircum{}");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

// "Smith, Jane" or "Jane Smith": the family name's letters and digits.
QString FamilyName(const QString &author)
{
    const qsizetype comma = author.indexOf(QLatin1Char(','));
    QString family = comma >= 0 ? author.left(comma) : author.section(QLatin1Char(' '), -1);
    QString key;
    for (const QChar ch : family.normalized(QString::NormalizationForm_KD)) {
        if (ch.unicode() < 128 && ch.isLetterOrNumber())
            key += ch;
    }
    return key;
}

QString BibKey(const PendingArticle &row, int index, QSet<QString> &used)
{
    const Citation &c = row.citation;
    QString base = c.authors.isEmpty() ? QString() : FamilyName(c.authors.first());
    if (!base.isEmpty() || !c.year.isEmpty())
        base += c.year;
    if (base.isEmpty())
        base = QStringLiteral("article%1").arg(index + 1);
    QString key = base;
    for (int n = 0; used.contains(key); ++n)
        key = base + QChar(u'a' + n % 26) + (n >= 26 ? QString::number(n / 26) : QString());
    used.insert(key);
    return key;
}

// A CSV cell: quoted when it holds a separator, a quote or a line break; a
// cell a spreadsheet would run as a formula starts with a quote mark.
QString CsvCell(const QString &value)
{
    QString v = value;
    if (!v.isEmpty() && QStringLiteral("=+-@\t\r").contains(v.front()))
        v.prepend(QLatin1Char('\''));
    if (v.contains(QLatin1Char(',')) || v.contains(QLatin1Char('"')) ||
        v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r'))) {
        v.replace(QLatin1Char('"'), QLatin1String("\"\""));
        v = QLatin1Char('"') + v + QLatin1Char('"');
    }
    return v;
}
} // namespace

QString ExportFilter()
{
    return QStringLiteral("文本文件 (*.txt);;") + kRisFilter + QStringLiteral(";;") + kBibFilter +
           QStringLiteral(";;") + kCsvFilter;
}

ExportFormat ExportFormatFor(const QString &fileName, const QString &chosenFilter)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("ris"))
        return ExportFormat::Ris;
    if (suffix == QLatin1String("bib"))
        return ExportFormat::BibTeX;
    if (suffix == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (suffix == QLatin1String("txt"))
        return ExportFormat::Text;
    if (chosenFilter == kRisFilter)
        return ExportFormat::Ris;
    if (chosenFilter == kBibFilter)
        return ExportFormat::BibTeX;
    if (chosenFilter == kCsvFilter)
        return ExportFormat::Csv;
    return ExportFormat::Text;
}

QString ExportExtension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Ris:
        return QStringLiteral(".ris");
    case ExportFormat::BibTeX:
        return QStringLiteral(".bib");
    case ExportFormat::Csv:
        return QStringLiteral(".csv");
    case ExportFormat::Text:
        break;
    }
    return QStringLiteral(".txt");
}

QByteArray RisExportBytes(const PendingList &list, const PdfPathOf &pdfPath)
{
    QString out;
    const auto tag = [&out](const char *name, const QString &value) {
        const QString v = RisValue(value);
        if (!v.isEmpty())
            out += QLatin1String(name) + QLatin1String("  - ") + v + QLatin1String("\r\n");
    };
    for (int i = 0; i < list.count(); ++i) {
        const PendingArticle &row = list.at(i);
        const Citation &c = row.citation;
        out += QLatin1String("TY  - JOUR\r\n");
        tag("TI", TitleOf(row));
        for (const QString &author : c.authors)
            tag("AU", author);
        tag("JO", c.journal);
        tag("PY", c.year);
        tag("VL", c.volume);
        tag("IS", c.issue);
        tag("SP", c.firstPage);
        tag("EP", c.lastPage);
        tag("DO", c.doi);
        tag("UR", row.key);
        if (const QString pdf = pdfPath ? pdfPath(row) : QString(); !pdf.isEmpty())
            tag("L1", QUrl::fromLocalFile(pdf).toString(QUrl::FullyEncoded));
        out += QLatin1String("ER  - \r\n\r\n");
    }
    return out.toUtf8();
}

QByteArray BibTeXExportBytes(const PendingList &list, const PdfPathOf &pdfPath)
{
    QString out;
    QSet<QString> used;
    for (int i = 0; i < list.count(); ++i) {
        const PendingArticle &row = list.at(i);
        const Citation &c = row.citation;
        out += QLatin1String("@article{") + BibKey(row, i, used) + QLatin1String(",\n");
        const auto field = [&out](const char *name, const QString &value) {
            if (!value.isEmpty())
                out += QLatin1String("  ") + QLatin1String(name) + QLatin1String(" = {") +
                       BibValue(value) + QLatin1String("},\n");
        };
        field("title", TitleOf(row));
        field("author", c.authors.join(QLatin1String(" and ")));
        field("journal", c.journal);
        field("year", c.year);
        field("volume", c.volume);
        field("number", c.issue);
        field("pages", Pages(c, QStringLiteral("--")));
        field("doi", c.doi);
        field("url", row.key);
        // The file field as reference managers read it, ":path:PDF", with
        // the characters of its own syntax and the braces escaped.
        if (const QString pdf = pdfPath ? pdfPath(row) : QString(); !pdf.isEmpty()) {
            QString escaped;
            for (const QChar ch : pdf) {
                if (QStringLiteral("\\:;{}").contains(ch))
                    escaped += QLatin1Char('\\');
                escaped += ch;
            }
            out += QLatin1String("  file = {:") + escaped + QLatin1String(":PDF},\n");
        }
        out += QLatin1String("}\n\n");
    }
    return out.toUtf8();
}

QByteArray CsvExportBytes(const PendingList &list, const PdfPathOf &pdfPath)
{
    // A byte-order mark, so that spreadsheets read the titles as UTF-8.
    QString out =
        QStringLiteral("\ufefftitle,authors,journal,year,volume,issue,pages,doi,url,pdf\r\n");
    for (int i = 0; i < list.count(); ++i) {
        const PendingArticle &row = list.at(i);
        const Citation &c = row.citation;
        const QStringList cells = {TitleOf(row),
                                   c.authors.join(QLatin1String("; ")),
                                   c.journal,
                                   c.year,
                                   c.volume,
                                   c.issue,
                                   Pages(c, QStringLiteral("-")),
                                   c.doi,
                                   row.key,
                                   pdfPath ? pdfPath(row) : QString()};
        QStringList quoted;
        for (const QString &cell : cells)
            quoted << CsvCell(cell);
        out += quoted.join(QLatin1Char(',')) + QLatin1String("\r\n");
    }
    return out.toUtf8();
}

} // namespace quorvex
