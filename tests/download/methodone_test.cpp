// Method one against local servers: every way a download ends, the request it
// sends, the type and name it chooses, stop and close at each stage.
#include "enginetest.h"

#include "app/desktop.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/window/ffiledownload.h"
#include "downloadtestutil.h"
#include "support/tinyproxy.h"
#include "web/inet.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
// The three texts a row shows when it is over the size limit, when it failed, and when a stop
// cancelled it; the cases below expect them in the size or percent column.
const QString kTooBig = QStringLiteral("大文件，跳过");
const QString kFailed = QStringLiteral("下载失败");
const QString kCancelled = QStringLiteral("下载取消");

// Keeps read and execute for owner and others but gives no write bit, so a folder set this way can
// be listed but takes no new file when the queue runs unprivileged; group gets no bits.
void ReadOnly(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther);
}

// Gives the owner write access again; the group bits stay off, as in ReadOnly.
void Writable(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
}
} // namespace

class MethodOne : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Writes the same one-megabyte limit to the preferences object and to the settings store,
        // so the two agree; the first test's 1024 * 1024 limit depends on this value.
        preferences().setMaxFileSizeMB(1);
        SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, QStringLiteral("1"));
    }
};

// Each way out of a download, as the row and the folder show it afterwards.
TEST_F(MethodOne, EveryExitPathEndsInItsStateWordsAndFile)
{
    // The body noPlainAnswer sends whole; its size becomes the expected size and received columns
    // of the last case.
    const QByteArray pdf = PdfBody(50000, 3);
    // Reads the request and sends nothing, so the connection closes with no response head and the
    // row must fail with every column empty.
    RawServer silentClose([](RawConnection &c) { c.readRequest(); });
    // Announces 2000 bytes, sends 1000 and keeps the socket open, so the transfer stops growing;
    // the row fails at 1000 received, 1000 of 2000 being 50%.
    RawServer stall([](RawConnection &c) {
        c.readRequest();
        if (c.send(Head("HTTP/1.1 200 OK", "Content-Length: 2000\r\n") + std::string(1000, 's')))
            c.holdOpen();
    });
    // Sends a head with no Content-Length, then 16 KiB blocks until a send fails. The transfer can
    // only end when the client stops reading, here because the data passes the size limit.
    RawServer endless([](RawConnection &c) {
        c.readRequest();
        if (!c.send(Head("HTTP/1.1 200 OK", "Content-Type: application/pdf\r\n")))
            return;
        const std::string block(16 * 1024, 'e');
        while (c.send(block)) {
        }
    });
    // An HTTP/1.0 answer with an unusual reason text and no length, so the body ends only when the
    // server closes the connection.
    RawServer noPlainAnswer([&pdf](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.0 200 Fine", "Content-Type: application/pdf\r\n") + pdf.toStdString());
    });

    // The ro folder holds an old Old.pdf before it is made read-only, and blocker is a plain file,
    // so the folder blocker/sub/ can never be created.
    const QString ro = folder + QStringLiteral("ro/");
    QDir().mkpath(ro);
    ASSERT_TRUE(WriteBytes(ro + QStringLiteral("Old.pdf"), "old bytes"));
    ReadOnly(ro);
    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("blocker"), "a file where a folder should be"));

    // An empty column string means the column must be empty, except received, which is only
    // checked when set.
    struct Case {
        const char *name;
        QString key;
        QString rowFolder;
        ItemState state;
        QString size, received, percent;
        QString file;         // expected file, relative to folder; empty: none
        QByteArray fileBytes; // its bytes
        bool unprivileged = false;
    };
    // Matches the one-megabyte limit from SetUp; the Big case asks for limit + 1 = 1048577 bytes,
    // one past it.
    const qint64 limit = 1024 * 1024;
    const QList<Case> cases = {
        {"empty response head",
         silentClose.url(QStringLiteral("/a.pdf")),
         {},
         ItemState::Failed,
         {},
         {},
         {},
         {},
         {}},
        {"announced size above the limit",
         site->url(QStringLiteral("/files/big?size=%1").arg(limit + 1)),
         {},
         ItemState::Done,
         {},
         {},
         kTooBig,
         {},
         {}},
        // The folder takes no file: the row fails before the site is asked,
        // and the old file stays.
        {"old target in a read-only folder",
         site->url(QStringLiteral("/files/old")),
         ro,
         ItemState::Failed,
         kFailed,
         {},
         {},
         QStringLiteral("ro/Old.pdf"),
         "old bytes",
         true},
        {"target does not open (read-only folder)",
         site->url(QStringLiteral("/files/ro")),
         ro,
         ItemState::Failed,
         kFailed,
         {},
         {},
         {},
         {},
         true},
        {"target does not open (folder cannot be made)",
         site->url(QStringLiteral("/files/nf")),
         folder + QStringLiteral("blocker/sub/"),
         ItemState::Failed,
         kFailed,
         {},
         {},
         {},
         {}},
        {"no growth within the stall limit",
         stall.url(QStringLiteral("/s.pdf")),
         {},
         ItemState::Failed,
         kFailed,
         QStringLiteral("1000"),
         QStringLiteral("50%"),
         {},
         {}},
        {"unknown size, data above the limit",
         endless.url(QStringLiteral("/e.pdf")),
         {},
         ItemState::Done,
         QStringLiteral("未知"),
         {},
         kTooBig,
         {},
         {}},
        {"complete",
         site->url(QStringLiteral("/files/done?size=50000")),
         {},
         ItemState::Done,
         QStringLiteral("50000"),
         QStringLiteral("50000"),
         QStringLiteral("100%"),
         QStringLiteral("Done.pdf"),
         PdfBody(50000)},
        {"no size and no plain answer: read to the end",
         noPlainAnswer.url(QStringLiteral("/w.pdf")),
         {},
         ItemState::Done,
         QString::number(pdf.size()),
         QString::number(pdf.size()),
         QStringLiteral("100%"),
         QStringLiteral("Whole.pdf"),
         pdf},
    };

    // Every case adds a row to this one window with the Overwrite policy; names runs parallel to
    // cases by index, so a new case needs a name in the same position.
    fFileDownload *w = open(1, SameName::Overwrite);
    const QStringList names = {"Empty", "Big",     "Old",  "Ro",   "Nf",
                               "Stall", "Endless", "Done", "Whole"};
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        SCOPED_TRACE(c.name);
        // Each case adds its own row and runs the whole queue to its end before the next case
        // starts, so rows never overlap.
        const int r = add(c.key, names.at(i), QStringLiteral("pdf"), c.rowFolder);
        ASSERT_TRUE(runAllAs(c.unprivileged));
        EXPECT_EQ(row(r).state, c.state);
        EXPECT_EQ(row(r).column(ColSize), c.size);
        if (!c.received.isEmpty()) {
            EXPECT_EQ(row(r).column(ColReceived), c.received);
        }
        EXPECT_EQ(row(r).column(ColPercent), c.percent);
        // Panel 2 names the last row that ended, whether it failed, was skipped or finished.
        EXPECT_EQ(w->PanelText(2), QStringLiteral("完成下载:") + names.at(i));
        // Each case must leave the queue idle, or the next case would start while a transfer is
        // still running.
        EXPECT_FALSE(w->queue()->isDownloadBusy());
        if (!c.file.isEmpty()) {
            EXPECT_EQ(ReadBytes(folder + c.file), c.fileBytes);
        }
    }
    // Gives the read-only folder its write bit back once the cases are done.
    Writable(ro);
    // Nothing but the finished files, the old file and the blocker.
    EXPECT_EQ(filesInFolder(), (QStringList{"Done.pdf", "Whole.pdf", "blocker"}));
    EXPECT_EQ(QDir(ro).entryList(QDir::Files), QStringList{"Old.pdf"});
    EXPECT_EQ(noPlainAnswer.connections(), 1); // its body is read once, to the end
}

// The broken and odd servers of the list, each with its outcome.
TEST_F(MethodOne, BadServersNeverPassForACompleteDownload)
{
    const QByteArray body = PdfBody(3000, 5);
    // Announces 5000 bytes, sends 3000 and closes: the row fails with 3000 received, 3000 of 5000
    // being 60%, and no file is kept.
    RawServer tooLarge([&body](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 200 OK", "Content-Length: 5000\r\nConnection: close\r\n") +
               body.toStdString());
    });
    // Announces 1000 bytes but sends 3000; only the first 1000 are kept and the row ends done with
    // body.left(1000).
    RawServer tooSmall([&body](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 200 OK", "Content-Length: 1000\r\nConnection: close\r\n") +
               body.toStdString());
    });
    // Sends 5000 of the 100000 bytes it announces, then resets the connection.
    RawServer reset([](RawConnection &c) {
        c.readRequest();
        c.send(Head("HTTP/1.1 200 OK", "Content-Length: 100000\r\n") + std::string(5000, 'r'));
        c.reset();
    });

    struct Case {
        const char *name;
        QString key;
        ItemState state;
        QString size, received, percent;
        QByteArray fileBytes; // of the row's file after the download; empty: none
    };
    // Apart from the chunked case, whose size is only known at the end, a 404 page is the one
    // failure whose size column stays empty instead of showing the failed text.
    const QList<Case> cases = {
        {"no Content-Length", site->url(QStringLiteral("/files/nolen?chunked=1&size=30000")),
         ItemState::Done, QStringLiteral("30000"), QStringLiteral("30000"), QStringLiteral("100%"),
         PdfBody(30000)},
        {"Content-Length too large",
         tooLarge.url(QStringLiteral("/l.pdf")),
         ItemState::Failed,
         kFailed,
         QStringLiteral("3000"),
         QStringLiteral("60%"),
         {}},
        {"Content-Length too small", tooSmall.url(QStringLiteral("/s.pdf")), ItemState::Done,
         QStringLiteral("1000"), QStringLiteral("1000"), QStringLiteral("100%"), body.left(1000)},
        {"a 404 page",
         site->url(QStringLiteral("/status/404")),
         ItemState::Failed,
         QString(),
         {},
         {},
         {}},
        {"reset connection",
         reset.url(QStringLiteral("/r.pdf")),
         ItemState::Failed,
         kFailed,
         {},
         {},
         {}},
    };

    // The window keeps its default same-name policy; each case writes under its own name Bad0 to
    // Bad4.
    fFileDownload *w = open(1);
    Q_UNUSED(w);
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        SCOPED_TRACE(c.name);
        const int r = add(c.key, QStringLiteral("Bad%1").arg(i));
        ASSERT_TRUE(runAll());
        EXPECT_EQ(row(r).state, c.state);
        EXPECT_EQ(row(r).column(ColSize), c.size);
        if (!c.received.isEmpty()) {
            EXPECT_EQ(row(r).column(ColReceived), c.received);
        }
        if (!c.percent.isEmpty()) {
            EXPECT_EQ(row(r).column(ColPercent), c.percent);
        }
        // For rows with no expected bytes the file must not exist, so a partial body is never left
        // under the row's name.
        const QString path = ItemFilePath(row(r));
        if (c.fileBytes.isEmpty()) {
            EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
        } else {
            EXPECT_EQ(ReadBytes(path), c.fileBytes);
        }
    }
    // An error answer is no download: the row fails and says why.
    EXPECT_EQ(row(3).failureReason, QStringLiteral("服务器返回 404"));
}

TEST_F(MethodOne, SizeLimitIsCheckedBeforeAnyFileExists)
{
    // Only the store is raised to 10 MB; the preferences still hold 1 from SetUp, so the exact
    // case finishing shows the window uses the stored value.
    SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, QStringLiteral("10"));
    // 10 * 1024 * 1024 = 10485760; Over asks 10485761 bytes and Exact exactly 10485760, so a file
    // of the limit's size is still downloaded.
    const qint64 limit = 10 * 1024 * 1024;
    open(1);
    const int over = add(site->url(QStringLiteral("/files/over?size=%1").arg(limit + 1)),
                         QStringLiteral("Over"));
    const int exact =
        add(site->url(QStringLiteral("/files/exact?size=%1").arg(limit)), QStringLiteral("Exact"));
    // A longer wait, since the exact case moves ten megabytes.
    ASSERT_TRUE(runAll(30000));
    EXPECT_EQ(row(over).state, ItemState::Done);
    EXPECT_EQ(row(over).column(ColPercent), kTooBig);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Over.pdf")));
    EXPECT_EQ(row(exact).state, ItemState::Done);
    EXPECT_EQ(row(exact).column(ColPercent), QStringLiteral("100%"));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("Exact.pdf")).size(), limit);
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Exact.pdf")), PdfBody(limit));
}

TEST_F(MethodOne, TypeComesFromTheHeadWhenTheContentTellsNothing)
{
    struct Case {
        QString query;
        QString type;
    };
    // kind=plain gives a body of 'q' bytes that reveals no type, so the type comes from the head:
    // text/html gives html, octet-stream with a charset gives htm, a cdname keeps its extension
    // with its case, bare octet-stream leaves the row's pdf, and msword gives doc.
    const QList<Case> cases = {
        {QStringLiteral("type=text/html&charset=utf-8"), QStringLiteral("html")},
        {QStringLiteral("type=application/octet-stream&charset=utf-8"), QStringLiteral("htm")},
        {QStringLiteral("type=application/octet-stream&cdname=Paper.PDF"), QStringLiteral("PDF")},
        {QStringLiteral("type=application/octet-stream"),
         QStringLiteral("pdf")}, // row keeps its own
        {QStringLiteral("type=application/msword"), QStringLiteral("doc")},
    };
    open(1);
    for (int i = 0; i < cases.size(); ++i) {
        // Each case uses its own path t0 to t4 and row name, and runs alone before the next is
        // added.
        const int r = add(
            site->url(QStringLiteral("/files/t%1?kind=plain&size=500&").arg(i) + cases.at(i).query),
            QStringLiteral("T%1").arg(i));
        ASSERT_TRUE(runAll());
        EXPECT_EQ(row(r).type, cases.at(i).type) << cases.at(i).query.toStdString();
        EXPECT_EQ(row(r).state, ItemState::Done);
        EXPECT_EQ(ReadBytes(ItemFilePath(row(r))), QByteArray(500, 'q'));
    }
}

TEST_F(MethodOne, RequestCarriesTheRefererAndNothingInjected)
{
    open(1);
    const QString withTag = site->url(QStringLiteral("/files/ref1"));
    const QString noTag = site->url(QStringLiteral("/files/ref2"));
    const QString injected = site->url(QStringLiteral("/files/ref3"));
    // Three rows: one with a referer, one without, and one whose referer holds a CR LF followed by
    // a header line.
    add(withTag, QStringLiteral("R1"), QStringLiteral("pdf"), {},
        QStringLiteral("http://journal.example/articles/x"));
    add(noTag, QStringLiteral("R2"));
    add(injected, QStringLiteral("R3"), QStringLiteral("pdf"), {},
        QStringLiteral("http://journal.example/a\r\nX-Injected: yes"));
    ASSERT_TRUE(runAll());
    EXPECT_EQ(site->header(QStringLiteral("/files/ref1"), QStringLiteral("Referer")),
              QStringLiteral("http://journal.example/articles/x"));
    EXPECT_EQ(site->header(QStringLiteral("/files/ref2"), QStringLiteral("Referer")),
              QStringLiteral("http://127.0.0.1:%1").arg(site->server.port()));
    // The CR and LF are dropped and the rest kept, so the would-be header stays inside Referer and
    // the server sees no X-Injected header.
    EXPECT_EQ(site->header(QStringLiteral("/files/ref3"), QStringLiteral("Referer")),
              QStringLiteral("http://journal.example/aX-Injected: yes"));
    EXPECT_TRUE(
        site->header(QStringLiteral("/files/ref3"), QStringLiteral("X-Injected")).isEmpty());
}

TEST_F(MethodOne, PortAndProtocolFollowTheAddress)
{
    struct Case {
        QString address;
        int port;
    };
    // A port counts only when a path follows the host; with no path, a non-numeric port or extra
    // colons the result is 80, while https with a path keeps 8443.
    const QList<Case> cases = {
        {QStringLiteral("http://host.example:8080/a/b.pdf"), 8080},
        {QStringLiteral("http://host.example/a.pdf"), 80},
        {QStringLiteral("http://host.example:8080"), 80}, // no path after the host
        {QStringLiteral("http://host.example:x/a.pdf"), 80},
        {QStringLiteral("http://a:b:c/a.pdf"), 80},
        {QStringLiteral("https://host.example:8443/a.pdf"), 8443},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DownloadQueue::PortFromAddress(c.address), c.port) << c.address.toStdString();

    fFileDownload *w = open(1);
    // Nothing listens on this port, so both rows fail at connect, yet the transfer control keeps
    // the settings of the last attempt for the checks below.
    const int closed = ClosedPort();
    add(QStringLiteral("https://127.0.0.1:%1/x.pdf").arg(closed), QStringLiteral("Tls"));
    ASSERT_TRUE(runAll());
    EXPECT_EQ(w->queue()->transferControl()->Protocol(), int(Inet::icHTTPS));
    // For https the control reports 443, not the closed port of the address; the http row below
    // keeps its port.
    EXPECT_EQ(w->queue()->transferControl()->RemotePort(), 443);
    EXPECT_EQ(row(0).state, ItemState::Failed);

    add(QStringLiteral("http://127.0.0.1:%1/y.pdf").arg(closed), QStringLiteral("Plain"));
    ASSERT_TRUE(runAll());
    EXPECT_EQ(w->queue()->transferControl()->Protocol(), int(Inet::icHTTP));
    EXPECT_EQ(w->queue()->transferControl()->RemotePort(), closed);
    // With no proxy configured the control uses the default access type.
    EXPECT_EQ(w->queue()->transferControl()->AccessType(), int(Inet::icUseDefault));
    // Status panel 3 tells the failure with curl's code and text.
    EXPECT_TRUE(w->PanelText(3).startsWith(QStringLiteral("11 与主机通讯时出现了错误:7:")))
        << w->PanelText(3).toStdString();
}

TEST_F(MethodOne, StatusPanelThreeTextForEveryState)
{
    // States 0 to 12 each have a fixed text after their number, state 11 adds code:text, and state
    // 13 gives only code:text.
    const QStringList texts = {
        "0 无状态可报告。",
        "1 正在查询所指定的主机的 IP 地址...",
        "2 已成功地找到所指定的主机的 IP 地址。",
        "3 正在与主机连接...",
        "4 已与主机连接成功。",
        "5 正在向主机发送请求...",
        "6 发送请求已成功。",
        "7 正在接收主机的响应...",
        "8 已成功地接收到主机的响应。",
        "9 正在解除与主机的连接...",
        "10 已成功地与主机解除了连接。",
        "11 与主机通讯时出现了错误:28:timed out",
        "12 该请求已经完成，并且所有数据均已接收到。",
        "28:timed out",
    };
    for (int state = 0; state < texts.size(); ++state)
        EXPECT_EQ(DownloadQueue::StateText(state, 28, QStringLiteral("timed out")),
                  texts.at(state));
}

TEST_F(MethodOne, ProxyCarriesTheDownload)
{
    // The proxy test needs the tinyproxy program; without it the test is skipped, not failed.
    if (!TinyProxy::Available())
        GTEST_SKIP() << "tinyproxy is not installed";
    TinyProxy proxy;
    ASSERT_TRUE(proxy.start());
    // The proxy settings are written before open(1), so the window starts with them.
    SettingsStore::Write(keys::kSettings, keys::kProxyEnabled, QStringLiteral("1"));
    SettingsStore::Write(keys::kSettings, keys::kProxyAddress, QStringLiteral("127.0.0.1"));
    SettingsStore::Write(keys::kSettings, keys::kProxyPort, QString::number(proxy.port()));
    fFileDownload *w = open(1);
    const int r = add(site->url(QStringLiteral("/files/proxied?size=20000")), QStringLiteral("P"));
    ASSERT_TRUE(runAll());
    EXPECT_EQ(row(r).state, ItemState::Done);
    EXPECT_EQ(ReadBytes(folder + QStringLiteral("P.pdf")), PdfBody(20000));
    // The Via header the site received shows the request went through the proxy.
    EXPECT_TRUE(site->header(QStringLiteral("/files/proxied"), QStringLiteral("Via"))
                    .contains(QLatin1String(TinyProxy::kViaName)));
    EXPECT_EQ(w->queue()->transferControl()->AccessType(), int(Inet::icNamedProxy));
    EXPECT_EQ(w->queue()->transferControl()->Proxy(), proxy.address());
    // Through a proxy the control's remote port is the proxy's, not the site's.
    EXPECT_EQ(w->queue()->transferControl()->RemotePort(), proxy.port());
}

TEST_F(MethodOne, ExistingTargetUnderEachPolicy)
{
    const QByteArray old = "old content";
    const QByteArray fresh = PdfBody(3000);
    struct Case {
        SameName policy;
        QString name; // row name afterwards
        QString percent;
        QByteArray plainFile; // content of Same.pdf afterwards
        int hits;             // requests made
    };
    // Skip makes no request and shows the old file's size in both columns; Overwrite replaces
    // Same.pdf; Rename keeps it, writes Same[001].pdf and renames the row.
    const QList<Case> cases = {
        {SameName::Skip, QStringLiteral("Same"), QStringLiteral("已存在，跳过"), old, 0},
        {SameName::Overwrite, QStringLiteral("Same"), QStringLiteral("100%"), fresh, 1},
        {SameName::Rename, QStringLiteral("Same[001]"), QStringLiteral("100%"), old, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(SameNameCaption(c.policy).toStdString());
        // Each case starts from the same folder: Same.pdf holds the old bytes again and any
        // Same[001].pdf from an earlier case is removed.
        ASSERT_TRUE(WriteBytes(folder + QStringLiteral("Same.pdf"), old));
        QFile::remove(folder + QStringLiteral("Same[001].pdf"));
        // A separate path per policy, so the hit count belongs to one case only.
        const QString path = QStringLiteral("/files/same-%1").arg(int(c.policy));
        fFileDownload *w = open(1, c.policy);
        add(site->url(path), QStringLiteral("Same"));
        ASSERT_TRUE(runAll());
        EXPECT_EQ(row(0).state, ItemState::Done);
        EXPECT_EQ(row(0).name, c.name);
        EXPECT_EQ(row(0).column(ColPercent), c.percent);
        EXPECT_EQ(ReadBytes(folder + QStringLiteral("Same.pdf")), c.plainFile);
        if (c.policy == SameName::Skip) {
            EXPECT_EQ(row(0).column(ColSize), QString::number(old.size()));
            EXPECT_EQ(row(0).column(ColReceived), QString::number(old.size()));
        }
        if (c.policy == SameName::Rename) {
            EXPECT_EQ(ReadBytes(folder + QStringLiteral("Same[001].pdf")), fresh);
        }
        EXPECT_EQ(site->hits(path), c.hits);
        // Queues a yes for any question the close asks, then waits until the window is gone, so
        // the next case opens a fresh one with its own policy.
        dialogs.answers.enqueue(true);
        w->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }, 5000));
    }
}

// Stop at every stage: before the head, while the body comes, while a body
// of no size comes. Each ends failed and leaves no file.
TEST_F(MethodOne, StopAtEveryStage)
{
    // Never answers, so the stop must arrive while the head is still awaited.
    RawServer slowHead([](RawConnection &c) {
        c.readRequest();
        c.holdOpen();
    });
    // No length, and about 200 KiB in 1 KiB pieces 20 ms apart, so the stop lands in the middle of
    // a body of unknown size.
    RawServer slowWhole([](RawConnection &c) {
        const std::string request = c.readRequest();
        if (!c.send(Head("HTTP/1.0 200 Fine", "Content-Type: application/pdf\r\n") + "%PDF-1.4\n"))
            return;
        for (int i = 0; i < 200 && c.send(std::string(1024, 'w')); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    struct Case {
        const char *stage;
        QString key;
        std::function<bool(fFileDownload *)> ready;
        QString size;
    };
    // Rows are added one per case in order, so list rows 1 and 2 belong to the second and third
    // cases; the head case fires as soon as the server has a connection.
    const QList<Case> cases = {
        {"waiting for the head",
         slowHead.url(QStringLiteral("/h.pdf")),
         [&](fFileDownload *) { return slowHead.connections() > 0; },
         {}},
        {"receiving the body", site->url(QStringLiteral("/files/slow?size=400000&pace=20")),
         [](fFileDownload *w) { return w->queue()->list()->at(1).receivedBytes > 0; }, kCancelled},
        {"receiving a body of no size", slowWhole.url(QStringLiteral("/w.pdf")),
         [](fFileDownload *w) { return w->queue()->list()->at(2).receivedBytes > 0; }, kCancelled},
    };
    durations().headWaitSec = 20; // the stop comes first
    fFileDownload *w = open(1);
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        SCOPED_TRACE(c.stage);
        const int r = add(c.key, QStringLiteral("Stop%1").arg(i));
        // The stop is registered before Start is clicked, so it fires the moment the case's
        // condition holds.
        when([&] { return c.ready(w); }, [w] { Child<QPushButton>(w, "stopButton")->click(); });
        Child<QPushButton>(w, "startButton")->click();
        ASSERT_TRUE(WaitFor(
            [&] { return row(r).state == ItemState::Failed && !w->queue()->isDownloadBusy(); },
            15000));
        EXPECT_EQ(row(r).column(ColSize), c.size);
        // The stopped download leaves its timer off as well.
        EXPECT_FALSE(w->queue()->downloadTimer()->isActive());
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Stop%1.pdf").arg(i)));
    }
    EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(',').toStdString();
}

TEST_F(MethodOne, ClosingTheWindowDuringATransferEndsItCleanly)
{
    open(1);
    add(site->url(QStringLiteral("/files/closing?size=400000&pace=20")), QStringLiteral("Closing"));
    // A QPointer because closing deletes the window; the condition checks it before each use.
    QPointer<fFileDownload> w = window;
    when([&] { return w && w->queue()->list()->at(0).receivedBytes > 0; },
         [&] {
             // Answers yes to the force-close question, whose text is checked below.
             dialogs.answers.enqueue(true);
             w->close();
         });
    Child<QPushButton>(w, "startButton")->click();
    ASSERT_TRUE(WaitFor([&] { return w.isNull(); }, 15000));
    EXPECT_TRUE(dialogs.texts().contains(
        QStringLiteral("正在下载文件或者下载没有完成，要强制关闭窗口吗？")));
    EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(',').toStdString();
}

TEST_F(MethodOne, BusyControlSendsTheRowBackToWaiting)
{
    fFileDownload *w = open(1);
    const int r = add(site->url(QStringLiteral("/files/busy")), QStringLiteral("Busy"));
    // With the control marked busy, a direct start puts the row back to waiting with a reason and
    // sends no request at all.
    w->queue()->setDownloadBusy(true);
    w->queue()->startMethodOne(r);
    EXPECT_EQ(row(r).state, ItemState::Waiting);
    EXPECT_EQ(row(r).column(ColSize), QStringLiteral("等待重新下载"));
    EXPECT_EQ(row(r).failureReason, QStringLiteral("上一个下载尚未结束，稍后重试"));
    EXPECT_EQ(site->hits(QStringLiteral("/files/busy")), 0);
}

TEST_F(MethodOne, WebPageResultPlaysItsSoundsAndAsksForTheLogin)
{
    fFileDownload *w = open(1);
    // Prompt sounds are switched on so that each result records its sound.
    Child<QCheckBox>(w, "promptSoundCheck")->setChecked(true);
    // As if "自动登录" were checked: the queue asks, whoever logs in.
    DownloadOptions options = w->queue()->options();
    // Sets autoLogin through a copy of the options, since the queue takes them back as a whole.
    options.autoLogin = true;
    w->queue()->setOptions(options);
    QSignalSpy logins(w->queue(), &DownloadQueue::loginWanted);
    const qsizetype before = PlayedPromptSounds().size();
    add(site->url(QStringLiteral("/files/good")), QStringLiteral("Good"));
    ASSERT_TRUE(runAll());
    // A real file asks for no login.
    EXPECT_EQ(logins.count(), 0);
    add(site->url(QStringLiteral("/page/login-wall")), QStringLiteral("Wall"));
    ASSERT_TRUE(runAll());
    // The login-wall answer is typed as a web page, and that alone raises loginWanted once.
    EXPECT_TRUE(IsWebPageType(row(1).type));
    EXPECT_EQ(logins.count(), 1);
    // Nothing listens on this port, so the third row fails.
    add(QStringLiteral("http://127.0.0.1:%1/gone.pdf").arg(ClosedPort()), QStringLiteral("Gone"));
    ASSERT_TRUE(runAll());
    const QList<int> played = PlayedPromptSounds().mid(before);
    // The web page: 101; the failure: 103; the end of the list each time: 102.
    EXPECT_EQ(played.count(101), 1);
    EXPECT_EQ(played.count(103), 1);
    // Each of the three runs ends the list once, hence three.
    EXPECT_EQ(played.count(102), 3);
}
