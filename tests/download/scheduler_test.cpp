// The scheduler's two timers: the tick rules of downloadTimer and supervisionTimer.
#include "enginetest.h"

#include "app/desktop.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/core/downloader.h"
#include "download/core/downloadlist.h"
#include "download/window/ffiledownload.h"
#include "downloadtestutil.h"
#include "support/tinyproxy.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QThread>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
// Rows in a state, with the status words a finished download leaves.
DownloadItem Finished(const QString &name, ItemState state,
                      const QString &type = QStringLiteral("pdf"))
{
    DownloadItem item = Row(name, type, QStringLiteral("/nonexistent/"), name, state);
    item.setComplete(10, 10);
    return item;
}
} // namespace

class Scheduler : public EngineTest
{
protected:
    // The window with its own timers stopped, so that the test drives the ticks.
    fFileDownload *openStill(int method, int threads = 1, SameName policy = SameName::Rename)
    {
        // The stored thread value is one less than the count, so threads = 3 writes "2" and the
        // default of 1 writes "0". It is written before open() so the window picks it up: with 4
        // the thread combo shows "4".
        SettingsStore::Write(keys::kDownload, keys::kThreads, QString::number(threads - 1));
        fFileDownload *w = open(method, policy);
        // Only the supervision timer is stopped. Each test then either calls onDownloadTimer and
        // onSupervisionTimer by hand or starts a timer when it wants the run to go on by itself.
        w->queue()->supervisionTimer()->stop();
        return w;
    }
};

// Once the interval has run out, a row is started only on the first tick after it.
TEST_F(Scheduler, IntervalSinceTheLastDownloadEnded)
{
    fFileDownload *w = openStill(2);
    add(site->url(QStringLiteral("/files/i1?size=1000")), QStringLiteral("I1"));
    Child<QComboBox>(w, "intervalCombo")->setCurrentText(QStringLiteral("600"));
    // restartInterval takes now as the end of the last download. With "600" in the combo, the tick
    // that follows finds the interval still running, so the row stays Waiting and the count stays
    // at 1.
    w->queue()->restartInterval();
    w->queue()->onDownloadTimer();
    EXPECT_EQ(row(0).state, ItemState::Waiting);
    EXPECT_EQ(w->queue()->LoadedDownloaderCount(), 1);

    Child<QComboBox>(w, "intervalCombo")->setCurrentText(QStringLiteral("0"));
    // Changing the interval to "0" and sleeping 2 ms means the next tick finds the interval over.
    // The row starts and the loaded downloader count goes from 1 to 2.
    QThread::msleep(2);
    w->queue()->onDownloadTimer();
    EXPECT_EQ(row(0).state, ItemState::Downloading);
    EXPECT_EQ(w->queue()->LoadedDownloaderCount(), 2);
}

TEST_F(Scheduler, ExistingTargetsAreSkippedInOneTickUntilARowNeedsDownloading)
{
    // A, B and C already exist with 5 bytes each; D does not, so it is the only row that needs
    // downloading.
    for (const char *name : {"A", "B", "C"})
        ASSERT_TRUE(WriteBytes(folder + QLatin1String(name) + QStringLiteral(".pdf"), "12345"));
    // Each pass opens its own window and removes D.pdf at the end, so the second method meets the
    // same three existing files and a missing D.
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        fFileDownload *w = openStill(method, 1, SameName::Skip);
        for (const char *name : {"A", "B", "C", "D"})
            add(site->url(QStringLiteral("/files/skip%1%2").arg(method).arg(QLatin1String(name))),
                QLatin1String(name));
        QThread::msleep(2);
        // Starting the timer before the manual tick lets the wait below watch the scheduler switch
        // itself off once the list is done.
        w->queue()->downloadTimer()->start();
        w->queue()->onDownloadTimer();
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(row(r).state, ItemState::Done);
            // Every skipped row gets the skip word in the percent column, and its size and
            // received columns hold the existing file's length, 5.
            EXPECT_EQ(row(r).column(ColPercent), QStringLiteral("已存在，跳过"));
            EXPECT_EQ(row(r).column(ColSize), QStringLiteral("5"));
            EXPECT_EQ(row(r).column(ColReceived), QStringLiteral("5"));
        }
        // Neither method waits inside the tick: the row has just started.
        EXPECT_EQ(row(3).state, ItemState::Downloading);
        // slotRow holds one-based row numbers: D sits at index 3, so slot 1 holds 4.
        EXPECT_EQ(w->queue()->slotRow(1), 4);
        // With supervision running again, slot 1 can be freed when D ends and the list can finish.
        w->queue()->supervisionTimer()->start();
        ASSERT_TRUE(WaitFor([&] {
            return w->queue()->isListFinished() && !w->queue()->downloadTimer()->isActive();
        }));
        // D gets the full body the site serves when no size is asked for, while the three existing
        // files keep their bytes.
        EXPECT_EQ(ReadBytes(folder + QStringLiteral("D.pdf")), PdfBody(3000));
        for (const char *name : {"A", "B", "C"})
            EXPECT_EQ(ReadBytes(folder + QLatin1String(name) + QStringLiteral(".pdf")), "12345");
        QFile::remove(folder + QStringLiteral("D.pdf"));
        // The next pass waits until the window is really gone, so it opens a fresh one.
        w->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
}

// Three threads and four rows: one tick fills slots 1 to 3 with rows 0 to 2. slotRow(k) equals k
// because row k-1 is row k when counted from one.
TEST_F(Scheduler, OneTickFillsEveryFreeSlot)
{
    fFileDownload *w = openStill(2, 3);
    // Large, paced files keep all three slots busy long enough for the second tick to find none
    // free.
    for (int i = 0; i < 4; ++i)
        add(site->url(QStringLiteral("/files/slot%1?size=200000&pace=20").arg(i)),
            QStringLiteral("Slot%1").arg(i));
    QThread::msleep(2);
    w->queue()->downloadTimer()->start();
    w->queue()->onDownloadTimer();
    // The count of 4 is the three started slots plus the one entry that is already counted before
    // anything runs.
    EXPECT_EQ(w->queue()->LoadedDownloaderCount(), 4);
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(w->queue()->slotDownloader(k));
        EXPECT_EQ(w->queue()->slotRow(size_t(k)), k);
        EXPECT_EQ(row(k - 1).state, ItemState::Downloading);
    }
    EXPECT_FALSE(w->queue()->slotDownloader(4));
    EXPECT_EQ(row(3).state, ItemState::Waiting);
    // The busy flag is still set right after the tick; only a supervision tick clears it, as the
    // sorting test shows.
    EXPECT_TRUE(w->queue()->isDownloadBusy());

    // A second tick finds no free slot; the fourth row waits.
    w->queue()->onDownloadTimer();
    EXPECT_EQ(row(3).state, ItemState::Waiting);

    // The slots free up as their downloads end, and the fourth row runs.
    w->queue()->supervisionTimer()->start();
    // The long timeout covers four 200000-byte paced files going through three slots.
    ASSERT_TRUE(WaitFor([&] { return w->queue()->isListFinished(); }, 15000));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadBytes(folder + QStringLiteral("Slot%1.pdf").arg(i)), PdfBody(200000));
}

TEST_F(Scheduler, StopRuleTripsAtFiveFailedOrWebRows)
{
    // With the stop rule on, a supervision tick stops the download timer once
    // CountFailedOrWebItems reaches five.
    fFileDownload *w = openStill(2);
    Child<QCheckBox>(w, "stopRuleCheck")->setChecked(true);
    Child<QCheckBox>(w, "promptSoundCheck")->setChecked(true);
    w->queue()->list()->append(Finished(QStringLiteral("f1"), ItemState::Failed));
    w->queue()->list()->append(Finished(QStringLiteral("f2"), ItemState::Failed));
    w->queue()->list()->append(
        Finished(QStringLiteral("w1"), ItemState::Done, QStringLiteral("htm")));
    w->queue()->list()->append(
        Finished(QStringLiteral("w2"), ItemState::Failed, QStringLiteral("HTML"))); // counts once
    // The waiting row is not counted, and it keeps the list unfinished. That way the stop below
    // comes from the stop rule and not from the end of the list.
    w->queue()->list()->append(Row(QStringLiteral("wait"), QStringLiteral("pdf"), folder,
                                   site->url(QStringLiteral("/files/never"))));
    ASSERT_EQ(w->queue()->CountFailedOrWebItems(), 4);
    // Sounds are checked from this baseline with mid(sounds), so only those played during this
    // test count.
    const qsizetype sounds = PlayedPromptSounds().size();

    w->queue()->downloadTimer()->start();
    w->queue()->onSupervisionTimer();
    EXPECT_TRUE(w->queue()->downloadTimer()->isActive());
    // At four the rule has not tripped: the timer stays on and the running light stays visible.
    EXPECT_TRUE(Child<QWidget>(w, "runningLight")->isVisibleTo(w));

    // f3 brings the count to five. The next tick stops the timer and plays exactly one sound, 102.
    w->queue()->list()->append(Finished(QStringLiteral("f3"), ItemState::Failed));
    w->queue()->onSupervisionTimer();
    EXPECT_FALSE(w->queue()->downloadTimer()->isActive());
    EXPECT_EQ(PlayedPromptSounds().mid(sounds), QList<int>{102});
    // A further tick turns the running light off and plays no second sound.
    w->queue()->onSupervisionTimer();
    EXPECT_FALSE(Child<QWidget>(w, "runningLight")->isVisibleTo(w));
    EXPECT_EQ(PlayedPromptSounds().mid(sounds), QList<int>{102});
}

TEST_F(Scheduler, AutoStartTakesWaitingRows)
{
    // With auto start on, a supervision tick starts the download timer only when some waiting row
    // has not yet been tried.
    fFileDownload *w = openStill(2);
    Child<QCheckBox>(w, "autoStartCheck")->setChecked(true);
    w->queue()->onSupervisionTimer();
    EXPECT_FALSE(w->queue()->downloadTimer()->isActive()); // nothing waits

    // A row queued again by method one's busy rule is waiting but was tried.
    const int r = add(site->url(QStringLiteral("/files/auto")), QStringLiteral("Auto"));
    // The WaitAgain size word marks the row as tried, so it does not count for auto start even
    // though its state is Waiting.
    w->queue()->list()->modify(r, [](DownloadItem &item) { item.sizeWord = RowWord::WaitAgain; });
    w->queue()->onSupervisionTimer();
    EXPECT_FALSE(w->queue()->downloadTimer()->isActive());

    // clearProgress removes that word, and the next tick starts the timer.
    w->queue()->list()->clearProgress(r);
    w->queue()->onSupervisionTimer();
    EXPECT_TRUE(w->queue()->downloadTimer()->isActive());
    // Once the scheduler is on, a supervision tick disables the start action. The action comes
    // back only after the row is Done and the timer is off.
    w->queue()->onSupervisionTimer();
    EXPECT_FALSE(Child<QAction>(w, "startAction")->isEnabled());
    w->queue()->supervisionTimer()->start();
    ASSERT_TRUE(WaitFor([&] {
        return row(r).state == ItemState::Done && !w->queue()->downloadTimer()->isActive();
    }));
    EXPECT_TRUE(Child<QAction>(w, "startAction")->isEnabled());
}

TEST_F(Scheduler, EndOfTheListSwitchesOffWithOneSound)
{
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        // Here open() is used, not openStill, so both timers run as in normal use until runAll
        // reports the end.
        fFileDownload *w = open(method);
        Child<QCheckBox>(w, "promptSoundCheck")->setChecked(true);
        add(site->url(QStringLiteral("/files/end%1a").arg(method)),
            QStringLiteral("End%1a").arg(method));
        add(site->url(QStringLiteral("/files/end%1b").arg(method)),
            QStringLiteral("End%1b").arg(method));
        const qsizetype sounds = PlayedPromptSounds().size();
        ASSERT_TRUE(runAll());
        // Several more supervision ticks play nothing more.
        QElapsedTimer t;
        t.start();
        // This only pauses for 200 ms while the timers keep ticking; its result is ignored. The
        // single sound shows the end of the list is announced once, not on every tick.
        WaitFor([&] { return t.elapsed() > 200; });
        EXPECT_EQ(PlayedPromptSounds().mid(sounds), QList<int>{102});
        EXPECT_EQ(w->PanelText(4), QStringLiteral("总数:2 正在下载:0 等待:0 已完成:2 失败:0"));
        EXPECT_FALSE(Child<QWidget>(w, "runningLight")->isVisibleTo(w));
        w->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
}

TEST_F(Scheduler, AutomaticReDownloadQueuesFailedRowsAndStarts)
{
    fFileDownload *w = openStill(2);
    Child<QCheckBox>(w, "promptSoundCheck")->setChecked(true);
    const QString good = site->url(QStringLiteral("/files/retry"));
    // A ClosedPort() address, the kind that ends Failed in the next-download test below.
    const QString bad = QStringLiteral("http://127.0.0.1:%1/x.pdf").arg(ClosedPort());
    w->queue()->list()->append(Finished(QStringLiteral("Retry"), ItemState::Failed));
    // The key holds alternate addresses separated by '|'. Requeueing moves the first one to the
    // end, so "bad|good" becomes "good|bad" and the retry uses the good address.
    w->queue()->list()->setKey(0, bad + QLatin1Char('|') + good);
    w->queue()->list()->setColumn(0, ColFolder, folder);
    // The partial file is recorded as the row's written file. It survives the requeue and is
    // replaced only by the new download.
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("Retry.pdf"), "partial"));
    w->queue()->list()->modify(0, [&](DownloadItem &item) {
        RecordWrittenFile(item, folder + QStringLiteral("Retry.pdf"));
    });
    w->queue()->list()->append(
        Finished(QStringLiteral("Page"), ItemState::Done, QStringLiteral("htm")));

    Child<QCheckBox>(w, "autoRetryCheck")->setChecked(true);
    // Index 0 requeues failed rows. Index 1, used below, requeues web-page rows and sets their
    // type to "xxx".
    Child<QComboBox>(w, "autoRetryCombo")->setCurrentIndex(0);
    w->queue()->onSupervisionTimer();
    EXPECT_EQ(row(0).state, ItemState::Waiting);
    EXPECT_EQ(row(0).key, good + QLatin1Char('|') + bad);
    EXPECT_TRUE(row(0).column(ColSize).isEmpty() && row(0).column(ColReceived).isEmpty() &&
                row(0).column(ColPercent).isEmpty());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("Retry.pdf"))); // until replaced
    EXPECT_EQ(row(1).state, ItemState::Done);                         // a web page is not a failure
    EXPECT_TRUE(w->queue()->downloadTimer()->isActive());

    w->queue()->supervisionTimer()->start();
    ASSERT_TRUE(WaitFor([&] { return row(0).state == ItemState::Done; }));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Retry.pdf")), PdfBody(3000));

    // On a finished list with nothing to queue the scheduler stays off, and
    // the end sound does not come back every second.
    ASSERT_TRUE(WaitFor([&] { return !w->queue()->downloadTimer()->isActive(); }));
    // Choosing index 0 again on a finished list queues nothing. Over 300 ms of ticks the timer
    // stays off and no sound is played.
    Child<QComboBox>(w, "autoRetryCombo")->setCurrentIndex(0);
    const qsizetype sounds = PlayedPromptSounds().size();
    QElapsedTimer t;
    t.start();
    WaitFor([&] { return t.elapsed() > 300; });
    EXPECT_FALSE(w->queue()->downloadTimer()->isActive());
    EXPECT_EQ(PlayedPromptSounds().size(), sounds);

    // Web-page rows: queued again with the type "xxx".
    w->queue()->supervisionTimer()->stop();
    Child<QComboBox>(w, "autoRetryCombo")->setCurrentIndex(1);
    w->queue()->onSupervisionTimer();
    EXPECT_EQ(row(1).state, ItemState::Waiting);
    EXPECT_EQ(row(1).type, QStringLiteral("xxx"));
    EXPECT_TRUE(w->queue()->downloadTimer()->isActive());
}

TEST_F(Scheduler, SwitchingTheMethodResetsTheThreadCount)
{
    // Switching to method one forces the thread combo to 1 and disables it. Switching back to two
    // enables it again but keeps 1, not the 4 it started with.
    fFileDownload *w = openStill(2, 4);
    EXPECT_EQ(Child<QComboBox>(w, "threadCombo")->currentText(), QStringLiteral("4"));
    Child<QPushButton>(w, "switchMethodButton")->click();
    EXPECT_EQ(int(preferences().downloadMethod()), 1);
    EXPECT_EQ(Child<QLabel>(w, "methodLabel")->text(), QStringLiteral("下载方式：1"));
    EXPECT_EQ(Child<QComboBox>(w, "threadCombo")->currentText(), QStringLiteral("1"));
    EXPECT_FALSE(Child<QComboBox>(w, "threadCombo")->isEnabled());
    Child<QPushButton>(w, "switchMethodButton")->click();
    EXPECT_EQ(int(preferences().downloadMethod()), 2);
    EXPECT_EQ(Child<QLabel>(w, "methodLabel")->text(), QStringLiteral("下载方式：2"));
    EXPECT_EQ(Child<QComboBox>(w, "threadCombo")->currentText(), QStringLiteral("1"));
    EXPECT_TRUE(Child<QComboBox>(w, "threadCombo")->isEnabled());
}

TEST_F(Scheduler, EmptyListSwitchesTheSchedulerOff)
{
    // The start button turns the scheduler on; the first tick on an empty list turns it off again.
    fFileDownload *w = openStill(2);
    Child<QPushButton>(w, "startButton")->click();
    EXPECT_TRUE(w->queue()->downloadTimer()->isActive());
    w->queue()->onDownloadTimer();
    EXPECT_FALSE(w->queue()->downloadTimer()->isActive());
}

TEST_F(Scheduler, RowsBeyondShortPositionsStillFindTheirSlot)
{
    fFileDownload *w = openStill(2);
    // 40000 rows go past 32767, so the slot's row number must hold values beyond a signed 16-bit
    // range. The added row at index 40000 shows up as 40001.
    for (int i = 0; i < 40000; ++i) {
        DownloadItem item = Finished(QStringLiteral("r%1").arg(i), ItemState::Done);
        w->queue()->list()->append(item);
    }
    const int r = add(site->url(QStringLiteral("/files/far")), QStringLiteral("Far"));
    QThread::msleep(2);
    w->queue()->downloadTimer()->start();
    w->queue()->onDownloadTimer();
    EXPECT_EQ(w->queue()->slotRow(1), r + 1);
    w->queue()->supervisionTimer()->start();
    ASSERT_TRUE(WaitFor([&] { return row(r).state == ItemState::Done; }));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Far.pdf")), PdfBody(3000));
}

TEST_F(Scheduler, SortingWaitsForRunningSlotsAlsoWithTheSchedulerOff)
{
    fFileDownload *w = openStill(2);
    // B is large and paced, so it is still running when the sort is asked for.
    add(site->url(QStringLiteral("/files/sorting?size=400000&pace=20")), QStringLiteral("B"));
    add(site->url(QStringLiteral("/files/sorting2")), QStringLiteral("A"));
    QThread::msleep(2);
    w->queue()->onDownloadTimer();    // slot 1 starts; the scheduler itself stays off
    // After the supervision tick clears the busy flag and the scheduler is off, a loaded slot
    // alone still blocks sorting.
    w->queue()->onSupervisionTimer(); // which clears the busy flag
    ASSERT_FALSE(w->queue()->isDownloadBusy());
    ASSERT_EQ(w->queue()->LoadedDownloaderCount(), 2);
    // The header click brings up the refusal dialog and leaves the order unchanged, with B still
    // first.
    w->onColumnClicked(0);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("停止下载后方可排序！")});
    EXPECT_EQ(row(0).name, QStringLiteral("B"));
    // Stops the running slot so the paced download does not outlast the test.
    w->queue()->StopDownloads();
}

// A download that ends starts the next one at once: the tick here is a
// minute long, so only the completion itself can start the rows after the
// first, and "开始下载" starts the first.
TEST_F(Scheduler, AnEndedDownloadStartsTheNextWithoutWaitingForTheTick)
{
    // With a one-minute tick, rows after the first can only be started by completions. Five rows
    // across two threads, with the third unreachable, end as 4 Done and 1 Failed.
    durations().schedulerTickMs = 60000;
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        fFileDownload *w = openStill(method, 2);
        for (int i = 0; i < 5; ++i)
            add(i == 2 ? QStringLiteral("http://127.0.0.1:%1/x.pdf").arg(ClosedPort())
                       : site->url(QStringLiteral("/files/next%1%2").arg(method).arg(i)),
                QStringLiteral("Next%1%2").arg(method).arg(i));
        Child<QPushButton>(w, "startButton")->click();
        ASSERT_TRUE(WaitFor([&] { return w->queue()->isListFinished(); }, 10000))
            << w->queue()->list()->countsText().toStdString();
        EXPECT_EQ(w->queue()->list()->stateCount(ItemState::Done), 4);
        EXPECT_EQ(w->queue()->list()->stateCount(ItemState::Failed), 1);
        // A yes is queued for the dialog that closing the window may raise.
        dialogs.answers.enqueue(true);
        w->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
}

// With an interval the next file still waits for it, counted from the end
// of the last download.
TEST_F(Scheduler, AnIntervalStillHoldsBetweenDownloads)
{
    // A 50 ms tick with a "1" interval: the first Done comes at least 1000 ms after the start, so
    // the interval counts in seconds.
    durations().schedulerTickMs = 50;
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        fFileDownload *w = openStill(method, 3);
        Child<QComboBox>(w, "intervalCombo")->setCurrentText(QStringLiteral("1"));
        for (int i = 0; i < 3; ++i)
            add(site->url(QStringLiteral("/files/gap%1%2").arg(method).arg(i)),
                QStringLiteral("Gap%1%2").arg(method).arg(i));
        QElapsedTimer clock;
        clock.start();
        // The interval is restarted before the start button, so even the first download waits a
        // full interval from now.
        w->queue()->restartInterval();
        Child<QPushButton>(w, "startButton")->click();
        ASSERT_TRUE(
            WaitFor([&] { return w->queue()->list()->stateCount(ItemState::Done) >= 1; }, 5000));
        const qint64 first = clock.elapsed();
        EXPECT_GE(first, 1000);
        ASSERT_TRUE(
            WaitFor([&] { return w->queue()->list()->stateCount(ItemState::Done) == 3; }, 10000))
            << w->queue()->list()->countsText().toStdString() << " slots "
            << w->queue()->LoadedDownloaderCount();
        // Method two starts every free slot in one tick, method one a file
        // at a time, each after its own interval.
        if (method == 1) {
            // Method one starts three files one after another, each after its own one-second
            // interval. The last therefore ends at least 2000 ms after the first.
            EXPECT_GE(clock.elapsed() - first, 2000);
        }
        dialogs.answers.enqueue(true);
        w->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
}
