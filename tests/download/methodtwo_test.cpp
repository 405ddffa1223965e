// Method two: the Downloader slots against local servers, the window's
// handlers, the reserved names, the fallback and the watchdog.
#include "enginetest.h"

#include "app/desktop.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/core/downloader.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/core/resumablebody.h"
#include "download/window/ffiledownload.h"
#include "downloadtestutil.h"
#include "support/tinyproxy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <atomic>

using namespace quorvex;
using namespace quorvex::test;

class MethodTwo : public EngineTest
{
protected:
    // Stores threads minus one under the download thread key, then opens the window with method 2.
    // So openTwo(2) writes "1", the same value the reserved-names test below writes directly, and
    // there two slots start in one tick. The default policy renames on a name clash.
    fFileDownload *openTwo(int threads = 1, SameName policy = SameName::Rename)
    {
        SettingsStore::Write(keys::kDownload, keys::kThreads, QString::number(threads - 1));
        return open(2, policy);
    }
};

TEST_F(MethodTwo, ProgressThenCompletion)
{
    fFileDownload *w = openTwo();
    const int r =
        add(site->url(QStringLiteral("/files/m2?size=400000&pace=15")), QStringLiteral("Two"));
    // The first progress report, as the handler writes it.
    QString midSize, midPercent;
    qint64 midReceived = -1;
    // Records only the first change where bytes have arrived. The midReceived guard keeps later
    // reports from overwriting it, so the checks below see a state from the middle of the
    // download.
    QObject::connect(w->queue()->list(), &QAbstractItemModel::dataChanged, w, [&] {
        if (midReceived < 0 && row(r).receivedBytes > 0) {
            midSize = row(r).column(ColSize);
            midReceived = row(r).receivedBytes;
            midPercent = row(r).column(ColPercent);
        }
    });
    ASSERT_TRUE(runAll());
    // At the first report the size column already shows the full total. Received bytes must lie
    // strictly between 0 and 400000, and the percent must be some value short of 100%.
    EXPECT_EQ(midSize, QStringLiteral("400000"));
    EXPECT_GT(midReceived, 0);
    EXPECT_LT(midReceived, 400000);
    EXPECT_TRUE(midPercent.endsWith(QLatin1Char('%')) && midPercent != QStringLiteral("100%"))
        << midPercent.toStdString();

    EXPECT_EQ(row(r).state, ItemState::Done);
    EXPECT_EQ(row(r).column(ColSize), QStringLiteral("400000"));
    EXPECT_EQ(row(r).column(ColReceived), QStringLiteral("400000"));
    EXPECT_EQ(row(r).column(ColPercent), QStringLiteral("100%"));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Two.pdf")), PdfBody(400000));
    EXPECT_EQ(w->PanelText(2), QStringLiteral("完成下载:Two"));
    EXPECT_FALSE(w->queue()->isDownloadBusy());
}

// What the read gets and how the row and the target end.
TEST_F(MethodTwo, OutcomesOfTheRead)
{
    // One shared 5000-byte body whose prefixes the short servers send, so every expected count
    // below is exact.
    const QByteArray body = PdfBody(5000, 9);
    // Announces 5000 bytes, sends 2000 and closes, which the case expects as 40%, 2000 of 5000.
    RawServer shortBody([&body](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 200 OK", "Content-Length: 5000\r\nConnection: close\r\n") +
               body.left(2000).toStdString());
    });
    // Sends 4999 of 5000 bytes. The expected percent is 99%, so the missing byte is not rounded up
    // to 100%, and the row still fails.
    RawServer oneByteShort([&body](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 200 OK", "Content-Length: 5000\r\nConnection: close\r\n") +
               body.left(4999).toStdString());
    });
    // Sends 10 of 1000 announced bytes, then keeps the connection open with no more data. Only the
    // watchdog can end the row, at 1%, which is 10 of 1000.
    RawServer stalls([](RawConnection &c) {
        c.readRequest();
        if (c.send(Head("HTTP/1.1 200 OK", "Content-Length: 1000\r\n") + "0123456789"))
            c.holdOpen();
    });
    // A chunked response with one 5-byte chunk and no final chunk, held open. There is neither a
    // total nor an end, so the case expects the unknown-size caption and an empty percent.
    RawServer silentNoTotal([](RawConnection &c) {
        c.readRequest();
        if (c.send(Head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n"))
            c.holdOpen();
    });
    // Sends 3000 of 5000 bytes and then resets the connection, which is expected as 60%.
    RawServer reset([&body](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 200 OK", "Content-Length: 5000\r\n") + body.left(3000).toStdString());
        c.reset();
    });
    // No Content-Length and no chunking. The body goes on until a send fails, so the size limit,
    // not the body's end, has to finish this row.
    RawServer endless([](RawConnection &c) {
        c.readRequest();
        if (!c.send(Head("HTTP/1.1 200 OK", "Content-Type: application/pdf\r\n")))
            return;
        const std::string block(16 * 1024, 'e');
        while (c.send(block)) {
        }
    });
    // A complete chunked body of the single byte A, followed by the zero-length last chunk.
    RawServer tiny([](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n") + "1\r\nA\r\n0\r\n\r\n");
    });

    // Each case is one row: its key, the expected end state, the size, received and percent
    // columns, and the bytes expected at the target.
    struct Case {
        const char *name;
        QString key;
        ItemState state;
        QString size, received, percent;
        QByteArray file; // the target's bytes; empty: no file
    };
    const QList<Case> cases = {
        {"complete", site->url(QStringLiteral("/files/ok?size=5000")), ItemState::Done, "5000",
         "5000", "100%", PdfBody(5000)},
        {"body cut short",
         shortBody.url(QStringLiteral("/s.pdf")),
         ItemState::Failed,
         "5000",
         "2000",
         "40%",
         {}},
        {"one byte short",
         oneByteShort.url(QStringLiteral("/o.pdf")),
         ItemState::Failed,
         "5000",
         "4999",
         "99%",
         {}},
        {"no total: the streamed body is kept",
         site->url(QStringLiteral("/files/nt?chunked=1&size=7000")), ItemState::Done, "7000",
         "7000", "100%", PdfBody(7000)},
        {"a one-byte body of no total", tiny.url(QStringLiteral("/t.pdf")), ItemState::Done, "1",
         "1", "100%", "A"},
        {"no progress: the watchdog",
         stalls.url(QStringLiteral("/w.pdf")),
         ItemState::Failed,
         "1000",
         "10",
         "1%",
         {}},
        {"no total and no end: the watchdog",
         silentNoTotal.url(QStringLiteral("/n.pdf")),
         ItemState::Failed,
         "未知",
         "5",
         {},
         {}},
        {"reset connection",
         reset.url(QStringLiteral("/r.pdf")),
         ItemState::Failed,
         "5000",
         "3000",
         "60%",
         {}},
        {"endless body of unknown size: the size limit",
         endless.url(QStringLiteral("/e.pdf")),
         ItemState::Done,
         "未知",
         "*",
         "大文件，跳过",
         {}},
        {"a 404 page", site->url(QStringLiteral("/status/404")), ItemState::Failed, {}, {}, {}, {}},
        {"folder cannot be made",
         site->url(QStringLiteral("/files/nofolder")),
         ItemState::Failed,
         {},
         {},
         {},
         {}},
    };
    // A plain file named blocker makes blocker/sub/ impossible to create. The last case uses that
    // as its row folder; every other row gets an empty folder argument.
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("blocker"), "x"));
    openTwo();
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        SCOPED_TRACE(c.name);
        const QString rowFolder =
            i == cases.size() - 1 ? folder + QStringLiteral("blocker/sub/") : QString();
        const int r = add(c.key, QStringLiteral("Out%1").arg(i), QStringLiteral("pdf"), rowFolder);
        ASSERT_TRUE(runAll());
        EXPECT_EQ(row(r).state, c.state);
        EXPECT_EQ(row(r).column(ColSize), c.size);
        // The value "*" leaves the received count unchecked. Only the endless body uses it, since
        // the point where its reading stops is not pinned.
        if (c.received != QStringLiteral("*")) {
            EXPECT_EQ(row(r).column(ColReceived), c.received);
        }
        EXPECT_EQ(row(r).column(ColPercent), c.percent);
        // Each case with empty expected bytes must leave no file at the target path. That covers
        // every failure and also the oversized endless body. The other cases must hold exactly the
        // expected bytes.
        const QString path = ItemFilePath(row(r));
        if (c.file.isEmpty()) {
            EXPECT_FALSE(QFile::exists(path));
        } else {
            EXPECT_EQ(ReadBytes(path), c.file);
        }
    }
    // Row 9 is the 404 case, because rows are added in case order. /files/nt must be requested
    // once, so the chunked body of unknown total is kept as streamed rather than fetched again.
    // The tiny server likewise sees a single connection.
    EXPECT_EQ(row(9).failureReason, QStringLiteral("服务器返回 404")); // no file
    EXPECT_EQ(site->hits(QStringLiteral("/files/nt")), 1);             // fetched once
    EXPECT_EQ(tiny.connections(), 1);
}

TEST_F(MethodTwo, SizeLimitEndsTheDownloadAtTheFirstReport)
{
    // The limit is 10 MiB, 10485760 bytes. The over row announces one byte more and the exact row
    // announces exactly that much, so a body equal to the limit is still downloaded.
    const qint64 limit = 10 * 1024 * 1024;
    openTwo(2);
    const int over = add(site->url(QStringLiteral("/files/over?size=%1&pace=30").arg(limit + 1)),
                         QStringLiteral("Over"));
    const int exact =
        add(site->url(QStringLiteral("/files/exact?size=%1").arg(limit)), QStringLiteral("Exact"));
    ASSERT_TRUE(runAll(30000));
    // The oversized row ends Done with the skip caption, the announced total in its size column
    // and fewer bytes received than that total. The folder check below shows that it wrote no
    // file.
    EXPECT_EQ(row(over).state, ItemState::Done);
    EXPECT_EQ(row(over).column(ColPercent), QStringLiteral("大文件，跳过"));
    EXPECT_EQ(row(over).column(ColSize), QString::number(limit + 1));
    EXPECT_LT(row(over).receivedBytes, limit + 1);
    EXPECT_EQ(row(exact).state, ItemState::Done);
    EXPECT_EQ(row(exact).column(ColPercent), QStringLiteral("100%"));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Exact.pdf")), PdfBody(limit));
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("Exact.pdf")});
}

TEST_F(MethodTwo, ReadOnlyFolderFailsTheRowWithoutAFile)
{
    // The owner and others get read and execute access but no write access, so no file can be
    // created inside this folder.
    const QString ro = folder + QStringLiteral("ro/");
    QDir().mkpath(ro);
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
    openTwo();
    const int r = add(site->url(QStringLiteral("/files/ro")), QStringLiteral("Ro"),
                      QStringLiteral("pdf"), ro);
    {
        UnprivilegedFiles guard;
        ASSERT_TRUE(runAll());
    }
    EXPECT_EQ(row(r).state, ItemState::Failed);
    // Hidden entries are listed too, so no partial or temporary file may remain after the failure.
    EXPECT_TRUE(QDir(ro).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Restores owner write permission. Without it, the directory's entries could not be deleted
    // afterwards on POSIX systems.
    QFile::setPermissions(ro,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(MethodTwo, AmpersandEntitiesAreRequestedAsAmpersands)
{
    // Drives a Downloader on its own, without the window or the queue.
    Downloader d(durations());
    // The key has surrounding spaces and both an &amp; and an &AMP; entity. The expected Address()
    // is trimmed, with each entity in either case turned into a plain ampersand. The server must
    // also receive type as a parameter of its own.
    d.BeginDownload(QStringLiteral("  ") +
                        site->url(QStringLiteral("/files/amp?size=100&amp;type=text/plain&AMP;"
                                                 "kind=plain")) +
                        QStringLiteral(" "),
                    folder + QStringLiteral("amp.txt"));
    QSignalSpy done(&d, &Downloader::DownloadComplete);
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));
    EXPECT_EQ(d.Address(),
              site->url(QStringLiteral("/files/amp?size=100&type=text/plain&kind=plain")));
    EXPECT_EQ(site->param(QStringLiteral("/files/amp"), QStringLiteral("type")),
              QStringLiteral("text/plain"));
    // The whole body waits for the engine to give it its name.
    const std::unique_ptr<ResumableBody> body = d.TakeBody();
    ASSERT_TRUE(body);
    // Placing the taken body with a default Placement must write all 100 bytes to the named
    // target.
    EXPECT_EQ(body->place(folder + QStringLiteral("amp.txt"), Placement{}), PlaceResult::Placed);
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("amp.txt")), QByteArray(100, 'q'));
}

TEST_F(MethodTwo, ARunningSlotsNameGoesToTheNextRowWithANumber)
{
    SettingsStore::Write(keys::kDownload, keys::kThreads, QStringLiteral("1"));
    fFileDownload *w = open(2);
    // With the supervision timer stopped, nothing starts on its own. The single direct
    // onDownloadTimer call below is what launches both rows.
    w->queue()->supervisionTimer()->stop();
    add(site->url(QStringLiteral("/files/same1?size=60000&pace=20")), QStringLiteral("Same"));
    add(site->url(QStringLiteral("/files/same2?size=3000")), QStringLiteral("Same"));
    QThread::msleep(2);
    w->queue()->downloadTimer()->start();
    w->queue()->onDownloadTimer(); // both slots start in this tick
    // The names are reserved in memory: nothing is on disk under them yet.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Same.pdf")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Same[001].pdf")));
    // The second row becomes Same[001] although no Same.pdf exists yet, so the clash is found
    // among running slots' names and not on disk.
    EXPECT_EQ(row(0).name, QStringLiteral("Same"));
    EXPECT_EQ(row(1).name, QStringLiteral("Same[001]"));
    // Restarting supervision lets the queue run to the end. The wait also requires the download
    // timer to have stopped.
    w->queue()->supervisionTimer()->start();
    ASSERT_TRUE(WaitFor(
        [&] { return w->queue()->isListFinished() && !w->queue()->downloadTimer()->isActive(); }));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Same.pdf")), PdfBody(60000));
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Same[001].pdf")), PdfBody(3000));
}

TEST_F(MethodTwo, OverwriteKeepsTheOldFileUntilTheNewOneIsComplete)
{
    // Announces 5000 bytes but sends only 100, so the Kept row must fail.
    RawServer shortBody([](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 200 OK", "Content-Length: 5000\r\nConnection: close\r\n") +
               std::string(100, 'x'));
    });
    // Both targets already exist with the same old bytes, and the Overwrite policy is chosen for
    // the window.
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("Kept.pdf"), "the old file"));
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("Replaced.pdf"), "the old file"));
    fFileDownload *w = openTwo(1, SameName::Overwrite);
    add(shortBody.url(QStringLiteral("/k.pdf")), QStringLiteral("Kept"));
    add(site->url(QStringLiteral("/files/replaced?size=40000&pace=30")),
        QStringLiteral("Replaced"));
    // What the target holds at the first progress report of the new body.
    QByteArray during;
    bool seen = false;
    // Captures Replaced.pdf at row 1's first progress report. It must still hold the old bytes,
    // which shows the new body is not written over the target while it arrives.
    QObject::connect(w->queue()->list(), &QAbstractItemModel::dataChanged, w, [&] {
        if (!seen && row(1).receivedBytes > 0) {
            seen = true;
            during = ReadBytes(folder + QStringLiteral("Replaced.pdf"));
        }
    });
    ASSERT_TRUE(runAll());
    EXPECT_EQ(row(0).state, ItemState::Failed);
    // The failed overwrite leaves the old file exactly as it was.
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Kept.pdf")), QByteArray("the old file"));
    EXPECT_EQ(during, QByteArray("the old file"));
    EXPECT_EQ(row(1).state, ItemState::Done);
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Replaced.pdf")), PdfBody(40000));
}

TEST_F(MethodTwo, StopAtEveryStage)
{
    // Reads the request and never answers, so the stop lands before any head arrives.
    RawServer slowHead([](RawConnection &c) {
        c.readRequest();
        c.holdOpen();
    });
    // The read brings no body at all, so the whole fetch follows; that one
    // comes slowly.
    std::atomic<int> wholeRequests{0};
    RawServer slowWhole([&wholeRequests](RawConnection &c) {
        c.readRequest();
        // The first request gets an empty chunked body. The second gets up to 200 chunks of 0x400,
        // or 1024 bytes, with a 5 ms pause after each, about a second in all, which leaves time to
        // stop it midway.
        if (wholeRequests++ == 0) {
            c.send(Head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n") + "0\r\n\r\n");
            return;
        }
        if (!c.send(Head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n")))
            return;
        for (int i = 0; i < 200 && c.send("400\r\n" + std::string(1024, 'w') + "\r\n"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.send("0\r\n\r\n");
    });
    durations().watchdogSec = 30; // the stop comes first
    struct Case {
        const char *stage;
        QString key;
        std::function<bool()> ready;
    };
    fFileDownload *w = openTwo();
    const QList<Case> cases = {
        {"before the head", slowHead.url(QStringLiteral("/h.pdf")),
         [&] { return slowHead.connections() > 0; }},
        {"receiving the body", site->url(QStringLiteral("/files/slow?size=400000&pace=20")),
         [&] { return row(1).receivedBytes > 0; }},
        {"fetching the whole body", slowWhole.url(QStringLiteral("/w.pdf")),
         [&] { return slowWhole.connections() >= 2; }},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        SCOPED_TRACE(c.stage);
        const int r = add(c.key, QStringLiteral("Stop%1").arg(i));
        // Schedules the stop click for the moment the stage is reached, then starts. Each stopped
        // row must end Failed with one loaded downloader, nothing busy and the download timer
        // stopped, and no stage may leave a file behind.
        when(c.ready, [w] { Child<QPushButton>(w, "stopButton")->click(); });
        Child<QPushButton>(w, "startButton")->click();
        ASSERT_TRUE(WaitFor([&] { return row(r).state == ItemState::Failed; }, 15000));
        EXPECT_EQ(w->queue()->LoadedDownloaderCount(), 1);
        EXPECT_FALSE(w->queue()->isDownloadBusy());
        EXPECT_FALSE(w->queue()->downloadTimer()->isActive());
    }
    EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(',').toStdString();
}

TEST_F(MethodTwo, ClosingTheWindowWhileSixDownloadsRun)
{
    openTwo(6);
    for (int i = 0; i < 8; ++i)
        add(site->url(QStringLiteral("/files/six%1?size=400000&pace=30").arg(i)),
            QStringLiteral("Six%1").arg(i));
    // A QPointer lets the wait below see the window being deleted after the close.
    QPointer<fFileDownload> w = window;
    Child<QPushButton>(w, "startButton")->click();
    // Waits for seven loaded downloaders and for data on the sixth row, then expects six rows
    // downloading at the same time.
    ASSERT_TRUE(WaitFor([&] { return w->queue()->LoadedDownloaderCount() == 7; }));
    ASSERT_TRUE(WaitFor([&] { return w->queue()->list()->at(5).receivedBytes > 0; }));
    EXPECT_EQ(w->queue()->list()->stateCount(ItemState::Downloading), 6);
    // Queues a yes for the next dialog. The window must then be destroyed within the wait and must
    // leave no file, partial ones included.
    dialogs.answers.enqueue(true);
    w->close();
    ASSERT_TRUE(WaitFor([&] { return w.isNull(); }, 5000));
    EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(',').toStdString();
}

TEST_F(MethodTwo, WebPageResultPlaysItsSoundsAndAsksForTheLogin)
{
    fFileDownload *w = open(2);
    Child<QCheckBox>(w, "promptSoundCheck")->setChecked(true);
    // As if "自动登录" were checked: the queue asks, whoever logs in.
    DownloadOptions options = w->queue()->options();
    options.autoLogin = true;
    w->queue()->setOptions(options);
    QSignalSpy logins(w->queue(), &DownloadQueue::loginWanted);
    // Only the sounds played after this point are compared, by slicing the list with mid(before).
    const qsizetype before = PlayedPromptSounds().size();
    add(site->url(QStringLiteral("/files/fine")), QStringLiteral("Fine"));
    add(site->url(QStringLiteral("/page/wall")), QStringLiteral("Wall"));
    ASSERT_TRUE(runAll());
    EXPECT_EQ(row(0).type, QStringLiteral("pdf"));
    // The page's row gets type htm, still ends Done and is saved as Wall.htm. It also raises
    // exactly one login request.
    EXPECT_EQ(row(1).type, QStringLiteral("htm"));
    EXPECT_EQ(row(1).state, ItemState::Done);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("Wall.htm")));
    EXPECT_EQ(logins.count(), 1);
    const QList<int> played = PlayedPromptSounds().mid(before);
    EXPECT_EQ(played, (QList<int>{101, 102}));
}
