/*
 * Runs a local journal website for tests on top of LocalServer, with routes matched by regular
 * expression and answered on the server's thread. Article pages are built from fixture HTML files
 * by replacing placeholder words with the live host and the article id, and PDFs are generated
 * from the id. The fetch counters and delays are atomics, so a test thread can read or set them
 * while requests are being served. The constructor starts the server and then stores its host as
 * the configured journal host, so the application under test talks to this site.
 */
#include "journalsite.h"

#include "app/appconfig.h"
#include "app/settingsstore.h"
#include "testenv.h"

#include <QFile>

#include <chrono>
#include <thread>

namespace quorvex::test
{

namespace
{
// Fixture paths are relative to the site folder; a file that cannot be opened yields an empty
// array, which the search route turns into a 404.
QByteArray readFixture(const QString &relative)
{
    QFile f(Fixture(QStringLiteral("site/") + relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// The /Length entry is computed from the body, which is 31 bytes plus the id, so id "a1" gives
// /Length 33 and the stream length always matches.
QByteArray JournalSite::PdfFor(const QString &id)
{
    const QByteArray body = "BT /F1 12 Tf 72 720 Td (" + id.toLatin1() + ") Tj ET";
    return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
           "3 0 obj << /Length " +
           QByteArray::number(body.size()) + " >> stream\n" + body +
           "\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
}

JournalSite::JournalSite()
{
    auto &s = server.server();
    // The pattern matches the whole path, so the id may contain dots and "x.y.pdf" gives id "x.y".
    s.Get(R"(/articles/([^/]+)\.pdf)", [this](const httplib::Request &req, httplib::Response &res) {
        ++pdfFetches;
        const QByteArray pdf = PdfFor(QString::fromStdString(req.matches[1]));
        res.set_content(pdf.constData(), size_t(pdf.size()), "application/pdf");
    });
    // The id excludes '.', so a ".pdf" path never reaches this route. The counter is raised before
    // the delay and before any error answer, so it counts every request.
    s.Get(R"(/articles/([^/.]+))", [this](const httplib::Request &req, httplib::Response &res) {
        ++articleFetches;
        if (const int delay = articleDelayMs.load(); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const QString id = QString::fromStdString(req.matches[1]);
        // Ids starting with "error" are checked before any other prefix, so "errornopdf" still
        // gets the 500 page.
        if (id.startsWith(QStringLiteral("error"))) {
            res.status = 500;
            res.set_content("<html><body>server error</body></html>", "text/html");
            return;
        }
        QString fixture = QStringLiteral("articles/article-with-pdf.html");
        QByteArray pdfHref;
        if (id.startsWith(QStringLiteral("nopdf")))
            fixture = QStringLiteral("articles/article-without-pdf.html");
        else if (id.startsWith(QStringLiteral("meta")))
            fixture = QStringLiteral("articles/article-meta-only.html");
        else if (id.startsWith(QStringLiteral("cite")))
            fixture = QStringLiteral("articles/article-citation.html");
        else if (id.startsWith(QStringLiteral("both")))
            fixture = QStringLiteral("articles/article-meta-and-link.html");
        else if (id.startsWith(QStringLiteral("abs")))
            pdfHref = "http://HOST/articles/ARTICLE_ID.pdf";
        else if (id.startsWith(QStringLiteral("proto")))
            pdfHref = "//HOST/articles/ARTICLE_ID.pdf";
        // Any non-empty href switches to the href fixture, whatever fixture was chosen above.
        if (!pdfHref.isEmpty())
            fixture = QStringLiteral("articles/article-pdf-href.html");
        QByteArray page = readFixture(fixture);
        page.replace("PDF_HREF", pdfHref);
        page.replace("HOST", host().toUtf8());
        page.replace("ARTICLE_ID", id.toUtf8());
        page.replace("ARTICLE_TITLE", id.toUtf8());
        res.set_content(page.constData(), size_t(page.size()), "text/html; charset=utf-8");
    });
    // The character class allows no '/', so a result page cannot name a file outside the search
    // folder.
    s.Get(R"(/(search/[A-Za-z0-9_.-]+\.html))",
          [this](const httplib::Request &req, httplib::Response &res) {
              if (const int delay = searchPageDelayMs.load(); delay > 0)
                  std::this_thread::sleep_for(std::chrono::milliseconds(delay));
              const QByteArray page = readFixture(QString::fromStdString(req.matches[1]));
              if (page.isEmpty()) {
                  res.status = 404;
                  return;
              }
              res.set_content(page.constData(), size_t(page.size()), "text/html; charset=utf-8");
          });
    s.Get("/go", [](const httplib::Request &req, httplib::Response &res) {
        const std::string to = req.get_param_value("to");
        // rfind at position 0 only tests for the prefix, so "to=/search/r.html" redirects and any
        // other target, or a missing one, gets a 404.
        if (to.rfind("/search/", 0) != 0) {
            res.status = 404;
            return;
        }
        res.set_redirect(to);
    });
    s.Get("/", [](const httplib::Request &, httplib::Response &res) {
        const QByteArray page = readFixture(QStringLiteral("index.html"));
        res.set_content(page.constData(), size_t(page.size()), "text/html; charset=utf-8");
    });
    server.start();
    // This write comes after start() because the port is only known once the server has bound it.
    SettingsStore::Write(config::kSection, config::kJournalHostKey, host());
}

JournalSite::~JournalSite()
{
    // Joins the server thread before the counters are destroyed, so no handler is still running
    // when they go.
    server.stop();
}

QString JournalSite::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(server.port());
}

QString JournalSite::url(const QString &path) const
{
    return server.url(path);
}

} // namespace quorvex::test
