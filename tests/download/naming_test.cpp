/*
 * Tests the naming helpers, first on plain strings and then against real files. The string tests
 * select and rotate pipe-separated address keys, pull the Content-Disposition value out of a raw
 * response head, take the suggested file name and type from that value, and map same-name captions
 * to SameName policies. NamingOnDisk gives each test a fresh QTemporaryDir whose path, with a
 * trailing slash, is the folder, and touch seeds files there. Against those files, needsDownload
 * decides whether a row must be fetched, and numberedTargetPath picks the target path and the
 * row's new name under each policy, keeping the target inside the folder.
 */
#include "download/core/downloadlist.h"
#include "download/core/naming.h"
#include "downloadtestutil.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace quorvex;
using namespace quorvex::test;

TEST(Naming, SelectAndRotateAddresses)
{
    // firstAddress returns the text before the first pipe, the whole string when there is none,
    // and an empty string for a null one.
    EXPECT_EQ(firstAddress(QStringLiteral("a|b|c")), QStringLiteral("a"));
    EXPECT_EQ(firstAddress(QStringLiteral("http://x/y.pdf")), QStringLiteral("http://x/y.pdf"));
    EXPECT_EQ(firstAddress(QString()), QString());

    // With two or three entries, the last entry moves to the front. A four-entry key and a single
    // entry come back unchanged.
    EXPECT_EQ(rotateAddresses(QStringLiteral("a|b")), QStringLiteral("b|a"));
    EXPECT_EQ(rotateAddresses(QStringLiteral("a|b|c")), QStringLiteral("c|a|b"));
    EXPECT_EQ(rotateAddresses(QStringLiteral("a|b|c|d")), QStringLiteral("a|b|c|d"));
    EXPECT_EQ(rotateAddresses(QStringLiteral("a")), QStringLiteral("a"));
    // Three rotations of a three-entry key cycle back to the start: a|b|c, c|a|b, b|c|a, a|b|c.
    QString key = QStringLiteral("a|b|c");
    for (int i = 0; i < 3; ++i)
        key = rotateAddresses(key);
    EXPECT_EQ(key, QStringLiteral("a|b|c"));
}

TEST(Naming, ContentDispositionLineOfAHead)
{
    // The header name matches in any case and after leading spaces. The value is trimmed but keeps
    // its quotes. A header whose name merely ends in Content-Disposition does not match, and an
    // empty head gives an empty value.
    const struct {
        const char *head;
        const char *value;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n"
         "Content-Disposition: attachment; filename=Paper.PDF\r\n\r\n",
         "attachment; filename=Paper.PDF"},
        {"HTTP/1.1 200 OK\r\n  CONTENT-DISPOSITION:   inline; filename=\"a.pdf\"  \r\n",
         "inline; filename=\"a.pdf\""},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nX-Content-Disposition: attachment; filename=x.pdf\r\n", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(contentDispositionFromHeader(QString::fromUtf8(c.head)),
                  QString::fromUtf8(c.value))
            << c.head;
}

TEST(Naming, TypeOfTheSuggestedFileName)
{
    // Quotes of either kind are dropped, and FILENAME matches in any case. The type is the text
    // after the last dot, cut off at a query. It comes back empty for a name with no dot, the
    // filename* form, a bare inline, x.verylong, x.torrent, and an extension that runs into a path
    // or into 100000 letters.
    const struct {
        QString value;
        const char *type;
    } cases[] = {
        {QStringLiteral("attachment; filename=Paper.PDF"), "PDF"},
        {QStringLiteral("attachment; filename=\"Paper.PDF\""), "PDF"},
        {QStringLiteral("attachment; FILENAME='a.pdf'; size=100"), "pdf"},
        {QStringLiteral("attachment; filename=report"), ""},
        {QStringLiteral("attachment; filename=a.b.docx"), "docx"},
        {QStringLiteral("attachment; filename=x.verylong"), ""},
        {QStringLiteral("attachment; filename=x.torrent"), ""},
        {QStringLiteral("attachment; filename=a.pdf?x=1"), "pdf"},
        {QStringLiteral("attachment; filename*=UTF-8''a.pdf"), ""},
        {QStringLiteral("inline"), ""},
        {QString(), ""},
        // Hostile values: only letters ever come back as the type.
        {QStringLiteral("attachment; filename=../../etc/cron.d/job.sh"), "sh"},
        {QStringLiteral("attachment; filename=..\\..\\win.ini"), "ini"},
        {QStringLiteral("attachment; filename=\"a.p") + QChar(u'\0') + QStringLiteral("df\""),
         "pdf"},
        {QStringLiteral("attachment; filename=a.\tpdf\r\n"), "pdf"},
        {QStringLiteral("attachment; filename=x.pdf/../../y"), ""},
        {QStringLiteral("attachment; filename=") + QString(100000, QLatin1Char('a')) +
             QStringLiteral(".pdf"),
         "pdf"},
        {QStringLiteral("attachment; filename=x.") + QString(100000, QLatin1Char('b')), ""},
    };
    for (const auto &c : cases) {
        // The type starts as stale, so each case proves the function writes it, even when the
        // answer is empty.
        QString type = QStringLiteral("stale");
        const QString name = fileNameFromContentDisposition(c.value, &type);
        EXPECT_EQ(type, QString::fromUtf8(c.type)) << c.value.left(80).toStdString();
        // The name that comes back is never a path and stays within a file
        // name's length.
        EXPECT_FALSE(name.contains(QLatin1Char('/'))) << name.toStdString();
        EXPECT_FALSE(name.contains(QLatin1Char('\\')));
        EXPECT_FALSE(name.contains(QChar(u'\0')));
        EXPECT_LE(name.toUtf8().size(), 200);
        EXPECT_NE(name, QStringLiteral(".."));
    }
}

TEST(Naming, SameNameCaptions)
{
    // Captions are trimmed before matching, and any unknown caption falls back to Rename.
    EXPECT_EQ(SameNameFromCaption(QStringLiteral(" 跳过 ")), SameName::Skip);
    EXPECT_EQ(SameNameFromCaption(QStringLiteral("覆盖")), SameName::Overwrite);
    EXPECT_EQ(SameNameFromCaption(QStringLiteral("重命名")), SameName::Rename);
    EXPECT_EQ(SameNameFromCaption(QStringLiteral("something else")), SameName::Rename);
    EXPECT_EQ(SameNameCaption(SameName::Skip), QStringLiteral("跳过"));
}

class NamingOnDisk : public AppTest
{
protected:
    // The folder always ends with a slash, which the path comparisons in these tests rely on.
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
    }
    void touch(const QString &name, const QByteArray &bytes = "x")
    {
        // The write must succeed, so a missing seed file fails the test at once instead of skewing
        // the numbering.
        ASSERT_TRUE(WriteBytes(folder + name, bytes));
    }
    QTemporaryDir dir;
    QString folder;
};

TEST_F(NamingOnDisk, SkipMarksAnExistingTargetAsDone)
{
    touch(QStringLiteral("Report.pdf"), "12345");
    DownloadList list;
    // The folder lacks its trailing "/": the rule adds it.
    list.append(
        Row(QStringLiteral("Report"), QStringLiteral("pdf"), dir.path(), QStringLiteral("k1")));
    list.append(
        Row(QStringLiteral("Other"), QStringLiteral("pdf"), dir.path(), QStringLiteral("k2")));

    // Overwrite and Rename ask for the download even when the target exists, and they leave the
    // row Waiting. Skip asks for it only when nothing exists at the target.
    EXPECT_TRUE(needsDownload(list, 0, SameName::Overwrite));
    EXPECT_TRUE(needsDownload(list, 0, SameName::Rename));
    EXPECT_EQ(list.at(0).state, ItemState::Waiting);
    EXPECT_TRUE(needsDownload(list, 1, SameName::Skip));

    // Skip on the existing Report.pdf returns false and marks the row Done. It fills the size and
    // received columns from the file's 5 bytes and counts the row in the Done total.
    EXPECT_FALSE(needsDownload(list, 0, SameName::Skip));
    const DownloadItem &row = list.at(0);
    EXPECT_EQ(row.state, ItemState::Done);
    EXPECT_EQ(row.column(ColSize), QStringLiteral("5"));
    EXPECT_EQ(row.column(ColReceived), QStringLiteral("5"));
    EXPECT_EQ(row.column(ColPercent), QStringLiteral("已存在，跳过"));
    EXPECT_EQ(list.stateCount(ItemState::Done), 1);

    // With an empty type the target still carries the dot.
    touch(QStringLiteral("Bare."), "abc");
    list.append(Row(QStringLiteral("Bare"), QString(), folder, QStringLiteral("k3")));
    EXPECT_FALSE(needsDownload(list, 2, SameName::Skip));
    EXPECT_EQ(list.at(2).column(ColSize), QStringLiteral("3"));
}

TEST_F(NamingOnDisk, RenameFindsTheNextFreeCounter)
{
    touch(QStringLiteral("Report.pdf"));
    touch(QStringLiteral("Report[001].pdf"));
    touch(QStringLiteral("a[b].pdf"));
    touch(QStringLiteral("Title[7].pdf"));
    touch(QStringLiteral("Big[1234].pdf"));
    touch(QStringLiteral("Zero.pdf"));
    touch(QStringLiteral("Zero[0].pdf"));
    touch(QStringLiteral("Report[ 1 ].pdf"));

    const struct {
        const char *name;
        SameName policy;
        const char *file;
        const char *newName;
    } cases[] = {
        {"Report", SameName::Rename, "Report[002].pdf", "Report[002]"},
        {"Report[001]", SameName::Rename, "Report[002].pdf", "Report[002]"},
        {"Report[ 1 ]", SameName::Rename, "Report[002].pdf", "Report[002]"},
        {"a[b]", SameName::Rename, "a『b』.pdf", "a『b』"},
        // The counter keeps its value when that numbered name is free.
        {"Title[7]", SameName::Rename, "Title[007].pdf", "Title[007]"},
        {"Big[1234]", SameName::Rename, "Big[1235].pdf", "Big[1235]"},
        {"Zero[0]", SameName::Rename, "Zero[001].pdf", "Zero[001]"},
        {"Fresh", SameName::Rename, "Fresh.pdf", "Fresh"},
        {"Report", SameName::Overwrite, "Report.pdf", "Report"},
        {"Report", SameName::Skip, "Report[002].pdf", "Report[002]"},
    };
    for (const auto &c : cases) {
        QString newName;
        const QString path = numberedTargetPath(dir.path(), QString::fromUtf8(c.name),
                                                QStringLiteral("pdf"), c.policy, &newName);
        EXPECT_EQ(path, folder + QString::fromUtf8(c.file)) << c.name;
        EXPECT_EQ(newName, QString::fromUtf8(c.newName)) << c.name;
    }

    // A free name with brackets that are no counter keeps them.
    QString newName;
    EXPECT_EQ(numberedTargetPath(folder, QStringLiteral("x[y]"), QStringLiteral("pdf"),
                                 SameName::Rename, &newName),
              folder + QStringLiteral("x[y].pdf"));
    // The dot stands also without a type.
    EXPECT_EQ(
        numberedTargetPath(folder, QStringLiteral("n"), QString(), SameName::Rename, &newName),
        folder + QStringLiteral("n."));
}

TEST_F(NamingOnDisk, TargetsNeverLeaveTheChosenFolder)
{
    // The existing .pdf makes an empty cleaned name clash too, so that case also goes through
    // numbering.
    touch(QStringLiteral(".pdf"));
    const struct {
        QString folder;
        QString name;
        QString type;
    } cases[] = {
        {folder, QStringLiteral("../../escape"), QStringLiteral("pdf")},
        {folder, QStringLiteral("sub/dir/file"), QStringLiteral("pdf")},
        {folder, QStringLiteral("a") + QChar(u'\0') + QStringLiteral("/b"), QStringLiteral("pdf")},
        {folder, QStringLiteral("x"), QStringLiteral("../p")},
        // A title made only of removed characters cleans to nothing.
        {folder, QString(), QStringLiteral("pdf")},
    };
    for (const auto &c : cases) {
        QString newName;
        const QString path =
            numberedTargetPath(c.folder, c.name, c.type, SameName::Rename, &newName);
        // Whatever the name or type holds, the path must start with the folder and contain no
        // further slash, so it names a file directly inside the folder.
        ASSERT_TRUE(path.startsWith(folder)) << path.toStdString();
        EXPECT_FALSE(path.mid(folder.size()).contains(QLatin1Char('/'))) << path.toStdString();
        EXPECT_FALSE(newName.contains(QLatin1Char('/')));
    }
    // Without an absolute folder there is no target at all.
    EXPECT_TRUE(
        numberedTargetPath(QString(), QStringLiteral("n"), QStringLiteral("pdf"), SameName::Rename)
            .isEmpty());
    EXPECT_TRUE(numberedTargetPath(QStringLiteral("relative/dir"), QStringLiteral("n"),
                                   QStringLiteral("pdf"), SameName::Overwrite)
                    .isEmpty());
}
