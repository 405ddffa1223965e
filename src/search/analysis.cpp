#include "search/analysis.h"

#include "app/pathhelpers.h"
#include "search/citation.h"
#include "search/pendinglist.h"

#include <QUrl>

namespace quorvex
{

bool VariantTakes(AnalysisVariant v, const PendingArticle &row, bool selected)
{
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

QString PdfLinkInPage(const QString &page)
{
    const qsizetype marker = page.indexOf(QStringLiteral("download-pdf"), 0, Qt::CaseInsensitive);
    if (marker < 0)
        return {};
    const qsizetype href =
        page.indexOf(QStringLiteral("href=\""), marker + 12, Qt::CaseInsensitive);
    if (href < 0)
        return {};
    const qsizetype open = href + 6;
    const qsizetype close = page.indexOf(QLatin1Char('"'), open);
    if (close < 0)
        return {};
    const QString candidate = page.mid(open, close - open).trimmed();
    if (!candidate.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return {};
    return candidate;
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
    for (const auto &[name, content] : MetaTags(page)) {
        if (name == QLatin1String("citation_pdf_url"))
            return IsWebAddress(content) ? content : QString();
    }
    return {};
}

QString PdfAddressInPage(const QString &page, const QString &pageAddress)
{
    const QString link = PdfAddressFromCandidate(PdfLinkInPage(page), pageAddress);
    if (!link.isEmpty())
        return link;
    return CitationPdfUrl(page);
}

QString AnalysisProgressText(int i, int n, const QString &title)
{
    return QStringLiteral("正在分析第%1/%2条记录：").arg(i).arg(n) + title;
}

} // namespace quorvex
