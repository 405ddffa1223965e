#include "app/pathhelpers.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace quorvex;
using quorvex::test::AppTest;

namespace
{
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}
} // namespace

TEST(SafeFileName, CleansTitles)
{
    struct Case {
        QString in, out;
    } cases[] = {
        {QStringLiteral("a/b:c*d?e\"f<g>h|i"), QStringLiteral("abcdefghi")},
        {QStringLiteral("a\\b"), QStringLiteral("ab")},
        {QStringLiteral("...abc..."), QStringLiteral("abc")},
        {QStringLiteral("line one\r\nline two"), QStringLiteral("line oneline two")},
        {QStringLiteral("a\nb\rc"), QStringLiteral("abc")},
        {QString::fromUtf16(u"nul\0byte", 8), QStringLiteral("nulbyte")},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("etcpasswd")},
        {QStringLiteral("/?*:|"), QString()},
        // The name on disk is the name the row shows, which is trimmed.
        {QStringLiteral("  spaced\ttab  "), QStringLiteral("spaced\ttab")},
        {QStringLiteral("What is X ?"), QStringLiteral("What is X")},
        {QStringLiteral("Ends. . ."), QStringLiteral("Ends")},
        {QStringLiteral(" . "), QString()},
        // The 200-byte cut falls just after a space.
        {QString(199, QLatin1Char('a')) + QStringLiteral(" b"), QString(199, QLatin1Char('a'))},
        {QStringLiteral("中文标题：研究"), QStringLiteral("中文标题：研究")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SafeFileName(c.in), c.out) << c.in.toStdString();
}

TEST(SafeFileName, NeverExceedsTwoHundredBytesOrLeavesTheFolder)
{
    // 150 Chinese characters are 450 UTF-8 bytes: 66 whole characters fit.
    const QString chinese(150, QChar(0x6587));
    const QString cut = SafeFileName(chinese);
    EXPECT_EQ(cut, QString(66, QChar(0x6587)));
    EXPECT_LE(cut.toUtf8().size(), 200);

    // With the counter and an extension the name still fits 255 bytes.
    const QString numbered = cut + QStringLiteral("[0001].pdf");
    EXPECT_LE(numbered.toUtf8().size(), 255);

    for (const QString &hostile : {QStringLiteral("../x"), QStringLiteral("a/../../b"),
                                   QStringLiteral("/abs/path"), QString(300, QLatin1Char('/'))})
        EXPECT_FALSE(SafeFileName(hostile).contains(QLatin1Char('/')));
}

TEST(LeftAnsiBytes, CutsWholeCharacters)
{
    EXPECT_EQ(LeftAnsiBytes(QStringLiteral("abc"), 5), QStringLiteral("abc"));
    EXPECT_EQ(LeftAnsiBytes(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
    // "中" is three bytes: four bytes hold one, five bytes still one.
    EXPECT_EQ(LeftAnsiBytes(QStringLiteral("中中"), 4), QStringLiteral("中"));
    EXPECT_EQ(LeftAnsiBytes(QStringLiteral("中中"), 5), QStringLiteral("中"));
    EXPECT_EQ(LeftAnsiBytes(QStringLiteral("中中"), 2), QString());
    // A character outside the basic plane (four bytes) is never split.
    EXPECT_EQ(LeftAnsiBytes(QStringLiteral("a😀"), 4), QStringLiteral("a"));
    EXPECT_EQ(LeftAnsiBytes(QString(), 10), QString());
}

class EnsureFolderPathTest : public AppTest
{
protected:
    QTemporaryDir tmp;
    QString root() const { return tmp.path(); }
};

TEST_F(EnsureFolderPathTest, CreatesEveryFolderAndCleansNames)
{
    EXPECT_EQ(EnsureFolderPath(root() + "/a/b/"), root() + "/a/b");
    EXPECT_TRUE(FolderExists(root() + "/a/b"));

    EXPECT_EQ(EnsureFolderPath(root() + "/c?/d"), root() + "/c/d");
    EXPECT_TRUE(FolderExists(root() + "/c/d"));

    // An empty component stops the walk.
    EXPECT_EQ(EnsureFolderPath(root() + "/e//f"), root() + "/e");
    EXPECT_FALSE(FolderExists(root() + "/e/f"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(EnsureFolderPathTest, ExistingFoldersKeepTheirNamesOnlyNewOnesAreCleaned)
{
    // The user's own folders, with names the cleaning would change.
    ASSERT_TRUE(QDir(root()).mkpath(".papers/a:b"));
    EXPECT_EQ(EnsureFolderPath(root() + "/.papers/a:b/"), root() + "/.papers/a:b");
    EXPECT_EQ(EnsureFolderPath(root() + "/.papers/a:b/c?d/"), root() + "/.papers/a:b/cd");
    EXPECT_TRUE(FolderExists(root() + "/.papers/a:b/cd"));
    EXPECT_FALSE(FolderExists(root() + "/papers"));
    // An existing folder does not make ".." acceptable.
    EXPECT_EQ(EnsureFolderPath(root() + "/.papers/../x"), QString());
    EXPECT_FALSE(FolderExists(root() + "/x"));
    ASSERT_EQ(dialogs.shown.size(), 1);
    // The engine's form reports the bad name instead of telling the user.
    bool badName = false;
    EXPECT_EQ(EnsureFolderPath(root() + "/.papers/???/", &badName), QString());
    EXPECT_TRUE(badName);
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(EnsureFolderPath(root() + "/.papers/", &badName), root() + "/.papers");
    EXPECT_FALSE(badName);
}

TEST_F(EnsureFolderPathTest, NameThatCleansToNothingIsReported)
{
    EXPECT_EQ(EnsureFolderPath(root() + "/x/.../b"), QString());
    EXPECT_TRUE(FolderExists(root() + "/x"));
    EXPECT_FALSE(FolderExists(root() + "/x/b"));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("文件夹名称有误！不能创建文件夹！"));
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Error);

    // ".." can never climb out of the folder given.
    dialogs.shown.clear();
    EXPECT_EQ(EnsureFolderPath(root() + "/y/../../z"), QString());
    EXPECT_EQ(dialogs.shown.size(), 1);
}

TEST_F(EnsureFolderPathTest, RelativeOrUnwritablePathsGiveEmptyWithoutMessage)
{
    EXPECT_EQ(EnsureFolderPath(QStringLiteral("relative/path")), QString());
    EXPECT_EQ(EnsureFolderPath(QString()), QString());
    EXPECT_EQ(EnsureFolderPath(QStringLiteral("/")), QStringLiteral("/"));
    if (::geteuid() != 0) {
        QDir(root()).mkdir("ro");
        QFile::setPermissions(root() + "/ro", QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_EQ(EnsureFolderPath(root() + "/ro/sub"), QString());
    }
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(EnsureFolderPathTest, NextNumberedNameCountsFreeNames)
{
    const QString dir = root() + QLatin1Char('/');
    EXPECT_EQ(NextNumberedName(dir + "report.pdf"), dir + "report.pdf");
    touch(dir + "report.pdf");
    EXPECT_EQ(NextNumberedName(dir + "report.pdf"), dir + "report[0001].pdf");
    touch(dir + "report[0001].pdf");
    EXPECT_EQ(NextNumberedName(dir + "report.pdf"), dir + "report[0002].pdf");

    // A name that carries a counter is counted again from scratch.
    touch(dir + "x[12].pdf");
    EXPECT_EQ(NextNumberedName(dir + "x[12].pdf"), dir + "x.pdf");
    touch(dir + "x.pdf");
    EXPECT_EQ(NextNumberedName(dir + "x[12].pdf"), dir + "x[0001].pdf");

    // Empty brackets are no counter; a name without an extension stays without.
    touch(dir + "y[]");
    EXPECT_EQ(NextNumberedName(dir + "y[]"), dir + "y[][0001]");

    // Folders do not count as taken names.
    QDir(root()).mkdir("folder.pdf");
    EXPECT_EQ(NextNumberedName(dir + "folder.pdf"), dir + "folder.pdf");

    // A long base is cut to 100 characters before numbering.
    const QString longBase(120, QLatin1Char('b'));
    touch(dir + longBase + ".pdf");
    EXPECT_EQ(NextNumberedName(dir + longBase + ".pdf"),
              dir + QString(100, QLatin1Char('b')) + ".pdf");

    EXPECT_EQ(NextNumberedName(QString()), QString());
}

TEST(SplitNameAndExtension, Table)
{
    struct Case {
        QString path, base, ext;
    } cases[] = {
        {QStringLiteral("/d/report.pdf"), QStringLiteral("report"), QStringLiteral("pdf")},
        {QStringLiteral("/d/archive.download"), QStringLiteral("archive.download"), QString()},
        {QStringLiteral("/d/noext"), QStringLiteral("noext"), QString()},
        {QStringLiteral("  /d/a.b.tar  "), QStringLiteral("a.b"), QStringLiteral("tar")},
        {QStringLiteral("name .txt "), QStringLiteral("name"), QStringLiteral("txt")},
        {QString(), QString(), QString()},
    };
    for (const Case &c : cases) {
        QString base;
        EXPECT_EQ(SplitNameAndExtension(c.path, &base), c.ext) << c.path.toStdString();
        EXPECT_EQ(base, c.base) << c.path.toStdString();
    }
}

TEST(SiteRootOf, Table)
{
    struct Case {
        QString in, out;
    } cases[] = {
        {QStringLiteral("https://www.nature.com/articles/x"),
         QStringLiteral("https://www.nature.com")},
        {QStringLiteral("http://127.0.0.1:8080/a/b?c=/d"), QStringLiteral("http://127.0.0.1:8080")},
        {QStringLiteral("https://www.nature.com"), QStringLiteral("https://www.nature.com")},
        {QStringLiteral("http:///path"), QStringLiteral("http:///path")},
        {QStringLiteral("host/path"), QStringLiteral("host")},
        {QStringLiteral("ab/cd"), QStringLiteral("ab/cd")},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SiteRootOf(c.in), c.out) << c.in.toStdString();
}

TEST(StripLineBreaks, RemovesBreaksAndNuls)
{
    EXPECT_EQ(StripLineBreaks(QString::fromUtf16(u"a\r\nb\rc\nd\0e", 10)), QStringLiteral("abcde"));
    EXPECT_EQ(StripLineBreaks(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(ExistenceTests, FilesAndFoldersApart)
{
    QTemporaryDir tmp;
    touch(tmp.path() + "/f");
    EXPECT_TRUE(FileExists(tmp.path() + "/f"));
    EXPECT_FALSE(FolderExists(tmp.path() + "/f"));
    EXPECT_TRUE(FolderExists(tmp.path()));
    EXPECT_FALSE(FileExists(tmp.path()));
    EXPECT_FALSE(FileExists(tmp.path() + "/missing"));
    EXPECT_FALSE(FileExists(QString()));
    EXPECT_FALSE(FolderExists(QString()));
}
