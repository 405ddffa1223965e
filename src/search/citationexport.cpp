#include "search/citationexport.h"

#include "search/pendinglist.h"

#include <QFileInfo>
#include <QHash>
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

// Inside braces, the characters that TeX reads as commands are escaped and
// line breaks become spaces. BibTeX counts every brace for nesting, with a
// backslash before it or not, so a brace of the value could end the field
// early (and open an entry of its own) or swallow the fields after it. Braces
// therefore become the commands that print them, whose own "{}" pairs
// balance: whatever the value, the only braces it brings are balanced pairs,
// and it cannot change the entry's structure.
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
            out += QLatin1String("\\textbraceleft{}");
            break;
        case '}':
            out += QLatin1String("\\textbraceright{}");
            break;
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

// True when every closing brace of text has an opening one before it and
// none is left open: such braces cannot change a BibTeX entry's structure.
bool BracesBalance(const QString &text)
{
    int depth = 0;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('{'))
            ++depth;
        else if (ch == QLatin1Char('}') && --depth < 0)
            return false;
    }
    return depth == 0;
}

// The file field's value as reference managers read it, ":path:PDF", with
// the characters of its own syntax escaped by a backslash. A path is read
// back literally, so its braces cannot be turned into commands: they stay
// (escaped, as the reference managers unescape them) when they balance, and
// a path whose braces do not balance gives no file field at all (the RIS and
// CSV exports still link it).
QString BibFileValue(const QString &pdf)
{
    if (!BracesBalance(pdf))
        return {};
    QString escaped;
    for (const QChar ch : pdf) {
        if (QStringLiteral("\\:;{}").contains(ch))
            escaped += QLatin1Char('\\');
        escaped += ch;
    }
    return QLatin1Char(':') + escaped + QLatin1String(":PDF");
}

// The ASCII letters and digits of text, accents taken off ("García" gives
// "Garcia", full-width letters their ASCII form, "Ø" and "ß" their usual
// spelling); everything else goes.
QString AsciiLettersAndDigits(const QString &text)
{
    // Letters that no decomposition takes to ASCII.
    static const QHash<char16_t, QString> spelled = {
        {u'Ø', QStringLiteral("O")},  {u'ø', QStringLiteral("o")},  {u'Æ', QStringLiteral("AE")},
        {u'æ', QStringLiteral("ae")}, {u'Œ', QStringLiteral("OE")}, {u'œ', QStringLiteral("oe")},
        {u'ß', QStringLiteral("ss")}, {u'Ł', QStringLiteral("L")},  {u'ł', QStringLiteral("l")},
        {u'Đ', QStringLiteral("D")},  {u'đ', QStringLiteral("d")},  {u'Þ', QStringLiteral("Th")},
        {u'þ', QStringLiteral("th")}, {u'ı', QStringLiteral("i")}};
    QString out;
    for (const QChar ch : text.normalized(QString::NormalizationForm_KD)) {
        const char16_t c = ch.unicode();
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            out += ch;
        else if (const auto it = spelled.constFind(c); it != spelled.constEnd())
            out += *it;
    }
    return out;
}

// "Smith, Jane" or "Jane Smith": the family name's letters and digits.
QString FamilyName(const QString &author)
{
    const QString name = author.simplified();
    const qsizetype comma = name.indexOf(QLatin1Char(','));
    return AsciiLettersAndDigits(comma >= 0 ? name.left(comma)
                                            : name.section(QLatin1Char(' '), -1));
}

// The title's first word that gives ASCII letters or digits, leading articles
// and prepositions skipped as reference managers do ("On the origin of
// species" gives "Origin"); its first letter upper case.
QString FirstTitleWord(const QString &title)
{
    static const QSet<QString> skipped = {
        QStringLiteral("a"),   QStringLiteral("an"),   QStringLiteral("the"),  QStringLiteral("on"),
        QStringLiteral("of"),  QStringLiteral("in"),   QStringLiteral("for"),  QStringLiteral("to"),
        QStringLiteral("and"), QStringLiteral("with"), QStringLiteral("from"), QStringLiteral("at"),
        QStringLiteral("by"),  QStringLiteral("via")};
    QString word;
    const auto take = [&word]() {
        const QString ascii = AsciiLettersAndDigits(word);
        word.clear();
        if (ascii.isEmpty() || skipped.contains(ascii.toLower()))
            return QString();
        return ascii.left(1).toUpper() + ascii.mid(1);
    };
    for (const QChar ch : title + QLatin1Char(' ')) {
        if (ch.isLetterOrNumber() || ch.isMark()) {
            word += ch;
        } else if (!word.isEmpty()) {
            if (const QString found = take(); !found.isEmpty())
                return found;
        }
    }
    return {};
}

// A key made of ASCII letters and digits only: the first author's family
// name, the year and the title's first word ("Smith2024Graphene"); a second
// entry with the same key gets "a", "b", … ("Smith2024Graphenea"). BibTeX
// takes two keys that differ in letter case for the same one, so keys are
// made unique regardless of case. Without author and title word,
// "article<n>".
QString BibKey(const PendingArticle &row, int index, QSet<QString> &used)
{
    const Citation &c = row.citation;
    const QString family = c.authors.isEmpty() ? QString() : FamilyName(c.authors.first());
    const QString word = FirstTitleWord(TitleOf(row));
    QString base = family + AsciiLettersAndDigits(c.year) + word;
    if (family.isEmpty() && word.isEmpty())
        base = QStringLiteral("article%1").arg(index + 1);
    QString key = base;
    for (int n = 0; used.contains(key.toLower()); ++n)
        key = base + QChar(u'a' + n % 26) + (n >= 26 ? QString::number(n / 26) : QString());
    used.insert(key.toLower());
    return key;
}

// A CSV cell, always quoted (a quote doubled inside). Titles come from web
// pages: where a spreadsheet could start a cell, a formula is defused with
// an apostrophe. That is the cell's start, and also the text after a ";", a
// tab or a line break, where a spreadsheet that splits on those (as one set
// to ";" does) or ignores the quotes starts a new cell; spaces before the
// formula's sign are passed over. A cell that starts with a tab or a
// carriage return gets the apostrophe as well.
QString CsvCell(const QString &value)
{
    static const QString formulaStart = QStringLiteral("=+-@");
    static const QString cellBreak = QStringLiteral(";\t\r\n");
    QString v;
    v.reserve(value.size() + 2);
    if (!value.isEmpty() &&
        (value.front() == QLatin1Char('\t') || value.front() == QLatin1Char('\r')))
        v += QLatin1Char('\'');
    bool atCellStart = true;
    qsizetype cellStart = v.size();
    for (const QChar ch : value) {
        if (atCellStart && formulaStart.contains(ch)) {
            v.insert(cellStart, QLatin1Char('\''));
            atCellStart = false;
        } else if (cellBreak.contains(ch)) {
            v += ch;
            atCellStart = true;
            cellStart = v.size();
            continue;
        } else if (ch != QLatin1Char(' ')) {
            atCellStart = false;
        }
        v += ch;
    }
    v.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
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
            if (const QString v = BibValue(value); !v.isEmpty())
                out += QLatin1String("  ") + QLatin1String(name) + QLatin1String(" = {") + v +
                       QLatin1String("},\n");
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
        if (const QString pdf = pdfPath ? pdfPath(row) : QString(); !pdf.isEmpty())
            if (const QString file = BibFileValue(pdf); !file.isEmpty())
                out += QLatin1String("  file = {") + file + QLatin1String("},\n");
        out += QLatin1String("}\n\n");
    }
    return out.toUtf8();
}

QByteArray CsvExportBytes(const PendingList &list, const PdfPathOf &pdfPath)
{
    // A byte-order mark, so that spreadsheets read the titles as UTF-8.
    QString out = QStringLiteral("\ufeff\"title\",\"authors\",\"journal\",\"year\",\"volume\","
                                 "\"issue\",\"pages\",\"doi\",\"url\",\"pdf\"\r\n");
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
