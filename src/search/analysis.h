#pragma once

#include <QString>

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

// The PDF link of an article page: the quoted href after the first
// "download-pdf", when it ends in ".pdf"; empty otherwise.
QString PdfLinkInPage(const QString &page);

// "正在分析第3/10条记录：Title"
QString AnalysisProgressText(int i, int n, const QString &title);

} // namespace quorvex
