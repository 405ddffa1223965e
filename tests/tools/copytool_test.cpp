/*
 * Tests the copy tool: the path-splitting and numbering rules, the five same-name options of
 * Form_Copy_Move, numbered copies, failure counting, copies killed midway, stopping a run, and the
 * choices the window remembers. runWindow drives the window as a user would. It adds files, types
 * the destination, clicks one option and start, then keeps the status text. The checks after it
 * expect the run to be finished by then. Each test gets its own src and dst folders under the
 * fixture's QTemporaryDir, and dialogs collects the messages each run shows.
 */
#include "app/folderhistory.h"
#include "app/settingsstore.h"
#include "support/layoutcheck.h"
#include "support/testenv.h"
#include "tools/copyrun.h"
#include "tools/form_copy_move.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvex;
using quorvex::test::AppTest;
using quorvex::test::Child;

namespace
{
// Parent folders are made first. The flush comes before setFileTime, so the data is written before
// the time is set. An ASSERT here only leaves this helper.
void writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.flush();
    if (modified.isValid())
        f.setFileTime(modified, QFileDevice::FileModificationTime);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing file reads as "<missing>", so it never matches content that was expected, not even
    // an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList filesIn(const QString &folder)
{
    // Hidden and system entries are listed too, so any leftover file shows up; the name order
    // keeps comparisons stable.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Option numbers 1 to 5 index this table from zero, in the order skip, overwrite, rename, size and
// time, size.
const char *const kOptionNames[] = {"skipOption", "overwriteOption", "renameOption",
                                    "sizeAndTimeOption", "sizeOption"};

class CopyToolTest : public AppTest
{
protected:
    QTemporaryDir dir;
    // The trailing slash lets tests append file names directly.
    QString source() const { return dir.path() + QStringLiteral("/src/"); }
    QString target() const { return dir.path() + QStringLiteral("/dst/"); }

    // Runs the window over files into the target folder with one option.
    void runWindow(const QStringList &files, int option)
    {
        Form_Copy_Move w;
        for (const QString &f : files)
            w.addFile(f);
        Child<QComboBox>(&w, "destinationCombo")->setEditText(target());
        Child<QRadioButton>(&w, kOptionNames[option - 1])->click();
        Child<QPushButton>(&w, "startStopButton")->click();
        lastStatus = Child<QLabel>(&w, "statusLabel")->text();
    }
    QString lastStatus;
};
} // namespace

// The folder keeps its trailing slash. An eight-letter extension stays in the base name, a name
// that starts with a dot is all base name, and the spaces around the path and the base name are
// trimmed. StripNumberSuffix removes a trailing bracket of digits (spaces allowed) only when text
// comes before it.
TEST(CopyPathRules, SplitAndStripNumberSuffix)
{
    struct Case {
        const char *path, *folder, *base, *ext;
    } cases[] = {
        {"/a/b/report.pdf", "/a/b/", "report", "pdf"},
        {"/a/b/archive.tarball7", "/a/b/", "archive.tarball7", ""},
        {"name", "", "name", ""},
        {"/x/.profile", "/x/", ".profile", ""},
        {" /x/a b .txt ", "/x/", "a b", "txt"},
    };
    for (const Case &c : cases) {
        const SplitPath p = SplitFilePath(QString::fromUtf8(c.path));
        EXPECT_EQ(p.folder, QString::fromUtf8(c.folder)) << c.path;
        EXPECT_EQ(p.baseName, QString::fromUtf8(c.base)) << c.path;
        EXPECT_EQ(p.extension, QString::fromUtf8(c.ext)) << c.path;
    }
    EXPECT_EQ(StripNumberSuffix(QStringLiteral("a[007]")), QStringLiteral("a"));
    EXPECT_EQ(StripNumberSuffix(QStringLiteral("a[ 12 ]")), QStringLiteral("a"));
    EXPECT_EQ(StripNumberSuffix(QStringLiteral("report[final]")), QStringLiteral("report[final]"));
    EXPECT_EQ(StripNumberSuffix(QStringLiteral("[001]")), QStringLiteral("[001]"));
    EXPECT_EQ(StripNumberSuffix(QStringLiteral("plain")), QStringLiteral("plain"));
}

// Every same-name option against a target of equal size and time, of equal
// size and another time, and of another size.
TEST_F(CopyToolTest, FiveSameNameOptions)
{
    // Three days back, so a time ten minutes earlier is clearly another time.
    const QDateTime sourceTime = QDateTime::currentDateTime().addDays(-3);
    enum Target { SameSizeSameTime, SameSizeOtherTime, OtherSize };
    // true: the target was overwritten; false: a numbered copy was made.
    // Option 1 (skip) changes nothing.
    struct Case {
        int option;
        Target target;
        const char *expect; // "skip", "overwrite", "rename"
    } cases[] = {
        {1, SameSizeSameTime, "skip"},
        {1, SameSizeOtherTime, "skip"},
        {1, OtherSize, "skip"},
        {2, SameSizeSameTime, "overwrite"},
        {2, SameSizeOtherTime, "overwrite"},
        {2, OtherSize, "overwrite"},
        {3, SameSizeSameTime, "rename"},
        {3, SameSizeOtherTime, "rename"},
        {3, OtherSize, "rename"},
        {4, SameSizeSameTime, "overwrite"},
        {4, SameSizeOtherTime, "rename"},
        {4, OtherSize, "rename"},
        {5, SameSizeSameTime, "overwrite"},
        {5, SameSizeOtherTime, "overwrite"},
        {5, OtherSize, "rename"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " target " << c.target);
        QDir(source()).removeRecursively();
        QDir(target()).removeRecursively();
        // Messages are cleared for each case, so the one-message check counts only this run.
        dialogs.shown.clear();
        writeFile(source() + QStringLiteral("a.pdf"), "NEW-CONTENT", sourceTime);
        const QByteArray old =
            c.target == OtherSize ? QByteArray("OLD") : QByteArray("OLD-CONTENT");
        writeFile(target() + QStringLiteral("a.pdf"), old,
                  c.target == SameSizeSameTime ? sourceTime : sourceTime.addSecs(-600));

        runWindow({source() + QStringLiteral("a.pdf")}, c.option);

        const QString expect = QString::fromLatin1(c.expect);
        if (expect == QStringLiteral("skip")) {
            EXPECT_EQ(readFile(target() + QStringLiteral("a.pdf")), old);
            EXPECT_EQ(filesIn(target()), QStringList{QStringLiteral("a.pdf")});
        } else if (expect == QStringLiteral("overwrite")) {
            EXPECT_EQ(readFile(target() + QStringLiteral("a.pdf")), "NEW-CONTENT");
            EXPECT_EQ(filesIn(target()), QStringList{QStringLiteral("a.pdf")});
            // An overwritten target takes the source's modification time.
            EXPECT_EQ(QFileInfo(target() + QStringLiteral("a.pdf")).lastModified(),
                      QFileInfo(source() + QStringLiteral("a.pdf")).lastModified());
        } else {
            EXPECT_EQ(readFile(target() + QStringLiteral("a.pdf")), old);
            EXPECT_EQ(readFile(target() + QStringLiteral("a[001].pdf")), "NEW-CONTENT");
            EXPECT_EQ(filesIn(target()),
                      (QStringList{QStringLiteral("a.pdf"), QStringLiteral("a[001].pdf")}));
        }
        EXPECT_EQ(readFile(source() + QStringLiteral("a.pdf")), "NEW-CONTENT");
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("复制文件完成！")});
        // The chosen option is stored as its number in text.
        EXPECT_EQ(SettingsStore::Read(keys::kCopyMove, keys::kCopyMoveOp, QString()),
                  QString::number(c.option));
    }
}

TEST_F(CopyToolTest, NumberedCopiesFindTheFirstFreeName)
{
    writeFile(source() + QStringLiteral("a.pdf"), "A");
    writeFile(source() + QStringLiteral("sub/a[007].pdf"), "A7");
    writeFile(source() + QStringLiteral("report[final].pdf"), "R");
    writeFile(source() + QStringLiteral("data.longext"), "L");
    writeFile(target() + QStringLiteral("a.pdf"), "old");
    writeFile(target() + QStringLiteral("report[final].pdf"), "old");
    writeFile(target() + QStringLiteral("data.longext"), "old");

    QString made;
    // The first free name takes the next three-digit number: a.pdf is taken, so a[001].pdf; on the
    // next call a[002].pdf.
    ASSERT_TRUE(CopyUnderNumberedName({source() + QStringLiteral("a.pdf")}, target(), &made));
    EXPECT_EQ(made, QStringLiteral("a[001].pdf"));
    ASSERT_TRUE(CopyUnderNumberedName({source() + QStringLiteral("a.pdf")}, target(), &made));
    EXPECT_EQ(made, QStringLiteral("a[002].pdf"));
    ASSERT_TRUE(
        CopyUnderNumberedName({source() + QStringLiteral("report[final].pdf")}, target(), &made));
    // A bracket that is not a number stays part of the base name.
    EXPECT_EQ(made, QStringLiteral("report[final][001].pdf"));
    ASSERT_TRUE(
        CopyUnderNumberedName({source() + QStringLiteral("data.longext")}, target(), &made));
    // A seven-letter extension counts as part of the name, so the number goes at the very end.
    EXPECT_EQ(made, QStringLiteral("data.longext[001]"));
    // A missing source makes no copy and returns false.
    EXPECT_FALSE(CopyUnderNumberedName({source() + QStringLiteral("gone.pdf")}, target(), &made));

    // a[007].pdf taken in the destination while a.pdf is free: copied to a.pdf.
    QDir(target()).removeRecursively();
    writeFile(target() + QStringLiteral("a[007].pdf"), "taken");
    // With option 3 the [007] is stripped first, so the base name is a; a.pdf is free in the
    // destination, so the file is copied under that name.
    runWindow({source() + QStringLiteral("sub/a[007].pdf")}, 3);
    EXPECT_EQ(readFile(target() + QStringLiteral("a.pdf")), "A7");
    EXPECT_EQ(readFile(target() + QStringLiteral("a[007].pdf")), "taken");
}

TEST_F(CopyToolTest, VanishedAndFailingFilesLoseNothingAndAreCounted)
{
    writeFile(source() + QStringLiteral("one.txt"), "1");
    writeFile(source() + QStringLiteral("gone.txt"), "2");
    writeFile(source() + QStringLiteral("three.txt"), "3");
    writeFile(source() + QStringLiteral("real.txt"), "R");
    ASSERT_EQ(::symlink(QFile::encodeName(source() + QStringLiteral("real.txt")).constData(),
                        QFile::encodeName(source() + QStringLiteral("link.txt")).constData()),
              0);
    // A folder in the way of three.txt: overwriting it cannot succeed.
    QDir().mkpath(target() + QStringLiteral("three.txt/inside"));
    // gone.txt is removed after it was listed but before the run, so it vanishes while queued.
    QFile::remove(source() + QStringLiteral("gone.txt"));

    runWindow({source() + QStringLiteral("one.txt"), source() + QStringLiteral("gone.txt"),
               source() + QStringLiteral("three.txt"), source() + QStringLiteral("link.txt")},
              2);

    EXPECT_EQ(readFile(target() + QStringLiteral("one.txt")), "1");
    EXPECT_TRUE(QFileInfo(target() + QStringLiteral("three.txt/inside")).isDir());
    EXPECT_FALSE(QFileInfo::exists(target() + QStringLiteral("link.txt")));
    EXPECT_EQ(filesIn(target()), QStringList{QStringLiteral("one.txt")}); // no staging left
    // gone.txt and the blocked three.txt are the two failures; the link is not copied and is not
    // counted among them.
    EXPECT_EQ(lastStatus, QStringLiteral("2 个文件复制失败"));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("复制文件完成！")});
    EXPECT_EQ(readFile(source() + QStringLiteral("three.txt")), "3");

    if (::geteuid() != 0) {
        // A read-only destination (root writes anyway, so only checked as a user).
        QDir(target()).removeRecursively();
        QDir().mkpath(target());
        // Read and execute only, so nothing can be written into the folder. The rights are given
        // back afterwards so the temporary folder can be removed.
        QFile::setPermissions(target(), QFile::ReadOwner | QFile::ExeOwner);
        dialogs.shown.clear();
        runWindow({source() + QStringLiteral("one.txt")}, 2);
        EXPECT_EQ(lastStatus, QStringLiteral("1 个文件复制失败"));
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("复制文件完成！")});
        QFile::setPermissions(target(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// A copy caught mid-way (its write reaches the file-size limit, the process
// stops there and is then killed) shows no name in the destination while it
// runs and leaves none once it is gone, a replaced target keeping its content.
TEST_F(CopyToolTest, ACopyKilledMidWayLeavesNothingInTheDestination)
{
    const QString from = source() + QStringLiteral("big.bin");
    // 1 MiB, four times the file-size limit set in the child below.
    writeFile(from, QByteArray(1024 * 1024, 'b'));
    struct Case {
        PlaceMode mode;
        bool targetExists;
    } cases[] = {{PlaceMode::Exclusive, false}, {PlaceMode::Replace, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        QDir(target()).removeRecursively();
        QDir().mkpath(target());
        const QString to = target() + QStringLiteral("big.bin");
        if (c.targetExists)
            writeFile(to, "old");
        const QStringList before = filesIn(target());

        // The copy runs in a forked child so that it can be stopped midway and killed without
        // ending the test process.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit size{256 * 1024, 256 * 1024};
            // A zero core limit keeps the kill from leaving a core dump behind.
            const rlimit core{0, 0};
            ::setrlimit(RLIMIT_CORE, &core);
            ::setrlimit(RLIMIT_FSIZE, &size);
            // The write past the limit stops the copy where it stands.
            ::signal(SIGXFSZ, [](int) { ::raise(SIGSTOP); });
            CopyFileExactly(CopySource{from}, to, c.mode);
            ::_exit(0);
        }
        int status = 0;
        // WUNTRACED makes waitpid return when the child stops; WIFSTOPPED then shows the copy hit
        // the limit rather than finishing.
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status));
        EXPECT_EQ(filesIn(target()), before); // while it runs
        ::kill(child, SIGKILL);
        // The killed child is reaped before the destination is checked again.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(filesIn(target()), before); // once it is gone
        if (c.targetExists) {
            EXPECT_EQ(readFile(to), "old");
        }
    }
}

TEST_F(CopyToolTest, StopAndCloseEndTheRunBeforeTheNextFile)
{
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        files << source() + QStringLiteral("f%1.txt").arg(i);
        writeFile(files.last(), QByteArray::number(i));
    }
    // The run is ended once by the stop button and once by closing the window.
    for (const bool byClosing : {false, true}) {
        SCOPED_TRACE(byClosing ? "close" : "stop");
        QDir(target()).removeRecursively();
        dialogs.shown.clear();
        Form_Copy_Move w;
        for (const QString &f : files)
            w.addFile(f);
        auto *button = Child<QPushButton>(&w, "startStopButton");
        auto *progress = Child<QProgressBar>(&w, "progressBar");
        Child<QComboBox>(&w, "destinationCombo")->setEditText(target());
        w.show();
        // Runs while the first file is announced, as a click of "停止" would.
        QTimer::singleShot(0, &w, [&] {
            EXPECT_EQ(button->text(), QStringLiteral("停止"));
            EXPECT_EQ(progress->value(), 1);
            EXPECT_EQ(progress->maximum(), 6);
            if (byClosing)
                w.close();
            else
                button->click();
        });
        button->click();
        // Only f0.txt was copied; the run stops before f1. Afterwards the window is back at rest,
        // and the completion message is still shown once.
        EXPECT_EQ(filesIn(target()), QStringList{QStringLiteral("f0.txt")});
        EXPECT_EQ(button->text(), QStringLiteral("开始"));
        EXPECT_EQ(progress->value(), 0);
        EXPECT_EQ(Child<QLabel>(&w, "currentFileLabel")->text(), QString());
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("复制文件完成！")});
        EXPECT_FALSE(w.isRunning());
    }
}

TEST_F(CopyToolTest, DestinationRulesAndRememberedChoices)
{
    writeFile(source() + QStringLiteral("a.txt"), "A");
    {
        // First use: the save folder and option 4.
        Form_Copy_Move w;
        EXPECT_EQ(w.windowTitle(), QStringLiteral("复制文件...-Tessavane"));
        EXPECT_EQ(Child<QComboBox>(&w, "destinationCombo")->currentText(),
                  keys::DefaultSaveFolder());
        EXPECT_TRUE(Child<QRadioButton>(&w, "sizeAndTimeOption")->isChecked());
        EXPECT_EQ(Child<QRadioButton>(&w, "sizeAndTimeOption")->text(),
                  QStringLiteral("文件大小和修改时间均相同：覆盖；否则：自动重命名"));
        w.show();
        EXPECT_TRUE(quorvex::test::UnreachableControls(&w).isEmpty());
        EXPECT_LE(w.width(), 1024);
        EXPECT_LE(w.height(), 700);

        // Empty collection: nothing happens, no message, but the folder is kept.
        QString noSlash = target();
        // The folder is given without its trailing slash; destinationFolder is expected to add it
        // back.
        noSlash.chop(1);
        Child<QComboBox>(&w, "destinationCombo")->setEditText(noSlash);
        Child<QRadioButton>(&w, "skipOption")->click();
        // run(true) with no files shows nothing, but the folder and the skip option are still
        // kept: the next window reads them back.
        w.run(true);
        EXPECT_TRUE(dialogs.shown.isEmpty());
        EXPECT_EQ(w.destinationFolder(), target());
    }
    // Read after the first window is gone, so the choice is expected to be stored by then.
    EXPECT_EQ(SettingsStore::Read(keys::kCopyMove, keys::kCopyMoveTarget, QString()), target());
    QStringList history;
    ASSERT_TRUE(ReadFolderHistory(FolderHistoryFile(), &history));
    EXPECT_TRUE(history.contains(target()));
    {
        Form_Copy_Move w;
        EXPECT_EQ(Child<QComboBox>(&w, "destinationCombo")->currentText(), target());
        EXPECT_TRUE(Child<QRadioButton>(&w, "skipOption")->isChecked());
        // A file already in the destination folder is passed over.
        writeFile(target() + QStringLiteral("here.txt"), "H");
        // The file already lies in the destination folder, so it is passed over without a copy,
        // yet the completion message still appears.
        w.addFile(target() + QStringLiteral("here.txt"));
        w.run(true);
        EXPECT_EQ(filesIn(target()), QStringList{QStringLiteral("here.txt")});
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("复制文件完成！")});
    }
}
