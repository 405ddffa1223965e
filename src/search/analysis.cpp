/*
 * Decides which rows each analysis command takes, and finds the PDF address an article page
 * offers. PdfLinksInPage parses the page and collects the hrefs of marked elements that end in
 * .pdf. PdfAddressFromCandidate turns each of them into an absolute http(s) address.
 * PdfAddressInPage returns the first one that works, or else falls back to the page's
 * citation_pdf_url meta tag.
 */
#include "search/analysis.h"

#include "app/pathhelpers.h"
#include "search/citation.h"
#include "search/pendinglist.h"
#include "web/document.h"

#include <QUrl>

namespace quorvex
{

bool VariantTakes(AnalysisVariant v, const PendingArticle &row, bool selected)
{
    // Unanalysed takes only rows with an empty state, and Failed only rows whose state equals
    // analysisstate::Failed; Selected follows the caller's flag, and All takes every row.
    switch (v) {
    case AnalysisVariant::Unanalysed:
        return row.state.isEmpty();
    case AnalysisVariant::Failed:
        return row.state == analysisstate::Failed;
    case AnalysisVariant::Selected:
        return selected;
    case AnalysisVariant::All:
        return true;
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

bool VariantClearsState(AnalysisVariant v)
{
    return v != AnalysisVariant::Unanalysed;
}

bool VariantYieldsOnSkip(AnalysisVariant v)
{
    return v == AnalysisVariant::Selected;
}

namespace
{
bool IsValue(const QString &value, QLatin1String wanted)
{
    // simplified trims and collapses inner whitespace, and the comparison ignores case, so "
    // Download   PDF " matches "download pdf".
    return value.simplified().compare(wanted, Qt::CaseInsensitive) == 0;
}

// How article pages mark their PDF link: "download-pdf" as a class or test
// name, the tracking action "download pdf", or on news pages the tracking
// label "PDF download" of their "PDF version" link.
bool IsPdfDownloadMark(const Element &e)
{
    // An id of "download-pdf" is accepted as well as the class, test and tracking marks.
    return HasAllTokens(e.className(), QStringLiteral("download-pdf")) ||
           IsValue(e.getAttribute(QStringLiteral("data-test")), QLatin1String("download-pdf")) ||
           IsValue(e.id(), QLatin1String("download-pdf")) ||
           IsValue(e.getAttribute(QStringLiteral("data-track-action")),
                   QLatin1String("download pdf")) ||
           IsValue(e.getAttribute(QStringLiteral("data-track-label")),
                   QLatin1String("pdf download"));
}

// The link a marked element stands for: itself, or the first link inside it.
Element LinkOf(const Element &marked)
{
    if (marked.hasHref())
        return marked;
    for (const Element &a : marked.getElementsByTagName(QStringLiteral("A"))) {
        if (a.hasHref())
            return a;
    }
    return {};
}
} // namespace

QStringList PdfLinksInPage(const QString &page)
{
    QStringList links;
    if (page.isEmpty())
        return links;
    // The page is parsed, so that the link is read from the marked element's
    // own attributes wherever the page writes them.
    const Document doc = Document::FromHtml(page, QString());
    // "*" walks every element in document order, so links come out in page order; when both an
    // element and a link inside it are marked, the duplicate check keeps the href once.
    for (const Element &e : doc.getElementsByTagName(QStringLiteral("*"))) {
        if (!IsPdfDownloadMark(e))
            continue;
        const QString candidate = LinkOf(e).hrefAttribute().trimmed();
        // The suffix must end the href, so "/a.pdf?dl=1" is left out. Duplicates are compared
        // after trimming, exactly and case-sensitively.
        if (candidate.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) &&
            !links.contains(candidate))
            links << candidate;
    }
    return links;
}

QString PdfLinkInPage(const QString &page)
{
    const QStringList links = PdfLinksInPage(page);
    return links.isEmpty() ? QString() : links.first();
}

namespace
{
bool IsWebAddress(const QString &address)
{
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

QString PdfAddressFromCandidate(const QString &candidate, const QString &pageAddress)
{
    if (IsWebAddress(candidate))
        return candidate;
    if (candidate.startsWith(QLatin1String("//"))) {
        const QString scheme = QUrl(pageAddress).scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return {};
        return scheme + QLatin1Char(':') + candidate;
    }
    if (candidate.startsWith(QLatin1Char('/')))
        return SiteRootOf(pageAddress) + candidate;
    return {};
}

QString CitationPdfUrl(const QString &page)
{
    // Only the first citation_pdf_url tag is looked at; if its content is no http(s) address, any
    // later tags are not tried.
    for (const auto &[name, content] : MetaTags(page)) {
        if (name == QLatin1String("citation_pdf_url"))
            return IsWebAddress(content) ? content : QString();
    }
    return {};
}

QString PdfAddressInPage(const QString &page, const QString &pageAddress)
{
    for (const QString &candidate : PdfLinksInPage(page)) {
        const QString link = PdfAddressFromCandidate(candidate, pageAddress);
        if (!link.isEmpty())
            return link;
    }
    return CitationPdfUrl(page);
}

QString AnalysisProgressText(int i, int n, const QString &title)
{
    return QStringLiteral("正在分析第%1/%2条记录：").arg(i).arg(n) + title;
}

} // namespace quorvex
