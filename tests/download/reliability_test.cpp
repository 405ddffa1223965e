// What a crash, a trickling server or a broken length must never do: leave
// something under an article's name that is not the whole article, or hold
// a download for ever.
#include "enginetest.h"

#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/core/downloadlist.h"
#include "download/core/stagedfile.h"
#include "download/window/ffiledownload.h"
#include "downloadtestutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

using namespace quorvex;
using namespace quorvex::test;

namespace
{

void Age(const QString &path, int seconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                                 QFileDevice::FileModificationTime));
}
} // namespace

class Reliability : public EngineTest
{
protected:
    fFileDownload *openWith(int method, SameName policy = SameName::Skip)
    {
        SettingsStore::Write(keys::kDownload, keys::kThreads, QStringLiteral("0"));
        return open(method, policy);
    }
    void closeWindow()
    {
        dialogs.answers.enqueue(true);
        window->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
};

// Killed at any moment, neither method leaves the article's name on disk
// before the body is whole: a later run under "跳过" then fetches it.
TEST_F(Reliability, NothingUnderTheArticlesNameUntilItIsWhole)
{
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        openWith(method);
        const QString name = QStringLiteral("Whole%1").arg(method);
        const int r =
            add(site->url(QStringLiteral("/files/whole%1?size=300000&pace=20").arg(method)), name);
        QStringList seen;
        int looks = 0;
        QObject::connect(window->queue()->list(), &QAbstractItemModel::dataChanged, window, [&] {
            const qint64 received = row(r).receivedBytes;
            if (row(r).state == ItemState::Downloading && received > 0 && received < 300000) {
                ++looks;
                seen += QDir(folder).entryList(QDir::Files | QDir::Hidden);
            }
        });
        ASSERT_TRUE(runAll());
        EXPECT_GT(looks, 0);
        EXPECT_FALSE(seen.contains(name + QStringLiteral(".pdf")));
        EXPECT_EQ(ReadBytes(folder + name + QStringLiteral(".pdf")), PdfBody(300000));
        closeWindow();
    }
}

// Named staging files left by an earlier process are cleared from the save
// folder when the download window opens; recent ones and look-alikes stay.
TEST_F(Reliability, LeftoverStagingFilesAreClearedAtTheNextStart)
{
    preferences().setSaveFolder(folder);
    const QString old = folder + QStringLiteral(".Paper.pdf.0123456789abcdef.part");
    const QString recent = folder + QStringLiteral(".Other.pdf.fedcba9876543210.part");
    const QString userFile = folder + QStringLiteral(".notes.part");
    for (const QString &path : {old, recent, userFile})
        ASSERT_TRUE(WriteBytes(path, "partial"));
    Age(old, 3600);
    Age(userFile, 3600);
    openWith(2);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(recent));
    EXPECT_TRUE(QFile::exists(userFile));
}

// A server that keeps the transfer alive with a byte now and then: below the
// minimum rate over a whole window, the row fails in either method.
TEST_F(Reliability, ATricklingServerIsAStall)
{
    durations().stallSec = 30;
    durations().watchdogSec = 30;
    durations().minRateWindowSec = 1;
    durations().minRateBytesPerSec = 1024;
    RawServer trickle([](RawConnection &c) {
        c.readRequest();
        if (!c.send(Head("HTTP/1.1 200 OK", "Content-Length: 100000\r\n")))
            return;
        for (int i = 0; i < 400 && c.send("x"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        openWith(method);
        const int r = add(trickle.url(QStringLiteral("/t%1.pdf").arg(method)),
                          QStringLiteral("Trickle%1").arg(method));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(runAll(10000));
        EXPECT_EQ(row(r).state, ItemState::Failed);
        EXPECT_EQ(row(r).failureReason, QStringLiteral("下载速度过低"));
        EXPECT_LT(clock.elapsed(), 3500);
        EXPECT_TRUE(filesInFolder().isEmpty());
        closeWindow();
    }
    // A steady download at a good rate is untouched by the rule.
    openWith(2);
    const int ok = add(site->url(QStringLiteral("/files/steady?size=200000&pace=50")),
                       QStringLiteral("Steady"));
    ASSERT_TRUE(runAll(10000));
    EXPECT_EQ(row(ok).state, ItemState::Done);
}

// "Content-Length: 3e4" is no length: the body is read to the end of the
// connection and saved whole, by either method.
TEST_F(Reliability, ALengthThatIsNoNumberIsNoLength)
{
    const QByteArray body = PdfBody(30000, 7);
    RawServer broken([&body](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 200 OK", "Content-Type: application/pdf\r\nContent-Length: 3e4\r\n") +
               body.toStdString());
    });
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        openWith(method);
        const int r = add(broken.url(QStringLiteral("/b%1.pdf").arg(method)),
                          QStringLiteral("Broken%1").arg(method));
        ASSERT_TRUE(runAll());
        EXPECT_EQ(row(r).state, ItemState::Done);
        EXPECT_EQ(ReadBytes(folder + QStringLiteral("Broken%1.pdf").arg(method)), body);
        closeWindow();
    }
}

// A title that cleans to nothing ("..", "/") is saved under the article's id,
// visibly, inside the folder.
TEST_F(Reliability, ATitleOfDotsGetsTheArticlesId)
{
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        openWith(method);
        const int r = add(site->url(QStringLiteral("/files/s41586-0%1.pdf").arg(method)),
                          method == 1 ? QStringLiteral("..") : QStringLiteral("/"));
        ASSERT_TRUE(runAll());
        EXPECT_EQ(row(r).state, ItemState::Done);
        EXPECT_EQ(row(r).name, QStringLiteral("s41586-0%1").arg(method));
        EXPECT_EQ(ReadBytes(folder + QStringLiteral("s41586-0%1.pdf").arg(method)), PdfBody(3000));
        closeWindow();
    }
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral(".pdf")));
}
