// The list file, real SQLite in the test's own data folder: what goes in
// comes back, a writer killed mid-batch leaves the last whole batch, a file
// that cannot be read is set aside and said once, a read-only folder keeps
// the lists in memory, and the option off stores nothing.
#include "app/appfolder.h"
#include "app/preferences.h"
#include "download/core/applicationqueue.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/core/listcommands.h"
#include "download/window/ffiledownload.h"
#include "listrowsample.h"
#include "search/fwebsearch.h"
#include "search/pendinglist.h"
#include "store/applicationlists.h"
#include "store/listdatabase.h"
#include "store/liststore.h"
#include "support/testenv.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>

using namespace quorvex;
using namespace quorvex::test;

namespace
{

QString ListFile()
{
    return AppFile(QStringLiteral("lists.sqlite"));
}

void ExpectSameRow(const DownloadItem &got, const DownloadItem &want)
{
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.totalBytes, want.totalBytes);
    EXPECT_EQ(got.receivedBytes, want.receivedBytes);
    EXPECT_EQ(got.percent, want.percent);
    EXPECT_EQ(got.sizeWord, want.sizeWord);
    EXPECT_EQ(got.percentWord, want.percentWord);
    EXPECT_EQ(got.folder, want.folder);
    EXPECT_EQ(got.key, want.key);
    EXPECT_EQ(got.tag, want.tag);
    EXPECT_EQ(got.state, want.state);
    EXPECT_EQ(got.writtenPath, want.writtenPath);
    EXPECT_EQ(got.writtenInode, want.writtenInode);
    EXPECT_EQ(got.failureReason, want.failureReason);
}

void ExpectSamePending(const PendingArticle &got, const PendingArticle &want)
{
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.key, want.key);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.state, want.state);
    EXPECT_EQ(got.folder, want.folder);
    EXPECT_EQ(got.tag, want.tag);
    EXPECT_EQ(got.articleType, want.articleType);
    EXPECT_EQ(got.reason, want.reason);
    EXPECT_EQ(got.citation.title, want.citation.title);
    EXPECT_EQ(got.citation.authors, want.citation.authors);
    EXPECT_EQ(got.citation.journal, want.citation.journal);
    EXPECT_EQ(got.citation.year, want.citation.year);
    EXPECT_EQ(got.citation.volume, want.citation.volume);
    EXPECT_EQ(got.citation.issue, want.citation.issue);
    EXPECT_EQ(got.citation.firstPage, want.citation.firstPage);
    EXPECT_EQ(got.citation.lastPage, want.citation.lastPage);
    EXPECT_EQ(got.citation.doi, want.citation.doi);
}

// The end of the application and a new start on the same data folder.
QString Restart()
{
    EndApplicationQueue();
    EndApplicationLists();
    return StartApplicationLists();
}

QByteArray Digest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

class ListStoreTest : public AppTest
{
protected:
    void TearDown() override
    {
        EndApplicationQueue();
        EndApplicationLists();
        AppTest::TearDown();
    }
};

} // namespace

// Every field of both lists, each state and word, Chinese text, empty and
// extreme values: all come back in order, a running download as waiting.
TEST_F(ListStoreTest, BothListsComeBackWithEveryField)
{
    ASSERT_TRUE(StartApplicationLists().isEmpty());
    ASSERT_NE(ApplicationLists(), nullptr);

    struct Case {
        ItemState state;
        RowWord size, percent;
        const char16_t *reason;
    };
    const Case cases[] = {
        {ItemState::Waiting, RowWord::None, RowWord::WaitAgain, u""},
        {ItemState::Downloading, RowWord::UnknownSize, RowWord::None, u""},
        {ItemState::Done, RowWord::AlreadyThere, RowWord::AlreadyThere, u""},
        {ItemState::Failed, RowWord::Failed, RowWord::Cancelled, u"服务器返回 404：找不到文件"},
        {ItemState::Failed, RowWord::TooBig, RowWord::CannotReplace, u"文件太大"},
        {ItemState::Done, RowWord::Missing, RowWord::None, u""},
    };
    std::vector<DownloadItem> rows;
    int n = 0;
    for (const Case &c : cases) {
        DownloadItem item;
        item.name = QStringLiteral("深度学习综述 “第%1版” 'x' \\ %").arg(n);
        item.type = n % 2 ? QStringLiteral("pdf") : QString();
        item.totalBytes = n == 0 ? -1 : (qint64(1) << 40) + n;
        item.receivedBytes = n == 0 ? -1 : 12345 + n;
        item.percent = n == 0 ? -1 : 42;
        item.sizeWord = c.size;
        item.percentWord = c.percent;
        item.folder = QStringLiteral("/home/用户/文献/%1/").arg(n);
        item.key = QStringLiteral("http://127.0.0.1/a?id=%1|http://127.0.0.1/b?id=%1").arg(n);
        item.tag = QStringLiteral("http://127.0.0.1/检索?q=%E5%AD%A6");
        item.state = c.state;
        item.writtenPath = item.folder + QStringLiteral("x.pdf");
        item.writtenInode = n == 3 ? std::numeric_limits<quint64>::max() : quint64(n);
        item.failureReason = QString::fromUtf16(c.reason);
        rows.push_back(item);
        ++n;
    }
    DownloadList *list = ApplicationQueue()->list();
    for (const DownloadItem &item : rows)
        list->append(item);

    PendingList pending;
    ApplicationLists()->attachPending(&pending);
    std::vector<PendingArticle> articles;
    for (int i = 0; i < 3; ++i) {
        PendingArticle a;
        a.title = QStringLiteral("中文标题 %1 \"引号\"").arg(i);
        a.key = QStringLiteral("http://127.0.0.1/article/%1").arg(i);
        a.type = QStringLiteral("pdf");
        a.state = i == 0 ? QString() : i == 1 ? analysisstate::Success : analysisstate::Failed;
        a.reason = i == 2 ? QStringLiteral("页面没有下载链接") : QString();
        a.folder = i == 0 ? QString() : QStringLiteral("/home/用户/文献/");
        a.tag = QStringLiteral("http://127.0.0.1/results?page=%1").arg(i);
        a.articleType = i == 1 ? QStringLiteral("研究论文") : QString();
        if (i == 1) {
            a.citation.title = QStringLiteral("引文标题");
            a.citation.authors = {QStringLiteral("张三"), QStringLiteral("Smith, Jane"),
                                  QStringLiteral("O\"Brien, [x]")};
            a.citation.journal = QStringLiteral("计算机学报");
            a.citation.year = QStringLiteral("2024");
            a.citation.volume = QStringLiteral("47");
            a.citation.issue = QStringLiteral("3");
            a.citation.firstPage = QStringLiteral("101");
            a.citation.lastPage = QStringLiteral("120");
            a.citation.doi = QStringLiteral("10.1000/xyz123");
        }
        pending.add(a);
        articles.push_back(a);
    }
    // The state of the last one, and the citation, arrive after it was added.
    pending.setState(2, analysisstate::Failed, articles[2].reason);
    pending.setCitationOfKey(articles[1].key, articles[1].citation);
    ApplicationLists()->detachPending();

    ASSERT_TRUE(Restart().isEmpty());
    DownloadList *back = ApplicationQueue()->list();
    ASSERT_EQ(back->count(), int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        DownloadItem want = rows[i];
        if (want.state == ItemState::Downloading) {
            want.state = ItemState::Waiting;
            want.clearProgress();
            want.failureReason.clear();
        }
        ExpectSameRow(back->at(int(i)), want);
    }
    PendingList again;
    ApplicationLists()->attachPending(&again);
    ASSERT_EQ(again.count(), int(articles.size()));
    for (size_t i = 0; i < articles.size(); ++i)
        ExpectSamePending(again.at(int(i)), articles[i]);
    ApplicationLists()->detachPending();
}

// 100,000 rows, then a shuffle and a clear, each one command: each comes
// back as the list was.
TEST_F(ListStoreTest, ALargeListAndItsCommandsComeBack)
{
    ASSERT_TRUE(StartApplicationLists().isEmpty());
    DownloadList *list = ApplicationQueue()->list();
    constexpr int kRows = 100000;
    for (int i = 0; i < kRows; ++i)
        list->append(SampleRow(i));
    ASSERT_TRUE(Restart().isEmpty());
    list = ApplicationQueue()->list();
    ASSERT_EQ(list->count(), kRows);
    int wrong = 0;
    for (int i = 0; i < kRows; ++i)
        wrong += IsSampleRow(list->at(i), i) ? 0 : 1;
    EXPECT_EQ(wrong, 0);

    QRandomGenerator random(7);
    ShuffleRows(*list, random);
    QStringList order;
    for (int i = 0; i < kRows; ++i)
        order << list->at(i).key;
    ApplicationLists()->flush();
    ASSERT_TRUE(Restart().isEmpty());
    list = ApplicationQueue()->list();
    ASSERT_EQ(list->count(), kRows);
    wrong = 0;
    for (int i = 0; i < kRows; ++i)
        wrong += list->at(i).key == order[i] ? 0 : 1;
    EXPECT_EQ(wrong, 0);

    // "清空" empties the stored list too.
    list->clear();
    ASSERT_TRUE(Restart().isEmpty());
    EXPECT_EQ(ApplicationQueue()->list()->count(), 0);
}

// A writer killed while it writes: the next start reads the list as the
// last whole batch left it, never half a batch or half a row.
TEST_F(ListStoreTest, AWriterKilledMidBatchLeavesTheLastWholeBatch)
{
    for (int kill = 0; kill < 3; ++kill) {
        SCOPED_TRACE(kill);
        QFile::remove(ListFile());
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(LISTSTORE_CHILD), {QStringLiteral("churn"), ListFile()});
        ASSERT_TRUE(child.waitForStarted());
        // Killed once the writer writes a round's pages: inside its
        // transaction or just after it.
        QByteArray out;
        int writing = -1;
        while (writing < 3 + kill) {
            ASSERT_TRUE(child.waitForReadyRead(20000));
            out += child.readAllStandardOutput();
            const QList<QByteArray> lines = out.trimmed().split('\n');
            writing = lines.last().startsWith("writing ") ? lines.last().mid(8).toInt() : -1;
        }
        // The writer has begun to write the round's pages.
        const QByteArray wal = QFile::encodeName(ListFile() + QStringLiteral("-wal"));
        const auto stamp = [&] {
            struct stat st {
            };
            return ::stat(wal.constData(), &st) == 0
                       ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec
                       : 0LL;
        };
        const long long before = stamp();
        QDeadlineTimer deadline(20000);
        while (stamp() == before && !deadline.hasExpired())
            QThread::usleep(100);
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());
        // The last round handed to the writer before the kill.
        out += child.readAllStandardOutput();
        const int lastWriting = out.trimmed().split('\n').last().mid(8).toInt();

        ListStore store(ListFile());
        store.open();
        EXPECT_TRUE(store.takeOpenNotice().isEmpty());
        DownloadList list;
        store.attachDownloads(&list);
        // Whole rounds only: every one before the one being written, and
        // that one whole or not at all.
        ASSERT_EQ(list.count() % 5000, 0);
        const int rounds = list.count() / 5000;
        EXPECT_GE(rounds, writing);
        EXPECT_LE(rounds, lastWriting + 1);
        EXPECT_EQ(list.at(0).name, QStringLiteral("第%1轮").arg(rounds - 1));
        int wrong = 0;
        for (int i = 1; i < list.count(); ++i)
            wrong += IsSampleRow(list.at(i), i) ? 0 : 1;
        EXPECT_EQ(wrong, 0);
        store.detachDownloads();
    }
}

// A file that cannot be read is renamed aside, unchanged; the lists start
// empty, the start says so once, and the new file keeps the lists again.
TEST_F(ListStoreTest, AFileThatCannotBeReadIsSetAside)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> make;
    };
    const Case cases[] = {
        {"not a database",
         [](const QString &path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(8192, 'x'));
         }},
        {"a damaged page",
         [](const QString &path) {
             {
                 ASSERT_TRUE(StartApplicationLists().isEmpty());
                 for (int i = 0; i < 2000; ++i)
                     ApplicationQueue()->list()->append(SampleRow(i));
                 EndApplicationQueue();
                 EndApplicationLists();
             }
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_GT(f.size(), 3 * 4096);
             f.seek(2 * 4096);
             f.write(QByteArray(4096, '\xff'));
         }},
        {"a newer schema",
         [](const QString &path) {
             {
                 QSqlDatabase db =
                     QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
                 db.setDatabaseName(path);
                 ASSERT_TRUE(db.open());
                 QSqlQuery q(db);
                 ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE download_rows (pos INTEGER)")));
                 ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA user_version = %1")
                                        .arg(ListDatabase::kSchemaVersion + 1)));
                 db.close();
             }
             QSqlDatabase::removeDatabase(QStringLiteral("newer"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppState();
        c.make(ListFile());
        ASSERT_FALSE(HasFailure());
        const QByteArray before = Digest(ListFile());

        const QString notice = StartApplicationLists();
        EXPECT_TRUE(notice.contains(QStringLiteral("无法读取"))) << notice.toStdString();
        const QStringList aside =
            QDir(AppFolder()).entryList({QStringLiteral("lists.sqlite.broken-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(notice.contains(aside[0])) << notice.toStdString();
        EXPECT_EQ(Digest(AppFile(aside[0])), before);
        EXPECT_EQ(ApplicationQueue()->list()->count(), 0);
        EXPECT_TRUE(ApplicationLists()->takeOpenNotice().isEmpty()); // once

        ApplicationQueue()->list()->append(SampleRow(1));
        EXPECT_TRUE(Restart().isEmpty());
        ASSERT_EQ(ApplicationQueue()->list()->count(), 1);
        EXPECT_TRUE(IsSampleRow(ApplicationQueue()->list()->at(0), 1));
        EndApplicationQueue();
        EndApplicationLists();
    }
}

// A folder that cannot be written: what the file held comes back, the
// lists work in memory, the file stays as it was and the problem is said
// once. Run as another user, since root writes anywhere.
TEST_F(ListStoreTest, AReadOnlyFolderKeepsTheListsInMemory)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorvex-readonly-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + QStringLiteral("/data");
    const QString file = data + QStringLiteral("/lists.sqlite");
    {
        ListStore store(file);
        store.open();
        DownloadList list;
        store.attachDownloads(&list);
        for (int i = 0; i < 3; ++i)
            list.append(SampleRow(i));
        store.detachDownloads();
    }
    const QByteArray before = Digest(file);
    const auto readable = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                          QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QFile::setPermissions(dir.path(), readable);
    QFile::setPermissions(data, readable);
    QFile::setPermissions(file,
                          QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(LISTSTORE_CHILD), {QStringLiteral("readonly"), file});
    ASSERT_TRUE(child.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    QFile::setPermissions(dir.path(), readable | QFileDevice::WriteOwner);
    QFile::setPermissions(data, readable | QFileDevice::WriteOwner);
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString();

    EXPECT_TRUE(out.contains(QStringLiteral("restored 3\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("problem 列表无法保存"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("rows 4 keeping 0\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("again \n"))) << out.toStdString();
    EXPECT_EQ(Digest(file), before);
}

// Off: both lists start empty, nothing is written, and the download window
// empties its list when it closes, as before.
TEST_F(ListStoreTest, TheOptionOffKeepsNothing)
{
    // A file from a run with the option on.
    ASSERT_TRUE(StartApplicationLists().isEmpty());
    ApplicationQueue()->list()->append(SampleRow(0));
    EndApplicationQueue();
    EndApplicationLists();
    const QByteArray before = Digest(ListFile());
    ASSERT_FALSE(before.isEmpty());

    preferences().setRestoreLists(false);
    preferences().load();
    EXPECT_FALSE(preferences().restoreLists());
    EXPECT_TRUE(StartApplicationLists().isEmpty());
    EXPECT_EQ(ApplicationLists(), nullptr);
    EXPECT_EQ(ApplicationQueue()->list()->count(), 0);
    ApplicationQueue()->list()->append(SampleRow(1));

    QPointer<fFileDownload> window = new fFileDownload(ApplicationQueue());
    window->show();
    dialogs.answers.enqueue(true); // "要强制关闭窗口吗？"
    window->close();
    ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    EXPECT_EQ(ApplicationQueue()->list()->count(), 0);
    EndApplicationQueue();
    EXPECT_EQ(Digest(ListFile()), before);

    // On again: the list the window leaves stays.
    preferences().setRestoreLists(true);
    ASSERT_TRUE(StartApplicationLists().isEmpty());
    ApplicationQueue()->list()->append(SampleRow(2));
    window = new fFileDownload(ApplicationQueue());
    window->show();
    dialogs.answers.enqueue(true); // "要强制关闭窗口吗？"
    window->close();
    ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    ASSERT_TRUE(Restart().isEmpty());
    ASSERT_EQ(ApplicationQueue()->list()->count(), 2);
    EXPECT_TRUE(IsSampleRow(ApplicationQueue()->list()->at(1), 2));
}

// The search window's list stays when the window closes and comes back
// when a search window opens, in this run and after a restart.
TEST_F(ListStoreTest, TheSearchWindowsListComesBackWhenItOpens)
{
    ASSERT_TRUE(StartApplicationLists().isEmpty());
    PendingArticle article;
    article.title = QStringLiteral("图神经网络");
    article.key = QStringLiteral("http://127.0.0.1/article/9");
    article.type = QStringLiteral("pdf");
    article.state = analysisstate::Success;
    {
        fWebSearch first;
        first.pendingList()->add(article);
        first.close();
    }
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a restart" : "in the same run");
        if (restart)
            ASSERT_TRUE(Restart().isEmpty());
        fWebSearch next;
        ASSERT_EQ(next.pendingList()->count(), 1);
        ExpectSamePending(next.pendingList()->at(0), article);
        next.close();
    }
}
