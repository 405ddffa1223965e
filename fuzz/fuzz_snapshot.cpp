// The browser's snapshot, read back from its text: whatever a page's scripts
// make of the document must not break the reader.
#include "fuzzsupport.h"

#include "search/extraction.h"
#include "search/pendinglist.h"
#include "web/document.h"

using namespace quorvex;

QUORVEX_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Document doc = Document::FromSnapshot(QString::fromUtf8(fuzz::Bytes(data, size)));
    PendingList list;
    ExtractCurrentPage(doc, list, QStringLiteral("/tmp/papers/"), true,
                       QStringLiteral("www.nature.com"));
    FindNextPageLink(doc);
    return 0;
}
