// Everyday situations in which a download manager must neither lose a file
// of the user's nor leave an article unfetched.
#include "enginetest.h"

#include "app/desktop.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/core/downloader.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/window/ffiledownload.h"
#include "downloadtestutil.h"
#include "support/tinyproxy.h"
#include "support/urlcatcher.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

using namespace quorvex;
using namespace quorvex::test;

class Soundness : public EngineTest
{
protected:
    fFileDownload *openWith(int method, SameName policy, int threads = 1)
    {
        SettingsStore::Write(keys::kDownload, keys::kThreads, QString::number(threads - 1));
        return open(method, policy);
    }
};

// Both real timers run, with one interval: auto start alone empties the list.
TEST_F(Soundness, AutoStartRunsTheListWithBothTimersTicking)
{
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        fFileDownload *w = openWith(method, SameName::Rename);
        ASSERT_TRUE(w->queue()->supervisionTimer()->isActive());
        ASSERT_EQ(w->queue()->supervisionTimer()->interval(),
                  w->queue()->downloadTimer()->interval());
        for (int i = 0; i < 3; ++i)
            add(site->url(QStringLiteral("/files/auto%1%2").arg(method).arg(i)),
                QStringLiteral("Auto%1%2").arg(method).arg(i));
        Child<QCheckBox>(w, "autoStartCheck")->setChecked(true);
        ASSERT_TRUE(
            WaitFor([&] { return w->queue()->list()->stateCount(ItemState::Done) == 3; }, 10000));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ReadBytes(folder + QStringLiteral("Auto%1%2.pdf").arg(method).arg(i)),
                      PdfBody(3000));
        dialogs.answers.enqueue(true);
        w->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
}

// Row B fails before its name is numbered: re-downloading it, by command,
// double-click or automatically, must leave row A's Paper.pdf alone; and a
// skipped row's file is the user's.
TEST_F(Soundness, RowsDeleteOnlyTheFilesTheyWrote)
{
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("Mine.pdf"), "the user's own file"));
    fFileDownload *w = openWith(1, SameName::Rename);
    const int a = add(site->url(QStringLiteral("/files/a")), QStringLiteral("Paper"));
    const int b =
        add(QStringLiteral("http://127.0.0.1:%1/b.pdf").arg(ClosedPort()), QStringLiteral("Paper"));
    ASSERT_TRUE(runAll());
    ASSERT_EQ(row(a).state, ItemState::Done);
    ASSERT_EQ(row(b).state, ItemState::Failed);
    EXPECT_EQ(row(b).name, QStringLiteral("Paper"));

    w->queue()->requeue(RetryChoice::Failed);
    EXPECT_EQ(row(b).state, ItemState::Waiting);
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Paper.pdf")), PdfBody(3000));
    w->queue()->list()->setState(b, ItemState::Failed);
    Child<QTreeView>(w, "listView")
        ->selectionModel()
        ->setCurrentIndex(w->queue()->list()->index(b, 0),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w->onRowDoubleClicked();
    EXPECT_EQ(row(b).state, ItemState::Waiting);
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Paper.pdf")), PdfBody(3000));

    // A row that found the user's file under "跳过".
    dialogs.answers.enqueue(true);
    w->close();
    ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    w = openWith(2, SameName::Skip);
    const int mine = add(site->url(QStringLiteral("/files/mine")), QStringLiteral("Mine"));
    ASSERT_TRUE(runAll());
    ASSERT_EQ(row(mine).column(ColPercent), QStringLiteral("已存在，跳过"));
    w->queue()->RequeueItem(mine);
    w->queue()->list()->setState(mine, ItemState::Failed);
    Child<QTreeView>(w, "listView")
        ->selectionModel()
        ->setCurrentIndex(w->queue()->list()->index(mine, 0),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    w->onRowDoubleClicked();
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Mine.pdf")), QByteArray("the user's own file"));

    // A row's own web page stays when it is queued again, and goes once the
    // article it stood in for has arrived.
    const int page = add(site->url(QStringLiteral("/page/own")), QStringLiteral("Own"));
    ASSERT_TRUE(runAll());
    const QString pagePath = ItemFilePath(row(page));
    ASSERT_TRUE(QFile::exists(pagePath));
    w->queue()->requeue(RetryChoice::WebPages);
    EXPECT_TRUE(QFile::exists(pagePath));
    w->queue()->list()->setKey(page, site->url(QStringLiteral("/files/own")));
    ASSERT_TRUE(runAll());
    EXPECT_FALSE(QFile::exists(pagePath));
    EXPECT_EQ(ReadBytes(ItemFilePath(row(page))), PdfBody(3000));
}

// The stop rule switches the scheduler off; the download that runs by
// method one goes on to its last byte.
TEST_F(Soundness, StopRuleSparesTheRunningMethodOneDownload)
{
    fFileDownload *w = openWith(1, SameName::Rename);
    for (int i = 0; i < 5; ++i) {
        DownloadItem failed = Row(QStringLiteral("F%1").arg(i), QStringLiteral("pdf"), folder,
                                  QStringLiteral("f%1").arg(i), ItemState::Failed);
        failed.sizeWord = RowWord::Failed;
        w->queue()->list()->append(failed);
    }
    const int slow =
        add(site->url(QStringLiteral("/files/slow?size=200000&pace=40")), QStringLiteral("Slow"));
    Child<QCheckBox>(w, "stopRuleCheck")->setChecked(true);
    bool guarded = false;
    when([&] { return row(slow).receivedBytes > 0; },
         [&] {
             EXPECT_TRUE(w->queue()->DownloadsRunning());
             w->checkAndCorrectFileTypes();
             guarded = dialogs.lastText() == QStringLiteral("停止下载以后，才能执行此操作！");
         });
    Child<QPushButton>(w, "startButton")->click();
    ASSERT_TRUE(WaitFor([&] { return !w->queue()->downloadTimer()->isActive(); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return row(slow).state != ItemState::Downloading; }, 15000));
    EXPECT_EQ(row(slow).state, ItemState::Done);
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Slow.pdf")), PdfBody(200000));
    EXPECT_TRUE(guarded);
}

// A reset after 1 KB leaves the old file as it was; a type that the head
// changes does not let "跳过" replace the user's file under the new name.
TEST_F(Soundness, MethodOneKeepsTheOldFileUntilTheNewBodyIsWhole)
{
    const QByteArray body = PdfBody(5000, 4);
    RawServer reset([&body](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 200 OK", "Content-Length: 5000\r\n") + body.left(1024).toStdString());
        c.reset();
    });
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("Keep.pdf"), "old bytes"));
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("Wall.html"), "<html>the user's page</html>"));
    fFileDownload *w = openWith(1, SameName::Overwrite);
    const int keep = add(reset.url(QStringLiteral("/k.pdf")), QStringLiteral("Keep"));
    const int fresh =
        add(site->url(QStringLiteral("/files/fresh?size=4000")), QStringLiteral("Keep2"));
    ASSERT_TRUE(runAll());
    EXPECT_EQ(row(keep).state, ItemState::Failed);
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Keep.pdf")), QByteArray("old bytes"));
    EXPECT_EQ(row(fresh).state, ItemState::Done);

    dialogs.answers.enqueue(true);
    w->close();
    ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    openWith(1, SameName::Skip);
    const int wall = add(site->url(QStringLiteral("/page/wall")), QStringLiteral("Wall"));
    ASSERT_TRUE(runAll());
    EXPECT_EQ(row(wall).column(ColPercent), QStringLiteral("已存在，跳过"));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Wall.html")),
              QByteArray("<html>the user's page</html>"));
    EXPECT_EQ(filesInFolder(), (QStringList{"Keep.pdf", "Keep2.pdf", "Wall.html"}));
}

// Two slots, two rows of one name: the second waits for the first under
// "跳过" (and then finds a real file), or gets its own number under "重命名".
TEST_F(Soundness, AnotherSlotsNameIsNoExistingFile)
{
    for (SameName policy : {SameName::Skip, SameName::Rename}) {
        SCOPED_TRACE(SameNameCaption(policy).toStdString());
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString tag = policy == SameName::Skip ? QStringLiteral("s") : QStringLiteral("r");
        fFileDownload *w = openWith(2, policy, 2);
        const int first =
            add(site->url(QStringLiteral("/files/%1first?size=100000&pace=30").arg(tag)),
                QStringLiteral("Same"));
        const int second = add(site->url(QStringLiteral("/files/%1second?size=6000").arg(tag)),
                               QStringLiteral("Same"));
        ASSERT_TRUE(runAll(20000));
        EXPECT_EQ(row(first).state, ItemState::Done);
        EXPECT_EQ(row(second).state, ItemState::Done);
        EXPECT_EQ(ReadBytes(folder + QStringLiteral("Same.pdf")), PdfBody(100000));
        if (policy == SameName::Skip) {
            EXPECT_EQ(row(second).column(ColPercent), QStringLiteral("已存在，跳过"));
            EXPECT_EQ(row(second).column(ColSize), QStringLiteral("100000"));
            EXPECT_EQ(site->hits(QStringLiteral("/files/ssecond")), 0);
        } else {
            EXPECT_EQ(row(second).name, QStringLiteral("Same[001]"));
            EXPECT_EQ(ReadBytes(folder + QStringLiteral("Same[001].pdf")), PdfBody(6000));
        }
        dialogs.answers.enqueue(true);
        w->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
}

// A slow body of unknown size that keeps arriving is not ended by the
// watchdog (1 s here), and it is fetched once.
TEST_F(Soundness, SlowBodyOfUnknownSizeKeepsItsSlot)
{
    openWith(2, SameName::Rename);
    const int r = add(site->url(QStringLiteral("/files/trickle?chunked=1&size=90000&pace=150")),
                      QStringLiteral("Trickle"));
    ASSERT_TRUE(runAll(20000));
    EXPECT_EQ(row(r).state, ItemState::Done);
    EXPECT_EQ(row(r).column(ColSize), QStringLiteral("90000"));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Trickle.pdf")), PdfBody(90000));
    EXPECT_EQ(site->hits(QStringLiteral("/files/trickle")), 1);
}

// A box shown from a tick holds a loop of its own: the ticks that arrive
// meanwhile do not run the scheduler again, and each bad folder is told once.
TEST_F(Soundness, AMessageBoxDoesNotLetTheSchedulerIn)
{
    int nested = 0;
    dialogs.onShow = [&](const ScriptedDialogs::Shown &) {
        ++nested;
        QEventLoop loop; // as a modal box does
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
        --nested;
    };
    fFileDownload *w = openWith(2, SameName::Rename, 2);
    const QString bad = folder + QStringLiteral("???/");
    add(site->url(QStringLiteral("/files/bad1")), QStringLiteral("Bad1"), QStringLiteral("pdf"),
        bad);
    add(site->url(QStringLiteral("/files/bad2")), QStringLiteral("Bad2"), QStringLiteral("pdf"),
        bad);
    const int good = add(site->url(QStringLiteral("/files/good")), QStringLiteral("Good"));
    Child<QCheckBox>(w, "autoRetryCheck")
        ->setChecked(true); // automatic re-download brings the bad rows back
    Child<QPushButton>(w, "startButton")->click();
    ASSERT_TRUE(WaitFor([&] { return row(good).state == ItemState::Done; }));
    QElapsedTimer t;
    t.start();
    WaitFor([] { return false; }, 600);
    dialogs.onShow = nullptr;
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("文件夹名称有误！不能创建文件夹！")});
    EXPECT_EQ(row(0).state == ItemState::Done, false);
}

// A download that fails at completion leaves the user's old file as it is,
// type and name included.
TEST_F(Soundness, FailedCompletionDoesNotRetypeTheOldFile)
{
    const QByteArray page = "<!DOCTYPE html><html><body>the user's saved page</body></html>";
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("Old.pdf"), page));
    RawServer shortBody([](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 200 OK", "Content-Length: 5000\r\nConnection: close\r\n") +
               PdfBody(2000).toStdString());
    });
    for (int method : {2, 1}) {
        SCOPED_TRACE(method);
        fFileDownload *w = openWith(method, SameName::Overwrite);
        const int r =
            add(shortBody.url(QStringLiteral("/o%1.pdf").arg(method)), QStringLiteral("Old"));
        ASSERT_TRUE(runAll());
        EXPECT_EQ(row(r).state, ItemState::Failed);
        EXPECT_EQ(row(r).type, QStringLiteral("pdf"));
        EXPECT_EQ(filesInFolder(), QStringList{"Old.pdf"});
        EXPECT_EQ(ReadBytes(folder + QStringLiteral("Old.pdf")), page);
        dialogs.answers.enqueue(true);
        w->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
}

// Status panel 2 opens the row's file, whatever words it shows.
TEST_F(Soundness, PanelTwoOpensTheFileOfTheRowItNames)
{
    LauncherCatcher opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &opened, "open");
    fFileDownload *w = openWith(2, SameName::Rename);
    add(site->url(QStringLiteral("/files/paper")), QStringLiteral("Paper"));
    ASSERT_TRUE(runAll());
    ASSERT_EQ(w->PanelText(2), QStringLiteral("完成下载:Paper"));
    w->onStatusPanelClicked(2);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(opened.opened.size(), 1);
    EXPECT_EQ(opened.opened.first(), QUrl::fromLocalFile(folder + QStringLiteral("Paper.pdf")));
}

// 300 downloads in six rounds (both methods, the three same-name options),
// against servers that reset, stall or fail on the first attempt of a file,
// with automatic re-download on. Every finished file is the server's body,
// byte for byte; the user's files stay as they were; nothing lands outside
// the folder and no staging file is left.
TEST_F(Soundness, SoakOfThreeHundredDownloads)
{
    durations().watchdogSec = 1;
    durations().stallSec = 1;
    durations().headWaitSec = 1;
    // /<mode>/<name>: the first attempt of each name fails by mode (reset
    // mid-body, stall after the head, a reset before any answer); later ones
    // bring the whole body, 2000 + 37 * (name's number) bytes.
    std::mutex seenMutex;
    std::map<std::string, int> attempts;
    auto bodyFor = [](int n) { return PdfBody(2000 + 37 * n, n); };
    RawServer flaky([&](RawConnection &c) {
        const std::string request = c.readRequest();
        const size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        const std::string mode = path.substr(1, path.find('/', 1) - 1);
        const int n = std::stoi(path.substr(path.rfind('/') + 1));
        int attempt = 0;
        {
            std::lock_guard<std::mutex> lock(seenMutex);
            attempt = ++attempts[path];
        }
        const std::string body = bodyFor(n).toStdString();
        const std::string head = Head("HTTP/1.1 200 OK", "Content-Type: application/pdf\r\n"
                                                         "Content-Length: " +
                                                             std::to_string(body.size()) + "\r\n");
        if (attempt == 1 && mode == "reset") {
            c.send(head + body.substr(0, body.size() / 2));
            c.reset();
        } else if (attempt == 1 && mode == "stall") {
            if (c.send(head + body.substr(0, 100)))
                c.holdOpen();
        } else if (attempt == 1 && mode == "refuse") {
            c.reset();
        } else {
            c.send(head + body);
        }
    });

    // The user's own files, in the names some rows will ask for.
    const QString userFolder = folder;
    QMap<QString, QByteArray> userFiles;
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("User%1.pdf").arg(i);
        userFiles[name] = "user file " + QByteArray::number(i);
        ASSERT_TRUE(WriteBytes(folder + name, userFiles[name]));
    }

    struct Round {
        int method;
        SameName policy;
    };
    const QList<Round> rounds = {{2, SameName::Rename},    {1, SameName::Skip},
                                 {2, SameName::Overwrite}, {1, SameName::Rename},
                                 {2, SameName::Skip},      {1, SameName::Overwrite}};
    const QStringList modes = {"reset", "stall", "refuse", "ok"};
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    for (int ri = 0; ri < rounds.size(); ++ri) {
        const Round &round = rounds.at(ri);
        SCOPED_TRACE(ri);
        fFileDownload *w = openWith(round.method, round.policy, 3);
        // Which body each row must end with, by key.
        QMap<QString, QByteArray> expected;
        for (int i = 0; i < 50; ++i) {
            const int n = ri * 50 + i;
            QString key;
            if (i % 10 == 0) {
                // Served by the plain site, of unknown size now and then.
                key = site->url(QStringLiteral("/files/soak%1?size=%2%3")
                                    .arg(n)
                                    .arg(2000 + n)
                                    .arg(i % 20 == 0 ? QStringLiteral("&chunked=1") : QString()));
                expected[key] = PdfBody(2000 + n);
            } else {
                // Stalls are slow to notice: few of them.
                const QString mode = i % 9 == 1 ? QStringLiteral("stall")
                                                : modes.at(i % 3 == 0 ? 0 : (i % 3 == 1 ? 2 : 3));
                key = flaky.url(QStringLiteral("/%1/%2").arg(mode).arg(n));
                expected[key] = bodyFor(n);
            }
            // Names: shared ones, the user's (never under overwrite, which is
            // the user's own choice to replace), hostile ones.
            QString name = QStringLiteral("Soak%1").arg(n);
            if (i % 7 == 0)
                name = QStringLiteral("Shared%1").arg(i % 3);
            else if (i % 11 == 0 && round.policy != SameName::Overwrite)
                name = QStringLiteral("User%1").arg(i % 10);
            else if (i == 13)
                name = QStringLiteral("../escape%1").arg(n);
            add(key, name);
        }
        Child<QCheckBox>(w, "autoRetryCheck")->setChecked(true);
        Child<QComboBox>(w, "autoRetryCombo")->setCurrentIndex(0);
        Child<QPushButton>(w, "startButton")->click();
        ASSERT_TRUE(WaitFor(
            [&] {
                return w->queue()->isListFinished() &&
                       w->queue()->list()->stateCount(ItemState::Failed) == 0 &&
                       w->queue()->LoadedDownloaderCount() == 1 && !w->queue()->MethodOneActive();
            },
            60000))
            << w->queue()->list()->countsText().toStdString();
        for (int r = 0; r < w->queue()->list()->count(); ++r) {
            const DownloadItem &item = row(r);
            ASSERT_EQ(item.state, ItemState::Done) << item.name.toStdString();
            if (item.column(ColPercent) == QStringLiteral("已存在，跳过"))
                continue;
            ++done;
            const QString path = ItemFilePath(item);
            ASSERT_TRUE(path.startsWith(folder)) << path.toStdString();
            // Under overwrite a later row of the same name may have replaced it.
            if (round.policy != SameName::Overwrite) {
                EXPECT_EQ(ReadBytes(path), expected.value(item.key)) << path.toStdString();
            }
        }
        Child<QCheckBox>(w, "autoRetryCheck")->setChecked(false);
        dialogs.answers.enqueue(true);
        w->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
    for (auto it = userFiles.cbegin(); it != userFiles.cend(); ++it)
        EXPECT_EQ(ReadBytes(userFolder + it.key()), it.value()) << it.key().toStdString();
    // Nothing but visible files in the one folder: no staging file, no
    // sub-folder, nothing beside it.
    QDir top(folder);
    EXPECT_TRUE(top.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    for (const QString &name : top.entryList(QDir::Files | QDir::Hidden | QDir::System))
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
    EXPECT_FALSE(QFile::exists(QFileInfo(dir.path()).path() + QStringLiteral("/escape263.pdf")));
    EXPECT_GE(done, 250);
    std::printf("soak: %d files written in %.1f s\n", done, double(clock.elapsed()) / 1000.0);
}
