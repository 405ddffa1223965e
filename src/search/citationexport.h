#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace quorvex
{

class PendingList;
struct PendingArticle;

// The files "导出数据..." writes beside the plain text list.
enum class ExportFormat {
    Text,   // the pending list as text lines
    Ris,    // reference managers (RIS)
    BibTeX, // reference managers (BibTeX)
    Csv,    // spreadsheets
};

// The save dialog's filter with one entry per format, text first.
QString ExportFilter();
// The format a chosen file name asks for: its extension when it is one of
// ours, else the filter entry chosen, else text.
ExportFormat ExportFormatFor(const QString &fileName, const QString &chosenFilter);
// ".txt", ".ris", ".bib" or ".csv".
QString ExportExtension(ExportFormat format);

// The downloaded PDF of an article, or empty text.
using PdfPathOf = std::function<QString(const PendingArticle &)>;

// One entry per row, UTF-8. Every entry carries the row's title and its
// article address; the rest comes from the page's citation tags when the
// analysis read them, and the file link when the article was downloaded.
QByteArray RisExportBytes(const PendingList &list, const PdfPathOf &pdfPath);
QByteArray BibTeXExportBytes(const PendingList &list, const PdfPathOf &pdfPath);
QByteArray CsvExportBytes(const PendingList &list, const PdfPathOf &pdfPath);

} // namespace quorvex
