// The embedded browser on the real web engine, offscreen, against pages served
// on 127.0.0.1: snapshot against parsed text, load events, new windows,
// window.close(), clicks and form input, silent dialogs, cookie mirroring.
#include "search/extraction.h"
#include "search/pendinglist.h"
#include "support/localserver.h"
#include "support/testenv.h"
#include "web/browserprofile.h"
#include "web/cookiestore.h"
#include "web/document.h"
#include "web/webbrowser.h"

#include <QApplication>
#include <QFile>
#include <QNetworkCookie>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEngineProfile>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Readable strings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
// PrintTo sits in the Qt namespace because googletest finds a PrintTo overload through
// argument-dependent lookup in the printed type's namespace. A failed EXPECT_EQ on QString values
// then shows the text in quotes rather than raw bytes.
QT_END_NAMESPACE

namespace quorvex::test
{
namespace
{

// What the server saw, read from the test thread.
struct ServerLog {
    // One lock guards all three fields. The server's handlers write them while the test thread
    // reads them, so readers of lastLoginBody or lastProtectedCookie take this same mutex
    // directly.
    std::mutex mutex;
    // Keys are request paths, sometimes with a suffix the handler adds. For example, /frame?n=2 is
    // counted under "/frame2", and an opened target page also under "/target.html?opened".
    std::map<std::string, int> hits;
    // The raw form body of the most recent POST /login. Each post overwrites it.
    std::string lastLoginBody;
    std::string lastProtectedCookie;

    void hit(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++hits[path];
    }
    int count(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // operator[] inserts a zero entry for a path never hit, so asking about an unvisited page
        // returns 0 rather than failing.
        return hits[path];
    }
};

// Loads three frame requests. The third is nested inside an srcdoc iframe, so the page has frames
// within frames. The server logs them as /frame1, /frame2 and /frame3.
const char kFramesPage[] =
    R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Frames</title></head>
<body><p>outer</p>
<iframe src="/frame?n=1"></iframe>
<iframe src="/frame?n=2"></iframe>
<iframe srcdoc="<p>inline <iframe src='/frame?n=3'></iframe></p>"></iframe>
</body></html>)";

// A frameset instead of iframes, with two frames logged as /frame4 and /frame5.
const char kFramesetPage[] = R"(<html><head><title>Frameset</title></head>
<frameset cols="50%,50%"><frame src="/frame?n=4"><frame src="/frame?n=5"></frameset></html>)";

const char kNewWindowPage[] =
    R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Links</title></head>
<body><a id="blank" href="/target.html" target="_blank">in a new window</a>
<a id="plain" href="/target.html?plain=1">in place</a></body></html>)";

// The script runs while the page loads and asks for a sized popup. The server then sees
// /target.html with opened=1.
const char kWindowOpenPage[] = R"(<!DOCTYPE html><html><head><title>Opener</title></head>
<body><script>window.open('/target.html?opened=1', 'popup', 'width=300,height=200');</script></body></html>)";

// The second close attempt runs 50 ms later and then sets the title. A title of 'tried twice'
// therefore proves the page kept running after both calls.
const char kWindowClosePage[] = R"(<!DOCTYPE html><html><head><title>Closer</title></head>
<body><p id="still">still here</p><script>window.close(); setTimeout(function () {
  window.close(); document.title = 'tried twice'; }, 50);</script></body></html>)";

// The title records what confirm and prompt returned, so the test can read the silent answers back
// through the view.
const char kDialogsPage[] = R"(<!DOCTYPE html><html><head><title>before</title></head>
<body><script>alert('hello'); var c = confirm('sure?'); var p = prompt('name?', 'x');
document.title = 'confirm=' + c + ' prompt=' + p;</script></body></html>)";

const char kTargetPage[] = R"(<!DOCTYPE html><html><head><title>Target</title></head>
<body><p id="arrived">arrived</p></body></html>)";

// Ten ms after loading, the script spins for 2000 ms, keeping the page busy so a snapshot request
// cannot be answered until the title becomes 'done'.
const char kSlowScriptPage[] = R"(<!DOCTYPE html><html><head><title>Busy script</title></head>
<body><p>loaded</p><script>setTimeout(function () { var end = Date.now() + 2000;
  while (Date.now() < end) {} document.title = 'done'; }, 10);</script></body></html>)";

class BrowserEngineTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite. Every test shares this one server and log, and all routes
    // here are registered before start().
    static void SetUpTestSuite()
    {
        log = new ServerLog;
        server = new LocalServer;
        auto &s = server->server();
        // Short keep-alive, so that stopping the server does not wait on the
        // browser's idle connections.
        s.set_keep_alive_timeout(1);
        s.set_mount_point("/fixtures", QUORVEX_FIXTURES);
        // Builds a handler that serves one of the static page strings. Capturing the pointer works
        // because the strings live for the whole program.
        auto page = [](const char *html) {
            return [html](const httplib::Request &, httplib::Response &res) {
                res.set_content(html, "text/html; charset=utf-8");
            };
        };
        s.Get("/frames.html", page(kFramesPage));
        s.Get("/frameset.html", page(kFramesetPage));
        s.Get("/newwindow.html", page(kNewWindowPage));
        s.Get("/windowopen.html", page(kWindowOpenPage));
        s.Get("/windowclose.html", page(kWindowClosePage));
        s.Get("/dialogs.html", page(kDialogsPage));
        s.Get("/slowscript.html", page(kSlowScriptPage));
        s.Get("/target.html", [](const httplib::Request &req, httplib::Response &res) {
            log->hit("/target.html");
            if (req.has_param("opened"))
                log->hit("/target.html?opened");
            res.set_content(kTargetPage, "text/html; charset=utf-8");
        });
        s.Get("/frame", [](const httplib::Request &req, httplib::Response &res) {
            // get_param_value returns "1" for /frame?n=1, so the key becomes "/frame1". These keys
            // match the frame lists in the load-event test.
            log->hit("/frame" + req.get_param_value("n"));
            res.set_content("<html><body><p>frame " + req.get_param_value("n") +
                                "</p></body></html>",
                            "text/html");
        });
        s.Get("/slow.html", [](const httplib::Request &, httplib::Response &res) {
            // The 600 ms delay keeps the load in flight long enough to observe Busy() as true
            // right after Navigate.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            res.set_content(kTargetPage, "text/html");
        });
        // A login: the form posts here, the answer sets the session cookie.
        s.Post("/login", [](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard<std::mutex> lock(log->mutex);
                log->lastLoginBody = req.body;
            }
            // Only this exact user and password pair gets the cookie; anything else gets the
            // Denied page without one. HttpOnly keeps the cookie from page scripts, so it can
            // reach the shared store only through the engine's cookie handling.
            if (req.get_param_value("UserName") == "reader" &&
                req.get_param_value("PassWord") == "s3cret") {
                res.set_header("Set-Cookie", "session=granted42; Path=/; HttpOnly");
                res.set_content(
                    "<html><head><title>Welcome</title></head><body>signed in</body></html>",
                    "text/html");
            } else {
                res.set_content("<html><head><title>Denied</title></head><body>no</body></html>",
                                "text/html");
            }
        });
        s.Get("/protected/paper.pdf", [](const httplib::Request &req, httplib::Response &res) {
            {
                std::lock_guard<std::mutex> lock(log->mutex);
                // The whole Cookie header is recorded so a test can check what libcurl actually
                // sent.
                log->lastProtectedCookie = req.get_header_value("Cookie");
            }
            // A plain substring search. With no session=granted42 anywhere in the header, the
            // answer is 403 with an HTML body.
            if (req.get_header_value("Cookie").find("session=granted42") == std::string::npos) {
                res.status = 403;
                res.set_content("<html><body>please sign in</body></html>", "text/html");
                return;
            }
            res.set_content("%PDF-1.4 protected bytes", "application/pdf");
        });
        server->start();
    }

    static void TearDownTestSuite()
    {
        // The server goes before the log, because its handlers write through log and must not run
        // after it is deleted.
        delete server;
        server = nullptr;
        delete log;
        log = nullptr;
    }

    void SetUp() override
    {
        // A fresh view per test. QPointer lets a test notice that the view was destroyed, and lets
        // TearDown cope with that.
        view = new WebBrowser;
        // Silent mode makes the view answer script dialogs itself; the dialog test depends on
        // this.
        view->setSilent(true);
        view->resize(800, 600);
        view->show();
        // The spy records every DocumentComplete, whose first argument is the completed address,
        // as read by lastComplete(). Since each test gets a new spy, counts start at zero per
        // test.
        completes = std::make_unique<QSignalSpy>(view.data(), &WebBrowser::DocumentComplete);
    }

    void TearDown() override
    {
        // The spy is dropped before the view it watches.
        completes.reset();
        // If the view was already deleted, the QPointer is null and this deletes nullptr, which
        // does nothing.
        delete view.data();
    }

    static QString url(const QString &path) { return server->url(path); }

    // Navigates and waits for the page's DocumentComplete.
    bool load(const QString &address)
    {
        // Taking the count first means a DocumentComplete from an earlier load cannot satisfy this
        // wait; only a new one within 15000 ms does.
        const int before = int(completes->count());
        view->Navigate(address);
        return WaitFor([&] { return completes->count() > before; }, 15000);
    }

    // Lets the event loop run for a while, so that late events can arrive.
    static void settle(int ms)
    {
        // The predicate is never true, so this always runs the event loop for the full ms.
        WaitFor([] { return false; }, ms);
    }

    QString lastComplete() const
    {
        // Returns an empty string until the first DocumentComplete has arrived.
        return completes->isEmpty() ? QString() : completes->last().at(0).toString();
    }

    static LocalServer *server;
    static ServerLog *log;
    QPointer<WebBrowser> view;
    std::unique_ptr<QSignalSpy> completes;
};

LocalServer *BrowserEngineTest::server = nullptr;
ServerLog *BrowserEngineTest::log = nullptr;

// ---- the snapshot reads what the parsed text reads ------------------------

QByteArray FixtureBytes(const QString &name)
{
    QFile file(Fixture(QStringLiteral("browser/") + name));
    // An unreadable fixture yields empty bytes, which then parses to a document that fails the
    // element-count comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Describe(const Element &e)
{
    // For element 3, an A with id "blank" and no class, this gives "#3 <A id=blank class=>".
    return QStringLiteral("#%1 <%2 id=%3 class=%4>")
        .arg(e.index())
        .arg(e.tagName(), e.id(), e.className());
}

// Each fixture is loaded live and also parsed from the same bytes, and the two are compared
// element by element in index order. The parent comparison uses indexes, so both sides must also
// number their elements alike.
TEST_F(BrowserEngineTest, SnapshotMatchesParsedPageOnEveryField)
{
    const QStringList fixtures = {
        QStringLiteral("results_list.html"), QStringLiteral("result_blocks.html"),
        QStringLiteral("login_form.html"),   QStringLiteral("base_href.html"),
        QStringLiteral("text_layout.html"),  QStringLiteral("malformed.html"),
    };
    for (const QString &name : fixtures) {
        SCOPED_TRACE(name.toStdString());
        const QString address = url(QStringLiteral("/fixtures/browser/") + name);
        ASSERT_TRUE(load(address));
        const Document live = view->Document();
        // The live address is passed to the parser as well, so relative links resolve against the
        // same base on both sides.
        const Document parsed = Document::FromHtml(FixtureBytes(name), address);
        ASSERT_FALSE(live.isNull());
        EXPECT_EQ(live.URL(), address);
        EXPECT_EQ(parsed.URL(), address);
        // This is an ASSERT because the loop below indexes both documents up to the live count.
        ASSERT_EQ(live.elementCount(), parsed.elementCount());
        for (int i = 0; i < live.elementCount(); ++i) {
            const Element a = live.element(i), b = parsed.element(i);
            SCOPED_TRACE(Describe(a).toStdString());
            EXPECT_EQ(a.tagName(), b.tagName());
            EXPECT_EQ(a.className(), b.className());
            EXPECT_EQ(a.id(), b.id());
            EXPECT_EQ(a.name(), b.name());
            EXPECT_EQ(a.type(), b.type());
            EXPECT_EQ(a.href(), b.href());
            EXPECT_EQ(a.innerText(), b.innerText());
            EXPECT_EQ(a.parentElement().index(), b.parentElement().index());
            for (const QString &attribute : dom::ExtraAttributeNames())
                EXPECT_EQ(a.getAttribute(attribute), b.getAttribute(attribute))
                    << attribute.toStdString();
        }
    }
}

// The lean snapshot holds fewer elements than the full parse, as the EXPECT_LT requires. Even so,
// extraction, the next-page link and every link must read the same from both.
TEST_F(BrowserEngineTest, LeanSnapshotReadsWhatTheParsedPageReadsForTheRules)
{
    const QStringList fixtures = {
        QStringLiteral("browser/results_list.html"),
        QStringLiteral("browser/result_blocks.html"),
        QStringLiteral("site/search/list-1.html"),
        QStringLiteral("site/search/blocks.html"),
        QStringLiteral("site/search/cards-1.html"),
        QStringLiteral("site/search/cards-2.html"),
        QStringLiteral("browser/text_layout.html"),
        QStringLiteral("browser/malformed.html"),
        QStringLiteral("site/search/blocks-reordered.html"),
        QStringLiteral("site/search/list-extra-classes.html"),
    };
    // Each article becomes one line of title, key, tag and type joined by '|', so a mismatch names
    // the row that differs.
    const auto rows = [](const PendingList &list) {
        QStringList out;
        for (int i = 0; i < list.count(); ++i) {
            const PendingArticle &r = list.at(i);
            out << QStringList{r.title, r.key, r.tag, r.articleType}.join(QLatin1Char('|'));
        }
        return out;
    };
    for (const QString &name : fixtures) {
        SCOPED_TRACE(name.toStdString());
        const QString address = url(QStringLiteral("/fixtures/") + name);
        ASSERT_TRUE(load(address));
        const Document lean = view->Document(ResultPageSelection());
        QFile file(Fixture(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const Document parsed = Document::FromHtml(file.readAll(), address);
        ASSERT_FALSE(lean.isNull());
        EXPECT_LT(lean.elementCount(), parsed.elementCount());
        // Extraction runs once with onlyOpen set and once without. Both its return value and the
        // rows it produced must agree.
        for (const bool onlyOpen : {true, false}) {
            PendingList fromLean, fromParsed;
            EXPECT_EQ(
                ExtractCurrentPage(lean, fromLean, QString(), onlyOpen, "www.nature.com"),
                ExtractCurrentPage(parsed, fromParsed, QString(), onlyOpen, "www.nature.com"));
            EXPECT_EQ(rows(fromLean), rows(fromParsed));
        }
        EXPECT_EQ(FindNextPageLink(lean).href(), FindNextPageLink(parsed).href());
        // The link texts and addresses themselves, one for one.
        const ElementList a = lean.getElementsByTagName(QStringLiteral("A"));
        const ElementList b = parsed.getElementsByTagName(QStringLiteral("A"));
        ASSERT_EQ(a.length(), b.length());
        for (int i = 0; i < a.length(); ++i) {
            EXPECT_EQ(a.item(i).innerText(), b.item(i).innerText());
            EXPECT_EQ(a.item(i).href(), b.item(i).href());
            EXPECT_EQ(a.item(i).getAttribute(QStringLiteral("rel")),
                      b.item(i).getAttribute(QStringLiteral("rel")));
        }
    }
}

// The lean snapshot reads an element's text from what it holds where the
// browser's own innerText would say the same, and asks innerText otherwise:
// for each kept text, both must agree with the full snapshot's innerText.
TEST_F(BrowserEngineTest, LeanSnapshotTextsAreTheBrowsersOwn)
{
    ASSERT_TRUE(load(url(QStringLiteral("/fixtures/browser/lean_texts.html"))));
    const Document lean = view->Document(ResultPageSelection());
    const Document full = view->Document();
    ASSERT_FALSE(lean.isNull());
    ASSERT_FALSE(full.isNull());
    // Counts the compared pairs. The expected total of 19 ties the test to the contents of
    // lean_texts.html across A, SPAN and P.
    int compared = 0;
    for (const char *tag : {"A", "SPAN", "P"}) {
        const QString name = QString::fromLatin1(tag);
        std::vector<Element> kept;
        for (const Element &e : lean.getElementsByTagName(name))
            kept.push_back(e);
        // Spans and paragraphs are kept by their class only.
        std::vector<Element> same;
        for (const Element &e : full.getElementsByTagName(name)) {
            if (name == QLatin1String("A") || !e.className().isEmpty())
                same.push_back(e);
        }
        // Pairing is by position, so the kept lists must match in length before texts are
        // compared.
        ASSERT_EQ(kept.size(), same.size()) << tag;
        for (size_t i = 0; i < kept.size(); ++i) {
            SCOPED_TRACE(kept[i].href().toStdString());
            EXPECT_EQ(kept[i].innerText(), same[i].innerText()) << tag << " " << i;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 19);
}

// ---- load events ---------------------------------------------------------

TEST_F(BrowserEngineTest, OneDocumentCompletePerTopLevelLoadWhateverTheFrames)
{
    // A page and the log keys of all the frames it requests, nested ones included.
    struct Case {
        const char *page;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"/frames.html", {"/frame1", "/frame2", "/frame3"}},
        {"/frameset.html", {"/frame4", "/frame5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        const int before = int(completes->count());
        const QString address = url(QString::fromLatin1(c.page));
        view->Navigate(address);
        // Every frame has loaded, and the events of their loads have had time
        // to arrive.
        ASSERT_TRUE(WaitFor([&] {
            // Waits until the server has seen every frame request, and at least one new
            // DocumentComplete has come.
            for (const std::string &f : c.frames) {
                if (log->count(f) == 0)
                    return false;
            }
            return completes->count() > before;
        }));
        // Gives any frame's late load event time to arrive, so an extra DocumentComplete would
        // show in the count below.
        settle(500);
        EXPECT_EQ(completes->count(), before + 1);
        EXPECT_EQ(lastComplete(), address);
        EXPECT_FALSE(view->Busy());
    }
}

TEST_F(BrowserEngineTest, FailedLoadCompletesOnceWithItsAddress)
{
    // A port nobody listens on: the error page completes like a page.
    LocalServer closed;
    closed.start();
    const QString address = closed.url(QStringLiteral("/gone.html"));
    // Stopping the server before navigating leaves an address whose port was in use a moment ago
    // and now has no listener.
    closed.stop();
    ASSERT_TRUE(load(address));
    settle(300);
    // Exactly 1, because the spy is fresh for this test and the failed load must not report twice.
    EXPECT_EQ(completes->count(), 1);
    EXPECT_EQ(lastComplete(), address);
    EXPECT_FALSE(view->Busy());
}

TEST_F(BrowserEngineTest, BusyAndHistory)
{
    // Busy from the request until the (slow) page is there.
    view->Navigate(url(QStringLiteral("/slow.html")));
    // Checked straight after Navigate, before the event loop runs. /slow.html takes 600 ms to
    // answer, so the load is still pending.
    EXPECT_TRUE(view->Busy());
    // Waits for count 1 because nothing else has completed in this test.
    ASSERT_TRUE(WaitFor([&] { return completes->count() == 1; }));
    EXPECT_FALSE(view->Busy());

    // Without history, going back or forward does nothing.
    view->GoForward();
    // With empty history, GoForward must not start a load. The settle below confirms that no
    // DocumentComplete arrives.
    EXPECT_FALSE(view->Busy());
    settle(200);
    EXPECT_EQ(completes->count(), 1);

    const QString a = url(QStringLiteral("/target.html?page=a"));
    const QString b = url(QStringLiteral("/target.html?page=b"));
    ASSERT_TRUE(load(a));
    ASSERT_TRUE(load(b));
    const int before = int(completes->count());
    // The history now ends at b, so back goes to a, forward returns to b, and a refresh reloads b.
    view->GoBack();
    ASSERT_TRUE(WaitFor([&] { return completes->count() == before + 1; }));
    EXPECT_EQ(lastComplete(), a);
    view->GoForward();
    ASSERT_TRUE(WaitFor([&] { return completes->count() == before + 2; }));
    EXPECT_EQ(lastComplete(), b);
    view->Refresh();
    ASSERT_TRUE(WaitFor([&] { return completes->count() == before + 3; }));
    EXPECT_EQ(lastComplete(), b);
    EXPECT_EQ(view->LocationURL(), b);

    // A jump within the page loads nothing and leaves nothing busy.
    const QString jump = b + QStringLiteral("#arrived");
    // Only the fragment differs from the current page. The location changes without a new load,
    // and Busy() stays false.
    view->Navigate(jump);
    ASSERT_TRUE(WaitFor([&] { return view->LocationURL() == jump; }));
    EXPECT_FALSE(view->Busy());
}

TEST_F(BrowserEngineTest, TitleChangeReportsThePageTitle)
{
    QSignalSpy titles(view.data(), &WebBrowser::TitleChange);
    ASSERT_TRUE(load(url(QStringLiteral("/target.html"))));
    // Several titles may be reported during a load, so the wait checks only the latest one.
    ASSERT_TRUE(WaitFor([&] {
        return !titles.isEmpty() && titles.last().at(0).toString() == QLatin1String("Target");
    }));
}

// ---- new windows and window.close() ----------------------------------------

TEST_F(BrowserEngineTest, NewWindowTargetsOpenInPlace)
{
    // A link with target="_blank", clicked.
    ASSERT_TRUE(load(url(QStringLiteral("/newwindow.html"))));
    // The element comes from a snapshot, yet click() acts on the live page.
    const Element link = view->Document().getElementById(QStringLiteral("blank"));
    ASSERT_FALSE(link.isNull());
    link.click();
    const QString target = url(QStringLiteral("/target.html"));
    // Waits for a complete at the target address specifically, not just any new complete.
    ASSERT_TRUE(WaitFor([&] { return lastComplete() == target; }));
    EXPECT_EQ(view->LocationURL(), target);

    // window.open() from a page script.
    ASSERT_TRUE(load(url(QStringLiteral("/windowopen.html"))));
    const QString opened = url(QStringLiteral("/target.html?opened=1"));
    ASSERT_TRUE(WaitFor([&] { return lastComplete() == opened; }));
    EXPECT_EQ(view->LocationURL(), opened);
    // The server saw the opened page exactly once, so it loaded in this view and was not loaded
    // twice.
    EXPECT_EQ(log->count("/target.html?opened"), 1);

    // No second browser window came up.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_TRUE(w == view || !qobject_cast<QWebEngineView *>(w));
}

TEST_F(BrowserEngineTest, PageScriptCannotCloseTheView)
{
    const QString address = url(QStringLiteral("/windowclose.html"));
    ASSERT_TRUE(load(address));
    // view is checked first because a successful close would destroy it and null the QPointer.
    ASSERT_TRUE(WaitFor([&] { return view && view->title() == QLatin1String("tried twice"); }));
    settle(200);
    ASSERT_FALSE(view.isNull());
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->LocationURL(), address);
    EXPECT_EQ(view->Document().getElementById(QStringLiteral("still")).innerText(),
              QStringLiteral("still here"));
}

TEST_F(BrowserEngineTest, SilentAnswersScriptDialogsWithoutShowingThem)
{
    ASSERT_TRUE(load(url(QStringLiteral("/dialogs.html"))));
    ASSERT_TRUE(WaitFor([&] { return view->title().startsWith(QLatin1String("confirm=")); }));
    // Silent answers are: alert returns, confirm gives false and prompt gives null, so the title
    // reads "confirm=false prompt=null".
    EXPECT_EQ(view->title(), QStringLiteral("confirm=false prompt=null"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(view->Silent());
}

TEST_F(BrowserEngineTest, UntrustedCertificateFailsTheLoadWithoutAQuestion)
{
    // A TLS server whose certificate the engine does not trust. The load still completes, but with
    // no dialog and without the served element.
    LocalServer tls(Fixture(QStringLiteral("tls/untrusted.pem")),
                    Fixture(QStringLiteral("tls/untrusted.key")));
    tls.server().Get("/secret.html", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<p id=\"secret\">served</p>", "text/html");
    });
    tls.start();
    const QString address = tls.url(QStringLiteral("/secret.html"));
    ASSERT_TRUE(address.startsWith(QLatin1String("https://")));
    ASSERT_TRUE(load(address));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(view->Document().getElementById(QStringLiteral("secret")).isNull());
}

// ---- clicks and form input on the live page --------------------------------

TEST_F(BrowserEngineTest, ClickReachesTheSnapshotElementEvenAfterThePageChanged)
{
    ASSERT_TRUE(load(url(QStringLiteral("/newwindow.html"))));
    // The snapshot is taken before the page changes and holds exactly the two links.
    const Document doc = view->Document();
    const ElementList links = doc.getElementsByTagName(QStringLiteral("a"));
    ASSERT_EQ(links.length(), 2);
    // The page changes after the snapshot: a new link in front of the others.
    bool inserted = false;
    // Inserting a link at the front shifts the live positions of the old links by one. Clicking
    // snapshot item 1 must still reach the link with ?plain=1, not its new neighbour.
    view->page()->runJavaScript(
        QStringLiteral("var a = document.createElement('a'); a.href = '/elsewhere';"
                       "document.body.insertBefore(a, document.body.firstChild); true"),
        [&](const QVariant &) { inserted = true; });
    ASSERT_TRUE(WaitFor([&] { return inserted; }));

    links.item(1).click();
    const QString target = url(QStringLiteral("/target.html?plain=1"));
    ASSERT_TRUE(WaitFor([&] { return lastComplete() == target; }));

    // The old snapshot no longer reaches anything once its page is gone.
    const int before = int(completes->count());
    // Both clicks come from a snapshot of a page that has since been replaced. No load may start,
    // so the count and location stay as they were.
    links.item(1).click();
    links.item(0).click();
    settle(400);
    EXPECT_EQ(completes->count(), before);
    EXPECT_EQ(view->LocationURL(), target);
}

// Fills the fixture login form through the document and submits it.
void SubmitLogin(const Document &doc, const QString &user, const QString &password)
{
    // Fields are filled as the loop meets them in document order. The fixture must list both
    // inputs before the submit button, since the click happens when the loop reaches it. Names
    // compare in lower case, so "UserName" matches "username".
    for (const Element &input : doc.getElementsByTagName(QStringLiteral("INPUT"))) {
        const QString name = input.name().toLower();
        if (name == QLatin1String("username"))
            input.setValue(user);
        else if (name == QLatin1String("password"))
            input.setValue(password);
        else if (input.type() == QLatin1String("submit"))
            input.click();
    }
}

TEST_F(BrowserEngineTest, ValuesWrittenThenSubmitButtonClicked)
{
    ASSERT_TRUE(load(url(QStringLiteral("/fixtures/browser/login_form.html"))));
    // Quotes and markup in a value stay plain text.
    SubmitLogin(view->Document(), QStringLiteral("o'brien \"<b>\""), QStringLiteral("p&ss=1"));
    const QString login = url(QStringLiteral("/login"));
    ASSERT_TRUE(WaitFor([&] { return lastComplete() == login; }));
    std::string body;
    {
        std::lock_guard<std::mutex> lock(log->mutex);
        body = log->lastLoginBody;
    }
    EXPECT_NE(body.find("csrf=t0k3n"), std::string::npos) << body;
    // Form encoding of o'brien "<b>" turns ' into %27, space into +, " into %22, < into %3C and >
    // into %3E. In the password, & and = become %26 and %3D, so they cannot split the fields. csrf
    // and go come from the fixture form itself.
    EXPECT_NE(body.find("UserName=o%27brien+%22%3Cb%3E%22"), std::string::npos) << body;
    EXPECT_NE(body.find("PassWord=p%26ss%3D1"), std::string::npos) << body;
    EXPECT_NE(body.find("go=Sign+in"), std::string::npos) << body;
}

// ---- cookies shared with libcurl ---------------------------------------------

struct CurlResult {
    long status = 0;
    std::string body;
};

// A libcurl write callback: it appends size*count bytes and returns that same number. Any other
// return value would make libcurl abort the transfer.
size_t CollectBody(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// A plain blocking libcurl download attached to the shared cookie store, as
// every transfer of the application is.
CurlResult CurlGet(const QString &address)
{
    CurlResult result;
    CURL *curl = curl_easy_init();
    const QByteArray u = address.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, u.constData());
    // Attaching the shared handle makes this transfer use the cookies held by the application's
    // cookie store.
    curl_easy_setopt(curl, CURLOPT_SHARE, CookieStore::instance().share());
    // An empty cookie file name turns on libcurl's cookie engine without reading any file.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // If the transfer fails, for example with no connection, status stays 0, so the tests see
    // neither 200 nor 403.
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // The shared handle is detached before the easy handle is cleaned up.
    curl_easy_setopt(curl, CURLOPT_SHARE, nullptr);
    curl_easy_cleanup(curl);
    return result;
}

bool HasSessionCookie()
{
    // The cookie reaches the store asynchronously, which is why the tests use this as a WaitFor
    // predicate rather than checking once.
    for (const QNetworkCookie &c : CookieStore::instance().cookies()) {
        if (c.name() == "session" && c.value() == "granted42")
            return true;
    }
    return false;
}

TEST_F(BrowserEngineTest, LoginInTheBrowserServesLibcurlDownloads)
{
    const QString protectedFile = url(QStringLiteral("/protected/paper.pdf"));
    // Before any login, the shared store holds no session cookie, so the server refuses.
    EXPECT_EQ(CurlGet(protectedFile).status, 403);

    ASSERT_TRUE(load(url(QStringLiteral("/fixtures/browser/login_form.html"))));
    SubmitLogin(view->Document(), QStringLiteral("reader"), QStringLiteral("s3cret"));
    ASSERT_TRUE(WaitFor([&] { return lastComplete() == url(QStringLiteral("/login")); }));
    EXPECT_EQ(view->title(), QStringLiteral("Welcome"));
    // libcurl reads only the shared store, so the download must wait until the browser's cookie
    // has arrived there.
    ASSERT_TRUE(WaitFor(HasSessionCookie));

    const CurlResult download = CurlGet(protectedFile);
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, "%PDF-1.4 protected bytes");
    // The lock is held through the expectation because the handler writes this field under the
    // same mutex.
    std::lock_guard<std::mutex> lock(log->mutex);
    EXPECT_NE(log->lastProtectedCookie.find("session=granted42"), std::string::npos);
}

TEST_F(BrowserEngineTest, CookieRemovedInTheBrowserIsRemovedForLibcurl)
{
    // These routes are added to the suite's already running server and are never removed, so they
    // stay for the tests that follow.
    server->server().Get("/setcookie", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Set-Cookie", "session=granted42; Path=/");
        res.set_content("<html><body>set</body></html>", "text/html");
    });
    server->server().Get("/logout", [](const httplib::Request &, httplib::Response &res) {
        // An expiry date in the past tells the browser to drop the cookie.
        res.set_header("Set-Cookie", "session=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
        res.set_content("<html><body>bye</body></html>", "text/html");
    });
    ASSERT_TRUE(load(url(QStringLiteral("/setcookie"))));
    ASSERT_TRUE(WaitFor(HasSessionCookie));
    EXPECT_EQ(CurlGet(url(QStringLiteral("/protected/paper.pdf"))).status, 200);

    ASSERT_TRUE(load(url(QStringLiteral("/logout"))));
    // The removal reaches the shared store a moment after the page.
    EXPECT_TRUE(WaitFor(
        [&] { return CurlGet(url(QStringLiteral("/protected/paper.pdf"))).status == 403; }));
}

// ---- the snapshot wait ------------------------------------------------------

TEST_F(BrowserEngineTest, SnapshotWaitIsBoundedWhenThePageDoesNotAnswer)
{
    // The page loads normally; its script starts spinning 10 ms after load.
    ASSERT_TRUE(load(url(QStringLiteral("/slowscript.html"))));
    // The page's script holds its renderer for two seconds from now on.
    settle(100);
    // The wait limit is static, so it is restored right after the call and other tests keep the
    // saved value. 300 ms is shorter than the 2000 ms spin, so the snapshot gives up.
    const int saved = WebBrowser::DocumentWaitMs();
    WebBrowser::SetDocumentWaitMs(300);
    const Document doc = view->Document();
    WebBrowser::SetDocumentWaitMs(saved);
    EXPECT_TRUE(doc.isNull());
    // A null document still answers queries, with an empty list.
    EXPECT_EQ(doc.getElementsByTagName(QStringLiteral("P")).length(), 0);
    // Once the page answers again, so does the snapshot.
    ASSERT_TRUE(WaitFor([&] { return view->title() == QLatin1String("done"); }));
    // Once the spin ends, a snapshot succeeds again and finds the page's single paragraph.
    EXPECT_EQ(view->Document().getElementsByTagName(QStringLiteral("P")).length(), 1);
}

TEST_F(BrowserEngineTest, ViewDestroyedDuringTheSnapshotWait)
{
    ASSERT_TRUE(load(url(QStringLiteral("/slowscript.html"))));
    settle(100);
    // A raw pointer is kept because the QPointer is nulled when the view dies. The timer fires 50
    // ms into the snapshot wait, so the view is deleted while Document() is still waiting.
    WebBrowser *doomed = view.data();
    QTimer::singleShot(50, [doomed] { delete doomed; });
    const Document doc = doomed->Document();
    EXPECT_TRUE(doc.isNull());
    // The QPointer now reads null, so TearDown deletes nullptr.
    EXPECT_TRUE(view.isNull());
}

TEST_F(BrowserEngineTest, ProfileKeepsItsFilesInTheApplicationFolders)
{
    // The view must use the application's shared profile, on disk rather than off the record. Its
    // cache and storage folders must lie under the test environment's temporary root.
    QWebEngineProfile *profile = view->page()->profile();
    EXPECT_EQ(profile, BrowserProfile());
    EXPECT_FALSE(profile->isOffTheRecord());
    EXPECT_EQ(profile->cachePath(), InternetCacheFolder());
    EXPECT_EQ(profile->persistentStoragePath(), BrowserStorageFolder());
    EXPECT_TRUE(InternetCacheFolder().startsWith(TempRoot()));
    EXPECT_TRUE(BrowserStorageFolder().startsWith(TempRoot()));
}

} // namespace
} // namespace quorvex::test
