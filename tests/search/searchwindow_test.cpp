// The search window end to end: the real browser offscreen on the local
// journal site, the real transfer control, the real download window.
#include "app/durations.h"
#include "app/fselefilesavepath.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/window/ffiledownload.h"
#include "search/citation.h"
#include "search/fwebsearch.h"
#include "search/pendinglist.h"
#include "support/journalsite.h"
#include "support/layoutcheck.h"
#include "support/testenv.h"
#include "web/browserprofile.h"
#include "web/document.h"
#include "web/webbrowser.h"
#include <QElapsedTimer>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QWebEngineProfile>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quorvex;
using quorvex::test::AppTest;
using quorvex::test::Child;
using quorvex::test::JournalSite;
using quorvex::test::WaitFor;

namespace
{
// A page the server holds back until the test lets it go, to catch the
// window while a fetch is on its way.
class HeldPage
{
public:
    // Registers a /held handler on a local server. Each request bumps arrived, then sleeps in 10
    // ms steps until released is set or 2000 steps pass (about 20 s), then answers with body.
    // Tests wait for arrived to reach 1 to know that a fetch is in flight.
    explicit HeldPage(std::string body)
    {
        // The handler runs on the server's thread while the test reads and writes the flags on its
        // own thread, which is why both flags are atomics.
        server.server().Get("/held",
                            [this, body](const httplib::Request &, httplib::Response &res) {
                                ++arrived;
                                // Bounded so that a request nobody releases still gets its answer
                                // after about 20 seconds.
                                for (int i = 0; i < 2000 && !released.load(); ++i)
                                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                res.set_content(body, "text/html");
                            });
        server.start();
    }
    // Setting released in the destructor body lets a waiting handler leave its loop; the members
    // are then destroyed in reverse order, so server stops before the flags are destroyed.
    ~HeldPage() { released = true; }
    // Copies are deleted because the registered handler holds this object's address.
    HeldPage(const HeldPage &) = delete;
    HeldPage &operator=(const HeldPage &) = delete;
    QString url() const { return server.url(QStringLiteral("/held")); }

    std::atomic<int> arrived{0};
    std::atomic<bool> released{false};
    quorvex::test::LocalServer server; // last: it stops before the flags go
};

// Each test gets a fresh journal site and a temporary save folder with prompting turned off. A
// timer keeps clicking OK on any visible save-folder dialog. The search window opens only after
// its first page load has finished.
class SearchWindowTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        site = std::make_unique<JournalSite>();
        // The in-memory preferences and the stored settings are set alike, so code reading either
        // one sees the same folder and prompt choice.
        preferences().setPromptSaveFolder(false);
        SettingsStore::Write(keys::kSettings, keys::kPromptSaveFolder, QStringLiteral("0"));
        // The trailing slash matters: download rows are later compared with saveDir.path() + '/'.
        preferences().setSaveFolder(saveDir.path() + QLatin1Char('/'));
        SettingsStore::Write(keys::kSettings, keys::kSaveFolder, preferences().saveFolder());
        // The save-folder dialog, whenever it shows, is confirmed with the folder it offers.
        confirmSaveFolder.setInterval(50);
        // The timer keeps running through the test, so a dialog raised inside a blocking click,
        // whose event loop still runs, is confirmed too; saveFolderDialogs counts each
        // confirmation.
        QObject::connect(&confirmSaveFolder, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *d = qobject_cast<fSeleFileSavePath *>(w); d && d->isVisible()) {
                    ++saveFolderDialogs;
                    Child<QPushButton>(d, "okButton")->click();
                }
            }
        });
        confirmSaveFolder.start();
        // window is a QPointer, so it turns null once the window is destroyed; several tests and
        // TearDown wait on exactly that.
        window = fWebSearch::Instance();
        ASSERT_TRUE(window);
        // Up to 20 s for the home page, so tests start with one load counted.
        ASSERT_TRUE(WaitFor([&] { return window->pageLoadCount() >= 1; }, 20000));
    }
    void TearDown() override
    {
        // Closes the search window, answers yes ahead of time for any confirmation the download
        // window asks on closing, then waits for the search window to go before the site is
        // stopped.
        if (window)
            window->close();
        if (fFileDownload *d = fFileDownload::Instance(false)) {
            dialogs.answers.enqueue(true);
            d->close();
        }
        WaitFor([&] { return !window; }, 5000);
        site.reset();
        AppTest::TearDown();
    }

    // Loads a page of the local site and waits for it.
    void open(const QString &path)
    {
        // The load count is taken before navigating, so only a load finishing after this call
        // satisfies the wait.
        const int before = window->pageLoadCount();
        Child<WebBrowser>(window, "browser")->Navigate(site->url(path));
        ASSERT_TRUE(WaitFor([&] { return window->pageLoadCount() > before; }, 20000))
            << path.toStdString();
    }

    QStringList keys() const
    {
        QStringList k;
        for (int i = 0; i < window->pendingList()->count(); ++i)
            k << window->pendingList()->at(i).key;
        return k;
    }
    // An empty string in this list marks a row not yet analysed.
    QStringList states() const
    {
        QStringList s;
        for (int i = 0; i < window->pendingList()->count(); ++i)
            s << window->pendingList()->at(i).state;
        return s;
    }
    DownloadList *downloads() const
    {
        // Asked with false, the lookup can return null when no download window is open, so callers
        // must check the result.
        fFileDownload *d = fFileDownload::Instance(false);
        return d ? d->queue()->list() : nullptr;
    }
    QString url(const QString &path) const { return site->url(path); }

    // A run goes on after its command returns: these wait for its end.
    void waitForAnalysis()
    {
        // Also ends when the window has gone, so a test that closes the window does not sit out
        // the full 60 seconds.
        ASSERT_TRUE(WaitFor([&] { return !window || !window->analysisRunning(); }, 60000));
    }
    void analyse(AnalysisVariant variant)
    {
        // AnalysisRun returns while the run goes on, so every caller must wait for the end before
        // checking states.
        window->AnalysisRun(variant);
        waitForAnalysis();
    }

    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir saveDir;
    QTimer confirmSaveFolder;
    int saveFolderDialogs = 0;
    std::unique_ptr<JournalSite> site;
    QPointer<fWebSearch> window;
};
} // namespace

// Checks the defaults: 60-second timeout, open-only ticked, no analysis and the home page shown. A
// timeout of 90 chosen before closing is stored under the search-window settings and shown by the
// next window.
TEST_F(SearchWindowTest, LoadsTheJournalHomeAndKeepsTheTimeoutChoice)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Nature网页数据检索分析-Tessavane"));
    EXPECT_EQ(Child<QComboBox>(window, "timeoutCombo")->currentText(), QStringLiteral("60"));
    EXPECT_TRUE(Child<QCheckBox>(window, "openOnlyCheck")->isChecked());
    EXPECT_FALSE(window->isAnalysing());
    EXPECT_TRUE(WaitFor(
        [&] { return Child<WebBrowser>(window, "browser")->url().toString() == url("/"); }));
    Child<QComboBox>(window, "timeoutCombo")->setCurrentText(QStringLiteral("90"));
    window->close();
    ASSERT_TRUE(WaitFor([&] { return !window; }));
    EXPECT_EQ(SettingsStore::Read(keys::kSearchWindow, keys::kSearchTimeout, {}),
              QStringLiteral("90"));
    // The earlier window is gone, so this returns a new window that reads the stored timeout.
    window = fWebSearch::Instance();
    EXPECT_EQ(Child<QComboBox>(window, "timeoutCombo")->currentText(), QStringLiteral("90"));
}

// Finds the two cache actions by their menu text; the view action opens a modal dialog and the
// clear action shows a message.
TEST_F(SearchWindowTest, ToolsMenuOpensTheCacheViewerAndClearsTheCache)
{
    const auto action = [&](const QString &text) -> QAction * {
        for (QAction *a : window->findChildren<QAction *>())
            if (a->text() == text)
                return a;
        return nullptr;
    };
    QAction *view = action(QStringLiteral("查看IE浏览器缓存"));
    QAction *clear = action(QStringLiteral("清空IE浏览器缓存"));
    ASSERT_TRUE(view && clear);
    QString opened;
    // Queued with no delay, this runs only once the modal dialog's own event loop spins. It
    // records the dialog's object name and closes it, so trigger() can return.
    QTimer::singleShot(0, window, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened = modal->objectName();
            modal->close();
        }
    });
    view->trigger();
    EXPECT_EQ(opened, QStringLiteral("fIEcache"));
    clear->trigger();
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("IE缓存清空完毕！"));
    // The browser goes on clearing for a while and may drop a load started
    // meanwhile; the window loads pages again once it is done.
    bool loaded = false;
    // Up to four 10-second attempts, because a load started while the cache is still being cleared
    // may be dropped.
    for (int attempt = 0; attempt < 4 && !loaded; ++attempt) {
        const int before = window->pageLoadCount();
        Child<WebBrowser>(window, "browser")->Navigate(site->url(QStringLiteral("/")));
        loaded = WaitFor([&] { return window->pageLoadCount() > before; }, 10000);
    }
    EXPECT_TRUE(loaded);
}

// list-1 gives three rows, and clicking again adds none. blocks.html adds its four open-access
// rows (open-only is ticked by default), giving 7, without srep11002. A page with no rows leaves 7
// and shows its notice.
TEST_F(SearchWindowTest, AddThisPageReadsBothLayouts)
{
    open(QStringLiteral("/search/list-1.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    EXPECT_EQ(keys(), (QStringList{url("/articles/nature01001"), url("/articles/nature01002"),
                                   url("/articles/nature01004")}));
    EXPECT_EQ(window->pendingList()->at(0).tag, url("/search/list-1.html"));
    EXPECT_EQ(Child<QLabel>(window, "rowCountLabel")->text(), QStringLiteral("3"));
    Child<QPushButton>(window, "addPageButton")->click();
    EXPECT_EQ(window->pendingList()->count(), 3);

    open(QStringLiteral("/search/blocks.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    EXPECT_EQ(window->pendingList()->count(), 7);
    EXPECT_TRUE(keys().contains(url("/articles/srep11001.pdf")));
    EXPECT_TRUE(keys().contains(url("/articles/srep11003.pdf")));
    EXPECT_FALSE(keys().contains(url("/articles/srep11002.pdf")));
    EXPECT_EQ(Child<QLabel>(window, "rowCountLabel")->text(), QStringLiteral("7"));
    // After rows were added, the status is not the "no rows on this page" text.
    EXPECT_NE(Child<QLabel>(window, "activityStatus")->text(), fWebSearch::kNoRowsOnPage);

    // A page with no result rows says so instead of adding nothing in silence.
    open(QStringLiteral("/search/unrelated.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    EXPECT_EQ(window->pendingList()->count(), 7);
    EXPECT_EQ(Child<QLabel>(window, "activityStatus")->text(),
              QStringLiteral("本页没有找到可加入列表的文章"));
}

TEST_F(SearchWindowTest, AddAllFollowsTheNextPageLinksToTheEnd)
{
    // A 5-second timeout keeps the run short if a page-turn wait runs to its end.
    Child<QComboBox>(window, "timeoutCombo")->setCurrentText(QStringLiteral("5"));
    open(QStringLiteral("/search/list-1.html"));
    // The click returns only when the whole collection has ended, which the restored button text
    // and the re-enabled web panel confirm.
    Child<QPushButton>(window, "collectAllButton")->click();
    EXPECT_EQ(Child<QPushButton>(window, "collectAllButton")->text(),
              QStringLiteral("加入全部到列表"));
    EXPECT_TRUE(Child<QWidget>(window, "webPanel")->isEnabled());
    const QStringList k = keys();
    for (const char *id :
         {"nature01001", "nature02001", "nopdf02003", "nature03001", "nature04001"})
        EXPECT_TRUE(k.contains(url("/articles/") + QLatin1String(id))) << id;
    // Rows per page: 3 from list-1, 4 from list-2, 1 each from list-3 and list-4, 9 in all;
    // nopdf02003 is among them.
    EXPECT_EQ(k.size(), 3 + 4 + 1 + 1);
    // The page-turning texts end with the run.
    EXPECT_EQ(Child<QLabel>(window, "activityStatus")->text(), QString());

    // The export dialog opens in the save folder.
    QTemporaryDir saveFolder;
    // Written after the window opened; the export dialog still starts in this folder, so the
    // folder is read from the settings when exporting.
    SettingsStore::Write(keys::kSettings, keys::kSaveFolder, saveFolder.path() + "/");
    window->ExportList(); // cancelled
    // The scripted dialogs record the file dialog's title and start folder.
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("导出数据"));
    EXPECT_EQ(dialogs.lastStartFolder, saveFolder.path() + "/");
}

TEST_F(SearchWindowTest, StopEndsTheCollectionDuringItsWait)
{
    // A 120-second timeout, so only a stop can end the run within the test's time limit.
    Child<QComboBox>(window, "timeoutCombo")->setCurrentText(QStringLiteral("120"));
    open(QStringLiteral("/search/list-1.html"));
    // The second page takes longer than the test waits.
    site->searchPageDelayMs = 4000;
    bool sawRunning = false;
    // Fires inside the first click, which has not returned yet. It checks that the button offers
    // Stop and that the web panel is disabled, then clicks again to stop.
    QTimer::singleShot(1500, [&] {
        sawRunning = Child<QPushButton>(window, "collectAllButton")->text() ==
                         QStringLiteral("停止加入全部") &&
                     !Child<QWidget>(window, "webPanel")->isEnabled();
        // The navigation keys cannot move the page away meanwhile either.
        for (const char *action : {"backAction", "reloadAction", "stopLoadAction", "addressAction"})
            sawRunning = sawRunning && !Child<QAction>(window, action)->isEnabled();
        Child<QPushButton>(window, "collectAllButton")->click();
    });
    QElapsedTimer timer;
    timer.start();
    Child<QPushButton>(window, "collectAllButton")->click();
    // Under 3500 ms against a 4000 ms page delay, so the stop did not wait for page two to arrive.
    EXPECT_LT(timer.elapsed(), 3500);
    EXPECT_TRUE(sawRunning);
    EXPECT_EQ(Child<QPushButton>(window, "collectAllButton")->text(),
              QStringLiteral("加入全部到列表"));
    EXPECT_TRUE(Child<QWidget>(window, "webPanel")->isEnabled());
    EXPECT_TRUE(Child<QAction>(window, "backAction")->isEnabled());
    EXPECT_TRUE(Child<QAction>(window, "reloadAction")->isEnabled());
    // The page shown when stopped is read once more.
    EXPECT_TRUE(keys().contains(url("/articles/nature01001")));
    EXPECT_FALSE(keys().contains(url("/articles/nature02001")));
    // Puts the delay back so the loads in the rest of this test are not held.
    site->searchPageDelayMs = 0;
}

// Four pages cost three waits. Wall time must be at least 3000 ms, the three pauses, but under 30
// s, far below three 60-second timeouts. CPU time must stay under half the wall time.
TEST_F(SearchWindowTest, EachWaitEndsWithItsPageLoadWithoutSpinning)
{
    // With the default time-out of 60 seconds, four pages (three waits)
    // take the loads and three 1-second pauses, not three time-outs; the
    // waits sleep in the event loop instead of taking a whole core.
    ASSERT_EQ(Child<QComboBox>(window, "timeoutCombo")->currentText(), QStringLiteral("60"));
    open(QStringLiteral("/search/list-1.html"));
    // CPU time of this process in milliseconds: user plus system seconds times 1000, plus their
    // microseconds divided by 1000; for example 1 s and 250000 µs give 1250 ms.
    const auto cpuMs = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    };
    const double cpuBefore = cpuMs();
    QElapsedTimer timer;
    timer.start();
    Child<QPushButton>(window, "collectAllButton")->click();
    const qint64 wallMs = timer.elapsed();
    const double cpuUsed = cpuMs() - cpuBefore;
    EXPECT_EQ(keys().size(), 3 + 4 + 1 + 1);
    EXPECT_GE(wallMs, 3000);
    EXPECT_LT(wallMs, 30000);
    // RUSAGE_SELF sums all threads of this process, so a busy-wait in any of them would show here.
    EXPECT_LT(cpuUsed, wallMs * 0.5) << "cpu " << cpuUsed << " ms in " << wallMs << " ms";
}

// LoadsStarted and LastCompletedLoad are counters of top-level loads. Each navigation must raise
// both by exactly one, checked again after a 500 ms pause, when any late frame or redirect load
// would have counted.
TEST_F(SearchWindowTest, FramesAndRedirectsCountAsOneLoad)
{
    // frames.html loads two frames; the next link of cards-1 goes through a
    // redirect. Each navigation is one numbered top-level load.
    WebBrowser *b = Child<WebBrowser>(window, "browser");
    for (const char *path : {"/search/frames.html", "/go?to=/search/cards-2.html"}) {
        const int before = b->LoadsStarted();
        b->Navigate(url(QLatin1String(path)));
        ASSERT_TRUE(WaitFor([&] { return b->LastCompletedLoad() > before; }, 20000)) << path;
        QTest::qWait(500);
        EXPECT_EQ(b->LoadsStarted(), before + 1) << path;
        EXPECT_EQ(b->LastCompletedLoad(), before + 1) << path;
    }
    // After the redirect the browser shows the target, not the /go address.
    EXPECT_EQ(b->url(), QUrl(url("/search/cards-2.html")));
}

// Prompting is on, so adding each page asks for the folder once, and the timer confirms it. Block
// rows already hold PDF addresses; list-2's four rows each need an article fetch: two succeed and
// two fail.
TEST_F(SearchWindowTest, AnalyseAllHandsRowsToTheDownloadList)
{
    preferences().setPromptSaveFolder(true); // the folder was chosen when the rows were added
    open(QStringLiteral("/search/blocks.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    const int blockRows = window->pendingList()->count();
    open(QStringLiteral("/search/list-2.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    ASSERT_EQ(window->pendingList()->count(), blockRows + 4);

    site->articleFetches = 0;
    // Clicked with no row selected, so every row is analysed.
    Child<QPushButton>(window, "analyseButton")->click(); // nothing selected: analyse all
    waitForAnalysis();
    ASSERT_TRUE(downloads());
    // Result-block rows need no page fetch; the four article rows do.
    EXPECT_EQ(site->articleFetches.load(), 4);
    // blockRows copies of the success text, then list-2's outcomes in row order.
    QStringList expected(blockRows, QStringLiteral("成功"));
    expected << "成功"
             << "成功"
             << "分析失败"
             << "分析失败";
    EXPECT_EQ(states(), expected);
    EXPECT_EQ(Child<QLabel>(window, "resultStatus")->text(),
              QStringLiteral("本次分析成功：%1条").arg(blockRows + 2));
    // The progress panel hides once the run has ended.
    EXPECT_FALSE(Child<QFrame>(window, "progressPanel")->isVisible());
    EXPECT_FALSE(window->isAnalysing());

    DownloadList *list = downloads();
    ASSERT_EQ(list->count(), blockRows + 2);
    // The first row after the block rows is list-2's first article; its PDF address came from its
    // page, and its tag is that page's address.
    const DownloadItem &fetched = list->at(blockRows);
    EXPECT_EQ(fetched.key, url("/articles/nature02001.pdf"));
    EXPECT_EQ(fetched.name, QStringLiteral("Coral reef recovery after bleaching"));
    EXPECT_EQ(fetched.type, QStringLiteral("pdf"));
    EXPECT_EQ(fetched.tag, url("/articles/nature02001"));
    EXPECT_EQ(fetched.folder, preferences().saveFolder());
    EXPECT_EQ(fetched.state, ItemState::Waiting);
    EXPECT_TRUE(fFileDownload::Instance(false)->isVisible());
    // The folder was asked when the pages were read, never during the analysis.
    EXPECT_EQ(saveFolderDialogs, 2);

    // Analysing again adds nothing new to the download list.
    Child<QPushButton>(window, "analyseButton")->click();
    waitForAnalysis();
    EXPECT_EQ(list->count(), blockRows + 2);
}

// Unanalysed takes all four new rows. Failed fetches only the two failures again. Selected fetches
// just the one selected row, although it had succeeded. A second Unanalysed finds nothing to do
// and reports zero successes.
TEST_F(SearchWindowTest, VariantsChooseTheirRows)
{
    preferences().setPromptSaveFolder(true);
    open(QStringLiteral("/search/list-2.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    ASSERT_EQ(window->pendingList()->count(), 4);

    analyse(AnalysisVariant::Unanalysed);
    EXPECT_EQ(states(), (QStringList{"成功", "成功", "分析失败", "分析失败"}));

    site->articleFetches = 0;
    analyse(AnalysisVariant::Failed);
    EXPECT_EQ(site->articleFetches.load(), 2);

    site->articleFetches = 0;
    // Selects the whole second row, a row that succeeded in the first run.
    Child<QTreeView>(window, "listView")
        ->selectionModel()
        ->select(window->pendingList()->index(1, 0),
                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    analyse(AnalysisVariant::Selected);
    EXPECT_EQ(site->articleFetches.load(), 1);

    site->articleFetches = 0;
    analyse(AnalysisVariant::Unanalysed);
    EXPECT_EQ(site->articleFetches.load(), 0);
    EXPECT_EQ(Child<QLabel>(window, "resultStatus")->text(), QStringLiteral("本次分析成功：0条"));
}

// list-1 and list-2 give 3 + 4 = 7 rows.
TEST_F(SearchWindowTest, StopDuringARunAndClearingWhileItRuns)
{
    preferences().setPromptSaveFolder(true);
    open(QStringLiteral("/search/list-1.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    open(QStringLiteral("/search/list-2.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    ASSERT_EQ(window->pendingList()->count(), 7);

    // While the first row is analysed: clearing is refused, then stop.
    QTimer::singleShot(0, [&] {
        // Runs once the run started by analyse() below waits in its event loop. Both clear
        // commands are refused with the same notice, and the stop ends the run after the row in
        // progress.
        window->ClearRows(fWebSearch::ClearSucceeded);
        window->clearAll();
        Child<QPushButton>(window, "stopButton")->click();
    });
    analyse(AnalysisVariant::All);
    EXPECT_EQ(dialogs.texts(), (QStringList{"正在分析，不能清除！", "正在分析，不能清除！"}));
    EXPECT_EQ(window->pendingList()->count(), 7);
    const QStringList s = states();
    // One row finished before the stop; the six others stay unanalysed.
    EXPECT_EQ(s.count(QStringLiteral("成功")), 1);
    EXPECT_EQ(s.count(QString()), 6);
    EXPECT_EQ(Child<QLabel>(window, "resultStatus")->text(), QStringLiteral("本次分析成功：1条"));

    // Once idle, the same commands work.
    window->ClearRows(fWebSearch::ClearSucceeded);
    EXPECT_EQ(window->pendingList()->count(), 6);
    // The queued text answers the prompt of ClearRows. "QUANTUM" removes the row titled "Quantum
    // dots…", so matching ignores case.
    dialogs.inputs.enqueue(QStringLiteral("QUANTUM"));
    window->ClearRows(fWebSearch::ClearTitleContains);
    EXPECT_EQ(window->pendingList()->count(), 5);
    dialogs.inputs.enqueue(QStringLiteral("article"));
    // Removes every row whose title lacks "article" in any case, leaving only "Article whose
    // server fails".
    window->ClearRows(fWebSearch::ClearTitleLacks);
    EXPECT_EQ(window->pendingList()->count(), 1);
    EXPECT_EQ(Child<QLabel>(window, "rowCountLabel")->text(), QStringLiteral("1"));
    // Answering no to the confirmation keeps the rows; answering yes empties the list.
    dialogs.answers.enqueue(false);
    window->clearAll();
    EXPECT_EQ(window->pendingList()->count(), 1);
    dialogs.answers.enqueue(true);
    window->clearAll();
    EXPECT_EQ(window->pendingList()->count(), 0);
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("您确定要清空辛辛苦苦搜索的列表数据吗？"));

    dialogs.shown.clear();
    // With an empty list, clicking analyse only shows the no-data notice.
    Child<QPushButton>(window, "analyseButton")->click();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("列表没有数据哦！")});
}

TEST_F(SearchWindowTest, OneAnalysisAtATime)
{
    preferences().setPromptSaveFolder(true);
    open(QStringLiteral("/search/list-2.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    ASSERT_EQ(window->pendingList()->count(), 4);

    // A timer-started run; during its first fetch "分析下载" is disabled and
    // a click on it (or another command) starts nothing.
    bool disabledDuringRun = false;
    // Fires once the run started below is waiting. At that point the button is disabled, and
    // neither a click nor a direct AnalysisRun(All) starts a second run: the states and the two
    // download rows are those of one run.
    QTimer::singleShot(0, [&] {
        disabledDuringRun = !Child<QPushButton>(window, "analyseButton")->isEnabled();
        Child<QPushButton>(window, "analyseButton")->click();
        window->AnalysisRun(AnalysisVariant::All);
    });
    analyse(AnalysisVariant::Unanalysed);
    EXPECT_TRUE(disabledDuringRun);
    EXPECT_TRUE(Child<QPushButton>(window, "analyseButton")->isEnabled());
    EXPECT_EQ(states(), (QStringList{"成功", "成功", "分析失败", "分析失败"}));
    EXPECT_EQ(Child<QLabel>(window, "resultStatus")->text(), QStringLiteral("本次分析成功：2条"));
    EXPECT_EQ(downloads()->count(), 2);
}

// The first row's page is delayed by 1 second. A 5 ms poll waits until its fetch has started, then
// stops the run and removes that row, whose title contains "Coral reef", while its page is still
// on the way.
TEST_F(SearchWindowTest, AStateIsWrittenToItsOwnRow)
{
    preferences().setPromptSaveFolder(true);
    open(QStringLiteral("/search/list-2.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    ASSERT_EQ(window->pendingList()->count(), 4);
    const QString second = window->pendingList()->at(1).key;

    // While the first row's page is on its way: stop, then clear that row.
    site->articleDelayMs = 1000;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (site->articleFetches.load() == 0)
            return;
        watch.stop();
        Child<QPushButton>(window, "stopButton")->click();
        dialogs.inputs.enqueue(QStringLiteral("Coral reef"));
        window->ClearRows(fWebSearch::ClearTitleContains);
    });
    // Reset before the poll starts, so the poll sees only this run's first fetch.
    site->articleFetches = 0;
    watch.start();
    analyse(AnalysisVariant::All);
    site->articleDelayMs = 0;
    // The removed row's late result does not land on the row that moved into its index: all three
    // states stay empty.
    ASSERT_EQ(window->pendingList()->count(), 3);
    EXPECT_EQ(window->pendingList()->at(0).key, second);
    EXPECT_EQ(states(), (QStringList{QString(), QString(), QString()}));
}

// Export with no extension typed gets ".txt". Each row is "title-【type】state" ended by CRLF, in
// UTF-8. The final notice gives the size in KB with one decimal; for example 190 bytes / 1024 =
// 0.19 shows as "0.2".
TEST_F(SearchWindowTest, ExportWritesTheListAsCrLfLines)
{
    preferences().setPromptSaveFolder(true);
    open(QStringLiteral("/search/list-2.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    analyse(AnalysisVariant::Unanalysed);
    const QString file = saveDir.path() + QStringLiteral("/pending");
    dialogs.files.enqueue(file);
    Child<QPushButton>(window, "exportButton")->click();
    QFile f(file + QStringLiteral(".txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes, QStringLiteral("Coral reef recovery after bleaching-【pdf】成功\r\n"
                                    "Quantum dots in solar cells-【pdf】成功\r\n"
                                    "Editorial without a PDF-【pdf】分析失败\r\n"
                                    "Article whose server fails-【pdf】分析失败\r\n")
                         .toUtf8());
    EXPECT_EQ(dialogs.lastText(),
              QStringLiteral("保存文件完毕：%1KB").arg(double(bytes.size()) / 1024.0, 0, 'f', 1));
}

// An export that cannot be written says why, in Chinese and in the download
// rows' words, and leaves nothing behind; the file written before stays whole.
TEST_F(SearchWindowTest, ExportThatCannotBeWrittenSaysWhy)
{
    // A row added directly to the list; no page or analysis is needed to export it.
    PendingArticle a;
    a.title = QStringLiteral("One");
    a.key = QStringLiteral("https://a/1");
    a.type = QStringLiteral("pdf");
    window->pendingList()->add(a);
    // Clears the recorded dialogs, queues the file name as the file dialog's answer and clicks
    // export; it returns the last dialog shown, or an empty record when none was shown.
    const auto exportTo = [&](const QString &file) {
        dialogs.shown.clear();
        dialogs.files.enqueue(file);
        Child<QPushButton>(window, "exportButton")->click();
        return dialogs.shown.isEmpty() ? quorvex::test::ScriptedDialogs::Shown{}
                                       : dialogs.shown.last();
    };
    // Exporting into a missing folder shows an error naming the missing folder and does not create
    // that folder.
    const quorvex::test::ScriptedDialogs::Shown missing =
        exportTo(saveDir.path() + QStringLiteral("/no-such-folder/list.csv"));
    EXPECT_EQ(missing.kind, QStringLiteral("message"));
    EXPECT_EQ(missing.icon, MessageIcon::Error);
    EXPECT_EQ(missing.text, QStringLiteral("导出失败！\n保存文件夹不存在"));
    EXPECT_FALSE(QFileInfo::exists(saveDir.path() + QStringLiteral("/no-such-folder")));

    const QString written = saveDir.path() + QStringLiteral("/list.txt");
    EXPECT_TRUE(exportTo(written).text.startsWith(QStringLiteral("保存文件完毕：")));
    // Keeps the bytes of a successful export, to show later that a failed export left them
    // unchanged.
    const QByteArray before = [&] {
        QFile f(written);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());

    // Tests run as root, whom a read-only folder does not stop: the checks
    // of an ordinary user for the user-interface thread while it exports.
    const QString locked = saveDir.path() + QStringLiteral("/locked");
    // The folder gets read and search rights but no write right.
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
    quorvex::test::ScriptedDialogs::Shown refused;
    {
        // When running as root, the file-system ids are switched to 65534 just for this export, so
        // the write check applies; they are switched back before any expectation runs.
        const bool root = geteuid() == 0;
        if (root) {
            setfsgid(65534);
            setfsuid(65534);
        }
        refused = exportTo(locked + QStringLiteral("/list.bib"));
        if (root) {
            setfsuid(0);
            setfsgid(0);
        }
    }
    EXPECT_EQ(refused.icon, MessageIcon::Error);
    EXPECT_EQ(refused.text, QStringLiteral("导出失败！\n保存文件夹不可写"));
    // The refused export leaves no file, partial or whole, in the folder.
    EXPECT_TRUE(QDir(locked).isEmpty());
    // Gives the owner the write right back, so the temporary folder can be removed.
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A file where the folder should be.
    EXPECT_EQ(exportTo(written + QStringLiteral("/list.ris")).text,
              QStringLiteral("导出失败！\n保存文件夹不存在"));
    QFile f(written);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(SearchWindowTest, ReferenceExportCarriesTheCitationTagsAndTheDownloadedPdf)
{
    // cite01's page carries citation tags; nature02001's does not.
    for (const char *id : {"cite01", "nature02001"}) {
        PendingArticle a;
        a.title = QString::fromLatin1(id);
        a.key = site->url(QStringLiteral("/articles/") + QLatin1String(id));
        a.type = QStringLiteral("pdf");
        window->pendingList()->add(a);
    }
    analyse(AnalysisVariant::All);
    ASSERT_EQ(window->pendingList()->at(0).state, analysisstate::Success);
    // The first article's PDF has been downloaded.
    fFileDownload *downloads = fFileDownload::Instance(false);
    ASSERT_TRUE(downloads);
    ASSERT_EQ(downloads->queue()->list()->at(0).tag, window->pendingList()->at(0).key);
    // The path where the download row's file would be written; the test creates it with a minimal
    // PDF header and marks the row Done, standing in for a finished download.
    const QString pdf = ItemFilePath(downloads->queue()->list()->at(0));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(pdf).path()));
    QFile written(pdf);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly) && written.write("%PDF-1.4\n") > 0);
    written.close();
    downloads->queue()->list()->modify(0, [](DownloadItem &item) { item.state = ItemState::Done; });

    // The RIS entry of the filter chosen; the name gets its extension.
    const QString file = saveDir.path() + QStringLiteral("/refs");
    dialogs.files.enqueue(file);
    // Choosing the RIS filter adds ".ris" to the name typed.
    dialogs.filters.enqueue(QStringLiteral("RIS (*.ris)"));
    Child<QPushButton>(window, "exportButton")->click();
    QFile f(file + QStringLiteral(".ris"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString ris = QString::fromUtf8(f.readAll());
    // The citation title is written as the page gave it, braces and percent sign included.
    EXPECT_TRUE(
        ris.startsWith(QStringLiteral("TY  - JOUR\r\nTI  - Braces {and} 100% of R&D_costs")))
        << ris.toStdString();
    EXPECT_TRUE(ris.contains(QStringLiteral("DO  - 10.1038/s41586-024-07100-1\r\n")));
    EXPECT_TRUE(ris.contains(QStringLiteral("L1  - ") +
                             QUrl::fromLocalFile(pdf).toString(QUrl::FullyEncoded)));
    // Only one L1 line: the second row's PDF was never written, so it gets no file link.
    EXPECT_EQ(ris.count(QStringLiteral("L1  - ")), 1);
    // The row without citation tags still gets an entry: its own title, its address as UR, and
    // then the entry's end.
    EXPECT_TRUE(ris.contains(QStringLiteral("TI  - nature02001\r\nUR  - ") +
                             window->pendingList()->at(1).key + QStringLiteral("\r\nER  - ")));
}

TEST_F(SearchWindowTest, ClosingDuringACollectionEndsItCleanly)
{
    // The 120-second timeout keeps the collection waiting, so closing is the only way out.
    Child<QComboBox>(window, "timeoutCombo")->setCurrentText(QStringLiteral("120"));
    open(QStringLiteral("/search/list-1.html"));
    // Fires inside the collection's wait; the click must return and the window must be destroyed
    // within 5 s.
    QTimer::singleShot(1500, [&] { window->close(); });
    Child<QPushButton>(window, "collectAllButton")->click();
    EXPECT_TRUE(WaitFor([&] { return !window; }, 5000));
}

TEST_F(SearchWindowTest, SplitterBarAndMinimumSize)
{
    window->showNormal();
    window->resize(400, 200);
    // Resizing to 400 by 200 is held at a minimum of at least 600 by 333 (9000/15 and 5000/15).
    EXPECT_GE(window->width(), 9000 / 15);
    EXPECT_GE(window->height(), 5000 / 15);
    auto *splitter = window->findChild<QSplitter *>(QStringLiteral("splitter"));
    ASSERT_NE(splitter, nullptr);
    auto *webPanel = window->findChild<QWidget *>(QStringLiteral("webPanel"));
    auto *listPanel = window->findChild<QWidget *>(QStringLiteral("listPanel"));

    // On a tall window the page takes four fifths of the height to start with.
    window->resize(1000, 1500);
    ASSERT_TRUE(WaitFor([&] { return window->centralWidget()->height() > 1300; }));
    // On a tall window the page takes four fifths of the splitter height less the handle, within 2
    // px.
    EXPECT_NEAR(webPanel->height(), (splitter->height() - splitter->handleWidth()) * 4 / 5, 2);

    // On a smaller one, the page gives up what the list needs to show its rows.
    window->resize(1000, 700);
    ASSERT_TRUE(WaitFor([&] { return window->centralWidget()->height() < 700; }));
    const int h = window->centralWidget()->height();
    // The height both panels share, without the handle.
    const int share = h - splitter->handleWidth();
    EXPECT_LT(webPanel->height(), share * 4 / 5);
    EXPECT_EQ(webPanel->height() + listPanel->height(), share);

    // Drags the bar by dy pixels, the way a mouse does.
    QSplitterHandle *bar = splitter->handle(1);
    // Presses at (10, 2) on the handle, sends one move event carrying the held left button, then
    // releases at the target.
    auto drag = [&](int dy) {
        const QPoint from(10, 2);
        QTest::mousePress(bar, Qt::LeftButton, {}, from);
        const QPointF to(from.x(), from.y() + dy);
        QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         {});
        QApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, to.toPoint());
    };

    // A drag within range keeps the bar where it was dropped.
    const int before = webPanel->height();
    drag(-100);
    EXPECT_NEAR(webPanel->height(), before - 100, 2);
    EXPECT_EQ(listPanel->y(), webPanel->height() + splitter->handleWidth());

    // Dragged past the bottom, the bar stops where the list keeps its minimum.
    drag(h);
    EXPECT_EQ(listPanel->height(), listPanel->minimumHeight());
    EXPECT_GT(webPanel->height(), share * 4 / 5);

    // A drag past the top leaves the page its minimum.
    drag(-2 * h);
    EXPECT_EQ(webPanel->height(), webPanel->minimumHeight());
    // Leaves the page small, so the next window's sizes differ from the four-fifths default.
    drag(200);
    const int chosen = webPanel->height();

    // The split is remembered for the next window, and the next window takes it.
    const QByteArray state = splitter->saveState();
    window->close();
    ASSERT_TRUE(WaitFor([&] { return !window; }, 5000));
    const QString stored = SettingsStore::Read(QStringLiteral("fWebSearch"),
                                               QStringLiteral("SplitterState"), QString());
    EXPECT_EQ(QByteArray::fromBase64(stored.toLatin1()), state);
    EXPECT_GT(chosen, 0);
    window = fWebSearch::Instance();
    auto *next = window->findChild<QSplitter *>(QStringLiteral("splitter"));
    ASSERT_NE(next, nullptr);
    // The page was left smaller than the list; the default would give it four fifths.
    EXPECT_LT(next->sizes().value(0), next->sizes().value(1));
}

// At 1024 by 700 no control is out of reach, and the analyse button and auto-analyse box have
// their right edges inside the window. The check is repeated at the minimum size.
TEST_F(SearchWindowTest, EveryControlReachableOnASmallScreen)
{
    window->showNormal();
    window->resize(1024, 700);
    ASSERT_TRUE(WaitFor([&] { return window->size() == QSize(1024, 700); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(test::UnreachableControls(window), QStringList());
    // The two commands that used to fall off the right edge are inside the window.
    for (const char *name : {"analyseButton", "autoAnalyseCheck"}) {
        auto *b = window->findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_TRUE(b->isVisible()) << name;
        // Maps the button's top-right corner into window coordinates and compares it with the
        // window width.
        EXPECT_LE(b->mapTo(window, QPoint(b->width(), 0)).x(), window->width()) << name;
    }
    // At the smallest size the window allows, every control is still there.
    window->resize(window->minimumSize());
    QCoreApplication::processEvents();
    EXPECT_EQ(test::UnreachableControls(window), QStringList()) << window->width();
}

TEST_F(SearchWindowTest, ThePendingListShowsEightRowsOnASmallScreen)
{
    // Twenty rows, more than the list can show, so the viewport limits what is visible.
    for (int i = 0; i < 20; ++i) {
        PendingArticle row;
        row.title = QStringLiteral("Article %1").arg(i);
        row.key = url(QStringLiteral("/articles/row%1").arg(i));
        row.type = QStringLiteral("pdf");
        window->pendingList()->add(row);
    }
    window->showNormal();
    window->resize(1024, 700);
    ASSERT_TRUE(WaitFor([&] { return window->size() == QSize(1024, 700); }));
    QCoreApplication::processEvents();
    auto *list = Child<QTreeView>(window, "listView");
    // The eighth row lies wholly inside the list's viewport, under the navigation bar and page.
    const QRect eighth = list->visualRect(window->pendingList()->index(7, 0));
    EXPECT_TRUE(eighth.isValid());
    EXPECT_LE(eighth.bottom(), list->viewport()->height()) << list->viewport()->height();
    EXPECT_TRUE(Child<QWidget>(window, "navigationBar")->isVisible());
    // The page keeps at least 200 px while the list shows eight rows.
    EXPECT_GE(Child<QWidget>(window, "browser")->height(), 200);
    EXPECT_EQ(test::UnreachableControls(window), QStringList());
}

// Text typed and confirmed with Return opens. A redirect ends on its target. Text that is not an
// address becomes a site search with the blanks trimmed and the inner space encoded as %20. The
// box then shows the address reached and is unmodified.
TEST_F(SearchWindowTest, AddressBoxOpensWhatIsTypedAndFollowsRedirects)
{
    auto *box = Child<QLineEdit>(window, "addressBox");
    auto *browser = Child<WebBrowser>(window, "browser");
    const struct {
        QString typed;
        QString opened;
    } cases[] = {
        // A redirect ends on the result page; the box shows where it ended.
        {url("/go?to=/search/list-1.html"), url("/search/list-1.html")},
        // Text that is no address searches the journal site.
        {QStringLiteral("  cell biology "), url("/search?q=cell%20biology")},
        {url("/search/list-2.html"), url("/search/list-2.html")},
    };
    for (const auto &c : cases) {
        const int before = window->pageLoadCount();
        box->setFocus();
        // Selecting everything first makes the typed text replace the previous address.
        box->selectAll();
        QTest::keyClicks(box, c.typed);
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(WaitFor(
            [&] {
                return window->pageLoadCount() > before &&
                       browser->url().toString(QUrl::FullyEncoded) == c.opened;
            },
            20000))
            << c.typed.toStdString() << " -> " << browser->url().toString().toStdString();
        // The box follows the browser's address, including the one reached after a redirect.
        EXPECT_EQ(box->text(), browser->url().toString()) << c.typed.toStdString();
        EXPECT_FALSE(box->isModified());
    }
    // Blanks alone open nothing.
    const int before = window->pageLoadCount();
    box->setText(QStringLiteral("   "));
    QTest::keyClick(box, Qt::Key_Return);
    // A 1-second wait that should time out: blanks alone start no load.
    EXPECT_FALSE(WaitFor([&] { return window->pageLoadCount() > before; }, 1000));
}

TEST_F(SearchWindowTest, BackForwardReloadAndStopByButtonAndByKey)
{
    // The key presses go to the active window, so it is activated first.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *browser = Child<WebBrowser>(window, "browser");
    auto *box = Child<QLineEdit>(window, "addressBox");
    open(QStringLiteral("/search/list-1.html"));
    open(QStringLiteral("/search/list-2.html"));
    // Each returns a closure that captures by value what it needs, so the step table can hold
    // actions of both kinds.
    const auto buttonClick = [&](const char *name) {
        return [this, name] { Child<QToolButton>(window, name)->click(); };
    };
    const auto key = [&](int k, Qt::KeyboardModifiers mods) {
        return [this, k, mods] { QTest::keyClick(window, Qt::Key(k), mods); };
    };
    const struct {
        const char *what;
        std::function<void()> act;
        const char *shown;
    } steps[] = {
        {"back button", buttonClick("backButton"), "/search/list-1.html"},
        {"forward button", buttonClick("forwardButton"), "/search/list-2.html"},
        {"reload button", buttonClick("reloadButton"), "/search/list-2.html"},
        {"Alt+Left", key(Qt::Key_Left, Qt::AltModifier), "/search/list-1.html"},
        {"Alt+Right", key(Qt::Key_Right, Qt::AltModifier), "/search/list-2.html"},
        {"F5", key(Qt::Key_F5, Qt::NoModifier), "/search/list-2.html"},
        {"Ctrl+R", key(Qt::Key_R, Qt::ControlModifier), "/search/list-2.html"},
    };
    // Each step must finish a new load showing the page listed, both in the browser and in the
    // address box.
    for (const auto &step : steps) {
        const int before = window->pageLoadCount();
        step.act();
        ASSERT_TRUE(WaitFor([&] { return window->pageLoadCount() > before; }, 20000)) << step.what;
        EXPECT_EQ(browser->url().toString(), url(QString::fromLatin1(step.shown))) << step.what;
        EXPECT_EQ(box->text(), url(QString::fromLatin1(step.shown))) << step.what;
    }
    // Back is offered only with history behind the page.
    EXPECT_TRUE(Child<QToolButton>(window, "backButton")->isEnabled());
    // After Alt+Right the history is back at its newest page, so there is nothing to go forward
    // to.
    EXPECT_FALSE(Child<QToolButton>(window, "forwardButton")->isEnabled());

    // Ctrl+L puts the address in hand, selected.
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->selectedText(), url("/search/list-2.html"));

    // A slow page: the one button turns into stop while it loads, and the
    // stop button and Esc each end the load, which then never completes.
    site->searchPageDelayMs = 8000;
    auto *reload = Child<QToolButton>(window, "reloadButton");
    const struct {
        const char *what;
        std::function<void()> act;
    } stops[] = {
        {"stop button", buttonClick("reloadButton")},
        {"Esc", key(Qt::Key_Escape, Qt::NoModifier)},
    };
    for (const auto &stop : stops) {
        const int before = window->pageLoadCount();
        browser->Navigate(url("/search/list-3.html"));
        // While loading, the reload button's action becomes Stop, and its tooltip names Esc.
        ASSERT_TRUE(WaitFor([&] {
            return reload->defaultAction()->text() == QStringLiteral("停止");
        })) << stop.what;
        EXPECT_EQ(reload->toolTip(), QStringLiteral("停止 (Esc)"));
        window->activateWindow();
        stop.act();
        EXPECT_TRUE(WaitFor(
            [&] { return reload->defaultAction()->text() == QStringLiteral("刷新"); }, 5000))
            << stop.what;
        // The stopped load never completes, so the load count stays as it was and the progress bar
        // returns to 0.
        EXPECT_EQ(window->pageLoadCount(), before) << stop.what;
        EXPECT_EQ(Child<QProgressBar>(window, "loadProgress")->value(), 0);
    }
    site->searchPageDelayMs = 0;
}

TEST_F(SearchWindowTest, AClickedPdfBecomesADownloadRowAndIsSavedNowhereElse)
{
    auto *browser = Child<WebBrowser>(window, "browser");
    const QString browserDownloads = BrowserProfile()->downloadPath();
    // File names in a folder, hidden files included; an empty path gives an empty list.
    const auto filesIn = [](const QString &dir) {
        QStringList files;
        if (!dir.isEmpty())
            for (const QFileInfo &f :
                 QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
                files << f.fileName();
        return files;
    };
    const QStringList browserFilesBefore = filesIn(browserDownloads);
    // Clicks the first link whose address ends in ".pdf"; the test fails if the page has none.
    const auto clickPdfLink = [&] {
        const Document doc = browser->Document();
        const ElementList links = doc.getElementsByTagName(QStringLiteral("A"));
        for (int i = 0; i < links.length(); ++i)
            if (links.item(i).href().endsWith(QLatin1String(".pdf")))
                return links.item(i).click();
        FAIL() << "no PDF link";
    };
    const struct {
        const char *what;
        QString page;
        std::function<void()> act;
        QString pdf;
        // A clicked link's text becomes the row name; opening a PDF address directly falls back to
        // the page title, "Article".
        QString name; // the link text, or without one, the page's title
    } cases[] = {
        {"link clicked", QStringLiteral("/articles/nature05001"), clickPdfLink,
         url("/articles/nature05001.pdf"), QStringLiteral("Download PDF")},
        {"address opened", QStringLiteral("/articles/nature05002"),
         [&] { browser->Navigate(url("/articles/nature05009.pdf")); },
         url("/articles/nature05009.pdf"), QStringLiteral("Article")},
    };
    int rows = 0;
    for (const auto &c : cases) {
        open(c.page);
        c.act();
        // Waits up to 20 s for one more download row; the download window is created on demand,
        // hence the null check.
        ASSERT_TRUE(WaitFor([&] { return downloads() && downloads()->count() > rows; }, 20000))
            << c.what;
        ++rows;
        const DownloadItem &item = downloads()->at(rows - 1);
        EXPECT_EQ(item.key, c.pdf) << c.what;
        EXPECT_EQ(item.name, c.name) << c.what;
        EXPECT_EQ(item.type, QStringLiteral("pdf")) << c.what;
        EXPECT_EQ(item.tag, url(c.page)) << c.what;
        EXPECT_EQ(item.folder, saveDir.path() + QLatin1Char('/')) << c.what;
        EXPECT_EQ(item.state, ItemState::Waiting) << c.what;
        EXPECT_TRUE(fFileDownload::Instance(false)->isVisible()) << c.what;
        // The page stays as it was.
        EXPECT_EQ(browser->url().toString(), url(c.page)) << c.what;
    }
    // The same file again is the same row.
    open(QStringLiteral("/articles/nature05001"));
    clickPdfLink();
    // Always times out: a 1-second pause with the event loop running, time for a second row to
    // show up if one were added.
    WaitFor([] { return false; }, 1000);
    EXPECT_EQ(downloads()->count(), rows);
    // The browser's own download folder, the save folder and the working folder gain no file: the
    // PDF only became a row.
    EXPECT_EQ(filesIn(browserDownloads), browserFilesBefore);
    EXPECT_EQ(filesIn(saveDir.path()), QStringList());
    EXPECT_EQ(filesIn(QDir::currentPath()).filter(QStringLiteral(".pdf")), QStringList());
}

TEST_F(SearchWindowTest, AddThisPageTakesTheArticlePageItShows)
{
    // An article page with a citation title and a PDF (from its link or from citation_pdf_url,
    // which may be on another host) becomes a row keyed by the page address. The row is marked
    // successful at once and gets its download row. A page without a citation title or without a
    // PDF adds nothing.
    const struct {
        const char *what;
        QString page;
        QString title;
        QString doi;
        QString pdf; // empty: nothing is added
    } cases[] = {
        {"citation tags and a download link", QStringLiteral("/articles/both7001"),
         QStringLiteral("both7001"), QStringLiteral("10.0000/both7001"),
         url("/articles/both7001.pdf")},
        {"citation_pdf_url only", QStringLiteral("/articles/cite7002"),
         QStringLiteral("Braces {and} 100% of R&D_costs in <cells>"),
         QStringLiteral("10.1038/s41586-024-07100-1"), QStringLiteral("https://example.org/a.pdf")},
        {"no citation title", QStringLiteral("/articles/nature7003"), {}, {}, {}},
        {"no PDF", QStringLiteral("/articles/nopdf7004"), {}, {}, {}},
    };
    int rows = 0;
    for (const auto &c : cases) {
        open(c.page);
        Child<QPushButton>(window, "addPageButton")->click();
        if (c.pdf.isEmpty()) {
            EXPECT_EQ(window->pendingList()->count(), rows) << c.what;
            continue;
        }
        ASSERT_EQ(window->pendingList()->count(), ++rows) << c.what;
        const PendingArticle &row = window->pendingList()->at(rows - 1);
        EXPECT_EQ(row.key, url(c.page)) << c.what;
        EXPECT_EQ(row.title, c.title) << c.what;
        // The citation title is compared after simplified(); the row title has to match the
        // expected text exactly.
        EXPECT_EQ(row.citation.title.simplified(), c.title) << c.what;
        EXPECT_EQ(row.citation.doi, c.doi) << c.what;
        EXPECT_EQ(row.state, analysisstate::Success) << c.what;
        EXPECT_EQ(row.tag, url(c.page)) << c.what;
        EXPECT_EQ(Child<QLabel>(window, "rowCountLabel")->text(), QString::number(rows));
        ASSERT_TRUE(downloads()) << c.what;
        ASSERT_EQ(downloads()->count(), rows) << c.what;
        EXPECT_EQ(downloads()->at(rows - 1).key, c.pdf) << c.what;
        EXPECT_EQ(downloads()->at(rows - 1).tag, url(c.page)) << c.what;
        // Read again, the page adds nothing more.
        Child<QPushButton>(window, "addPageButton")->click();
        // A second click on the same page adds no row.
        EXPECT_EQ(window->pendingList()->count(), rows) << c.what;
    }
    // A result page is still read as one.
    open(QStringLiteral("/search/list-1.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    // A results-list page still adds its three rows.
    EXPECT_EQ(window->pendingList()->count(), rows + 3);
}

TEST_F(SearchWindowTest, AutomaticAnalysisRunsOnEveryTick)
{
    // One-second ticks, so the timer's run starts within the 15 seconds waited.
    durations().autoAnalysisSec = 1;
    open(QStringLiteral("/search/list-2.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    Child<QCheckBox>(window, "autoAnalyseCheck")->click();
    EXPECT_TRUE(Child<QCheckBox>(window, "autoAnalyseCheck")->isChecked());
    EXPECT_TRUE(Child<QTimer>(window, "autoAnalyseTimer")->isActive());
    EXPECT_TRUE(WaitFor([&] { return !states().contains(QString()); }, 15000));
    EXPECT_EQ(states(), (QStringList{"成功", "成功", "分析失败", "分析失败"}));
    Child<QCheckBox>(window, "autoAnalyseCheck")->click();
    EXPECT_FALSE(Child<QTimer>(window, "autoAnalyseTimer")->isActive());
    // Restores the defaults; the later automatic-analysis tests require the 60-second interval.
    durations() = Durations{};
}

// Ticked, the automatic analysis takes rows as soon as they arrive; the
// minute's timer only stays behind them.
TEST_F(SearchWindowTest, AutomaticAnalysisStartsWhenRowsArrive)
{
    // With a 60-second tick, the timer would not fire in time; the run has to start because rows
    // arrived.
    ASSERT_EQ(durations().autoAnalysisSec, 60);
    Child<QCheckBox>(window, "autoAnalyseCheck")->click();
    ASSERT_TRUE(Child<QCheckBox>(window, "autoAnalyseCheck")->isChecked());
    EXPECT_TRUE(Child<QTimer>(window, "autoAnalyseTimer")->isActive());
    QSignalSpy started(window.data(), &fWebSearch::analysisStarted);
    open(QStringLiteral("/search/list-2.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    // The signal may already have come during the click, so the count is checked before waiting.
    ASSERT_TRUE(started.count() > 0 || started.wait(1000));
    ASSERT_TRUE(window->analysisRunning());

    // A row that comes while the run goes gets a run of its own after it.
    PendingArticle late;
    late.title = QStringLiteral("Late");
    late.key = url("/articles/srep77001.pdf");
    late.type = QStringLiteral("pdf");
    // Added while the first run is going; it gets a second run, hence two starts and three
    // download rows: two from list-2 and this one.
    window->pendingList()->add(late);
    ASSERT_TRUE(WaitFor([&] { return !states().contains(QString()); }, 60000));
    EXPECT_EQ(states(), (QStringList{"成功", "成功", "分析失败", "分析失败", "成功"}));
    EXPECT_EQ(started.count(), 2);
    waitForAnalysis();
    ASSERT_TRUE(downloads());
    EXPECT_EQ(downloads()->count(), 3);
}

// Ticked while unanalysed rows are listed, it takes them at once too.
TEST_F(SearchWindowTest, AutomaticAnalysisTakesRowsAlreadyListedWhenTicked)
{
    ASSERT_EQ(durations().autoAnalysisSec, 60);
    open(QStringLiteral("/search/list-2.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    ASSERT_EQ(window->pendingList()->count(), 4);
    ASSERT_FALSE(window->analysisRunning());
    QSignalSpy started(window.data(), &fWebSearch::analysisStarted);
    Child<QCheckBox>(window, "autoAnalyseCheck")->click();
    ASSERT_TRUE(Child<QCheckBox>(window, "autoAnalyseCheck")->isChecked());
    EXPECT_TRUE(started.count() > 0 || started.wait(1000));
    waitForAnalysis();
    EXPECT_EQ(states(), (QStringList{"成功", "成功", "分析失败", "分析失败"}));
}

// The progress sits in the status bar with its stop button; the list stays
// in view, and at the smallest size every control is still reachable.
TEST_F(SearchWindowTest, ProgressShowsBesideTheList)
{
    // The first row's page is held by the server; the other three rows are direct PDF addresses
    // needing no page fetch.
    HeldPage held("<html><body>No PDF here.</body></html>");
    PendingArticle a;
    a.type = QStringLiteral("pdf");
    a.title = QStringLiteral("Held article");
    a.key = held.url();
    window->pendingList()->add(a);
    for (const char *id : {"srep88001", "srep88002", "srep88003"}) {
        a.title = QString::fromLatin1(id);
        a.key = url(QStringLiteral("/articles/%1.pdf").arg(QLatin1String(id)));
        window->pendingList()->add(a);
    }
    window->showNormal();
    window->resize(window->minimumSize());

    window->AnalysisRun(AnalysisVariant::All);
    // Once the held request has arrived, the run is on row 1 of 4, and the panel can be checked
    // while it shows.
    ASSERT_TRUE(WaitFor([&] { return held.arrived.load() == 1; }));
    QCoreApplication::processEvents();
    auto *panel = Child<QFrame>(window, "progressPanel");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(window->statusBar()->isAncestorOf(panel));
    EXPECT_EQ(Child<QProgressBar>(window, "analysisProgress")->text(),
              QStringLiteral("分析中 1/4"));
    EXPECT_EQ(Child<QLabel>(window, "progressLabel")->text(),
              QStringLiteral("正在分析第1/4条记录：Held article"));
    QTreeView *view = Child<QTreeView>(window, "listView");
    EXPECT_TRUE(view->isVisible());
    // The list and the progress panel do not overlap within the window.
    EXPECT_FALSE(QRect(view->mapTo(window, QPoint()), view->size())
                     .intersects(QRect(panel->mapTo(window, QPoint()), panel->size())));
    EXPECT_EQ(test::UnreachableControls(window), QStringList());
    // Released, the held page has no PDF, so the first row fails and the other three succeed.
    held.released = true;
    waitForAnalysis();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(states(), (QStringList{"分析失败", "成功", "成功", "成功"}));
}

// Closing the window while a page is on its way ends the run with it.
TEST_F(SearchWindowTest, ClosingDuringAnAnalysisEndsItCleanly)
{
    // This page would give a PDF link if the run got that far.
    HeldPage held("<a class=\"download-pdf\" href=\"/held.pdf\">PDF</a>");
    PendingArticle a;
    a.type = QStringLiteral("pdf");
    a.title = QStringLiteral("Held article");
    a.key = held.url();
    window->pendingList()->add(a);
    window->AnalysisRun(AnalysisVariant::All);
    ASSERT_TRUE(WaitFor([&] { return held.arrived.load() == 1; }));
    window->close();
    EXPECT_TRUE(WaitFor([&] { return !window; }, 5000));
    held.released = true;
    // Either no download window was opened, or it holds no row: the closed run added nothing.
    EXPECT_TRUE(!downloads() || downloads()->count() == 0);
}

// A failed row says why in its tooltip and, selected, in the status bar; the
// state column is wide enough for every state.
TEST_F(SearchWindowTest, AFailedRowSaysWhyAndTheStateColumnFits)
{
    preferences().setPromptSaveFolder(true);
    open(QStringLiteral("/search/list-2.html"));
    Child<QPushButton>(window, "addPageButton")->click();
    ASSERT_EQ(window->pendingList()->count(), 4);
    QTreeView *view = Child<QTreeView>(window, "listView");
    // The state column is narrowed to 10 px before the run, so the check below shows the run
    // widened it.
    view->setColumnWidth(PendingList::ColState, 10);
    analyse(AnalysisVariant::All);
    ASSERT_EQ(states(), (QStringList{"成功", "成功", "分析失败", "分析失败"}));
    // Wider than the failure text and at least the column's size hint, so each state fits.
    EXPECT_GE(view->columnWidth(PendingList::ColState),
              static_cast<QAbstractItemView *>(view)->sizeHintForColumn(PendingList::ColState));
    EXPECT_GT(view->columnWidth(PendingList::ColState),
              view->fontMetrics().horizontalAdvance(QStringLiteral("分析失败")));

    PendingList *list = window->pendingList();
    auto *status = Child<QLabel>(window, "resultStatus");
    EXPECT_EQ(status->text(), QStringLiteral("本次分析成功：2条"));
    const struct {
        int row;
        QString status;
    } cases[] = {
        {2, QStringLiteral("没有找到PDF链接")},
        {3, QStringLiteral("网页打开失败：服务器返回 500")},
        {0, QStringLiteral("本次分析成功：2条")},
    };
    // Selecting a failed row shows its reason in the status; selecting a successful row puts back
    // the run's summary.
    for (const auto &c : cases) {
        view->setCurrentIndex(list->index(c.row, PendingList::ColTitle));
        EXPECT_EQ(status->text(), c.status) << c.row;
    }
    // The tooltip of a failed row's state cell gives the reason; a successful row's tooltip gives
    // the state text itself.
    EXPECT_EQ(list->data(list->index(3, PendingList::ColState), Qt::ToolTipRole).toString(),
              QStringLiteral("网页打开失败：服务器返回 500"));
    EXPECT_EQ(list->data(list->index(0, PendingList::ColState), Qt::ToolTipRole).toString(),
              QStringLiteral("成功"));
}

namespace
{
// The fixture with an integer parameter, written as the download method setting.
class CardSiteRoad : public SearchWindowTest, public ::testing::WithParamInterface<int>
{
};
} // namespace

TEST_P(CardSiteRoad, AddAllAnalyseAllAndDownload)
{
    // Saved so the shortened scheduler tick can be put back at the end.
    const Durations saved = durations();
    durations().schedulerTickMs = 30;
    SettingsStore::Write(keys::kSettings, keys::kDownloadMethod, QString::number(GetParam()));
    open(QStringLiteral("/search/cards-1.html"));
    Child<QPushButton>(window, "collectAllButton")
        ->click(); // three card pages, the first next link through a redirect
    const QStringList k = keys();
    EXPECT_EQ(k, (QStringList{url("/articles/meta31001"), url("/articles/both31002"),
                              url("/articles/proto32001"), url("/articles/abs33001")}));
    EXPECT_EQ(window->pendingList()->at(0).title, QStringLiteral("Ice sheets in a warming world"));
    EXPECT_EQ(window->pendingList()->at(1).articleType, QStringLiteral("Review Article"));

    Child<QPushButton>(window, "analyseButton")->click(); // nothing selected: analyse all
    waitForAnalysis();
    EXPECT_EQ(states(), QStringList(4, QStringLiteral("成功")));
    fFileDownload *w = fFileDownload::Instance(false);
    ASSERT_TRUE(w);
    QStringList pdfs;
    for (int r = 0; r < w->queue()->list()->count(); ++r)
        pdfs << w->queue()->list()->at(r).key;
    // The meta tag alone; the link before the meta tag; "//host"; an absolute link.
    EXPECT_EQ(pdfs, (QStringList{url("/articles/meta31001.pdf"), url("/articles/both31002.pdf"),
                                 url("/articles/proto32001.pdf"), url("/articles/abs33001.pdf")}));

    // The method written to the settings before the run is the one the preferences report.
    EXPECT_EQ(int(preferences().downloadMethod()), GetParam());
    Child<QPushButton>(w, "startButton")->click();
    // Done when the list has finished, the download timer has stopped and exactly one downloader
    // is loaded.
    ASSERT_TRUE(WaitFor(
        [&] {
            return w->queue()->isListFinished() && !w->queue()->downloadTimer()->isActive() &&
                   w->queue()->LoadedDownloaderCount() == 1;
        },
        30000));
    for (int r = 0; r < w->queue()->list()->count(); ++r) {
        const DownloadItem &item = w->queue()->list()->at(r);
        EXPECT_EQ(item.state, ItemState::Done) << item.key.toStdString();
        // The last path segment up to its first dot; for example ".../articles/meta31001.pdf"
        // gives "meta31001", the id the site's PDF bytes are made from.
        const QString id = item.key.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
        // Each file is saved in the save folder under its row name plus ".pdf".
        QFile file(preferences().saveFolder() + item.name + QStringLiteral(".pdf"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_EQ(file.readAll(), JournalSite::PdfFor(id));
    }

    // What the article pages' citation tags said stays in the rows (a page
    // without them gives empty fields), and a RIS export links each PDF.
    EXPECT_EQ(window->pendingList()->at(0).citation.doi, QStringLiteral("10.0000/meta31001"));
    EXPECT_TRUE(window->pendingList()->at(2).citation.isEmpty());
    const QString ris = saveDir.path() + QStringLiteral("/refs.ris");
    dialogs.files.enqueue(ris);
    Child<QPushButton>(window, "exportButton")->click();
    QFile exported(ris);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray bytes = exported.readAll();
    // One RIS entry for each of the four rows.
    EXPECT_EQ(bytes.count("TY  - JOUR\r\n"), 4);
    EXPECT_TRUE(bytes.contains("DO  - 10.0000/meta31001\r\n"));
    EXPECT_TRUE(bytes.contains(
        "L1  - " + QUrl::fromLocalFile(w->queue()->list()->at(0).writtenPath).toEncoded() + "\r\n"))
        << bytes.toStdString();
    // Restores the durations saved at the start.
    durations() = saved;
}

// Runs the whole path once with download method 1 and once with method 2.
INSTANTIATE_TEST_SUITE_P(BothMethods, CardSiteRoad, ::testing::Values(1, 2));
