// The download window's login panel: the account and IP logins over small
// local login pages, its settings checks, showing and hiding, and the
// automatic login serving both download methods end to end.
#include "enginetest.h"

#include "app/durations.h"
#include "download/core/autologinlimit.h"
#include "download/core/downloadlist.h"
#include "download/window/ffiledownload.h"
#include "downloadtestutil.h"
#include "web/browserprofile.h"
#include "web/cookiestore.h"
#include "web/loginform.h"
#include "web/webbrowser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QNetworkCookie>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <atomic>
#include <map>
#include <vector>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
const QString kNoAddress = QStringLiteral("必须先设置登录网址！");
const QString kNoAccount = QStringLiteral("帐号登录,必须先设置登录帐号和登录密码！");

std::string Page(const std::string &title, const std::string &body)
{
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// Login pages on 127.0.0.1; every post is counted with what it carried.
struct LoginPages {
    LoginPages()
    {
        const std::map<std::string, std::string> forms = {
            // Names and type in mixed letter case, the submit input last.
            {"mixedcase", "<form method='post' action='/signin'><input name='UserName'>"
                          "<input name='PassWord' type='password'>"
                          "<input type='SUBMIT' value='go'></form>"},
            // The submit input before the fields: nothing to click after them.
            {"submitfirst", "<form method='post' action='/signin'>"
                            "<input type='submit' value='go'><input name='user'>"
                            "<input name='pass' type='password'></form>"},
            // Two account inputs and no password input still make two fills.
            {"twousers", "<form method='post' action='/signin'><input name='user'>"
                         "<input name='USER'><input type='submit' value='go'></form>"},
            {"ipbutton", "<form method='post' action='/ip'>"
                         "<input type='submit' id='submitip' value='IP'></form>"},
            {"noipbutton", "<form method='post' action='/ip'>"
                           "<input type='submit' id='other' value='IP'></form>"},
        };
        auto &s = server.server();
        for (const auto &[name, form] : forms) {
            s.Get("/form/" + name, [form](const httplib::Request &, httplib::Response &res) {
                res.set_content(Page("Sign in here", form), "text/html");
            });
        }
        s.Post("/signin", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(mutex);
            ++signins;
            lastPost = req.body;
            res.set_content(Page("Welcome", "in"), "text/html");
        });
        s.Post("/ip", [this](const httplib::Request &, httplib::Response &res) {
            ++ipLogins;
            res.set_content(Page("Welcome", "in by address"), "text/html");
        });
        // The login address sends the browser to another host.
        s.Get("/away", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect(QStringLiteral("http://localhost:%1/form/mixedcase")
                                 .arg(server.port())
                                 .toStdString());
        });
        // A site that never accepts the login: its paper is always the sign-in page.
        s.Get("/locked/paper", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(Page("Sign in here", "sign in first"), "text/html");
        });
        s.Get("/paper.pdf", [](const httplib::Request &, httplib::Response &res) {
            const QByteArray pdf = PdfBody(5000, 3);
            res.set_content(pdf.constData(), size_t(pdf.size()), "application/pdf");
        });
        server.start();
    }
    QString url(const QString &path) const { return server.url(path); }
    std::string post() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lastPost;
    }

    LocalServer server;
    mutable std::mutex mutex;
    std::atomic<int> signins{0};
    std::atomic<int> ipLogins{0};
    std::string lastPost;
};

// Two sites on 127.0.0.1: home (the login address's origin) and elsewhere,
// on another port. "localhost" on home's port is another host again. Both
// record every request with its host, target and body, and both serve the
// same login pages, whose sign-in always answers "Welcome".
class CredentialSites
{
public:
    struct Request {
        std::string host, method, target, body;
    };

    CredentialSites()
    {
        for (LocalServer *server : {&home, &elsewhere}) {
            auto &s = server->server();
            s.set_logger([this](const httplib::Request &req, const httplib::Response &) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_seen.push_back({req.get_header_value("Host"), req.method, req.target, req.body});
            });
            s.Get(R"(/form/([a-z]+))", [this](const httplib::Request &req, httplib::Response &res) {
                const auto form = m_forms.find(req.matches[1].str());
                if (form == m_forms.end()) {
                    res.status = 404;
                    return;
                }
                res.set_content(Page("Sign in here", form->second), "text/html");
            });
            const auto welcome = [](const httplib::Request &, httplib::Response &res) {
                res.set_content(Page("Welcome", "in"), "text/html");
            };
            s.Post("/signin", welcome);
            s.Get("/signin", welcome);
        }
        // The login address sends the browser to the other port.
        home.server().Get("/toport", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect(elsewhere.url(QStringLiteral("/form/plain")).toStdString());
        });
        home.start();
        elsewhere.start();
        // The pages name the ports, known once both listen; no request has
        // come yet.
        m_forms = forms();
    }

    std::string homeHost() const { return "127.0.0.1:" + std::to_string(home.port()); }
    std::vector<Request> seen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    // Requests to home's sign-in that carried the account and the password.
    std::vector<std::string> signinsAtHome() const
    {
        std::vector<std::string> bodies;
        for (const Request &r : seen()) {
            if (r.host == homeHost() && r.target.rfind("/signin", 0) == 0)
                bodies.push_back(r.body);
        }
        return bodies;
    }

    LocalServer home;
    LocalServer elsewhere;

private:
    std::map<std::string, std::string> forms() const
    {
        const std::string other = elsewhere.url(QStringLiteral("/signin")).toStdString();
        const std::string local =
            QStringLiteral("http://localhost:%1/signin").arg(home.port()).toStdString();
        const std::string fields = "<input name='user'><input name='pass' type='password'>";
        const auto form = [&](const std::string &attributes, const std::string &submit) {
            return "<form " + attributes + ">" + fields + "<input type='submit' " + submit +
                   "value='go'></form>";
        };
        const std::string moveOn = "<script>var f = document.forms[0];"
                                   "f.addEventListener('%s', function () {"
                                   " f.setAttribute('action', '" +
                                   local + "'); });</script>";
        const auto moving = [&](const char *event) {
            std::string script = moveOn;
            script.replace(script.find("%s"), 2, event);
            return form("method='post' action='/signin'", "") + script;
        };
        return {
            {"plain", form("method='post' action='/signin'", "")},
            {"actionhost", form("method='post' action='" + local + "'", "")},
            {"actionport", form("method='post' action='" + other + "'", "")},
            {"formaction", form("method='post' action='/signin'", "formaction='" + other + "' ")},
            {"movesonchange", moving("change")},
            {"movesoninput", moving("input")},
            {"movesonsubmit", moving("submit")},
            {"getform", form("method='get' action='/signin'", "")},
            {"formmethodget", form("method='post' action='/signin'", "formmethod='get' ")},
            {"decoyfirst", form("method='post' action='" + other + "'", "") +
                               form("method='post' action='/signin'", "")},
        };
    }

    mutable std::mutex m_mutex;
    std::vector<Request> m_seen;
    std::map<std::string, std::string> m_forms;
};

// A script's result on the panel's page (an empty string when none comes).
QString PageValue(WebBrowser *browser, const QString &script)
{
    QString value;
    bool done = false;
    browser->page()->runJavaScript(script, [&](const QVariant &v) {
        value = v.toString();
        done = true;
    });
    WaitFor([&] { return done; }, 5000);
    return value;
}

} // namespace

class LoginPanelTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        durations().loginPageWaitMs = 5000;
        durations().loginSettleMs = 300;
        BrowserProfile()->cookieStore()->deleteAllCookies();
        CookieStore::instance().clear();
    }

    // Opens a window with the login settings filled in.
    fFileDownload *openWithLogin(int method, const QString &address, bool ipLogin = false)
    {
        fFileDownload *w = open(method);
        Child<QLineEdit>(w, "loginAddressEdit")->setText(address);
        Child<QLineEdit>(w, "accountEdit")->setText(QStringLiteral(" reader "));
        Child<QLineEdit>(w, "passwordEdit")->setText(QStringLiteral("s3cret"));
        Child<QRadioButton>(w, ipLogin ? "ipLoginRadio" : "accountLoginRadio")->setChecked(true);
        return w;
    }
    WebBrowser *browser() const { return Child<WebBrowser>(window, "loginBrowser"); }
    QPushButton *testLoginButton() const { return Child<QPushButton>(window, "testLoginButton"); }
    QCheckBox *autoLoginCheck() const { return Child<QCheckBox>(window, "autoLoginCheck"); }
    QStringList messages() const
    {
        QStringList texts;
        for (const auto &shown : dialogs.shown)
            texts << shown.text;
        return texts;
    }

    LoginPages pages;
};

TEST_F(LoginPanelTest, FillsAndClicksTheLoginFormsItRecognises)
{
    struct Case {
        const char *page;
        bool ipLogin;
        int signins;                // posts of the account form
        int ipLogins;               // posts of the address-login button
        const char *post;           // what the account form carried
        const char *unclickedValue; // script whose value shows a fill without a click
    };
    const Case cases[] = {
        {"mixedcase", false, 1, 0, "UserName=reader&PassWord=s3cret", nullptr},
        {"submitfirst", false, 0, 0, "", "document.getElementsByName('user')[0].value"},
        {"twousers", false, 1, 0, "user=reader&USER=reader", nullptr},
        {"ipbutton", true, 0, 1, "", nullptr},
        {"noipbutton", true, 0, 0, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        const int signinsBefore = pages.signins;
        const int ipBefore = pages.ipLogins;
        openWithLogin(2, pages.url(QStringLiteral("/form/") + QLatin1String(c.page)), c.ipLogin);
        QElapsedTimer took;
        took.start();
        testLoginButton()->click();
        // Every login lasts at least the settling pause and ends enabled.
        EXPECT_GE(took.elapsed(), durations().loginSettleMs);
        EXPECT_TRUE(testLoginButton()->isEnabled());
        ASSERT_TRUE(WaitFor([&] { return !browser()->Busy(); }, 5000));
        EXPECT_EQ(pages.signins - signinsBefore, c.signins);
        EXPECT_EQ(pages.ipLogins - ipBefore, c.ipLogins);
        if (c.signins)
            EXPECT_EQ(pages.post(), c.post);
        if (c.unclickedValue)
            EXPECT_EQ(PageValue(browser(), QString::fromLatin1(c.unclickedValue)),
                      QStringLiteral("reader"));
        EXPECT_TRUE(dialogs.shown.isEmpty());
        window->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }, 5000));
    }
}

TEST_F(LoginPanelTest, MissingSettingsAreToldOnlyWhenTheUserAsks)
{
    fFileDownload *w = openWithLogin(1, pages.url(QStringLiteral("/form/mixedcase")));
    // Checking "自动登录" checks the settings at once.
    Child<QLineEdit>(w, "passwordEdit")->setText(QStringLiteral("  "));
    autoLoginCheck()->setChecked(true);
    EXPECT_FALSE(autoLoginCheck()->isChecked());
    EXPECT_EQ(messages(), QStringList{kNoAccount});
    // IP login needs no account.
    Child<QRadioButton>(w, "ipLoginRadio")->setChecked(true);
    autoLoginCheck()->setChecked(true);
    EXPECT_TRUE(autoLoginCheck()->isChecked());
    EXPECT_EQ(messages().size(), 1);

    // The address emptied afterwards: "测试登录" tells, the automatic login
    // does not; both uncheck "自动登录".
    Child<QLineEdit>(w, "loginAddressEdit")->setText(QStringLiteral("   "));
    testLoginButton()->click();
    EXPECT_EQ(messages(), (QStringList{kNoAccount, kNoAddress}));
    EXPECT_FALSE(autoLoginCheck()->isChecked());
    Child<QLineEdit>(w, "loginAddressEdit")->setText(pages.url(QStringLiteral("/form/ipbutton")));
    autoLoginCheck()->setChecked(true);
    ASSERT_TRUE(autoLoginCheck()->isChecked());
    Child<QLineEdit>(w, "loginAddressEdit")->clear();
    w->WebLogin(false);
    EXPECT_FALSE(autoLoginCheck()->isChecked());
    EXPECT_EQ(messages().size(), 2);
    EXPECT_EQ(pages.ipLogins, 0);
}

TEST_F(LoginPanelTest, ShowingAndHidingThePanel)
{
    fFileDownload *w = openWithLogin(1, pages.url(QStringLiteral("/form/mixedcase")));
    w->show();
    const QString rowAddress = pages.url(QStringLiteral("/form/twousers"));
    add(rowAddress + QStringLiteral("|") + pages.url(QStringLiteral("/other")));
    Child<QTreeView>(w, "listView")->setCurrentIndex(w->queue()->list()->index(0, 0));
    auto *panel = Child<QWidget>(w, "loginPanel");

    // "网页登录" shows the current row's first address.
    Child<QPushButton>(w, "loginButton")->click();
    EXPECT_TRUE(panel->isVisible());
    ASSERT_TRUE(WaitFor([&] { return browser()->LocationURL() == rowAddress; }, 10000));
    // The page's title goes to status panel 3.
    ASSERT_TRUE(WaitFor([&] { return w->PanelText(3) == QStringLiteral("Sign in here"); }));

    // Hidden without the refresh: the browser leaves the page.
    Child<QPushButton>(w, "closePanelButton")->click();
    EXPECT_FALSE(panel->isVisible());
    ASSERT_TRUE(WaitFor([&] { return browser()->LocationURL() == QStringLiteral("about:blank"); }));
    EXPECT_EQ(w->PanelText(3), QStringLiteral("Sign in here")); // "about:blank" is not shown

    // With "自动登录" checked the panel shows without navigating.
    autoLoginCheck()->setChecked(true);
    ASSERT_TRUE(autoLoginCheck()->isChecked());
    const int loads = browser()->LoadsStarted();
    Child<QPushButton>(w, "loginButton")->click();
    EXPECT_TRUE(panel->isVisible());
    QTest::qWait(300);
    EXPECT_EQ(browser()->LoadsStarted(), loads);

    // "浏览", then hidden with the refresh: the page and its timer stay.
    Child<QPushButton>(w, "browseButton")->click();
    EXPECT_EQ(browser()->LocationURL(), pages.url(QStringLiteral("/form/mixedcase")));
    Child<QCheckBox>(w, "autoRefreshCheck")->setChecked(true);
    EXPECT_TRUE(Child<QTimer>(w, "loginRefreshTimer")->isActive());
    Child<QPushButton>(w, "closePanelButton")->click();
    EXPECT_FALSE(panel->isVisible());
    QTest::qWait(300);
    EXPECT_EQ(browser()->LocationURL(), pages.url(QStringLiteral("/form/mixedcase")));
    EXPECT_TRUE(Child<QTimer>(w, "loginRefreshTimer")->isActive());
    Child<QCheckBox>(w, "autoRefreshCheck")->setChecked(false);
    EXPECT_FALSE(Child<QTimer>(w, "loginRefreshTimer")->isActive());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(LoginPanelTest, AnotherHostAfterARedirectReceivesNoCredentials)
{
    openWithLogin(2, pages.url(QStringLiteral("/away")));
    testLoginButton()->click();
    ASSERT_TRUE(browser()->LocationURL().startsWith(QStringLiteral("http://localhost:")))
        << browser()->LocationURL().toStdString();
    EXPECT_EQ(pages.signins, 0);
    EXPECT_EQ(
        PageValue(browser(), QStringLiteral("document.getElementsByName('UserName')[0].value")),
        QString());
}

TEST_F(LoginPanelTest, CredentialsGoOnlyByPostToTheLoginAddresssOrigin)
{
    CredentialSites sites;
    struct Case {
        const char *address;  // on home
        const char *homePost; // what home's sign-in received; nullptr: nothing
        const char *unfilled; // a field of a refused form, which must stay empty
    };
    const Case cases[] = {
        // The form's action on another host, or on another port.
        {"/form/actionhost", nullptr, "document.forms[0].elements.pass.value"},
        {"/form/actionport", nullptr, "document.forms[0].elements.pass.value"},
        // The login button's own action elsewhere.
        {"/form/formaction", nullptr, "document.forms[0].elements.pass.value"},
        // A page script moves the action when the fill's events come, or
        // when the form is submitted.
        {"/form/movesonchange", nullptr, nullptr},
        {"/form/movesoninput", nullptr, nullptr},
        {"/form/movesonsubmit", nullptr, nullptr},
        // A GET form would put the password into the address.
        {"/form/getform", nullptr, "document.forms[0].elements.pass.value"},
        {"/form/formmethodget", nullptr, "document.forms[0].elements.pass.value"},
        // Only the form that sends home is filled and sent.
        {"/form/decoyfirst", "user=reader&pass=s3cret", nullptr},
        // The login address redirects to another port of the same host.
        {"/toport", nullptr, "document.forms[0].elements.pass.value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        const size_t before = sites.seen().size();
        const size_t homeBefore = sites.signinsAtHome().size();
        openWithLogin(2, sites.home.url(QLatin1String(c.address)));
        // The panel's first page ("about:blank") is loaded before the login.
        ASSERT_TRUE(
            WaitFor([&] { return browser()->LoadsStarted() >= 1 && !browser()->Busy(); }, 10000));
        testLoginButton()->click();
        ASSERT_TRUE(WaitFor([&] { return !browser()->Busy(); }, 5000));

        const std::vector<CredentialSites::Request> seen = sites.seen();
        ASSERT_GT(seen.size(), before); // the login page itself
        for (size_t i = before; i < seen.size(); ++i) {
            const CredentialSites::Request &r = seen[i];
            SCOPED_TRACE(r.method + " " + r.host + r.target + " " + r.body);
            // No password in any address, nothing of the account elsewhere.
            EXPECT_EQ(r.target.find("s3cret"), std::string::npos);
            if (r.host != sites.homeHost()) {
                EXPECT_EQ(r.target.find("reader"), std::string::npos);
                EXPECT_EQ(r.body.find("reader"), std::string::npos);
                EXPECT_EQ(r.body.find("s3cret"), std::string::npos);
            }
        }
        const std::vector<std::string> homePosts = sites.signinsAtHome();
        if (c.homePost) {
            EXPECT_EQ(homePosts.size(), homeBefore + 1);
            EXPECT_EQ(homePosts.size() > homeBefore ? homePosts.back() : std::string(), c.homePost);
        } else {
            EXPECT_EQ(homePosts.size(), homeBefore);
        }
        if (c.unfilled) {
            EXPECT_EQ(PageValue(browser(), QLatin1String(c.unfilled)), QString());
        }
        EXPECT_TRUE(dialogs.shown.isEmpty());
        window->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }, 5000));
    }
}

// The login address's origin: scheme, host and port; the only move allowed
// is from http to https on the same host.
TEST(LoginSite, SchemeHostAndPortMustMatch)
{
    struct Case {
        const char *page;
        const char *login;
        bool same;
    };
    const Case cases[] = {
        {"http://example.org/form", "http://example.org/login", true},
        {"http://EXAMPLE.org:80/form", "http://example.org/login", true},
        {"https://example.org/form", "http://example.org/login", true},
        {"https://example.org:443/form", "http://example.org:80/login", true},
        {"https://example.org:8080/form", "http://example.org:8080/login", true},
        {"http://example.org:8080/form", "http://example.org/login", false},
        {"http://example.org/form", "http://example.org:8080/login", false},
        {"https://example.org:8443/form", "http://example.org/login", false},
        {"https://example.org/form", "http://example.org:8080/login", false},
        {"http://example.org/form", "https://example.org/login", false},
        {"https://example.org:8443/form", "https://example.org/login", false},
        {"http://www.example.org/form", "http://example.org/login", false},
        {"ftp://example.org/form", "http://example.org/login", false},
        {"http://example.org/form", "ftp://example.org/login", false},
        {"about:blank", "http://example.org/login", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.page) + " for " + c.login);
        EXPECT_EQ(IsLoginSite(QUrl(QLatin1String(c.page)), QUrl(QLatin1String(c.login))), c.same);
    }
}

// Automatic logins in a row that came to nothing: at most three to one
// address; a real file since the last login, or another address, starts
// the count again.
TEST(AutoLoginLimitTest, ThreeInARowThatCameToNothing)
{
    struct Step {
        const char *address;
        int realFiles; // rows done with a real file before the login
        bool allowed;
    };
    const Step steps[] = {
        {"a", 0, true},
        {"a", 0, true},
        {"a", 0, true},
        {"a", 0, false},
        {"a", 0, false},
        {"a", 1, true}, // a real file came: the logins work after all
        {"a", 1, true},
        {"a", 1, true},
        {"a", 1, false},
        {"a", 0, false}, // a row removed is no
                         // success
        {"b", 0, true},  // another address
        {"a", 0, true},
    };
    AutoLoginLimit limit;
    int index = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(index++);
        const bool allowed = limit.begin(QLatin1String(s.address), s.realFiles);
        EXPECT_EQ(allowed, s.allowed);
        if (allowed)
            limit.end(s.realFiles);
    }
    limit.reset();
    EXPECT_TRUE(limit.begin(QStringLiteral("a"), 0));
}

TEST_F(LoginPanelTest, OneLoginAtATimeAndClosingTheWindowEndsIt)
{
    durations().loginSettleMs = 3000;
    fFileDownload *w = openWithLogin(2, pages.url(QStringLiteral("/form/noipbutton")), true);
    bool secondReturnedAtOnce = false;
    bool disabledMeanwhile = false;
    QTimer::singleShot(500, w, [&] {
        disabledMeanwhile = !testLoginButton()->isEnabled();
        QElapsedTimer took;
        took.start();
        window->WebLogin(false); // returns at once: one login runs already
        secondReturnedAtOnce = took.elapsed() < 200;
        window->close();
    });
    QElapsedTimer took;
    took.start();
    testLoginButton()->click();
    EXPECT_LT(took.elapsed(), 2500); // the close ended the wait early
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(secondReturnedAtOnce);
    ASSERT_TRUE(WaitFor([&] { return window.isNull(); }, 5000));
}

TEST_F(LoginPanelTest, APdfOpenedInThePanelIsNotSavedByTheBrowser)
{
    fFileDownload *w = openWithLogin(1, pages.url(QStringLiteral("/form/mixedcase")));
    add(pages.url(QStringLiteral("/paper.pdf")));
    Child<QTreeView>(w, "listView")->setCurrentIndex(w->queue()->list()->index(0, 0));
    Child<QPushButton>(w, "loginButton")->click();
    ASSERT_TRUE(
        WaitFor([&] { return browser()->LoadsStarted() >= 1 && !browser()->Busy(); }, 10000));
    QTest::qWait(500);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // No file anywhere below the test's home, the save folder included.
    QDirIterator files(TempRoot(), {QStringLiteral("*.pdf")}, QDir::Files,
                       QDirIterator::Subdirectories);
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
    EXPECT_TRUE(filesInFolder().isEmpty());
}

class AutomaticLogin : public LoginPanelTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(AutomaticLogin, ADownloadThatGetsTheSignInPageLogsInAndFetchesThePdf)
{
    fFileDownload *w = openWithLogin(GetParam(), site->url(QStringLiteral("/account")));
    autoLoginCheck()->setChecked(true);
    ASSERT_TRUE(autoLoginCheck()->isChecked());
    Child<QCheckBox>(w, "autoRetryCheck")->setChecked(true);
    Child<QComboBox>(w, "autoRetryCombo")->setCurrentIndex(1); // web pages
    add(site->url(QStringLiteral("/protected/paper")), QStringLiteral("Paper"));
    Child<QPushButton>(w, "startButton")->click();
    // First the sign-in page, saved as a web page.
    ASSERT_TRUE(WaitFor([&] { return row(0).type == QStringLiteral("htm"); }, 15000));
    // Then the login through the panel, and the automatic re-download.
    ASSERT_TRUE(WaitFor(
        [&] { return row(0).type == QStringLiteral("pdf") && row(0).state == ItemState::Done; },
        30000));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Paper.pdf")), PdfBody(4000, 7));
    EXPECT_EQ(site->hits(QStringLiteral("/signin")), 1);
    EXPECT_TRUE(HasSessionCookie());
    EXPECT_TRUE(site->header(QStringLiteral("/protected/paper"), QStringLiteral("Cookie"))
                    .contains(QStringLiteral("session=granted42")));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("Paper.pdf")});
}

TEST_P(AutomaticLogin, ASiteThatNeverAcceptsTheLoginGetsThreeAutomaticSignInsAtMost)
{
    const QString stopped =
        QStringLiteral("自动登录已停止：连续3次登录后仍下载到网页，请检查帐号和密码");
    fFileDownload *w = openWithLogin(GetParam(), pages.url(QStringLiteral("/form/mixedcase")));
    // The panel's first page ("about:blank") is loaded before any login:
    // its late completion would otherwise end the wait for the login page.
    ASSERT_TRUE(
        WaitFor([&] { return browser()->LoadsStarted() >= 1 && !browser()->Busy(); }, 10000));
    autoLoginCheck()->setChecked(true);
    ASSERT_TRUE(autoLoginCheck()->isChecked());
    auto *retry = Child<QCheckBox>(w, "autoRetryCheck");
    retry->setChecked(true);
    Child<QComboBox>(w, "autoRetryCombo")->setCurrentIndex(2); // failed and web-page rows
    add(pages.url(QStringLiteral("/locked/paper")), QStringLiteral("Paper"));
    Child<QPushButton>(w, "startButton")->click();
    ASSERT_TRUE(WaitFor([&] { return !autoLoginCheck()->isChecked() || pages.signins > 3; }, 90000))
        << pages.signins;
    ASSERT_TRUE(WaitFor([&] { return Child<QPushButton>(w, "testLoginButton")->isEnabled(); }));
    // "自动登录" unchecked, no login can start by itself any more.
    EXPECT_EQ(pages.signins, 3);
    EXPECT_FALSE(retry->isChecked());
    EXPECT_EQ(w->PanelText(3), stopped);
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // "测试登录" is not limited, and checking "自动登录" again starts the
    // count again.
    testLoginButton()->click();
    EXPECT_EQ(pages.signins, 4);
    autoLoginCheck()->setChecked(true);
    ASSERT_TRUE(autoLoginCheck()->isChecked());
    w->WebLogin(false);
    EXPECT_EQ(pages.signins, 5);
    EXPECT_TRUE(autoLoginCheck()->isChecked());
}

INSTANTIATE_TEST_SUITE_P(BothMethods, AutomaticLogin, ::testing::Values(1, 2));
