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
// Braces outside a backslash escape balance: no value ends its field early.
bool BracesBalance(const QString &text)
{
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (ch == QLatin1Char('{'))
            ++depth;
        else if (ch == QLatin1Char('}') && --depth < 0)
            return false;
    }
    return depth == 0;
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
    fuzz::Require(BracesBalance(QString::fromUtf8(BibTeXExportBytes(list, pdf))));
    CsvExportBytes(list, pdf);

    const qint64 seconds =
        HostPolicy::RetryAfterSeconds(bytes.left(64), QDateTime::currentDateTimeUtc());
    fuzz::Require(seconds >= -1);
    return 0;
}
