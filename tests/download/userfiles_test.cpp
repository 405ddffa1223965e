// Files the user keeps: a finished row's file survives a retry until a whole
// new body replaces it, a file that appears under the target's name while a
// body comes is never overwritten unless "覆盖" says so, error answers leave
// no file, no body is named as a program, and the hidden files beside a
// partial body can neither block the application nor lie about their bytes.
#include "enginetest.h"

#include "app/desktop.h"
#include "download/core/downloadlist.h"
#include "download/core/resumablebody.h"
#include "download/window/ffiledownload.h"
#include "downloadtestutil.h"
#include "support/urlcatcher.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace quorvex;
using namespace quorvex::test;

namespace
{

QByteArray ArticleA()
{
    return PdfBody(40000, 1);
}
QByteArray ArticleB()
{
    return PdfBody(52000, 2);
}

// One article whose answer the test switches between attempts, and a slow
// article that gives the test time to act while its body comes.
class ArticleSite
{
public:
    enum class Answer { ArticleA, ServerError, SignInPage, ArticleB };

    ArticleSite()
    {
        auto &s = server.server();
        s.Get("/article", [this](const httplib::Request &req, httplib::Response &res) {
            const bool etag = req.has_param("etag");
            switch (answer.load()) {
            case Answer::ArticleA:
            case Answer::ArticleB: {
                const bool a = answer == Answer::ArticleA;
                const QByteArray body = a ? ArticleA() : ArticleB();
                if (etag)
                    res.set_header("ETag", a ? "\"a\"" : "\"b\"");
                res.set_content(body.constData(), size_t(body.size()), "application/pdf");
                return;
            }
            case Answer::ServerError:
                res.status = 500;
                res.set_content("<html><body>oops</body></html>", "text/html");
                return;
            case Answer::SignInPage: {
                const QByteArray page = HtmlPage("please sign in");
                res.set_content(page.constData(), size_t(page.size()), "text/html");
                return;
            }
            }
        });
        // 200 KB in 8 KiB pieces, 40 ms apart: about a second of body.
        s.Get("/slow", [](const httplib::Request &req, httplib::Response &res) {
            if (req.has_param("etag"))
                res.set_header("ETag", "\"slow\"");
            auto body = std::make_shared<QByteArray>(PdfBody(200000, 3));
            res.set_content_provider(size_t(body->size()), "application/pdf",
                                     [body](size_t offset, size_t, httplib::DataSink &sink) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(40));
                                         const size_t n =
                                             std::min<size_t>(8192, size_t(body->size()) - offset);
                                         return sink.write(body->constData() + offset, n);
                                     });
        });
        s.Get("/program", [](const httplib::Request &, httplib::Response &res) {
            const QByteArray body = QByteArray("MZ") + QByteArray(3000, '\x90');
            res.set_content(body.constData(), size_t(body.size()), "application/octet-stream");
        });
        // 2 MB in 8 KiB pieces, 10 ms apart: well over two seconds of body.
        s.Get("/slower", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("ETag", "\"slower\"");
            auto body = std::make_shared<QByteArray>(PdfBody(2 * 1024 * 1024, 4));
            res.set_content_provider(size_t(body->size()), "application/pdf",
                                     [body](size_t offset, size_t, httplib::DataSink &sink) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                         const size_t n =
                                             std::min<size_t>(8192, size_t(body->size()) - offset);
                                         return sink.write(body->constData() + offset, n);
                                     });
        });
        server.start();
    }

    QString url(const QString &path) const { return server.url(path); }

    std::atomic<Answer> answer{Answer::ArticleA};
    LocalServer server;
};

} // namespace

class UserFiles : public EngineTest
{
protected:
    // Everything in the save folder goes, hidden files and pipes included.
    void clearFolder()
    {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }

    ArticleSite articles;
};

// A finished row queued again ("重新下载", the double-click) keeps its file
// while the new attempt runs. An attempt that fails, or that brings the
// site's sign-in page, leaves it as it was; a new article replaces it in one
// step, under its own name whatever the same-name rule says.
TEST_F(UserFiles, ARetryKeepsTheFileUntilAWholeNewOneReplacesIt)
{
    struct Case {
        ArticleSite::Answer retry;
        ItemState state;
        QByteArray paper; // Paper.pdf afterwards
        QStringList files;
    };
    const Case cases[] = {
        {ArticleSite::Answer::ServerError, ItemState::Failed, ArticleA(), {"Paper.pdf"}},
        {ArticleSite::Answer::SignInPage, ItemState::Done, ArticleA(), {"Paper.htm", "Paper.pdf"}},
        {ArticleSite::Answer::ArticleB, ItemState::Done, ArticleB(), {"Paper.pdf"}},
    };
    for (const int method : {1, 2}) {
        for (const SameName policy : {SameName::Rename, SameName::Skip}) {
            for (const bool etag : {false, true}) {
                for (const Case &c : cases) {
                    SCOPED_TRACE(testing::Message()
                                 << "method " << method << " policy " << int(policy) << " etag "
                                 << etag << " answer " << int(c.retry));
                    clearFolder();
                    fFileDownload *w = open(method, policy);
                    articles.answer = ArticleSite::Answer::ArticleA;
                    const int r = add(articles.url(etag ? QStringLiteral("/article?etag=1")
                                                        : QStringLiteral("/article")));
                    ASSERT_TRUE(runAll());
                    ASSERT_EQ(row(r).state, ItemState::Done);
                    ASSERT_EQ(ReadBytes(folder + QStringLiteral("Paper.pdf")), ArticleA());

                    articles.answer = c.retry;
                    w->queue()->RequeueItem(r);
                    // Nothing is gone before the new attempt has ended.
                    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Paper.pdf")), ArticleA());
                    ASSERT_TRUE(runAll());
                    EXPECT_EQ(row(r).state, c.state);
                    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Paper.pdf")), c.paper);
                    EXPECT_EQ(filesInFolder(), c.files);
                    dialogs.answers.enqueue(true);
                    w->close();
                    ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
                }
            }
        }
    }
}

// A file the user puts under the target's name while the body comes stays
// as it is: "跳过" then skips the row, "重命名" numbers the new file, and
// only "覆盖" replaces it. With or without a resumable body, by either method.
TEST_F(UserFiles, AFileThatAppearsWhileTheBodyComesIsKept)
{
    const QByteArray users = "the user's own notes";
    struct Case {
        SameName policy;
        QByteArray paper; // Paper.pdf afterwards
        QString numbered; // the row's file when it got another name
        QString rowPercent;
    };
    const Case cases[] = {
        {SameName::Skip, users, QString(), QStringLiteral("已存在，跳过")},
        {SameName::Rename, users, QStringLiteral("Paper[001].pdf"), QStringLiteral("100%")},
        {SameName::Overwrite, PdfBody(200000, 3), QString(), QStringLiteral("100%")},
    };
    for (const int method : {1, 2}) {
        for (const bool etag : {false, true}) {
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message() << "method " << method << " etag " << etag
                                                << " policy " << int(c.policy));
                clearFolder();
                fFileDownload *w = open(method, c.policy);
                const int r = add(
                    articles.url(etag ? QStringLiteral("/slow?etag=1") : QStringLiteral("/slow")));
                const QString paper = folder + QStringLiteral("Paper.pdf");
                when(
                    [&] {
                        return row(r).state == ItemState::Downloading && row(r).receivedBytes > 0;
                    },
                    [&] { WriteBytes(paper, users); });
                ASSERT_TRUE(runAll());
                EXPECT_EQ(row(r).state, ItemState::Done);
                EXPECT_EQ(row(r).column(ColPercent), c.rowPercent);
                EXPECT_EQ(ReadBytes(paper), c.paper);
                if (!c.numbered.isEmpty()) {
                    EXPECT_EQ(ReadBytes(folder + c.numbered), PdfBody(200000, 3));
                    EXPECT_EQ(row(r).name + QStringLiteral(".pdf"), c.numbered);
                }
                dialogs.answers.enqueue(true);
                w->close();
                ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
            }
        }
    }
}

// A 4xx or 5xx answer is a failed row with its reason and no file; a 401 or
// 403 that brings an HTML page is the site's sign-in page, kept as a web
// page for the login panel and the automatic re-download.
TEST_F(UserFiles, ErrorAnswersFailWithoutAFile)
{
    struct Case {
        QString path;
        ItemState state;
        QString reason;
        QStringList files;
    };
    const Case cases[] = {
        {QStringLiteral("/status/404"), ItemState::Failed, QStringLiteral("服务器返回 404"), {}},
        {QStringLiteral("/status/500"), ItemState::Failed, QStringLiteral("服务器返回 500"), {}},
        {QStringLiteral("/status/410"), ItemState::Failed, QStringLiteral("服务器返回 410"), {}},
        {QStringLiteral("/status/403"),
         ItemState::Done,
         QStringLiteral("服务器返回 403"),
         {QStringLiteral("Paper.htm")}},
        {QStringLiteral("/status/401"),
         ItemState::Done,
         QStringLiteral("服务器返回 401"),
         {QStringLiteral("Paper.htm")}},
    };
    for (const int method : {1, 2}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "method " << method << " " << c.path.toStdString());
            clearFolder();
            fFileDownload *w = open(method);
            const int r = add(site->url(c.path));
            ASSERT_TRUE(runAll());
            EXPECT_EQ(row(r).state, c.state);
            EXPECT_EQ(row(r).failureReason, c.reason);
            EXPECT_EQ(filesInFolder(), c.files);
            dialogs.answers.enqueue(true);
            w->close();
            ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
        }
    }
}

// The server never chooses an extension the desktop would run: a program's
// bytes, or a media type naming a script or program archive, give ".bin",
// and opening such a row asks first.
TEST_F(UserFiles, NoBodyIsNamedAsAProgram)
{
    struct Case {
        int method;
        QString path;
    };
    const Case cases[] = {
        {1, articles.url(QStringLiteral("/program"))},
        {2, articles.url(QStringLiteral("/program"))},
        {1, site->url(QStringLiteral("/files/j?kind=plain&type=application/jar"))},
        {1, site->url(QStringLiteral("/files/s?kind=plain&type=application/sh"))},
        {1, site->url(QStringLiteral("/files/x?kind=plain&type=application/x-msdownload"))},
        {1, site->url(QStringLiteral("/files/d?kind=plain&type=application/octet-stream&"
                                     "cdname=Paper.exe"))},
    };
    LauncherCatcher desktop;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " " << c.path.toStdString());
        clearFolder();
        fFileDownload *w = open(c.method);
        const int r = add(c.path);
        ASSERT_TRUE(runAll());
        EXPECT_EQ(row(r).state, ItemState::Done);
        EXPECT_EQ(row(r).type, QStringLiteral("bin"));
        EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("Paper.bin")});

        // "打开下载文件" asks; "否" opens nothing, "是" opens the file.
        auto *list = w->findChild<QTreeView *>(QStringLiteral("listView"));
        ASSERT_NE(list, nullptr);
        list->setCurrentIndex(list->model()->index(r, 0));
        desktop.opened.clear();
        dialogs.shown.clear();
        dialogs.answers.clear();
        dialogs.answers.enqueue(false);
        w->openCurrentFile();
        EXPECT_TRUE(desktop.opened.isEmpty());
        EXPECT_EQ(dialogs.texts().size(), 1);
        dialogs.answers.enqueue(true);
        w->openCurrentFile();
        EXPECT_EQ(desktop.opened.size(), 1);
        dialogs.answers.enqueue(true);
        w->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
}

// The sidecar of a partial body follows the bytes on disk while the body
// comes (not only when the attempt ends), and never counts more than the
// partial holds: a process killed midway leaves a body to continue.
TEST_F(UserFiles, TheSidecarFollowsTheBytesOnDisk)
{
    for (const int method : {1, 2}) {
        SCOPED_TRACE(method);
        fFileDownload *w = open(method);
        const QString address = articles.url(QStringLiteral("/slower"));
        const int r = add(address);
        const QString partial = ResumableBody::PartialPath(QDir::cleanPath(folder), address);
        auto keptBytes = [&] {
            const QByteArray sidecar = ReadBytes(ResumableBody::SidecarPath(partial));
            const qsizetype at = sidecar.indexOf("bytes: ");
            return at < 0 ? qint64(0) : sidecar.mid(at + 7).trimmed().toLongLong();
        };
        qint64 kept = 0;
        qint64 onDisk = -1;
        when([&] { return row(r).state == ItemState::Downloading && keptBytes() > 0; },
             [&] {
                 kept = keptBytes();
                 onDisk = QFileInfo(partial).size();
             });
        ASSERT_TRUE(runAll());
        ASSERT_EQ(row(r).state, ItemState::Done);
        EXPECT_GT(kept, 0);
        EXPECT_LE(kept, onDisk);
        dialogs.answers.enqueue(true);
        w->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
}

// A pipe or a link planted under the name of a partial body is refused with
// a reason, and one under its sidecar's name is replaced, never followed:
// nothing blocks, and what a link points to is left alone.
TEST_F(UserFiles, APipeOrLinkUnderAHiddenNameNeitherBlocksNorIsFollowed)
{
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + QStringLiteral("/outside.txt");
    for (const int method : {1, 2}) {
        for (const QString &planted : {QStringLiteral("pipe"), QStringLiteral("link")}) {
            for (const bool atSidecar : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "method " << method << " " << planted.toStdString() << " sidecar "
                             << atSidecar);
                clearFolder();
                ASSERT_TRUE(WriteBytes(outside, "not yours"));
                fFileDownload *w = open(method);
                const QString address = articles.url(QStringLiteral("/article?etag=1"));
                const int r = add(address);
                QString path = ResumableBody::PartialPath(QDir::cleanPath(folder), address);
                if (atSidecar)
                    path = ResumableBody::SidecarPath(path);
                const QByteArray name = QFile::encodeName(path);
                if (planted == QLatin1String("pipe"))
                    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
                else
                    ASSERT_TRUE(QFile::link(outside, path));
                ASSERT_TRUE(runAll());
                if (atSidecar) {
                    EXPECT_EQ(row(r).state, ItemState::Done);
                    EXPECT_EQ(ReadBytes(folder + QStringLiteral("Paper.pdf")), ArticleA());
                } else {
                    EXPECT_EQ(row(r).state, ItemState::Failed);
                    EXPECT_EQ(row(r).failureReason, QStringLiteral("文件位置被非普通文件占用"));
                    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Paper.pdf")));
                }
                EXPECT_EQ(ReadBytes(outside), QByteArray("not yours"));
                dialogs.answers.enqueue(true);
                w->close();
                ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
            }
        }
    }
}
