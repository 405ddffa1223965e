#pragma once

#include <QString>
#include <QStringList>

namespace quorvex
{

struct PendingArticle;

// The four analysis commands.
enum class AnalysisVariant {
    Unanalysed, // "分析未分析项"
    Failed,     // "分析失败项"
    Selected,   // "分析选中项"
    All,        // "分析全部"
};

// Whether a variant takes a row, and whether it clears the row's state first.
bool VariantTakes(AnalysisVariant v, const PendingArticle &row, bool selected);
bool VariantClearsState(AnalysisVariant v);
// Whether a skipped row still yields to the event loop and checks for stop.
bool VariantYieldsOnSkip(AnalysisVariant v);

// The PDF links of an article page, in page order: the href, as written, of
// each element marked as the PDF download (class or data-test
// "download-pdf", data-track-action "download pdf", data-track-label
// "PDF download"), or of the first link inside a marked element that is no
// link itself; only those ending in ".pdf", each once.
QStringList PdfLinksInPage(const QString &page);
// The first of them; empty when there is none.
QString PdfLinkInPage(const QString &page);

// The address a PDF link candidate of an article page stands for: an absolute
// http(s) address as it stands, "//host/..." with the page's scheme,
// "/path" after the site root of the page; anything else (javascript:,
// data:, file:, a bare relative path) is no PDF link and gives empty text.
QString PdfAddressFromCandidate(const QString &candidate, const QString &pageAddress);

// The content of the page's <meta name="citation_pdf_url">, when it is an
// absolute http(s) address; empty otherwise.
QString CitationPdfUrl(const QString &page);

// The PDF address an article page gives: the first of its PDF links that
// makes an address, or when none does, its citation_pdf_url; empty when
// neither does.
QString PdfAddressInPage(const QString &page, const QString &pageAddress);

// "正在分析第3/10条记录：Title"
QString AnalysisProgressText(int i, int n, const QString &title);

} // namespace quorvex
