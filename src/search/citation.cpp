/*
 * Reads citation details out of raw HTML with regular expressions rather than a parser. MetaTags
 * finds each meta tag, takes its name and content attributes and decodes the content's entities.
 * CitationFromPage then folds the citation_* tags into a Citation, keeping the first value of each
 * single field. Authors come from the repeated author tags, or else from split author lists, and
 * the year and DOI are cleaned at the end.
 */
#include "search/citation.h"

#include <QRegularExpression>

namespace quorvex
{

namespace
{
// Decodes numeric entities (decimal or hex) and six named ones. Text without '&' is returned as it
// is. For example, "&#x41;" has the name "#x41", whose hex digits "41" give 65, 'A'; "&copy;"
// leaves code at 0 and is kept as written.
QString DecodeEntities(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QRegularExpression entity(
        QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,6});"));
    QString out;
    qsizetype last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        char32_t code = 0;
        if (name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive))
            code = char32_t(name.mid(2).toUInt(nullptr, 16));
        else if (name.startsWith(QLatin1Char('#')))
            code = char32_t(name.mid(1).toUInt());
        else if (name == QLatin1String("amp"))
            code = '&';
        else if (name == QLatin1String("lt"))
            code = '<';
        else if (name == QLatin1String("gt"))
            code = '>';
        else if (name == QLatin1String("quot"))
            code = '"';
        else if (name == QLatin1String("apos"))
            code = '\'';
        else if (name == QLatin1String("nbsp"))
            code = 0xa0;
        // Copies the plain text between the previous match and this one before adding the
        // replacement.
        out += text.mid(last, m.capturedStart() - last);
        // Unknown names, NUL, surrogates and values past Unicode stay as written.
        if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            out += m.captured(0);
        else
            out += QString::fromUcs4(&code, 1);
        last = m.capturedEnd();
    }
    // Appends the text after the last entity.
    return out + text.mid(last);
}

QString Simplified(const QString &text)
{
    return text.simplified();
}
} // namespace

bool Citation::isEmpty() const
{
    return title.isEmpty() && authors.isEmpty() && journal.isEmpty() && year.isEmpty() &&
           volume.isEmpty() && issue.isEmpty() && firstPage.isEmpty() && lastPage.isEmpty() &&
           doi.isEmpty();
}

QList<QPair<QString, QString>> MetaTags(const QString &page)
{
    // A quoted value may hold ">" (a browser writes "<" and ">" in attribute
    // values as they are), so the tag ends at the first ">" outside quotes.
    static const QRegularExpression meta(QStringLiteral("<meta\\b(?:[^>\"']|\"[^\"]*\"|'[^']*')*>"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attribute(
        QStringLiteral("([^\\s=/>]+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"));
    QList<QPair<QString, QString>> tags;
    auto it = meta.globalMatch(page);
    while (it.hasNext()) {
        const QString tag = it.next().captured(0);
        QString name, content;
        bool hasContent = false;
        auto attrs = attribute.globalMatch(tag);
        while (attrs.hasNext()) {
            const QRegularExpressionMatch a = attrs.next();
            const QString key = a.captured(1).toLower();
            QString value = a.captured(2);
            // An unmatched group and an empty quoted value both capture empty text, so
            // capturedStart tells which of the three forms (double-quoted, single-quoted, bare)
            // matched.
            if (a.capturedStart(3) >= 0)
                value = a.captured(3);
            else if (a.capturedStart(4) >= 0)
                value = a.captured(4);
            // A later name or content attribute in the same tag overrides an earlier one.
            if (key == QLatin1String("name")) {
                name = value.trimmed().toLower();
            } else if (key == QLatin1String("content")) {
                content = DecodeEntities(value).trimmed();
                // An empty content="" still counts, so the tag is listed with empty content.
                hasContent = true;
            }
        }
        if (!name.isEmpty() && hasContent)
            tags.append({name, content});
    }
    return tags;
}

Citation CitationFromPage(const QString &page)
{
    Citation c;
    QString date;
    QStringList authorList; // citation_authors: all authors in one tag
    // Keeps the first value of a field and ignores later tags of it. The date likewise comes from
    // whichever of the three date tags appears first in the page.
    const auto first = [](QString &field, const QString &value) {
        if (field.isEmpty())
            field = Simplified(value);
    };
    for (const auto &[name, content] : MetaTags(page)) {
        // Empty contents are skipped so that they cannot take a field ahead of a later tag with a
        // value.
        if (!name.startsWith(QLatin1String("citation_")) || content.isEmpty())
            continue;
        // Drops the 9-character "citation_" prefix.
        const QString field = name.mid(9);
        if (field == QLatin1String("title"))
            first(c.title, content);
        else if (field == QLatin1String("author"))
            c.authors << Simplified(content);
        else if (field == QLatin1String("authors"))
            authorList << content;
        else if (field == QLatin1String("journal_title"))
            first(c.journal, content);
        else if (field == QLatin1String("publication_date") || field == QLatin1String("date") ||
                 field == QLatin1String("online_date"))
            first(date, content);
        else if (field == QLatin1String("volume"))
            first(c.volume, content);
        else if (field == QLatin1String("issue"))
            first(c.issue, content);
        else if (field == QLatin1String("firstpage"))
            first(c.firstPage, content);
        else if (field == QLatin1String("lastpage"))
            first(c.lastPage, content);
        else if (field == QLatin1String("doi"))
            first(c.doi, content);
    }
    // Older pages name all authors in one citation_authors tag, separated by
    // commas, or by semicolons when each name is written "Family, Given".
    if (c.authors.isEmpty()) {
        for (const QString &list : std::as_const(authorList)) {
            // The separator is chosen per tag. "Smith, J.; Lee, K." splits on ';' into two names,
            // while "J. Smith, K. Lee" splits on ','.
            const QChar separator =
                list.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(',');
            for (const QString &name : list.split(separator)) {
                const QString author = Simplified(name);
                if (!author.isEmpty())
                    c.authors << author;
            }
        }
    }
    // "2024/03/15", "2024-03-15" or "2024": the year is its four digits.
    static const QRegularExpression year(QStringLiteral("(?:^|\\D)(\\d{4})(?:\\D|$)"));
    // Takes the first four-digit run with non-digits or text ends around it. For example,
    // "15/03/2024" gives "2024", but "20240315" gives no year.
    if (const QRegularExpressionMatch m = year.match(date); m.hasMatch())
        c.year = m.captured(1);
    static const QRegularExpression doiPrefix(
        QStringLiteral("^(?:doi:\\s*|https?://(?:dx\\.)?doi\\.org/)"),
        QRegularExpression::CaseInsensitiveOption);
    c.doi.remove(doiPrefix);
    return c;
}

} // namespace quorvex
