// The command line as a user runs it: the real program in a process of its
// own, against the local journal site, with the test's temporary home.
#include "app/appfolder.h"
#include "app/settingsstore.h"
#include "store/liststore.h"
#include "support/journalsite.h"
#include "support/localserver.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using namespace quorvex;
using namespace quorvex::test;

namespace
{

// exitCode stays -1 when the command did not end or did not exit normally. In both cases out and
// err hold the whole standard output and error, decoded as UTF-8.
struct CliRun {
    int exitCode = -1;
    QString out, err;
};

// Runs the CLI binary as its own process, so each call sees only what earlier commands left on
// disk. A run that outlasts timeoutMs is killed and reported as exit -1 with "did not end", so a
// hung command fails the test instead of stalling it.
CliRun RunCli(const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.start(QStringLiteral(QUORVEX_CLI), arguments);
    CliRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not end");
        return run;
    }
    // After a crash exitCode() carries no meaning, so -1 is used; a crash then can never match an
    // expected 0, 1, 2 or 3.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Splits output into lines, skipping empty ones, and parses each as a JSON object. A line that is
// not a JSON object still yields a row, as an empty object, so row counts include it and its
// fields read as empty strings.
QList<QJsonObject> JsonLines(const QString &text)
{
    QList<QJsonObject> rows;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows << QJsonDocument::fromJson(line.toUtf8()).object();
    return rows;
}

// Each test gets a fresh download folder beside the home that AppTest sets up. folder keeps a
// trailing slash so file names can be appended directly and saved paths checked with startsWith.
class Cli : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(files.isValid());
        folder = files.path() + QLatin1Char('/');
    }
    QTemporaryDir files;
    QString folder;
};

} // namespace

// Each case is one wrong use: no command, an unknown one, missing or unsupported addresses, bad
// option values, an option the command does not take, a stray argument, an unknown flag. All must
// end with 2 and print the usage text on stderr, while --help ends with 0 and prints to stdout.
TEST_F(Cli, UsageErrorsEndWithTwoAndSayWhy)
{
    const QList<QStringList> cases = {
        {},
        {QStringLiteral("frob")},
        {QStringLiteral("collect")},
        {QStringLiteral("collect"), QStringLiteral("ftp://example.org/x")},
        {QStringLiteral("download"), QStringLiteral("--threads"), QStringLiteral("9")},
        {QStringLiteral("download"), QStringLiteral("--same-name"), QStringLiteral("maybe")},
        {QStringLiteral("list"), QStringLiteral("--pages"), QStringLiteral("2")},
        {QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("doc")},
        {QStringLiteral("list"), QStringLiteral("extra")},
        {QStringLiteral("--bogus")},
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("用法："))) << run.err.toStdString();
    }
    const CliRun help = RunCli({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("tessavane-cli")));
}

// With --json each output line is one article. The id is the address's last path segment cut at
// its first dot, so ".../both31002.html" gives "both31002". Each saved file must sit in folder and
// match JournalSite::PdfFor(id) byte for byte.
TEST_F(Cli, GetOverThreeResultPagesSavesEveryPdf)
{
    JournalSite site;
    const CliRun run =
        RunCli({QStringLiteral("get"), site.url(QStringLiteral("/search/cards-1.html")),
                QStringLiteral("--pages"), QStringLiteral("3"), QStringLiteral("--dir"), folder,
                QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QJsonObject> rows = JsonLines(run.out);
    ASSERT_FALSE(rows.isEmpty()) << run.err.toStdString();
    QStringList ids;
    for (const QJsonObject &row : rows) {
        EXPECT_EQ(row.value(QStringLiteral("state")).toString(), QStringLiteral("done"));
        const QString file = row.value(QStringLiteral("file")).toString();
        EXPECT_TRUE(file.startsWith(folder)) << file.toStdString();
        const QString address = row.value(QStringLiteral("address")).toString();
        const QString id = address.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
        ids << id;
        QFile pdf(file);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << file.toStdString();
        EXPECT_EQ(pdf.readAll(), JournalSite::PdfFor(id)) << id.toStdString();
    }
    // Every open-access card of the three pages that links an article.
    ids.sort();
    // Sorting makes the comparison independent of the order in which the downloads finished.
    EXPECT_EQ(ids, (QStringList{"abs33001", "both31002", "meta31001", "proto32001"}));
}

// The page mixes good and bad articles: two must finish, one must report that no PDF link was
// found, and exactly one that its page failed to open. A single failure is enough to make the
// whole command end with 1.
TEST_F(Cli, AFailingArticleEndsWithOneAndItsReason)
{
    JournalSite site;
    const CliRun run =
        RunCli({QStringLiteral("get"), site.url(QStringLiteral("/search/list-2.html")),
                QStringLiteral("--dir"), folder, QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    QStringList reasons;
    int done = 0;
    for (const QJsonObject &row : JsonLines(run.out)) {
        if (row.value(QStringLiteral("state")).toString() == QStringLiteral("done"))
            ++done;
        const QString reason = row.value(QStringLiteral("reason")).toString();
        if (!reason.isEmpty())
            reasons << reason;
    }
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(reasons.contains(QStringLiteral("没有找到PDF链接")))
        << reasons.join(',').toStdString();
    // filter() matches the reason as a substring, since the page-failure reason may carry more
    // detail after it.
    EXPECT_TRUE(reasons.filter(QStringLiteral("网页打开失败")).size() == 1)
        << reasons.join(',').toStdString();
}

// Two pages that give no result rows: one whose body is an empty element filled in by a script,
// and one of plain text. Neither counts as an error, so the exit code stays 0, but stderr must
// name the matching cause.
TEST_F(Cli, APageWithoutRowsSaysWhy)
{
    LocalServer server;
    server.server().Get("/scripted", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><head><script src=\"/app.js\"></script></head><body>"
                        "<div id=\"root\"></div></body></html>",
                        "text/html; charset=utf-8");
    });
    server.server().Get("/plain", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><body><p>No results for this search.</p></body></html>",
                        "text/html; charset=utf-8");
    });
    server.start();
    struct Case {
        const char *path;
        QString says;
    };
    const QList<Case> cases = {
        {"/scripted", QStringLiteral("请在桌面程序的浏览器中打开它")},
        {"/plain", QStringLiteral("此页没有找到结果条目")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const CliRun run =
            RunCli({QStringLiteral("collect"), server.url(QString::fromLatin1(c.path))});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
}

// Five separate processes share one list file in the test's home: collect fills it, list must show
// three pending entries, then analyse, download and export follow. The export must hold one entry
// per article, each with a file field pointing at its downloaded PDF.
TEST_F(Cli, ListsAreSharedBetweenCommandsAndTheExportReadsBack)
{
    JournalSite site;
    const CliRun collected =
        RunCli({QStringLiteral("collect"), site.url(QStringLiteral("/search/list-1.html"))});
    ASSERT_EQ(collected.exitCode, 0) << collected.err.toStdString();
    // Another process sees what the first one collected.
    const CliRun listed = RunCli({QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(listed.exitCode, 0);
    const QList<QJsonObject> pending = JsonLines(listed.out);
    ASSERT_EQ(pending.size(), 3) << listed.out.toStdString();

    ASSERT_EQ(RunCli({QStringLiteral("analyse")}).exitCode, 0);
    const CliRun downloaded = RunCli({QStringLiteral("download"), QStringLiteral("--dir"), folder});
    ASSERT_EQ(downloaded.exitCode, 0) << downloaded.err.toStdString();

    const QString bib = folder + QStringLiteral("list.bib");
    const CliRun exported = RunCli({QStringLiteral("export"), QStringLiteral("--format"),
                                    QStringLiteral("bibtex"), QStringLiteral("-o"), bib});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    QFile file(bib);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(text.count(QStringLiteral("@article{")), 3) << text.toStdString();
    // Each entry names the PDF the download list holds for it.
    EXPECT_EQ(text.count(QStringLiteral("  file = {")), 3) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("title = {Graphene superconductivity at room temperature}")))
        << text.toStdString();
}

TEST_F(Cli, AListFileInUseEndsWithThree)
{
    // Opening the list store here holds the list file, as the desktop program would. isLockedOut()
    // being false confirms that this process got it, so the CLI's 3 and its message come from the
    // file being in use.
    ListStore desktop(AppFile(QStringLiteral("lists.sqlite")));
    desktop.open();
    ASSERT_FALSE(desktop.isLockedOut());
    const CliRun run = RunCli({QStringLiteral("list")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains(QStringLiteral("请先关闭"))) << run.err.toStdString();
}

// SIGINT in the middle of a 2 MB PDF; the same command again continues it.
TEST_F(Cli, AnInterruptedGetResumesWhereItStopped)
{
    // Builds a 2 MiB body after a PDF header from a fixed-seed linear congruential generator,
    // taking the top byte of each state. The bytes are the same every run but vary enough that a
    // resume joined at the wrong offset would not match.
    const QByteArray pdf = [] {
        QByteArray bytes = "%PDF-1.4\n";
        bytes.reserve(2 * 1024 * 1024);
        quint32 x = 12345;
        while (bytes.size() < 2 * 1024 * 1024) {
            x = x * 1103515245u + 12345u;
            bytes.append(char(x >> 24));
        }
        return bytes;
    }();
    // sent counts body bytes handed to clients, ranged counts PDF requests carrying a Range
    // header, and requests counts all PDF requests.
    std::atomic<qint64> sent{0};
    std::atomic<int> ranged{0}, requests{0};
    LocalServer server;
    server.server().Get("/search/r.html", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><body><ol class=\"results-list\"><li><h2><a "
                        "href=\"/articles/big\">A large article</a></h2></li></ol></body></html>",
                        "text/html; charset=utf-8");
    });
    server.server().Get("/articles/big", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content("<html><body><a class=\"download-pdf\" data-test=\"download-pdf\" "
                        "href=\"/files/big.pdf\">PDF</a></body></html>",
                        "text/html; charset=utf-8");
    });
    server.server().Get("/files/big.pdf", [&](const httplib::Request &req, httplib::Response &res) {
        ++requests;
        if (req.has_header("Range"))
            ++ranged;
        // A stable ETag lets the client check on resume that the file has not changed.
        res.set_header("ETag", "\"big1\"");
        res.set_content_provider(size_t(pdf.size()), "application/pdf",
                                 [&](size_t offset, size_t length, httplib::DataSink &sink) {
                                     // The first answer trickles, so that the interrupt comes
                                     // mid-body.
                                     const size_t n = std::min<size_t>(length, 16 * 1024);
                                     // Until a ranged request arrives, each chunk of at most 16
                                     // KiB waits 20 ms. 2 MiB is 128 chunks, at least about 2.5 s,
                                     // so the interrupt after 300 KiB lands mid-body, while the
                                     // resumed answer runs at full speed.
                                     if (ranged == 0)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                     if (!sink.write(pdf.constData() + offset, n))
                                         return false;
                                     sent += qint64(n);
                                     return true;
                                 });
    });
    server.start();
    const QStringList command = {QStringLiteral("get"),
                                 server.url(QStringLiteral("/search/r.html")),
                                 QStringLiteral("--dir"), folder, QStringLiteral("--json")};

    QProcess first;
    first.start(QStringLiteral(QUORVEX_CLI), command);
    ASSERT_TRUE(first.waitForStarted());
    // Interrupts once more than 300 KiB went out. Exit 130 is 128 plus SIGINT's number 2, and no
    // file may yet exist under the article's title.
    ASSERT_TRUE(WaitFor([&] { return sent.load() > 300 * 1024; }, 30000));
    ::kill(pid_t(first.processId()), SIGINT);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 130) << first.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("A large article.pdf")));

    // The same command again must make exactly one more PDF request, carrying Range, so it
    // continued the partial download rather than restarting. The joined file must equal the whole
    // body.
    const CliRun again = RunCli(command);
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(ranged.load(), 1);
    EXPECT_EQ(requests.load(), 2);
    QFile file(folder + QStringLiteral("A large article.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == pdf);
}
