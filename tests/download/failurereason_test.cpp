// The reason a row gives for its failure, by both download methods, against
// local servers that fail in each way; and what the window shows of it.
#include "enginetest.h"

#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/core/downloadlist.h"
#include "download/window/ffiledownload.h"
#include "downloadtestutil.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>

using namespace quorvex;
using namespace quorvex::test;

class FailureReasons : public EngineTest
{
protected:
    // The size limit is set to 1 MB in both preferences() and SettingsStore. The "announced size
    // above the limit" case asks for 1024 * 1024 + 1 bytes, so it passes the limit by exactly one
    // byte.
    void SetUp() override
    {
        EngineTest::SetUp();
        preferences().setMaxFileSizeMB(1);
        SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, QStringLiteral("1"));
    }
    fFileDownload *openWith(int method)
    {
        // The thread setting is written to the store before open(), so it is already there when
        // the window is created for either method.
        SettingsStore::Write(keys::kDownload, keys::kThreads, QStringLiteral("0"));
        return open(method, SameName::Rename);
    }
    void closeWindow()
    {
        // A true answer is queued for any question that close() asks. WaitFor then polls until the
        // window pointer becomes null, which means the window is gone. Because ASSERT_TRUE sits in
        // a void helper, a timeout ends only this helper; the test goes on.
        dialogs.answers.enqueue(true);
        window->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
};

TEST_F(FailureReasons, EachFaultNamesItsReasonInBothMethods)
{
    // This server gives every request a 404 head with Content-Length 0 and closes the connection,
    // so no error page comes with it.
    RawServer emptyNotFound([](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 404 Not Found", "Content-Length: 0\r\nConnection: close\r\n"));
    });
    // This server reads the request and returns without writing anything, so the connection ends
    // before any response head arrives.
    RawServer silentClose([](RawConnection &c) { c.readRequest(); });
    RawServer stall([](RawConnection &c) {
        c.readRequest();
        // The head promises 2000 bytes but only 1000 are sent. holdOpen() then keeps the socket
        // open and silent, so the client can fail only by its stall limit. The socket is held only
        // if the send succeeded.
        if (c.send(Head("HTTP/1.1 200 OK", "Content-Length: 2000\r\n") + std::string(1000, 's')))
            c.holdOpen();
    });
    RawServer shortBody([](RawConnection &c) {
        c.readRequest();
        // The head announces 5000 bytes, but a 2000-byte PDF body follows and the connection
        // closes. The body ends 3000 bytes short.
        c.send(Head("HTTP/1.1 200 OK", "Content-Length: 5000\r\nConnection: close\r\n") +
               PdfBody(2000).toStdString());
    });
    RawServer reset([](RawConnection &c) {
        c.readRequest();
        // 5000 of the announced 100000 bytes are sent, then reset() ends the connection abruptly
        // instead of closing it normally.
        c.send(Head("HTTP/1.1 200 OK", "Content-Length: 100000\r\n") + std::string(5000, 'r'));
        c.reset();
    });

    const QString ro = folder + QStringLiteral("ro/");
    QDir().mkpath(ro);
    // Owner and others get read and execute but no write, so saving into ro/ fails. Only this case
    // asks runAllAs for an unprivileged run.
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
    // A plain file named blocker stands where a folder is needed, so the save folder blocker/sub/
    // can never be created beneath it.
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("blocker"), "a file where a folder should be"));

    struct Case {
        const char *name;
        QString key;
        QString rowFolder;
        ItemState state;
        // An empty reason means the row must end with no reason, and then the tooltip is not
        // checked.
        QString reason;
        bool unprivileged = false;
    };
    // The oversized case expects ItemState::Done together with a reason, so a row can end Done and
    // still carry one. The read-only case alone sets unprivileged.
    const QList<Case> cases = {
        {"complete", site->url(QStringLiteral("/files/ok?size=5000")), {}, ItemState::Done, {}},
        {"404 without a body",
         emptyNotFound.url(QStringLiteral("/gone.pdf")),
         {},
         ItemState::Failed,
         QStringLiteral("服务器返回 404")},
        {"503 with an error page",
         site->url(QStringLiteral("/status/503")),
         {},
         ItemState::Failed,
         QStringLiteral("服务器返回 503")},
        {"no response head",
         silentClose.url(QStringLiteral("/a.pdf")),
         {},
         ItemState::Failed,
         QStringLiteral("服务器没有响应")},
        {"nobody listening",
         QStringLiteral("http://127.0.0.1:1/x.pdf"),
         {},
         ItemState::Failed,
         QStringLiteral("无法连接服务器")},
        {"no data within the stall limit",
         stall.url(QStringLiteral("/s.pdf")),
         {},
         ItemState::Failed,
         QStringLiteral("下载停滞超时")},
        {"body cut short",
         shortBody.url(QStringLiteral("/c.pdf")),
         {},
         ItemState::Failed,
         QStringLiteral("连接中断，文件不完整")},
        {"connection reset",
         reset.url(QStringLiteral("/r.pdf")),
         {},
         ItemState::Failed,
         QStringLiteral("连接被重置")},
        {"announced size above the limit",
         site->url(QStringLiteral("/files/big?size=%1").arg(1024 * 1024 + 1)),
         {},
         ItemState::Done,
         QStringLiteral("文件超过大小限制")},
        {"read-only folder", site->url(QStringLiteral("/files/ro")), ro, ItemState::Failed,
         QStringLiteral("保存文件夹不可写"), true},
        {"folder cannot be made", site->url(QStringLiteral("/files/nf")),
         folder + QStringLiteral("blocker/sub/"), ItemState::Failed,
         QStringLiteral("保存文件夹不存在")},
    };

    // Both methods run the same cases, each in a fresh window opened by openWith. Every row name
    // carries the method and the case index, for example M2Case3.
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        openWith(method);
        for (int i = 0; i < cases.size(); ++i) {
            const Case &c = cases.at(i);
            SCOPED_TRACE(c.name);
            // add returns the new row's index. That index is used for row() and for the model
            // index in the tooltip check.
            const int r = add(c.key, QStringLiteral("M%1Case%2").arg(method).arg(i),
                              QStringLiteral("pdf"), c.rowFolder);
            // runAllAs returns false if the queue does not finish, and ASSERT_TRUE then stops the
            // whole test rather than leaving later cases to run against a busy queue.
            ASSERT_TRUE(runAllAs(c.unprivileged));
            EXPECT_EQ(row(r).state, c.state);
            EXPECT_EQ(row(r).failureReason, c.reason);
            // The reason is the row's tooltip on every column.
            if (!c.reason.isEmpty()) {
                EXPECT_EQ(window->queue()
                              ->list()
                              ->data(window->queue()->list()->index(r, ColName), Qt::ToolTipRole)
                              .toString(),
                          c.reason);
            }
        }
        // The window is closed before the next method, so the next openWith starts from a new
        // window.
        closeWindow();
    }
    // The owner gets write permission back on ro/ once both methods have run.
    QFile::setPermissions(ro,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A new attempt starts without the old reason; stopping gives its own.
TEST_F(FailureReasons, ANewAttemptClearsTheReasonAndStopSetsItsOwn)
{
    RawServer emptyNotFound([](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 404 Not Found", "Content-Length: 0\r\nConnection: close\r\n"));
    });
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        fFileDownload *w = openWith(method);
        // The 404 server fails the first attempt, which gives the row a reason that the retry must
        // then remove.
        const int r = add(emptyNotFound.url(QStringLiteral("/p%1.pdf").arg(method)),
                          QStringLiteral("Retry%1").arg(method));
        ASSERT_TRUE(runAll());
        ASSERT_EQ(row(r).failureReason, QStringLiteral("服务器返回 404"));

        // The address is mended and the row queued again: while it runs it
        // carries no reason, and it ends without one.
        w->queue()->list()->setKey(
            r, site->url(QStringLiteral("/files/again%1?size=200000&pace=20").arg(method)));
        w->queue()->RequeueItem(r);
        // The value starts as "-", not empty. If the Downloading callback never fires, the later
        // check for an empty reason fails instead of passing by default.
        QString reasonWhileRunning = QStringLiteral("-");
        // when() runs the second lambda during runAll once the first returns true, so the reason
        // is read while the row is still downloading.
        when([&] { return row(r).state == ItemState::Downloading; },
             [&] { reasonWhileRunning = row(r).failureReason; });
        ASSERT_TRUE(runAll());
        EXPECT_EQ(reasonWhileRunning, QString());
        EXPECT_EQ(row(r).state, ItemState::Done);
        EXPECT_EQ(row(r).failureReason, QString());

        // Stopped halfway.
        const int s =
            add(site->url(QStringLiteral("/files/slow%1?size=400000&pace=40").arg(method)),
                QStringLiteral("Slow%1").arg(method));
        // The stop button is clicked as soon as the row has received its first bytes, so the
        // download is halfway when it is stopped.
        when([&] { return row(s).receivedBytes > 0; },
             [&] { Child<QPushButton>(w, "stopButton")->click(); });
        ASSERT_TRUE(runAll());
        EXPECT_EQ(row(s).state, ItemState::Failed);
        EXPECT_EQ(row(s).failureReason, QStringLiteral("下载已取消"));
        closeWindow();
    }
}

// What the window shows: the reason of the selected row in panel 3, the
// rates beside the counts while a row downloads, sizes for people as tips.
TEST_F(FailureReasons, StatusPanelsAndTipsOfTheSelectedRow)
{
    RawServer emptyNotFound([](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 404 Not Found", "Content-Length: 0\r\nConnection: close\r\n"));
    });
    fFileDownload *w = openWith(2);
    auto *view = Child<QTreeView>(w, "listView");
    const int failed = add(emptyNotFound.url(QStringLiteral("/f.pdf")), QStringLiteral("Failed"));
    // 12897485 bytes divided by 1048576 is about 12.30, which is the "12.3 MB" expected in the
    // tooltips below.
    const int done =
        add(site->url(QStringLiteral("/files/d?size=12897485")), QStringLiteral("Done"));
    // The limit is raised from the 1 MB set in SetUp to 100 MB before runAll, so the 12.3 MB file
    // is not refused.
    preferences().setMaxFileSizeMB(100);
    ASSERT_TRUE(runAll(30000));

    // Sizes in bytes in the columns, for people in the tip.
    EXPECT_EQ(row(done).column(ColSize), QStringLiteral("12897485"));
    EXPECT_EQ(w->queue()
                  ->list()
                  ->data(w->queue()->list()->index(done, ColSize), Qt::ToolTipRole)
                  .toString(),
              QStringLiteral("12.3 MB"));
    EXPECT_EQ(w->queue()
                  ->list()
                  ->data(w->queue()->list()->index(done, ColReceived), Qt::ToolTipRole)
                  .toString(),
              QStringLiteral("12.3 MB"));
    // A row without a reason has no tooltip on its name column at all: the value is invalid, not
    // just an empty string.
    EXPECT_FALSE(w->queue()
                     ->list()
                     ->data(w->queue()->list()->index(done, ColName), Qt::ToolTipRole)
                     .isValid());

    // Panel 3 follows the current row. It shows the failed row's reason, and it becomes empty
    // again for the row that finished.
    view->setCurrentIndex(w->queue()->list()->index(failed, ColName));
    EXPECT_EQ(w->PanelText(3), QStringLiteral("服务器返回 404"));
    view->setCurrentIndex(w->queue()->list()->index(done, ColName));
    EXPECT_EQ(w->PanelText(3), QString());

    // A paced download, selected: the total and its own rate and time left.
    const int slow =
        add(site->url(QStringLiteral("/files/paced?size=600000&pace=40")), QStringLiteral("Paced"));
    // The paced row is made current before it starts, so RatePanelText reports its own rate next
    // to the total.
    view->setCurrentIndex(w->queue()->list()->index(slow, ColName));
    QString midText;
    // The text is captured once 150000 of the 600000 bytes have arrived, which is well inside the
    // run, not at its start or end.
    when([&] { return row(slow).receivedBytes > 150000; }, [&] { midText = w->RatePanelText(); });
    ASSERT_TRUE(runAll(30000));
    // The expected shape is a total rate, the current item's rate, and the time left as digits, a
    // colon and two digits. Rates are in B, KB or MB per second.
    static const QRegularExpression shape(
        QStringLiteral("^总速度:[0-9.]+ (B|KB|MB)/s 当前项:[0-9.]+ (B|KB|MB)/s 剩余:\\d+:\\d\\d$"));
    EXPECT_TRUE(shape.match(midText).hasMatch()) << midText.toStdString();
    // The rate text empties once nothing is downloading any more.
    EXPECT_TRUE(WaitFor([&] { return w->RatePanelText().isEmpty(); }));

    // A selected row that fails while selected says why at once.
    const int waiting = add(site->url(QStringLiteral("/files/later")), QStringLiteral("Later"));
    // The waiting row is never run. It is selected while it has no reason yet, so panel 3 starts
    // empty.
    view->setCurrentIndex(w->queue()->list()->index(waiting, ColName));
    EXPECT_EQ(w->PanelText(3), QString());
    // Cancelling the selection fails the waiting row at once. Panel 3 shows the new reason without
    // the row being selected again.
    w->cancelSelectedItems();
    EXPECT_EQ(row(waiting).state, ItemState::Failed);
    EXPECT_EQ(row(waiting).failureReason, QStringLiteral("下载已取消"));
    EXPECT_EQ(w->PanelText(3), QStringLiteral("下载已取消"));
}
