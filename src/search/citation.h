#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvex
{

class PendingList;

// What an article page's citation_* meta tags say about it; a field the
// page does not name stays empty.
struct Citation {
    QString title;
    QStringList authors;
    QString journal;
    QString year;
    QString volume;
    QString issue;
    QString firstPage;
    QString lastPage;
    QString doi;

    bool isEmpty() const;
};

// Reads the citation_* meta tags of an article page's text (any attribute
// order and quoting, entities decoded).
Citation CitationInPage(const QString &page);

// The file formats "导出数据..." writes beside the plain text list.
enum class ExportFormat { Text, Ris, BibTeX, Csv };
// The format a file name asks for by its extension (.ris, .bib, .csv; else
// the text list).
ExportFormat ExportFormatOfFile(const QString &fileName);

// The downloaded PDF of a pending row (by its key), or empty.
using PdfPathOfKey = std::function<QString(const QString &key)>;

// RIS: one JOUR record per row, CR LF line ends, UTF-8; line breaks in a
// value become spaces; the PDF as "L1  - file://...".
QByteArray RisExportBytes(const PendingList &list, const PdfPathOfKey &pdfPathOf);
// BibTeX: one @article per row, LF line ends, UTF-8; TeX's special
// characters escaped; the PDF as "file = {:path:PDF}".
QByteArray BibTeXExportBytes(const PendingList &list, const PdfPathOfKey &pdfPathOf);
// CSV for spreadsheets: a header line, then one line per row (RFC 4180
// quoting, CR LF), UTF-8 with a byte-order mark.
QByteArray CsvExportBytes(const PendingList &list, const PdfPathOfKey &pdfPathOf);

} // namespace quorvex
