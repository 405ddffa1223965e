#include "search/citation.h"

#include "search/pendinglist.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace quorvex
{

namespace
{
QString DecodeEntities(QString text)
{
    static const QRegularExpression numeric(QStringLiteral("&#(x[0-9a-fA-F]{1,6}|[0-9]{1,7});"));
    QString out;
    qsizetype at = 0;
    auto it = numeric.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        const QString digits = m.captured(1);
        bool ok = false;
        const uint code = digits.startsWith(QLatin1Char('x')) ? digits.mid(1).toUInt(&ok, 16)
                                                              : digits.toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            const char32_t c = code;
            out += QString::fromUcs4(&c, 1);
        } else {
            out += m.captured(0);
        }
        at = m.capturedEnd();
    }
    out += text.mid(at);
    out.replace(QLatin1String("&lt;"), QLatin1String("<"), Qt::CaseInsensitive);
    out.replace(QLatin1String("&gt;"), QLatin1String(">"), Qt::CaseInsensitive);
    out.replace(QLatin1String("&quot;"), QLatin1String("\""), Qt::CaseInsensitive);
    out.replace(QLatin1String("&apos;"), QLatin1String("'"), Qt::CaseInsensitive);
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
    out.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
    return out;
}

// White space of any kind, line breaks included, as single spaces.
QString OneLine(const QString &text)
{
    return text.simplified();
}

QString PagesText(const Citation &c)
{
    if (c.firstPage.isEmpty() || c.lastPage.isEmpty() || c.firstPage == c.lastPage)
        return c.firstPage.isEmpty() ? c.lastPage : c.firstPage;
    return c.firstPage + QLatin1Char('-') + c.lastPage;
}

QString TitleOf(const PendingArticle &row)
{
    return row.citation.title.isEmpty() ? row.title : row.citation.title;
}

QString FileAddress(const QString &path)
{
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// A value inside BibTeX braces: TeX's special characters lose their meaning,
// so braces always balance and nothing becomes a command.
QString TexEscaped(const QString &value)
{
    QString out;
    for (const QChar c : OneLine(value)) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\textbackslash{}");
            break;
        case '{':
        case '}':
        case '%':
        case '&':
        case '$':
        case '#':
        case '_':
            out += QLatin1Char('\\') + c;
            break;
        case '~':
            out += QStringLiteral("\\textasciitilde{}");
            break;
        case '^':
            out += QStringLiteral("\\textasciicircum{}");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// An address or path taken verbatim by BibTeX readers: only braces, which
// would end the value, are encoded.
QString VerbatimValue(const QString &value)
{
    QString out = OneLine(value);
    out.replace(QLatin1Char('{'), QLatin1String("%7B"));
    out.replace(QLatin1Char('}'), QLatin1String("%7D"));
    return out;
}

QString BibKeyOf(const PendingArticle &row, QSet<QString> &used)
{
    QString base;
    if (!row.citation.authors.isEmpty()) {
        // The family name: before a comma, else the last word.
        const QString author = row.citation.authors.first();
        QString family = author.contains(QLatin1Char(','))
                             ? author.section(QLatin1Char(','), 0, 0)
                             : author.section(QLatin1Char(' '), -1, -1);
        // Accented letters give their base letter: "Müller" is "muller".
        for (const QChar c : family.normalized(QString::NormalizationForm_D)) {
            if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
                base += c.toLower();
        }
    }
    if (base.isEmpty())
        base = QStringLiteral("article");
    base += row.citation.year;
    QString key = base;
    for (int n = 0; used.contains(key); ++n)
        key = base + QChar(QLatin1Char('a' + (n % 26))) +
              (n >= 26 ? QString::number(n / 26) : QString());
    used.insert(key);
    return key;
}

QString CsvField(const QString &value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) &&
        !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')))
        return value;
    return QLatin1Char('"') + QString(value).replace(QLatin1String("\""), QLatin1String("\"\"")) +
           QLatin1Char('"');
}
} // namespace

bool Citation::isEmpty() const
{
    return title.isEmpty() && authors.isEmpty() && journal.isEmpty() && year.isEmpty() &&
           volume.isEmpty() && issue.isEmpty() && firstPage.isEmpty() && lastPage.isEmpty() &&
           doi.isEmpty();
}

Citation CitationInPage(const QString &page)
{
    static const QRegularExpression meta(QStringLiteral("<meta\\b[^>]*>"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attribute(
        QStringLiteral("([^\\s=/>]+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"));
    static const QRegularExpression yearPattern(QStringLiteral("\\b(\\d{4})\\b"));
    Citation c;
    QString date;
    auto it = meta.globalMatch(page);
    while (it.hasNext()) {
        const QString tag = it.next().captured(0);
        QString name, content;
        auto attrs = attribute.globalMatch(tag);
        while (attrs.hasNext()) {
            const QRegularExpressionMatch a = attrs.next();
            const QString key = a.captured(1).toLower();
            QString value = a.captured(2);
            if (a.capturedStart(3) >= 0)
                value = a.captured(3);
            else if (a.capturedStart(4) >= 0)
                value = a.captured(4);
            if (key == QLatin1String("name"))
                name = value.trimmed().toLower();
            else if (key == QLatin1String("content"))
                content = OneLine(DecodeEntities(value));
        }
        if (!name.startsWith(QLatin1String("citation_")) || content.isEmpty())
            continue;
        const QString field = name.mid(9);
        auto first = [&](QString &slot) {
            if (slot.isEmpty())
                slot = content;
        };
        if (field == QLatin1String("title"))
            first(c.title);
        else if (field == QLatin1String("author"))
            c.authors += content;
        else if (field == QLatin1String("journal_title"))
            first(c.journal);
        else if (field == QLatin1String("volume"))
            first(c.volume);
        else if (field == QLatin1String("issue"))
            first(c.issue);
        else if (field == QLatin1String("firstpage"))
            first(c.firstPage);
        else if (field == QLatin1String("lastpage"))
            first(c.lastPage);
        else if (field == QLatin1String("doi"))
            first(c.doi);
        else if (field == QLatin1String("publication_date") || field == QLatin1String("date"))
            first(date);
        else if (field == QLatin1String("online_date") && date.isEmpty())
            date = content;
    }
    const auto year = yearPattern.match(date);
    if (year.hasMatch())
        c.year = year.captured(1);
    return c;
}

ExportFormat ExportFormatOfFile(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("ris"))
        return ExportFormat::Ris;
    if (suffix == QLatin1String("bib"))
        return ExportFormat::BibTeX;
    if (suffix == QLatin1String("csv"))
        return ExportFormat::Csv;
    return ExportFormat::Text;
}

QByteArray RisExportBytes(const PendingList &list, const PdfPathOfKey &pdfPathOf)
{
    QString text;
    auto line = [&](const char *tag, const QString &value) {
        const QString v = OneLine(value);
        if (!v.isEmpty())
            text += QLatin1String(tag) + QStringLiteral("  - ") + v + QStringLiteral("\r\n");
    };
    for (int i = 0; i < list.count(); ++i) {
        const PendingArticle &r = list.at(i);
        const Citation &c = r.citation;
        text += QStringLiteral("TY  - JOUR\r\n");
        line("TI", TitleOf(r));
        for (const QString &author : c.authors)
            line("AU", author);
        line("JO", c.journal);
        line("PY", c.year);
        line("VL", c.volume);
        line("IS", c.issue);
        line("SP", c.firstPage);
        line("EP", c.lastPage);
        line("DO", c.doi);
        line("UR", r.key);
        line("L1", FileAddress(pdfPathOf ? pdfPathOf(r.key) : QString()));
        text += QStringLiteral("ER  - \r\n\r\n");
    }
    return text.toUtf8();
}

QByteArray BibTeXExportBytes(const PendingList &list, const PdfPathOfKey &pdfPathOf)
{
    QString text;
    QSet<QString> used;
    for (int i = 0; i < list.count(); ++i) {
        const PendingArticle &r = list.at(i);
        const Citation &c = r.citation;
        QStringList fields;
        auto field = [&](const char *name, const QString &value) {
            if (!value.isEmpty())
                fields += QStringLiteral("  ") + QLatin1String(name) + QStringLiteral(" = {") +
                          value + QLatin1Char('}');
        };
        QStringList authors;
        for (const QString &author : c.authors)
            authors += TexEscaped(author);
        field("title", TexEscaped(TitleOf(r)));
        field("author", authors.join(QStringLiteral(" and ")));
        field("journal", TexEscaped(c.journal));
        field("year", TexEscaped(c.year));
        field("volume", TexEscaped(c.volume));
        field("number", TexEscaped(c.issue));
        field("pages", TexEscaped(PagesText(c)).replace(QLatin1Char('-'), QLatin1String("--")));
        field("doi", VerbatimValue(c.doi));
        field("url", VerbatimValue(r.key));
        const QString pdf = pdfPathOf ? pdfPathOf(r.key) : QString();
        if (!pdf.isEmpty())
            field("file", QLatin1Char(':') +
                              VerbatimValue(pdf).replace(QLatin1Char(':'), QLatin1String("\\:")) +
                              QStringLiteral(":PDF"));
        text += QStringLiteral("@article{") + BibKeyOf(r, used) + QStringLiteral(",\n") +
                fields.join(QStringLiteral(",\n")) + QStringLiteral("\n}\n\n");
    }
    return text.toUtf8();
}

QByteArray CsvExportBytes(const PendingList &list, const PdfPathOfKey &pdfPathOf)
{
    QString text = QStringLiteral("标题,作者,期刊,年份,卷,期,页码,DOI,网址,PDF文件\r\n");
    for (int i = 0; i < list.count(); ++i) {
        const PendingArticle &r = list.at(i);
        const Citation &c = r.citation;
        const QStringList cells{TitleOf(r),   c.authors.join(QStringLiteral("; ")),
                                c.journal,    c.year,
                                c.volume,     c.issue,
                                PagesText(c), c.doi,
                                r.key,        pdfPathOf ? pdfPathOf(r.key) : QString()};
        QStringList quoted;
        for (const QString &cell : cells)
            quoted += CsvField(cell);
        text += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return "\xEF\xBB\xBF" + text.toUtf8();
}

} // namespace quorvex
