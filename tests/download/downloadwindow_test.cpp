/*
 * Tests of the download window, driven through its widgets, its queue and the stored settings,
 * with message boxes answered from the fixture's queued answers and desktop opens caught instead
 * of launched. Each test opens a window over a freshly started application queue, fills that
 * queue's list with rows from the shared helpers, then checks controls, panels, dialogs or painted
 * pixels. Teardown stops the download timer, empties the list and drops unused answers before
 * closing, so the close never asks. Only then does it end the queue and restore the shortened
 * scheduler tick.
 */
#include "app/appconfig.h"
#include "app/durations.h"
#include "app/foption.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "app/windows.h"
#include "download/core/applicationqueue.h"
#include "download/core/downloader.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/core/jobroute.h"
#include "download/window/ffiledownload.h"
#include "download/window/progressdelegate.h"
#include "downloadtestutil.h"
#include "support/layoutcheck.h"
#include "support/testenv.h"
#include "support/urlcatcher.h"

#include "web/webbrowser.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
// Receives the addresses the desktop would open.
const QString kCloseQuestion = QStringLiteral("正在下载文件或者下载没有完成，要强制关闭窗口吗？");
} // namespace

// Fixture shared by every window test: a temporary folder for the rows' files, saved timing
// values, a catcher for desktop opens and a guarded pointer to the window under test, which turns
// null once the window is deleted.
class DownloadWindow : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The trailing slash lets tests build file paths as folder plus a file name, as in folder
        // + "done.pdf".
        folder = dir.path() + QLatin1Char('/');
        // The tick is shortened to 50 ms so timer-driven updates land inside the tests' waits; the
        // saved copy is put back in TearDown so later tests see the usual values.
        savedDurations = durations();
        durations().schedulerTickMs = 50;
        // Registering a handler makes QDesktopServices::openUrl call the catcher's open slot for
        // file and https addresses instead of starting a desktop program; tests then read
        // catcher.opened.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // Stopping the timer, clearing the list and dropping pending answers first leaves nothing
        // that would make the close ask its question, so the close goes through.
        if (window) {
            window->queue()->downloadTimer()->stop();
            window->queue()->list()->clear();
            dialogs.answers.clear();
            window->close();
        }
        // The window is deleted after the close event; the application queue is ended only once it
        // is gone.
        WaitFor([&] { return window.isNull(); }, 2000);
        EndApplicationQueue();
        durations() = savedDurations;
        AppTest::TearDown();
    }

    fFileDownload *open()
    {
        // Ending the current queue first means the new window is built over the queue
        // ApplicationQueue() gives afterwards, not over rows or options a previous window left
        // behind.
        EndApplicationQueue();
        window = new fFileDownload(ApplicationQueue());
        return window;
    }

    fFileDownload *openShown()
    {
        // A normal-state, 1000x600 window gives the geometry and pixel tests a known starting
        // size; waiting for exposure lets mouse clicks land on painted rows.
        open();
        window->setWindowState(Qt::WindowNoState);
        window->resize(1000, 600);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    // Closes the window the way the close box does; true when it went.
    bool closeWindow()
    {
        // A copy of the guarded pointer is watched, so the wait ends when the deletion clears it.
        // If the close question gets a No, the window stays and this returns false after the 2
        // second wait.
        QPointer<fFileDownload> w = window;
        w->close();
        return WaitFor([&] { return w.isNull(); }, 2000);
    }

    QPoint rowCenter(int row, int column = 0)
    {
        // visualRect gives the cell in viewport coordinates, which is where the mouse helpers
        // below send their clicks.
        return Child<QTreeView>(window, "listView")
            ->visualRect(window->queue()->list()->index(row, column))
            .center();
    }

    void doubleClickRow(int row)
    {
        // Item views take mouse events on their viewport, so both clicks go there rather than to
        // the view itself.
        QWidget *viewport = Child<QTreeView>(window, "listView")->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCenter(row));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, rowCenter(row));
    }

    void clickHeader(int column)
    {
        QHeaderView *header = Child<QTreeView>(window, "listView")->header();
        // The midpoint of the section in header-viewport coordinates; a section at position 200
        // with width 100 is clicked at x = 250.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }

    // Removed with every file written into it when the fixture is destroyed.
    QTemporaryDir dir;
    QString folder;
    Durations savedDurations;
    LauncherCatcher catcher;
    QPointer<fFileDownload> window;
};

TEST_F(DownloadWindow, LoadsWithItsControlsAndDefaults)
{
    fFileDownload *w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("文件下载-Tessavane"));
    // Both lookups must return this same window while it is open.
    EXPECT_EQ(OpenDownloadWindow(), w);
    EXPECT_TRUE(IsFormLoaded(QStringLiteral("fFileDownload")));
    EXPECT_EQ(fFileDownload::Instance(false), w);

    EXPECT_EQ(Child<QLabel>(w, "methodLabel")->text(), QStringLiteral("下载方式：2"));
    EXPECT_EQ(Child<QPushButton>(w, "switchMethodButton")->text(), QStringLiteral("切换"));
    EXPECT_EQ(Child<QPushButton>(w, "switchMethodButton")->toolTip(),
              QStringLiteral("更改下载方式"));
    EXPECT_EQ(Child<QRadioButton>(w, "skipRadio")->text(), QStringLiteral("跳过"));
    EXPECT_EQ(Child<QRadioButton>(w, "overwriteRadio")->text(), QStringLiteral("覆盖"));
    EXPECT_TRUE(Child<QRadioButton>(w, "renameRadio")->isChecked());
    EXPECT_EQ(w->queue()->options().sameName, SameName::Rename);
    EXPECT_TRUE(Child<QComboBox>(w, "threadCombo")->isEnabled());
    EXPECT_EQ(Child<QComboBox>(w, "threadCombo")->currentText(), QStringLiteral("3"));
    // Six thread choices with texts "1" to "6": index 5 shows "6" and index 3 shows "4" in the
    // tests below.
    EXPECT_EQ(Child<QComboBox>(w, "threadCombo")->count(), 6);
    // One entry per second from 0 to 600, so index 600 reads "600".
    ASSERT_EQ(Child<QComboBox>(w, "intervalCombo")->count(), 601);
    EXPECT_EQ(Child<QComboBox>(w, "intervalCombo")->itemText(600), QStringLiteral("600"));
    EXPECT_EQ(Child<QComboBox>(w, "intervalCombo")->currentText(), QStringLiteral("0"));
    EXPECT_EQ(Child<QComboBox>(w, "autoRetryCombo")->currentText(), QStringLiteral("出错项"));
    EXPECT_EQ(Child<QComboBox>(w, "autoRetryCombo")->count(), 3);
    EXPECT_EQ(Child<QComboBox>(w, "autoLoginCombo")->currentIndex(), 0);
    EXPECT_EQ(Child<QCheckBox>(w, "stopRuleCheck")->text(),
              QStringLiteral("有5个以上下载出错或者网页文件，就停止下载"));
    EXPECT_EQ(Child<QCheckBox>(w, "autoStartCheck")->text(),
              QStringLiteral("当有待下载项时，自动启动下载"));
    EXPECT_EQ(Child<QPushButton>(w, "stopButton")->toolTip(), QStringLiteral("停止下载"));
    EXPECT_FALSE(Child<QWidget>(w, "runningLight")->isVisibleTo(w));
    EXPECT_FALSE(Child<QWidget>(w, "loginPanel")->isVisibleTo(w));
    EXPECT_FALSE(Child<QLabel>(w, "listBackground")->isVisibleTo(w));
    EXPECT_TRUE(Child<WebBrowser>(w, "loginBrowser")->Silent());
    EXPECT_EQ(Child<WebBrowser>(w, "loginBrowser")->objectName(), QStringLiteral("loginBrowser"));
    EXPECT_TRUE(w->queue()->supervisionTimer()->isActive());
    EXPECT_FALSE(w->queue()->downloadTimer()->isActive());
    EXPECT_EQ(w->PanelText(1), QStringLiteral("Virelle软件与网络技术同步！"));
    EXPECT_EQ(Child<QTreeView>(w, "listView")->toolTip(),
              QStringLiteral("双击鼠标：下载当前项或者打开文件"));
    EXPECT_EQ(Child<QTreeView>(w, "listView")->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(w->queue()->list()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("文件大小"));
    // One downloader is loaded at the start; starting a job on slot 1 raises the count to 2 in the
    // busy-transfer test.
    EXPECT_EQ(w->queue()->LoadedDownloaderCount(), 1);
    EXPECT_FALSE(w->queue()->DownloadsRunning());

    // The menus with their captions.
    const QStringList captions = {QStringLiteral("列表操作(&D)"), QStringLiteral("窗口(&W)"),
                                  QStringLiteral("工具(&T)"), QStringLiteral("帮助(&H)")};
    QStringList shown;
    for (QAction *a : w->menuBar()->actions())
        shown << a->text();
    EXPECT_EQ(shown, captions);
    EXPECT_FALSE(Child<QAction>(w, "openAddressAction")->isVisible());
    EXPECT_FALSE(Child<QAction>(w, "openAddressAction")->isEnabled());
    EXPECT_TRUE(Child<QAction>(w, "autoLocateAction")->isCheckable());
    ASSERT_NE(w->findChild<QAction *>(QStringLiteral("correctFileTypesAction")), nullptr);
    EXPECT_EQ(Child<QMenu>(w, "retryMenu")->actions().size(), 5);
    EXPECT_EQ(Child<QMenu>(w, "clearMenu")->actions().size(), 3);

    // The row count follows the list (also without activation), counts every second.
    w->queue()->list()->append(
        Row(QStringLiteral("a"), QStringLiteral("pdf"), folder, QStringLiteral("1")));
    w->queue()->list()->append(Row(QStringLiteral("b"), QStringLiteral("pdf"), folder,
                                   QStringLiteral("2"), ItemState::Failed));
    // The label updates on a timer, so the test waits for it instead of reading it right away.
    EXPECT_TRUE(WaitFor(
        [&] { return Child<QLabel>(w, "rowCountLabel")->text() == QStringLiteral("2条"); }));
    // Activation must leave the already correct count unchanged.
    w->onActivated();
    EXPECT_EQ(Child<QLabel>(w, "rowCountLabel")->text(), QStringLiteral("2条"));
    // With one Waiting row and one Failed row, the status panel counts total 2, waiting 1 and
    // failed 1.
    EXPECT_TRUE(WaitFor([&] {
        return w->PanelText(4) == QStringLiteral("总数:2 正在下载:0 等待:1 已完成:0 失败:1");
    }));
}

TEST_F(DownloadWindow, StoredSettingsChooseTheControls)
{
    // Download method 1 forces the thread choice to "1" and disables it, whatever thread value is
    // stored.
    SettingsStore::Write(keys::kSettings, keys::kDownloadMethod, QStringLiteral("1"));
    SettingsStore::Write(keys::kDownload, keys::kThreads, QStringLiteral("4"));
    // The surrounding spaces do not stop the stored text from choosing the overwrite button.
    SettingsStore::Write(keys::kSameNameSection, keys::kSameName, QStringLiteral(" 覆盖 "));
    SettingsStore::Write(keys::kSettings, keys::kProxyAddress, QStringLiteral("127.0.0.1"));
    SettingsStore::Write(keys::kSettings, keys::kProxyPort, QStringLiteral("3128"));
    SettingsStore::Write(keys::kSettings, keys::kProxyEnabled, QStringLiteral("1"));
    // The maximum file size is read as a fractional number of megabytes.
    SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, QStringLiteral("2.5"));
    fFileDownload *w = open();
    EXPECT_EQ(Child<QLabel>(w, "methodLabel")->text(), QStringLiteral("下载方式：1"));
    EXPECT_EQ(Child<QComboBox>(w, "threadCombo")->currentText(), QStringLiteral("1"));
    EXPECT_FALSE(Child<QComboBox>(w, "threadCombo")->isEnabled());
    EXPECT_TRUE(Child<QRadioButton>(w, "overwriteRadio")->isChecked());
    EXPECT_EQ(int(preferences().downloadMethod()), 1);
    EXPECT_EQ(preferences().proxyAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(preferences().proxyPort(), QStringLiteral("3128"));
    EXPECT_TRUE(preferences().proxyEnabled());
    EXPECT_DOUBLE_EQ(preferences().maxFileSizeMB(), 2.5);
    ASSERT_TRUE(closeWindow());

    SettingsStore::Write(keys::kSettings, keys::kDownloadMethod, QStringLiteral("2"));
    // An unknown same-name text falls back to rename, the default.
    SettingsStore::Write(keys::kSameNameSection, keys::kSameName, QStringLiteral("no such option"));
    // 9 lies outside the six thread entries, and the combo shows its first entry, "1".
    SettingsStore::Write(keys::kDownload, keys::kThreads, QStringLiteral("9"));
    w = open();
    EXPECT_TRUE(Child<QRadioButton>(w, "renameRadio")->isChecked());
    EXPECT_TRUE(Child<QComboBox>(w, "threadCombo")->isEnabled());
    EXPECT_EQ(Child<QComboBox>(w, "threadCombo")->currentText(), QStringLiteral("1"));
}

TEST_F(DownloadWindow, CloseSavesTheChoicesAndLoadBringsThemBack)
{
    fFileDownload *w = openShown();
    // Index 5 shows "6" but is stored as "5": the stored thread value is the combo index, and
    // loading "5" brings "6" back.
    Child<QRadioButton>(w, "skipRadio")->setChecked(true);
    Child<QComboBox>(w, "threadCombo")->setCurrentIndex(5);
    // Parallel is stored as "2"; one at a time is stored as "1" in the close test below.
    preferences().setDownloadMethod(DownloadMethod::Parallel);
    // Inside the 800x600 offscreen screen: a stored rectangle is kept on the screen.
    w->setGeometry(10, 20, 780, 560);
    const QSize size = w->size();
    ASSERT_TRUE(closeWindow());
    EXPECT_TRUE(dialogs.shown.isEmpty()); // an empty list closes without a question
    // After the close no download window is open and the form no longer counts as loaded.
    EXPECT_EQ(OpenDownloadWindow(), nullptr);
    EXPECT_FALSE(IsFormLoaded(QStringLiteral("fFileDownload")));
    EXPECT_EQ(SettingsStore::Read(keys::kSameNameSection, keys::kSameName, {}),
              QStringLiteral("跳过"));
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kDownloadMethod, {}), QStringLiteral("2"));
    EXPECT_EQ(SettingsStore::Read(keys::kDownload, keys::kThreads, {}), QStringLiteral("5"));

    // Placement comes back as it was left.
    w = open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_TRUE(Child<QRadioButton>(w, "skipRadio")->isChecked());
    EXPECT_EQ(w->SameNamePolicy, QStringLiteral("跳过"));
    EXPECT_EQ(Child<QComboBox>(w, "threadCombo")->currentText(), QStringLiteral("6"));
    EXPECT_FALSE(w->isMaximized());
    // Only the size is compared; the stored rectangle fits inside the offscreen screen, so
    // restoring it keeps the size unchanged.
    EXPECT_EQ(w->size(), size);
}

TEST_F(DownloadWindow, CloseAsksWhileRowsWaitAndNoKeepsItOpen)
{
    fFileDownload *w = open();
    w->queue()->list()->append(
        Row(QStringLiteral("a"), QStringLiteral("pdf"), folder, QStringLiteral("1")));
    DownloadItem running = Row(QStringLiteral("b"), QStringLiteral("pdf"), folder,
                               QStringLiteral("2"), ItemState::Downloading);
    w->queue()->list()->append(running);
    Child<QRadioButton>(w, "overwriteRadio")->setChecked(true);
    preferences().setDownloadMethod(DownloadMethod::OneAtATime);

    // A queued false answers the close question with No.
    dialogs.answers.enqueue(false);
    w->close();
    // Processing events lets a pending deletion run, so the window still existing afterwards shows
    // the close was refused.
    QCoreApplication::processEvents();
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(IsFormLoaded(QStringLiteral("fFileDownload")));
    EXPECT_EQ(dialogs.texts(), QStringList({kCloseQuestion}));
    EXPECT_EQ(dialogs.shown.last().icon, MessageIcon::Question);
    // Saved even though the window stays.
    EXPECT_EQ(SettingsStore::Read(keys::kSameNameSection, keys::kSameName, {}),
              QStringLiteral("覆盖"));
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kDownloadMethod, {}), QStringLiteral("1"));
    // The refused close leaves supervision running and the downloading row untouched.
    EXPECT_TRUE(w->queue()->supervisionTimer()->isActive());
    EXPECT_EQ(w->queue()->list()->at(1).state, ItemState::Downloading);

    // Yes stops everything; the list stays, the cut row waiting to resume.
    QPointer<DownloadQueue> queue = w->queue();
    std::vector<ItemState> states;
    // Passing the queue as context disconnects the lambda when the queue is destroyed. Each data
    // change records row 1's state, so the sequence shows how Yes walks the running row through
    // Failed to Waiting.
    QObject::connect(queue->list(), &QAbstractItemModel::dataChanged, queue,
                     [&] { states.push_back(queue->list()->at(1).state); });
    dialogs.answers.enqueue(true);
    ASSERT_TRUE(closeWindow());
    ASSERT_TRUE(queue);
    ASSERT_EQ(queue->list()->count(), 2);
    EXPECT_EQ(states, std::vector<ItemState>({ItemState::Failed, ItemState::Waiting}));
    // The row that was already waiting stays Waiting.
    EXPECT_EQ(queue->list()->at(0).state, ItemState::Waiting);
    // The second close asked again, so two questions were shown in all.
    EXPECT_EQ(dialogs.texts().size(), 2);
}

// The application's queue may end first (at the end of the run): the
// window goes with it and touches nothing of it afterwards.
TEST_F(DownloadWindow, TheWindowGoesWithItsQueue)
{
    fFileDownload *w = openShown();
    w->queue()->list()->append(Row(QStringLiteral("a"), QStringLiteral("pdf"), folder,
                                   QStringLiteral("1"), ItemState::Failed));
    // A current row ties the view's selection to the list that is about to go.
    Child<QTreeView>(w, "listView")
        ->selectionModel()
        ->setCurrentIndex(w->queue()->list()->index(0, 0),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Ending the queue removes the window from Instance at once, though the window object is
    // deleted later.
    EndApplicationQueue();
    EXPECT_EQ(fFileDownload::Instance(false), nullptr);
    // Ticks of the window's own timers and its queued count would read the
    // list here, before the window's deletion comes.
    QTest::qWait(3 * durations().schedulerTickMs);
    EXPECT_TRUE(WaitFor(
        [&] {
            // Objects scheduled with deleteLater are deleted only when deferred-delete events are
            // processed; sending them directly finishes the deletion inside the wait.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.isNull();
        },
        5000));
}

TEST_F(DownloadWindow, BusyTransfersAlsoAskBeforeClosing)
{
    // A server that takes the request and never answers keeps a slot busy.
    QTcpServer silent;
    // Listening on port 0 lets the system pick a free port. The server never reads or answers, so
    // a request sent to it stays in flight.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString address =
        QStringLiteral("http://127.0.0.1:%1/paper.pdf").arg(silent.serverPort());
    fFileDownload *w = open();
    DownloadQueue *q = w->queue();
    // The row is Done and nothing waits, so only the busy downloader can make the close ask.
    q->list()->append(
        Row(QStringLiteral("a"), QStringLiteral("pdf"), folder, address, ItemState::Done));
    // Starting a job on slot 1 loads a second downloader and counts as running downloads.
    q->startJob(1, 0, JobRoute{});
    EXPECT_EQ(q->LoadedDownloaderCount(), 2);
    EXPECT_TRUE(q->DownloadsRunning());
    dialogs.answers.enqueue(false);
    w->close();
    EXPECT_EQ(dialogs.texts(), QStringList({kCloseQuestion}));
    ASSERT_FALSE(window.isNull());

    // With the slot gone, a running download timer alone still counts as running, and the next
    // close asks again.
    q->DestroyDownloader(1);
    q->downloadTimer()->start();
    EXPECT_TRUE(q->DownloadsRunning());
    dialogs.answers.enqueue(false);
    w->close();
    EXPECT_EQ(dialogs.texts().size(), 2);
    q->downloadTimer()->stop();
    // With no busy slot and the timer stopped, nothing counts as running.
    EXPECT_FALSE(q->DownloadsRunning());
}

TEST_F(DownloadWindow, StopEndsDownloadingRowsAsFailed)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString address =
        QStringLiteral("http://127.0.0.1:%1/paper.pdf").arg(silent.serverPort());
    fFileDownload *w = open();
    DownloadQueue *q = w->queue();
    q->list()->append(Row(QStringLiteral("a"), QStringLiteral("pdf"), folder, QStringLiteral("1"),
                          ItemState::Downloading));
    q->list()->append(Row(QStringLiteral("b"), QStringLiteral("pdf"), folder, QStringLiteral("2")));
    // A transfer on slot 3 to the silent server stays busy until Stop ends it.
    q->startJob(3, 0, JobRoute{});
    QPointer<Downloader> slot = q->slotDownloader(3);
    ASSERT_FALSE(slot.isNull());
    Child<QCheckBox>(w, "autoStartCheck")->setChecked(true);
    Child<QCheckBox>(w, "autoRetryCheck")->setChecked(true);
    q->downloadTimer()->start();

    // Stop fails the downloading row, leaves the waiting row, turns the scheduler off and clears
    // both automatic options with their check boxes.
    QTest::mouseClick(Child<QPushButton>(w, "stopButton"), Qt::LeftButton);
    EXPECT_EQ(q->list()->at(0).state, ItemState::Failed);
    EXPECT_EQ(q->list()->at(1).state, ItemState::Waiting);
    EXPECT_FALSE(q->isSchedulerOn());
    EXPECT_FALSE(q->isDownloadBusy());
    EXPECT_FALSE(Child<QCheckBox>(w, "autoStartCheck")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(w, "autoRetryCheck")->isChecked());
    EXPECT_FALSE(q->options().autoStart);
    EXPECT_FALSE(q->options().autoRequeue);
    // The slot's downloader is disposed and unloaded, but the object itself still exists, as the
    // guarded pointer shows.
    EXPECT_EQ(q->LoadedDownloaderCount(), 1);
    ASSERT_FALSE(slot.isNull());
    EXPECT_TRUE(slot->IsDisposed());
}

TEST_F(DownloadWindow, OptionsDialogChangesTheOpenWindow)
{
    fFileDownload *w = open();
    // Index 4 ("5") is chosen to show that a method change discards it below.
    Child<QComboBox>(w, "threadCombo")->setCurrentIndex(4);
    {
        // The dialog lives only in this block; clicking OK applies the choice to the open window
        // before the dialog is destroyed.
        fOption options;
        Child<QRadioButton>(&options, "methodOneRadio")->setChecked(true);
        QTest::mouseClick(Child<QPushButton>(&options, "okButton"), Qt::LeftButton);
    }
    EXPECT_EQ(Child<QLabel>(w, "methodLabel")->text(), QStringLiteral("下载方式：1"));
    EXPECT_FALSE(Child<QComboBox>(w, "threadCombo")->isEnabled());
    {
        fOption options;
        Child<QRadioButton>(&options, "methodTwoRadio")->setChecked(true);
        QTest::mouseClick(Child<QPushButton>(&options, "okButton"), Qt::LeftButton);
    }
    EXPECT_EQ(Child<QLabel>(w, "methodLabel")->text(), QStringLiteral("下载方式：2"));
    EXPECT_TRUE(Child<QComboBox>(w, "threadCombo")->isEnabled());
    // Switching back to method 2 resets the thread choice to "1" instead of restoring the earlier
    // "5", and the queue's thread option follows.
    EXPECT_EQ(Child<QComboBox>(w, "threadCombo")->currentText(), QStringLiteral("1"));
    EXPECT_EQ(w->queue()->options().threads, 1);

    // OK without a change of method keeps the thread count the user chose.
    Child<QComboBox>(w, "threadCombo")->setCurrentIndex(3);
    {
        fOption options;
        QTest::mouseClick(Child<QPushButton>(&options, "okButton"), Qt::LeftButton);
    }
    EXPECT_EQ(Child<QComboBox>(w, "threadCombo")->currentText(), QStringLiteral("4"));
    EXPECT_EQ(w->queue()->options().threads, 4);
}

TEST_F(DownloadWindow, DoubleClickOpensDoneFilesAndRequeuesFailedOnes)
{
    fFileDownload *w = openShown();
    // Three files: done.pdf for the finished row, partial.pdf written by the failed row, and
    // waiting.pdf for the row still downloading.
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("done.pdf"), "%PDF-1.4"));
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("partial.pdf"), "%PDF-1.4 partial"));
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("waiting.pdf"), "%PDF"));
    DownloadItem done = Row(QStringLiteral("done"), QStringLiteral("pdf"), folder,
                            QStringLiteral("1"), ItemState::Done);
    // 8 of 8 bytes, the length of "%PDF-1.4", so the row reads as complete.
    done.setComplete(8, 8);
    // The copy keeps the Done state but names gone.pdf, which does not exist.
    DownloadItem gone = done;
    gone.name = gone.key = QStringLiteral("gone");
    DownloadItem failed = Row(QStringLiteral("partial"), QStringLiteral("pdf"), folder,
                              QStringLiteral("3"), ItemState::Failed);
    // The size cell shows the failure word, 16 received bytes match the length of "%PDF-1.4
    // partial", and 3% is the percent.
    ShowProgress(failed, QStringLiteral("下载失败"), QStringLiteral("16"), QStringLiteral("3%"));
    // The row wrote partial.pdf itself.
    RecordWrittenFile(failed, folder + QStringLiteral("partial.pdf"));
    DownloadItem waiting = Row(QStringLiteral("waiting"), QStringLiteral("pdf"), folder,
                               QStringLiteral("4"), ItemState::Downloading);
    waiting.sizeWord = RowWord::UnknownSize;
    for (const DownloadItem &item : {done, gone, failed, waiting})
        w->queue()->list()->append(item);
    // Processing events lets the view lay out the new rows before their centres are computed.
    QCoreApplication::processEvents();

    // A finished row with its file present opens that file through the desktop and shows no
    // dialog.
    doubleClickRow(0);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.first().toLocalFile(), folder + QStringLiteral("done.pdf"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(w->queue()->list()->at(0).state, ItemState::Done);

    // A finished row whose file is missing shows an error instead of opening anything.
    doubleClickRow(1);
    EXPECT_EQ(dialogs.texts(), QStringList({QStringLiteral("文件不存在！")}));
    EXPECT_EQ(dialogs.shown.last().icon, MessageIcon::Error);

    doubleClickRow(2);
    // Queued again; its file stays until a new one replaces it.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("partial.pdf")));
    const DownloadItem &row = w->queue()->list()->at(2);
    EXPECT_EQ(row.state, ItemState::Waiting);
    EXPECT_TRUE(row.hasNoProgress());
    EXPECT_TRUE(row.column(ColSize).isEmpty());
    EXPECT_TRUE(row.column(ColReceived).isEmpty());
    EXPECT_TRUE(row.column(ColPercent).isEmpty());
    // Only row 2 is pending: row 3 is still Downloading and does not count.
    EXPECT_EQ(w->queue()->countPendingItems(), 1);

    // A double click on a downloading row opens nothing, shows nothing and deletes nothing.
    doubleClickRow(3);
    EXPECT_EQ(w->queue()->list()->at(3).state, ItemState::Downloading);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("waiting.pdf")));
    EXPECT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(dialogs.shown.size(), 1);
}

TEST_F(DownloadWindow, ClickingARowShowsItsFileInPanelTwo)
{
    fFileDownload *w = openShown();
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("here.pdf"), "%PDF"));
    w->queue()->list()->append(
        Row(QStringLiteral("here"), QStringLiteral("pdf"), folder, QStringLiteral("1")));
    w->queue()->list()->append(
        Row(QStringLiteral("absent"), QStringLiteral("pdf"), folder, QStringLiteral("2")));
    QCoreApplication::processEvents();

    QTest::mouseClick(Child<QTreeView>(w, "listView")->viewport(), Qt::LeftButton, {},
                      rowCenter(0));
    // Panel 2 shows the clicked row's file path only when that file exists; the absent row leaves
    // it empty.
    EXPECT_EQ(w->PanelText(2), folder + QStringLiteral("here.pdf"));
    QTest::mouseClick(Child<QLabel>(w, "statusPanel2"), Qt::LeftButton);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.last().toLocalFile(), folder + QStringLiteral("here.pdf"));

    QTest::mouseClick(Child<QTreeView>(w, "listView")->viewport(), Qt::LeftButton, {},
                      rowCenter(1));
    EXPECT_TRUE(w->PanelText(2).isEmpty());
    QTest::mouseClick(Child<QLabel>(w, "statusPanel2"), Qt::LeftButton); // empty: nothing opens
    EXPECT_EQ(catcher.opened.size(), 1);

    // Panel 1 opens a web address rather than a file.
    QTest::mouseClick(Child<QLabel>(w, "statusPanel1"), Qt::LeftButton);
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened.last().scheme(), QStringLiteral("https"));
}

TEST_F(DownloadWindow, HeaderClicksSortSizeAndPercentByValue)
{
    fFileDownload *w = openShown();
    // Texts would order "1000" before "20" and "999"; sorting by value gives 20, 999, 1000 with
    // the word last.
    const char *sizes[] = {"999", "1000", "未知", "20"};
    const char *percents[] = {"7%", "100%", "", "45%"};
    for (int i = 0; i < 4; ++i) {
        DownloadItem item = Row(QStringLiteral("n%1").arg(i), QStringLiteral("pdf"), folder,
                                QString::number(i), ItemState::Done);
        // The received column is left blank; only the size and percent cells take part in sorting.
        ShowProgress(item, QString::fromUtf8(sizes[i]), QString(), QString::fromUtf8(percents[i]));
        w->queue()->list()->append(item);
    }
    QCoreApplication::processEvents();
    auto columnTexts = [&](int c) {
        QStringList texts;
        for (int r = 0; r < w->queue()->list()->count(); ++r)
            texts << w->queue()->list()->index(r, c).data().toString();
        return texts;
    };

    clickHeader(ColSize);
    EXPECT_EQ(columnTexts(ColSize), QStringList({"20", "999", "1000", "未知"}));
    clickHeader(ColPercent);
    // Clicking the percent column orders 100%, 45%, 7% with the empty cell last. Whole rows move,
    // so the sizes follow as 1000, 20, 999 and the unknown word.
    EXPECT_EQ(columnTexts(ColPercent), QStringList({"100%", "45%", "7%", ""}));
    EXPECT_EQ(columnTexts(ColSize), QStringList({"1000", "20", "999", "未知"}));

    // Refused while downloads run.
    w->queue()->downloadTimer()->start();
    clickHeader(ColSize);
    w->queue()->downloadTimer()->stop();
    EXPECT_EQ(dialogs.texts(), QStringList({QStringLiteral("停止下载后方可排序！")}));
    EXPECT_EQ(columnTexts(ColPercent), QStringList({"100%", "45%", "7%", ""}));
}

// One maker, one pair of brand sites, in both windows' Help menus.
TEST_F(DownloadWindow, HelpMenuNamesTheConfiguredBrandSites)
{
    fFileDownload *w = openShown();
    // The two action texts must equal the configured site constants.
    EXPECT_EQ(Child<QAction>(w, "makerSiteOneAction")->text(), config::kBrandSiteVirelle);
    EXPECT_EQ(Child<QAction>(w, "makerSiteTwoAction")->text(), config::kBrandSiteOstrana);
}

TEST_F(DownloadWindow, ClearBrowserCacheEntryEmptiesTheCache)
{
    fFileDownload *w = open();
    Child<QAction>(w, "clearBrowserCacheAction")->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList({QStringLiteral("IE缓存清空完毕！")}));
}

TEST_F(DownloadWindow, PopupMenuFollowsTheDownloadState)
{
    fFileDownload *w = open();
    // The right click shows the list menu, and each state is checked on it. The menu is hidden
    // again before the next try.
    w->onRightMouseDown(QPoint(5, 5));
    EXPECT_TRUE(Child<QMenu>(w, "clearMenu")->isEnabled());
    EXPECT_TRUE(Child<QAction>(w, "clearAllAction")->isEnabled());
    EXPECT_TRUE(Child<QAction>(w, "selectAllAction")->isEnabled());
    EXPECT_FALSE(Child<QAction>(w, "stopAction")->isEnabled());
    Child<QMenu>(w, "listMenu")->hide();

    // While busy, the clearing actions are disabled and only Stop is enabled; busy is reset at the
    // end so the close in teardown is not held up.
    w->queue()->setDownloadBusy(true);
    w->onRightMouseDown(QPoint(5, 5));
    EXPECT_FALSE(Child<QMenu>(w, "clearMenu")->isEnabled());
    EXPECT_FALSE(Child<QAction>(w, "clearAllAction")->isEnabled());
    EXPECT_FALSE(Child<QAction>(w, "selectAllAction")->isEnabled());
    EXPECT_TRUE(Child<QAction>(w, "stopAction")->isEnabled());
    Child<QMenu>(w, "listMenu")->hide();
    w->queue()->setDownloadBusy(false);
}

TEST_F(DownloadWindow, ResizeKeepsTheListUnderTheToolBar)
{
    fFileDownload *w = openShown();
    int wideBarHeight = 0;
    // Wide, then narrow: the tool bar wraps its rows and grows, the list stays below it.
    for (int width : {1400, 700}) {
        w->resize(width, 700);
        QCoreApplication::processEvents();
        const QRect bar = Child<QWidget>(w, "toolBar")->geometry();
        const QRect list = Child<QTreeView>(w, "listView")->geometry();
        EXPECT_GT(list.top(), bar.bottom()) << width;
        EXPECT_EQ(list.left(), bar.left()) << width;
        EXPECT_EQ(list.width(), bar.width()) << width;
        // The list must end inside the central widget, so no part of it is cut off at the bottom.
        EXPECT_LE(list.bottom(), w->centralWidget()->height()) << width;
        // The login panel, when shown, covers the list.
        Child<QWidget>(w, "loginPanel")->show();
        QCoreApplication::processEvents();
        // The login panel takes exactly the list's rectangle while it is shown.
        EXPECT_EQ(Child<QWidget>(w, "loginPanel")->geometry(), list) << width;
        // Its rows wrap: every control of the panel stays reachable.
        EXPECT_EQ(test::UnreachableControls(w), QStringList()) << width;
        Child<QWidget>(w, "loginPanel")->hide();
        for (QWidget *c : Child<QWidget>(w, "toolBar")->findChildren<QWidget *>()) {
            if (c->isVisibleTo(w))
                EXPECT_TRUE(QRect(QPoint(), bar.size())
                                .contains(QRect(c->mapTo(Child<QWidget>(w, "toolBar"), QPoint()),
                                                c->size())))
                    << width << " " << c->objectName().toStdString();
        }
        if (width == 1400)
            wideBarHeight = bar.height();
        else
            EXPECT_GT(bar.height(), wideBarHeight);
    }
}

TEST_F(DownloadWindow, EveryControlReachableOnASmallScreen)
{
    fFileDownload *w = openShown();
    // In normal state the requested 1024x700 is kept exactly, which the next check relies on.
    w->showNormal();
    w->resize(1024, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->size(), QSize(1024, 700));
    EXPECT_EQ(test::UnreachableControls(w), QStringList());
    // Narrower still, the rows wrap and everything stays reachable.
    w->resize(w->minimumSizeHint().width(), 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(test::UnreachableControls(w), QStringList()) << w->width();
}

TEST_F(DownloadWindow, JudgeAnyFileTheUserPicks)
{
    fFileDownload *w = open();
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("plain.txt"), "just some words"));
    // Three picks in order: a GIF sample, a plain text file, and an empty name as if the pick were
    // cancelled.
    dialogs.files.enqueue(Fixture(QStringLiteral("download/sample.gif")));
    dialogs.files.enqueue(folder + QStringLiteral("plain.txt"));
    dialogs.files.enqueue(QString());

    Child<QAction>(w, "detectFileTypeAction")->trigger();
    Child<QAction>(w, "detectFileTypeAction")->trigger();
    Child<QAction>(w, "detectFileTypeAction")->trigger();
    QStringList messages;
    for (const auto &s : dialogs.shown) {
        // Only entries of kind "message" are compared, and each must carry the information icon;
        // the cancelled pick adds no message.
        if (s.kind == QLatin1String("message")) {
            messages << s.text;
            EXPECT_EQ(s.icon, MessageIcon::Information);
        }
    }
    EXPECT_EQ(messages,
              QStringList({QStringLiteral("文件类型为：gif"), QStringLiteral("目前还无法判断。")}));
}

TEST_F(DownloadWindow, CheckAndCorrectTheTypesOfTheWholeList)
{
    fFileDownload *w = open();
    const QByteArray page = ReadBytes(Fixture(QStringLiteral("download/page.htm")));
    const QByteArray doc = ReadBytes(Fixture(QStringLiteral("download/sample.doc")));
    // Login.pdf holds a web page and Sheet.xxx holds a Word document, so both types are wrong;
    // Paper.pdf is a real PDF and Missing has no file.
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("Login.pdf"), page));
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("Paper.pdf"),
                           ReadBytes(Fixture(QStringLiteral("download/sample.pdf")))));
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("Sheet.xxx"), doc));
    w->queue()->list()->append(Row(QStringLiteral("Login"), QStringLiteral("pdf"), folder,
                                   QStringLiteral("1"), ItemState::Done));
    w->queue()->list()->append(Row(QStringLiteral("Paper"), QStringLiteral("pdf"), folder,
                                   QStringLiteral("2"), ItemState::Done));
    w->queue()->list()->append(Row(QStringLiteral("Missing"), QStringLiteral("pdf"), folder,
                                   QStringLiteral("3"), ItemState::Failed));
    w->queue()->list()->append(Row(QStringLiteral("Sheet"), QStringLiteral("xxx"), folder,
                                   QStringLiteral("4"), ItemState::Done));

    // Correcting is refused while the download timer runs, and row 0 keeps its pdf type.
    w->queue()->downloadTimer()->start();
    Child<QAction>(w, "correctFileTypesAction")->trigger();
    w->queue()->downloadTimer()->stop();
    EXPECT_EQ(dialogs.texts(), QStringList({QStringLiteral("停止下载以后，才能执行此操作！")}));
    EXPECT_EQ(w->queue()->list()->at(0).type, QStringLiteral("pdf"));

    Child<QAction>(w, "correctFileTypesAction")->trigger();
    // Two rows are corrected. Each file is renamed to the new type with its bytes unchanged, and
    // the real PDF stays as it is.
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("纠正文件类型：2个."));
    EXPECT_EQ(w->queue()->list()->at(0).type, QStringLiteral("htm"));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Login.htm")), page);
    EXPECT_EQ(w->queue()->list()->at(1).type, QStringLiteral("pdf"));
    EXPECT_EQ(w->queue()->list()->at(3).type, QStringLiteral("doc"));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Sheet.doc")), doc);
    // The failed Missing row and the Login row, now a web page, make two.
    EXPECT_EQ(w->queue()->CountFailedOrWebItems(), 2);

    // An empty list: nothing at all.
    const int before = dialogs.shown.size();
    w->queue()->list()->clear();
    Child<QAction>(w, "correctFileTypesAction")->trigger();
    // An empty list shows no dialog at all, not even a count of zero.
    EXPECT_EQ(dialogs.shown.size(), before);
}

// Each row kind has its own picture, read from the SVG resources at every
// size the list uses; a web page that came instead of the file is not
// drawn like a finished file.
TEST_F(DownloadWindow, StatePicturesAtEverySizeTellTheRowsApart)
{
    using Kind = DownloadList::RowIcon;
    const Kind kinds[] = {Kind::Waiting, Kind::Downloading, Kind::Done, Kind::Failed,
                          Kind::WebPage};
    // No kind means no icon.
    EXPECT_TRUE(ProgressDelegate::IconOf(Kind::None).isNull());
    for (int size : {16, 24, 32}) {
        SCOPED_TRACE(size);
        // The list starts empty for each size, so pictures are compared only with the other kinds
        // at the same size.
        QList<QImage> images;
        for (Kind kind : kinds) {
            const QImage image = ProgressDelegate::IconOf(kind)
                                     .pixmap(QSize(size, size))
                                     .toImage()
                                     .convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(image.size(), QSize(size, size)) << int(kind);
            int painted = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    painted += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
            // More than a third of the pixels must be mostly opaque; at 16 pixels that is more
            // than 85 of 256.
            EXPECT_GT(painted, size * size / 3) << int(kind);
            for (const QImage &other : std::as_const(images))
                EXPECT_NE(image, other) << int(kind);
            images << image;
        }
    }
}

// "百分比" draws a bar under a percentage and leaves status words as text;
// the text itself stays in the column.
TEST_F(DownloadWindow, PercentColumnDrawsABarUnderThePercentage)
{
    fFileDownload *w = openShown();
    // Every row gets size 1000 and only a percent text, so the bar depends on the percent cell
    // alone.
    auto rowWith = [&](const char *key, ItemState state, const QString &percent) {
        DownloadItem item = Row(QString::fromLatin1(key), "pdf", folder, key, state);
        ShowProgress(item, QStringLiteral("1000"), QString(), percent);
        w->queue()->list()->append(item);
        return w->queue()->list()->count() - 1;
    };
    const int full = rowWith("full", ItemState::Done, QStringLiteral("100%"));
    const int half = rowWith("half", ItemState::Downloading, QStringLiteral("50%"));
    const int none = rowWith("none", ItemState::Downloading, QStringLiteral("0%"));
    const int word = rowWith("word", ItemState::Done, QStringLiteral("大文件，跳过"));
    const int over = rowWith("over", ItemState::Downloading, QStringLiteral("101%"));
    auto *view = Child<QTreeView>(w, "listView");
    // A fixed 120 pixel column gives thirds of 40 pixels. Clearing the selection keeps the
    // highlight colour of selected rows from counting as bar.
    view->setColumnWidth(ColPercent, 120);
    view->clearSelection();
    const QImage shot = view->viewport()->grab().toImage();
    const QColor highlight = view->palette().color(QPalette::Highlight);

    // Pixels of the bar's colour in the left or right third of a cell.
    auto barPixels = [&](int row, bool left) {
        const QRect cell = view->visualRect(w->queue()->list()->index(row, ColPercent));
        const int third = cell.width() / 3;
        // Each third is inset 3 pixels and the top and bottom by 3, so grid lines and borders are
        // not counted; at width 120 the left part starts 3 pixels in and is 37 pixels wide.
        const QRect part(left ? cell.left() + 3 : cell.right() - third, cell.top() + 3, third - 3,
                         cell.height() - 6);
        int n = 0;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // A pixel counts when its hue is within 25 of the highlight hue and its saturation
                // is above 80, which the bar's colour meets and grey text and background do not.
                n += std::abs(c.hslHue() - highlight.hslHue()) < 25 && c.hslSaturation() > 80 ? 1
                                                                                              : 0;
            }
        }
        return n;
    };
    // At 100% the bar fills both thirds, at 50% only the left one, and 0%, a status word and 101%
    // draw no bar.
    EXPECT_GT(barPixels(full, true), 20);
    EXPECT_GT(barPixels(full, false), 20);
    EXPECT_GT(barPixels(half, true), 20);
    EXPECT_EQ(barPixels(half, false), 0);
    EXPECT_EQ(barPixels(none, true), 0);
    EXPECT_EQ(barPixels(word, true), 0);
    EXPECT_EQ(barPixels(over, true), 0);
    EXPECT_EQ(w->queue()
                  ->list()
                  ->data(w->queue()->list()->index(half, ColPercent), Qt::DisplayRole)
                  .toString(),
              QStringLiteral("50%"));

    // The bar follows the row's number, not its text.
    auto percentOf = [&](int row) {
        return w->queue()->list()->data(w->queue()->list()->index(row, ColPercent),
                                        DownloadList::PercentRole);
    };
    // PercentRole carries the number behind the bar; a row showing a word has no number and gives
    // an invalid value.
    EXPECT_EQ(percentOf(full), QVariant(qint64(100)));
    EXPECT_EQ(percentOf(half), QVariant(qint64(50)));
    EXPECT_EQ(percentOf(none), QVariant(qint64(0)));
    EXPECT_FALSE(percentOf(word).isValid());
}
