// The command line as a user runs it: the real program in a process of its
// own, against the local journal site, with the test's temporary home.
#include "app/settingsstore.h"
#include "support/journalsite.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace quorvex;
using namespace quorvex::test;

namespace
{

struct CliRun {
    int exitCode = -1;
    QString out, err;
};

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
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QList<QJsonObject> JsonLines(const QString &text)
{
    QList<QJsonObject> rows;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows << QJsonDocument::fromJson(line.toUtf8()).object();
    return rows;
}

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
    EXPECT_EQ(ids, (QStringList{"abs33001", "both31002", "meta31001", "proto32001"}));
}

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
    EXPECT_TRUE(reasons.filter(QStringLiteral("网页打开失败")).size() == 1)
        << reasons.join(',').toStdString();
}
