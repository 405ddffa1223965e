// Result pages and article pages from outside: the HTML document model, the
// three extraction rules, the next-page rule and the PDF-link rules.
#include "fuzzsupport.h"

#include "search/analysis.h"
#include "search/extraction.h"
#include "search/pendinglist.h"
#include "web/document.h"

using namespace quorvex;

QUORVEX_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    const QString address = QStringLiteral("https://www.nature.com/search?q=cells&page=2");
    const Document doc = Document::FromHtml(bytes, address);
    for (bool onlyOpen : {false, true}) {
        PendingList list;
        ExtractCurrentPage(doc, list, QStringLiteral("/tmp/papers/"), onlyOpen,
                           QStringLiteral("www.nature.com"));
    }
    FindNextPageLink(doc);
    const QString text = QString::fromUtf8(bytes);
    const QString pdf = PdfAddressInPage(text, address);
    // A PDF address is either nothing or a web address (the scheme in any
    // letter case, as written).
    fuzz::Require(pdf.isEmpty() || pdf.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                  pdf.startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
    PdfLinkInPage(text);
    CitationPdfUrl(text);
    return 0;
}
