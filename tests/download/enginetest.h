#pragma once

#include "app/durations.h"
#include "download/core/downloaditem.h"
#include "download/core/downloadqueue.h"
#include "download/core/naming.h"
#include "downloadtestutil.h"
#include "support/localserver.h"
#include "support/rawserver.h"
#include "support/testenv.h"

#include <QByteArray>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvex
{
class fFileDownload;
}

namespace quorvex::test
{

// Bytes that read as a PDF: the signature, then a pattern up to size.
QByteArray PdfBody(qsizetype size, int seed = 0);
// A small web page.
QByteArray HtmlPage(const QByteArray &title);
// The session cookie the sign-in routes of DownloadSite grant is in the
// application's cookie store.
bool HasSessionCookie();

// The server of the download tests on 127.0.0.1:
//   /files/<name>?size=N&type=T&charset=C&cdname=F&chunked=1&pace=MS&kind=plain
//       a PdfBody of N bytes (3000), or N letters q with kind=plain (no type
//       can be told from them), as T (application/pdf) with the charset C,
//       with a Content-Disposition naming the file F when given, without
//       Content-Length when chunked, pausing MS ms before each 8 KiB piece
//   /page/<name>   a web page, text/html; charset=utf-8
//   /status/<code> that status with a small web page
//   /protected/<name>  the PDF with the session cookie "session=granted42",
//       else a sign-in page; POST /login sets that cookie, and so does
//       POST /signin from the form of /account for "reader" / "s3cret"
// Every request is counted and its headers kept by path.
class DownloadSite
{
public:
    DownloadSite();
    ~DownloadSite();

    QString url(const QString &pathAndQuery) const { return server.url(pathAndQuery); }
    int hits(const QString &path) const;
    // The named header of the last request for path.
    QString header(const QString &path, const QString &name) const;
    // The query string of the last request for path, as parsed.
    QString param(const QString &path, const QString &name) const;

    LocalServer server;

private:
    struct Seen {
        int hits = 0;
        httplib::Headers headers;
        httplib::Params params;
    };
    void note(const httplib::Request &req);
    mutable std::mutex m_mutex;
    std::map<std::string, Seen> m_seen;
};

// Switches file permission checks on for the user-interface thread while
// it lives: tests run as root, whom read-only folders do not stop.
class UnprivilegedFiles
{
public:
    UnprivilegedFiles();
    ~UnprivilegedFiles();

private:
    bool m_switched = false;
};

// The download window with short durations, a temporary save folder and
// helpers to run its scheduler.
class EngineTest : public AppTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens a download window with the given method and same-name policy.
    fFileDownload *open(int method, SameName policy = SameName::Rename);
    // A download queue alone, without any window, with one thread and the
    // prompt sounds on; it lives until closeQueue or the end of the test.
    DownloadQueue *openQueue(int method, SameName policy = SameName::Rename);
    void closeQueue();
    // The queue of the open window, or the one alone.
    DownloadQueue *queue() const;
    // Adds a waiting row; returns its position.
    int add(const QString &key, const QString &name = QStringLiteral("Paper"),
            const QString &type = QStringLiteral("pdf"), const QString &folder = QString(),
            const QString &tag = QString());
    // Starts the scheduler and waits until it has gone through the list.
    bool runAll(int timeoutMs = 15000);
    // runAll, with the permission checks of an ordinary user when asked.
    bool runAllAs(bool unprivileged);
    // Calls action once, from inside the event loop, as soon as pred holds
    // (checked on every change of a row and every 5 ms): also while method
    // one's loop runs nested in a tick.
    void when(std::function<bool()> pred, std::function<void()> action);
    const DownloadItem &row(int i) const;
    QStringList filesInFolder() const;

    QTemporaryDir dir;
    QString folder; // ends in "/"
    Durations savedDurations;
    QPointer<fFileDownload> window;
    std::unique_ptr<DownloadQueue> ownQueue;
    std::unique_ptr<DownloadSite> site;
    QTimer probe;
    QMetaObject::Connection rowWatch;
};

} // namespace quorvex::test
