#pragma once

#include "localserver.h"

#include <QByteArray>
#include <QString>
#include <atomic>

namespace quorvex::test
{

// The local journal site: the fixture pages under tests/fixtures/site served
// on 127.0.0.1, article pages and PDFs made up from the address, and the
// configured journal host pointed at it.
//   /articles/<id>          article page with a download-pdf link to /articles/<id>.pdf
//   /articles/nopdf<...>    article page without a PDF link
//   /articles/error<...>    500 error page
//   /articles/meta<...>     article page naming its PDF only in citation_pdf_url
//   /articles/both<...>     article page with the meta tag and a download-pdf link
//   /articles/abs<...>      download-pdf link given as an absolute address
//   /articles/proto<...>    download-pdf link given as "//host/articles/<id>.pdf"
//   /articles/<id>.pdf      a small PDF naming <id>
//   /search/<page>.html     the fixture result pages, after searchPageDelayMs
//   /go?to=/search/...      a redirect to that result page
class JournalSite
{
public:
    JournalSite();
    ~JournalSite();

    QString host() const; // "127.0.0.1:port"
    QString url(const QString &path) const;
    static QByteArray PdfFor(const QString &id);

    std::atomic<int> articleFetches{0};
    std::atomic<int> pdfFetches{0};
    std::atomic<int> searchPageDelayMs{0};
    std::atomic<int> articleDelayMs{0};
    LocalServer server;
};

} // namespace quorvex::test
