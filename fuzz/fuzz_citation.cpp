// An article page's citation tags, the reference files written from them,
// and a Retry-After value: all come from web servers.
#include "fuzzsupport.h"

#include "search/citation.h"
#include "search/citationexport.h"
#include "search/pendinglist.h"
#include "web/hostpolicy.h"

#include <QDateTime>

using namespace quorvex;

QUORVEX_FUZZ_INIT

namespace
{
// Braces counted as bibtex counts them, every one whatever stands before it:
// they balance, and the depth comes back to nought only where an entry
// ends. Returns the number of entries, or -1 when a value broke out.
int BibTeXEntries(const QString &text)
{
    int depth = 0;
    int entries = 0;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('@') && depth == 0)
            ++entries;
        if (ch == QLatin1Char('{'))
            ++depth;
        else if (ch == QLatin1Char('}') && --depth < 0)
            return -1;
    }
    return depth == 0 ? entries : -1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    const QString page = QString::fromUtf8(bytes);

    PendingList list;
    PendingArticle article;
    article.title = page.left(300);
    article.key = QStringLiteral("https://www.nature.com/articles/x");
    article.citation = CitationFromPage(page);
    list.add(article);
    const PdfPathOf pdf = [&](const PendingArticle &) { return page.left(40); };

    // Every RIS line is a tag line or the blank line after an entry.
    const QStringList lines =
        QString::fromUtf8(RisExportBytes(list, pdf)).split(QStringLiteral("\r\n"));
    for (const QString &line : lines)
        fuzz::Require(line.isEmpty() ||
                      (line.size() >= 6 && line.mid(2, 4) == QLatin1String("  - ") &&
                       !line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r'))));
    fuzz::Require(BibTeXEntries(QString::fromUtf8(BibTeXExportBytes(list, pdf))) == 1);
    CsvExportBytes(list, pdf);

    const qint64 seconds =
        HostPolicy::RetryAfterSeconds(bytes.left(64), QDateTime::currentDateTimeUtc());
    fuzz::Require(seconds >= -1);
    return 0;
}
