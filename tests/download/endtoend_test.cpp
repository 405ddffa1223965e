// The whole road offscreen: the local journal site in the search window,
// extraction, analysis, the hand-off and "开始下载" under each method; and a
// login made in the browser serving both methods' downloads.
#include "enginetest.h"

#include "app/fselefilesavepath.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/core/downloadlist.h"
#include "download/window/ffiledownload.h"
#include "downloadtestutil.h"
#include "search/fwebsearch.h"
#include "search/pendinglist.h"
#include "support/journalsite.h"
#include "web/browserprofile.h"
#include "web/cookiestore.h"
#include "web/webbrowser.h"

#include <QApplication>
#include <QDir>
#include <QNetworkCookie>
#include <QPushButton>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

using namespace quorvex;
using namespace quorvex::test;

// Parameterized by the download method number, which SetUp stores in the settings before fInstance
// creates the search window; the suite runs it with 1 and 2.
class EndToEnd : public AppTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The durations are copied so TearDown can restore them after the scheduler tick is
        // shortened to 30 ms for this test.
        saved = durations();
        durations().schedulerTickMs = 30;
        site = std::make_unique<JournalSite>();
        // The save-folder prompt is turned off both in the live preferences and in the stored
        // settings, and the folder ends in "/" because the test later builds file paths by plain
        // concatenation.
        preferences().setPromptSaveFolder(false);
        SettingsStore::Write(keys::kSettings, keys::kPromptSaveFolder, QStringLiteral("0"));
        preferences().setSaveFolder(saveDir.path() + QStringLiteral("/papers/"));
        SettingsStore::Write(keys::kSettings, keys::kSaveFolder, preferences().saveFolder());
        SettingsStore::Write(keys::kSettings, keys::kDownloadMethod, QString::number(GetParam()));
        // The save-folder dialog, whenever it shows, is confirmed with the
        // folder it offers.
        confirmSaveFolder.setInterval(50);
        QObject::connect(&confirmSaveFolder, &QTimer::timeout, [] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *d = qobject_cast<fSeleFileSavePath *>(w); d && d->isVisible())
                    Child<QPushButton>(d, "okButton")->click();
            }
        });
        confirmSaveFolder.start();
        search = fWebSearch::Instance();
        ASSERT_TRUE(search);
        // Waits up to 20 s for the first page load, so that open() counts later loads from a
        // settled baseline.
        ASSERT_TRUE(WaitFor([&] { return search->pageLoadCount() >= 1; }, 20000));
    }
    void TearDown() override
    {
        if (fFileDownload *d = fFileDownload::Instance(false)) {
            // A queued true answer is left for the dialog that closing the download window may
            // raise.
            dialogs.answers.enqueue(true);
            d->close();
        }
        if (search)
            search->close();
        // Both windows are tracked by QPointer or Instance(false), so this waits up to 5 s until
        // both are gone before the site and durations are torn down.
        WaitFor([&] { return !search && !fFileDownload::Instance(false); }, 5000);
        site.reset();
        durations() = saved;
        AppTest::TearDown();
    }
    void open(const QString &path)
    {
        // The load count is taken before navigating, so only a load that happens after Navigate
        // can satisfy the wait.
        const int before = search->pageLoadCount();
        Child<WebBrowser>(search, "browser")->Navigate(site->url(path));
        ASSERT_TRUE(WaitFor([&] { return search->pageLoadCount() > before; }, 20000));
    }

    Durations saved;
    QTimer confirmSaveFolder;
    QTemporaryDir saveDir;
    std::unique_ptr<JournalSite> site;
    // A QPointer, so TearDown sees null once the window has already been destroyed.
    QPointer<fWebSearch> search;
};

TEST_P(EndToEnd, FromSearchResultsToFilesOnDisk)
{
    open(QStringLiteral("/search/list-1.html"));
    Child<QPushButton>(search, "addPageButton")->click();
    open(QStringLiteral("/search/list-2.html"));
    Child<QPushButton>(search, "addPageButton")->click();
    Child<QPushButton>(search, "analyseButton")->click(); // analyse all, hand the PDFs over
    ASSERT_TRUE(WaitFor([&] { return !search->analysisRunning(); }, 30000));
    fFileDownload *w = fFileDownload::Instance(false);
    ASSERT_TRUE(w);
    // Two result pages were added, so at least four rows are expected in the download list after
    // the hand-off.
    ASSERT_GE(w->queue()->list()->count(), 4);
    EXPECT_EQ(int(preferences().downloadMethod()), GetParam());

    struct Expected {
        QString file;
        QByteArray bytes;
    };
    QList<Expected> expected;
    for (int r = 0; r < w->queue()->list()->count(); ++r) {
        const DownloadItem &item = w->queue()->list()->at(r);
        // The expected bytes come from the last path segment of the key up to its first dot: a key
        // ending in "/pdf/r7.pdf" gives the id "r7".
        const QString id = item.key.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
        expected << Expected{item.name + QStringLiteral(".pdf"), JournalSite::PdfFor(id)};
    }
    // Reset after analysis, so the count checked below covers only the fetches made by the
    // download run.
    site->pdfFetches = 0;

    Child<QPushButton>(w, "startButton")->click();
    ASSERT_TRUE(WaitFor(
        [&] {
            // The run counts as over only when the list is finished, the download timer has
            // stopped and exactly one downloader is loaded.
            return w->queue()->isListFinished() && !w->queue()->downloadTimer()->isActive() &&
                   w->queue()->LoadedDownloaderCount() == 1;
        },
        30000));
    // One fetch per row: no row was fetched twice or retried.
    EXPECT_EQ(site->pdfFetches.load(), expected.size());
    QStringList names;
    for (int r = 0; r < w->queue()->list()->count(); ++r) {
        EXPECT_EQ(w->queue()->list()->at(r).state, ItemState::Done);
        EXPECT_EQ(w->queue()->list()->at(r).column(ColPercent), QStringLiteral("100%"));
        EXPECT_EQ(ReadBytes(preferences().saveFolder() + expected.at(r).file), expected.at(r).bytes)
            << expected.at(r).file.toStdString();
        names << expected.at(r).file;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Coral reef recovery after bleaching.pdf")));
    names.sort();
    // The folder must hold exactly the expected files, with no extra or leftover files beside
    // them.
    EXPECT_EQ(QDir(preferences().saveFolder()).entryList(QDir::Files, QDir::Name), names);
    EXPECT_EQ(w->PanelText(4),
              QStringLiteral("总数:%1 正在下载:0 等待:0 已完成:%1 失败:0").arg(expected.size()));
}

// Method numbers 1 and 2, passed through GetParam into the stored download method.
INSTANTIATE_TEST_SUITE_P(BothMethods, EndToEnd, ::testing::Values(1, 2));

class BrowserLogin : public EngineTest
{
};

TEST_F(BrowserLogin, CookiesOfABrowserLoginReachBothMethods)
{
    // Both the web engine's store and the application's own store are emptied, so the first
    // request carries no session cookie.
    BrowserProfile()->cookieStore()->deleteAllCookies();
    CookieStore::instance().clear();
    fFileDownload *w = open(1);
    // Before the login the site answers with its sign-in page.
    add(site->url(QStringLiteral("/protected/before")), QStringLiteral("Before"));
    ASSERT_TRUE(runAll());
    // Without the cookie, /protected answers with an HTML sign-in page, so the row is typed as a
    // web page, not a PDF.
    EXPECT_TRUE(IsWebPageType(row(0).type)) << row(0).type.toStdString();

    Child<WebBrowser>(w, "loginBrowser")->Navigate(site->url(QStringLiteral("/login")));
    // The /login page posts its form on its own, and the POST answer sets the cookie; the wait
    // lasts until it appears in the application's CookieStore.
    ASSERT_TRUE(WaitFor(HasSessionCookie, 20000));

    add(site->url(QStringLiteral("/protected/one")), QStringLiteral("One"));
    ASSERT_TRUE(runAll());
    EXPECT_EQ(row(1).type, QStringLiteral("pdf"));
    // PdfBody(4000, 7) is exactly the body /protected serves to a signed-in request.
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("One.pdf")), PdfBody(4000, 7));

    Child<QPushButton>(w, "switchMethodButton")->click(); // method two
    add(site->url(QStringLiteral("/protected/two")), QStringLiteral("Two"));
    ASSERT_TRUE(runAll());
    EXPECT_EQ(row(2).type, QStringLiteral("pdf"));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Two.pdf")), PdfBody(4000, 7));
    // Proves that method two sent the browser-made session cookie itself, not only that the file
    // arrived.
    EXPECT_TRUE(site->header(QStringLiteral("/protected/two"), QStringLiteral("Cookie"))
                    .contains(QStringLiteral("session=granted42")));
}
