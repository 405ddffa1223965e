/*
 * Builds the support for the download engine tests: a local HTTP site that serves generated PDFs,
 * web pages, status codes and cookie-guarded files and records each request by path; a guard that
 * makes root's file access on this thread be checked as an ordinary user; and the EngineTest
 * fixture. SetUp shortens the durations and starts the site, and TearDown undoes both. The fixture
 * opens either a download window over a fresh application queue or a bare DownloadQueue. queue()
 * prefers the window's queue, so add, row, runAll and when act on whichever one was opened.
 */
#include "enginetest.h"

#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/core/applicationqueue.h"
#include "download/core/downloader.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/window/ffiledownload.h"
#include "web/cookiestore.h"

#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <sys/fsuid.h>
#include <thread>
#include <unistd.h>

namespace quorvex::test
{

// The body starts with the 9-byte "%PDF-1.4\n" signature, and xorshift bytes seeded from seed
// follow it up to size. The same size and seed always give the same bytes, so tests rebuild the
// expected content instead of storing it. A size below 9 yields only a cut signature: 4 gives
// "%PDF".
QByteArray PdfBody(qsizetype size, int seed)
{
    QByteArray body("%PDF-1.4\n");
    body.reserve(size);
    quint32 x = 2463534242u + quint32(seed);
    while (body.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low byte of each xorshift step is kept.
        body.append(char(x & 0xff));
    }
    body.truncate(size);
    return body;
}

QByteArray HtmlPage(const QByteArray &title)
{
    // The title is inserted unescaped, both as the page title and as the paragraph text.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><title>" + title + "</title></head><body><p>" +
           title + "</p></body></html>\n";
}

DownloadSite::DownloadSite()
{
    auto &s = server.server();
    // Idle keep-alive connections are dropped after one second.
    s.set_keep_alive_timeout(1);
    s.Get(R"(/files/([^/?]+))", [this](const httplib::Request &req, httplib::Response &res) {
        note(req);
        const size_t size =
            req.has_param("size") ? std::stoul(req.get_param_value("size")) : size_t(3000);
        std::string type =
            req.has_param("type") ? req.get_param_value("type") : std::string("application/pdf");
        if (req.has_param("charset"))
            type += "; charset=" + req.get_param_value("charset");
        if (req.has_param("cdname"))
            res.set_header("Content-Disposition",
                           "attachment; filename=\"" + req.get_param_value("cdname") + "\"");
        const int pace = req.has_param("pace") ? std::stoi(req.get_param_value("pace")) : 0;
        // The body is held by a shared pointer because the content-provider lambdas are called
        // after this handler has returned.
        auto body = std::make_shared<QByteArray>(req.get_param_value("kind") == "plain"
                                                     ? QByteArray(qsizetype(size), 'q')
                                                     : PdfBody(qsizetype(size)));
        // Each call hands out at most 8192 bytes from offset: a 20000-byte body goes out as 8192,
        // 8192 and 3616 bytes. The done call past the end is what closes a chunked stream.
        auto provide = [body, pace](size_t offset, httplib::DataSink &sink) {
            if (offset >= size_t(body->size())) {
                sink.done();
                return true;
            }
            // The pause runs on the server's handler thread before every piece, which slows the
            // transfer without blocking the test thread.
            if (pace > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pace));
            const size_t n = std::min<size_t>(8192, size_t(body->size()) - offset);
            return sink.write(body->constData() + offset, n);
        };
        if (req.has_param("chunked")) {
            res.set_chunked_content_provider(type, provide);
        } else {
            // The known length makes the response carry Content-Length. The adapter drops the
            // length argument that provide has no use for.
            res.set_content_provider(size_t(body->size()), type,
                                     [provide](size_t offset, size_t, httplib::DataSink &sink) {
                                         return provide(offset, sink);
                                     });
        }
    });
    s.Get(R"(/page/([^/?]+))", [this](const httplib::Request &req, httplib::Response &res) {
        note(req);
        const QByteArray page = HtmlPage(QByteArray::fromStdString(req.matches[1]));
        res.set_content(page.constData(), size_t(page.size()), "text/html; charset=utf-8");
    });
    s.Get(R"(/status/(\d+))", [this](const httplib::Request &req, httplib::Response &res) {
        note(req);
        // The status comes straight from the path, so any number the route matches is answered as
        // given.
        res.status = std::stoi(req.matches[1]);
        const QByteArray page = HtmlPage("status " + QByteArray::fromStdString(req.matches[1]));
        res.set_content(page.constData(), size_t(page.size()), "text/html");
    });
    s.Get("/login", [this](const httplib::Request &req, httplib::Response &res) {
        note(req);
        // Signs in by itself: the form posts at once.
        res.set_content("<html><head><title>Sign in</title></head><body>"
                        "<form method=\"post\" action=\"/login\">"
                        "<input name=\"user\" value=\"reader\"></form>"
                        "<script>document.forms[0].submit();</script></body></html>",
                        "text/html");
    });
    s.Post("/login", [this](const httplib::Request &req, httplib::Response &res) {
        note(req);
        // Path=/ lets the cookie be sent to /protected as well.
        res.set_header("Set-Cookie", "session=granted42; Path=/");
        res.set_content("<html><head><title>Welcome</title></head><body>in</body></html>",
                        "text/html");
    });
    // An account sign-in: the form of the login panel's account login, and
    // its post, which grants the session only for the right credentials.
    s.Get("/account", [this](const httplib::Request &req, httplib::Response &res) {
        note(req);
        res.set_content("<html><head><title>Account</title></head><body>"
                        "<form method=\"post\" action=\"/signin\">"
                        "<input name=\"UserName\"><input name=\"PassWord\" type=\"password\">"
                        "<input type=\"SUBMIT\" value=\"Sign in\"></form></body></html>",
                        "text/html");
    });
    s.Post("/signin", [this](const httplib::Request &req, httplib::Response &res) {
        note(req);
        // The form fields of the POST are read as request params. Wrong credentials still get the
        // page, but without a cookie.
        if (req.get_param_value("UserName") == "reader" &&
            req.get_param_value("PassWord") == "s3cret")
            res.set_header("Set-Cookie", "session=granted42; Path=/");
        res.set_content("<html><head><title>Signed in</title></head><body>in</body></html>",
                        "text/html");
    });
    s.Get(R"(/protected/([^/?]+))", [this](const httplib::Request &req, httplib::Response &res) {
        note(req);
        // Any Cookie header that contains the substring passes.
        if (req.get_header_value("Cookie").find("session=granted42") == std::string::npos) {
            const QByteArray page = HtmlPage("please sign in");
            res.set_content(page.constData(), size_t(page.size()), "text/html");
            return;
        }
        const QByteArray pdf = PdfBody(4000, 7);
        res.set_content(pdf.constData(), size_t(pdf.size()), "application/pdf");
    });
    // The server starts only after every route is registered.
    server.start();
}

DownloadSite::~DownloadSite()
{
    server.stop();
}

void DownloadSite::note(const httplib::Request &req)
{
    // Handlers run on server threads, so the record is locked. Hits accumulate, while headers and
    // params are overwritten by the latest request.
    std::lock_guard<std::mutex> lock(m_mutex);
    Seen &seen = m_seen[req.path];
    ++seen.hits;
    seen.headers = req.headers;
    seen.params = req.params;
}

int DownloadSite::hits(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_seen.find(path.toStdString());
    // A path never requested gives 0. Keys are request paths without the query string.
    return it == m_seen.end() ? 0 : it->second.hits;
}

QString DownloadSite::header(const QString &path, const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_seen.find(path.toStdString());
    if (it == m_seen.end())
        return {};
    const auto h = it->second.headers.find(name.toStdString());
    return h == it->second.headers.end() ? QString() : QString::fromStdString(h->second);
}

QString DownloadSite::param(const QString &path, const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_seen.find(path.toStdString());
    if (it == m_seen.end())
        return {};
    const auto p = it->second.params.find(name.toStdString());
    return p == it->second.params.end() ? QString() : QString::fromStdString(p->second);
}

bool HasSessionCookie()
{
    // This checks the application's own CookieStore, not the web engine profile's store.
    for (const QNetworkCookie &c : CookieStore::instance().cookies()) {
        if (c.name() == "session" && c.value() == "granted42")
            return true;
    }
    return false;
}

UnprivilegedFiles::UnprivilegedFiles()
{
    // Only root is switched, to ids 65534. The filesystem ids are per-thread on Linux, so only
    // file access from this thread is checked as that user.
    if (geteuid() == 0) {
        setfsgid(65534);
        setfsuid(65534);
        m_switched = true;
    }
}

UnprivilegedFiles::~UnprivilegedFiles()
{
    // The ids are restored in the reverse order they were changed, uid before gid.
    if (m_switched) {
        setfsuid(0);
        setfsgid(0);
    }
}

void EngineTest::SetUp()
{
    AppTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    // Others may pass through, so that the unprivileged checks reach the
    // folders below.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup);
    folder = dir.path() + QLatin1Char('/');
    savedDurations = durations();
    Durations &d = durations();
    // The short ticks and timeouts make stalls, watchdog firings and HEAD waits happen within
    // about a second.
    d.schedulerTickMs = 30;
    d.headWaitSec = 2;
    d.stallSec = 1;
    d.watchdogSec = 1;
    d.watchdogTickMs = 100;
    site = std::make_unique<DownloadSite>();
}

void EngineTest::TearDown()
{
    // The probe and row watch are cut first, so a pending when() check cannot run against a queue
    // or window being destroyed.
    probe.stop();
    probe.disconnect();
    QObject::disconnect(rowWatch);
    if (window) {
        QPointer<fFileDownload> w = window;
        // Answers a test left unused are dropped, so the close is confirmed by this true answer.
        dialogs.answers.clear();
        dialogs.answers.enqueue(true);
        w->close();
        WaitFor([&] { return w.isNull(); }, 5000);
    }
    // Any bare queue is stopped before the site goes away.
    closeQueue();
    site.reset();
    EndApplicationQueue();
    durations() = savedDurations;
    AppTest::TearDown();
}

fFileDownload *EngineTest::open(int method, SameName policy)
{
    // Both the method and the same-name caption are written to the stored settings, where the new
    // window reads them.
    SettingsStore::Write(keys::kSettings, keys::kDownloadMethod, QString::number(method));
    SettingsStore::Write(keys::kSameNameSection, keys::kSameName, SameNameCaption(policy));
    // A queue of its own, with the durations the test set.
    EndApplicationQueue();
    // Kept in a QPointer, so TearDown notices when the test has already closed the window.
    window = new fFileDownload(ApplicationQueue());
    return window;
}

DownloadQueue *EngineTest::openQueue(int method, SameName policy)
{
    // Unlike open(), the method is set in the live preferences, and the queue is built from the
    // durations as they stand at this call.
    preferences().setDownloadMethod(DownloadMethod(method));
    ownQueue = std::make_unique<DownloadQueue>(durations());
    DownloadOptions options;
    options.sameName = policy;
    options.promptSounds = true;
    ownQueue->setOptions(options);
    return ownQueue.get();
}

void EngineTest::closeQueue()
{
    if (ownQueue)
        ownQueue->StopDownloads();
    ownQueue.reset();
}

DownloadQueue *EngineTest::queue() const
{
    // Null when neither a window nor a bare queue is open.
    return window ? window->queue() : ownQueue.get();
}

int EngineTest::add(const QString &key, const QString &name, const QString &type,
                    const QString &rowFolder, const QString &tag)
{
    DownloadItem item;
    item.name = name;
    item.type = type;
    // An empty folder argument puts the row in the fixture's temporary folder.
    item.folder = rowFolder.isEmpty() ? folder : rowFolder;
    item.key = key;
    item.tag = tag;
    queue()->list()->append(item);
    return queue()->list()->count() - 1;
}

bool EngineTest::runAll(int timeoutMs)
{
    // With a window, the start button is clicked as a user would, so the window's own start path
    // is covered.
    if (window)
        Child<QPushButton>(window, "startButton")->click();
    else
        queue()->StartDownloads();
    return WaitFor(
        [&] {
            // queue() is looked up again on each poll because the window may close during the
            // wait. The result is false if the list is not done within timeoutMs.
            return queue() && queue()->isListFinished() && !queue()->isSchedulerOn() &&
                   queue()->LoadedDownloaderCount() == 1;
        },
        timeoutMs);
}

bool EngineTest::runAllAs(bool unprivileged)
{
    // The guard lives until runAll returns, so every file access this thread makes during the run
    // is checked as the ordinary user.
    std::unique_ptr<UnprivilegedFiles> guard;
    if (unprivileged)
        guard = std::make_unique<UnprivilegedFiles>();
    return runAll();
}

void EngineTest::when(std::function<bool()> pred, std::function<void()> action)
{
    // Any earlier watch is replaced, so only one when() is armed at a time.
    probe.stop();
    probe.disconnect();
    QObject::disconnect(rowWatch);
    // The flag is shared by the timer and signal paths, so action runs at most once even when both
    // trip on the same change.
    auto fired = std::make_shared<bool>(false);
    auto check = [this, pred, action, fired] {
        if (*fired || !pred())
            return;
        *fired = true;
        probe.stop();
        // From the event loop, not from inside the change that tripped it.
        QTimer::singleShot(0, action);
    };
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, check);
    // Every change of a row is seen as it happens, however late the timer.
    if (queue())
        rowWatch =
            QObject::connect(queue()->list(), &QAbstractItemModel::dataChanged, &probe, check);
    probe.start();
}

const DownloadItem &EngineTest::row(int i) const
{
    // The reference points into the list, so a later change to the list can leave it dangling.
    return queue()->list()->at(i);
}

QStringList EngineTest::filesInFolder() const
{
    // Only files directly in the folder are listed, hidden ones included and sorted by name.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace quorvex::test
