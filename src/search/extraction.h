#pragma once

#include "web/document.h"

#include <QString>

namespace quorvex
{

class PendingList;

// Reading search-result pages of the journal into the pending list. Both
// page layouts are understood; reads that fail count as empty.

// Layout with <ol class="results-list">: rows keyed by the article address.
int ExtractResultsList(const Document &doc, PendingList &list, const QString &folder);
// Layout with result blocks and access lines: rows keyed by the derived PDF
// address. With onlyOpen, entries whose access line lacks "open" are left out.
int ExtractResultBlocks(const Document &doc, PendingList &list, const QString &folder,
                        bool onlyOpen, const QString &journalHost);
// Layout with result cards (<article> with an h3 "c-card__title" link): rows
// keyed by the absolute article address, the article type kept. With
// onlyOpen, cards without a data-test="open-access" marker are left out.
int ExtractResultCards(const Document &doc, PendingList &list, const QString &folder,
                       bool onlyOpen);
// The first layout, the second only when the first found nothing, and the
// cards only when neither found anything.
int ExtractCurrentPage(const Document &doc, PendingList &list, const QString &folder, bool onlyOpen,
                       const QString &journalHost);

// The elements the rules above and FindNextPageLink read, for a lean
// snapshot of a result page.
const SnapshotSelection &ResultPageSelection();

// PDF address of an article address on the journal site.
QString PdfAddressFromArticle(const QString &article, const QString &journalHost);

// The page's next-page link ("Next page", "Next page of results" in any case
// and spacing); failing that, a link with rel="next" or inside an element
// with data-page="next"; or a null element.
Element FindNextPageLink(const Document &doc);

} // namespace quorvex
