// The desktop's own launcher finds and starts applications through GIO: the
// text editor for "用记事本打开文件" and the program for a file's type. The
// applications here are desktop entries whose program is a small script that
// writes down the arguments it was started with.
#include "app/desktop.h"
#include "app/desktopapps.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <unistd.h>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
// GLib keeps the system folders it reads first, so they are set before
// anything can ask it: no application or mimeapps.list of the machine takes
// part, and the MIME type database stays.
struct SystemFolders {
    SystemFolders()
    {
        root = QDir::tempPath() + QStringLiteral("/quorvex-desktop-test-%1").arg(getpid());
        QDir().mkpath(root + QStringLiteral("/data/applications"));
        QDir().mkpath(root + QStringLiteral("/config"));
        QFile::link(QStringLiteral("/usr/share/mime"), root + QStringLiteral("/data/mime"));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(root + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/config")));
    }
    ~SystemFolders() { QDir(root).removeRecursively(); }
    QString root;
};
const SystemFolders kSystem;

bool Write(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return !executable || f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// Lines of a record once its writer has finished it (an "END" line), else
// nothing within the wait.
QStringList Record(const QString &path, int waitMs = 10000)
{
    QStringList lines;
    WaitFor(
        [&] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
            if (lines.size() < 2 || lines[lines.size() - 2] != QLatin1String("END"))
                return false;
            lines = lines.mid(0, lines.size() - 2);
            return true;
        },
        waitMs);
    return lines;
}

class DesktopApplications : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(work.isValid());
        userData = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
        userConfig = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
        savedPath = qgetenv("PATH");
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath);
        QFile::remove(userConfig + QStringLiteral("/mimeapps.list"));
        QDir(userData + QStringLiteral("/applications")).removeRecursively();
        QDir(kSystem.root + QStringLiteral("/data/applications")).removeRecursively();
        AppTest::TearDown();
    }

    // A program that writes its arguments, one "[argument]" a line, to
    // record, then "END". Shell built-ins only: it runs with any PATH.
    QString recorder(const QString &name, const QString &record)
    {
        const QString path = work.path() + QStringLiteral("/bin/") + name;
        EXPECT_TRUE(Write(path,
                          "#!/bin/sh\n"
                          "{ printf '[%s]\\n' \"$@\"; printf 'END\\n'; } > '" +
                              QFile::encodeName(record) + "'\n",
                          true));
        return path;
    }
    // A desktop entry in the user's applications folder (or the system's).
    void entry(const QString &id, const QByteArray &lines, bool system = false)
    {
        const QString folder = system ? kSystem.root + QStringLiteral("/data/applications")
                                      : userData + QStringLiteral("/applications");
        ASSERT_TRUE(
            Write(folder + QLatin1Char('/') + id, "[Desktop Entry]\nType=Application\n" + lines));
    }
    void mimeapps(const QByteArray &text)
    {
        ASSERT_TRUE(Write(userConfig + QStringLiteral("/mimeapps.list"), text));
    }
    // GIO notices changed entries through its own file watch, a moment later.
    void expectEditor(const QString &id)
    {
        EXPECT_TRUE(WaitFor([&] { return TextEditorEntry() == id; }))
            << TextEditorEntry().toStdString();
    }

    QTemporaryDir work;
    QString userData, userConfig;
    QByteArray savedPath;
};
} // namespace

// The Exec line as the Desktop Entry rules read it: quoted arguments with
// spaces and quotes, %f inside an argument, %% for a percent sign, the
// entry's name for %c; the file name with spaces and quotes stays one
// argument.
TEST_F(DesktopApplications, TheEditorGetsTheArgumentsItsEntryGives)
{
    const QString record = work.path() + QStringLiteral("/editor.txt");
    const QString program = recorder(QStringLiteral("quorvex edit"), record);
    entry(QStringLiteral("quorvex-editor-a.desktop"),
          "Name=Test Editor\nExec=\"" + QFile::encodeName(program) +
              "\" \"two words\" \"it's \\\\\"quoted\\\\\" \\\\$HOME\" --file=%f 100%% %c\n");
    mimeapps("[Default Applications]\ntext/plain=quorvex-editor-a.desktop;\n");
    expectEditor(QStringLiteral("quorvex-editor-a.desktop"));

    const QString file = work.path() + QStringLiteral("/notes and 'single' \"double\".txt");
    ASSERT_TRUE(Write(file, "notes"));
    EXPECT_TRUE(OpenInTextEditor(file));
    EXPECT_EQ(Record(record), (QStringList{"[two words]", "[it's \"quoted\" $HOME]",
                                           "[--file=" + file + "]", "[100%]", "[Test Editor]"}));
}

// An entry the user deleted (Hidden=true over the system's copy) is not the
// editor, though mimeapps.list names it first: the associated one is.
TEST_F(DesktopApplications, ADeletedEntryIsPassedOver)
{
    const QString deletedRecord = work.path() + QStringLiteral("/deleted.txt");
    const QString otherRecord = work.path() + QStringLiteral("/other.txt");
    entry(QStringLiteral("quorvex-editor-b.desktop"),
          "Name=Deleted\nExec=" + QFile::encodeName(recorder("deleted", deletedRecord)) + " %f\n",
          true);
    entry(QStringLiteral("quorvex-editor-b.desktop"),
          "Name=Deleted\nHidden=true\nExec=" +
              QFile::encodeName(recorder("deleted", deletedRecord)) + " %f\n");
    entry(QStringLiteral("quorvex-other.desktop"),
          "Name=Other\nExec=" + QFile::encodeName(recorder("other", otherRecord)) + " %f\n");
    mimeapps("[Default Applications]\ntext/plain=quorvex-editor-b.desktop;\n"
             "[Added Associations]\ntext/plain=quorvex-other.desktop;\n");
    expectEditor(QStringLiteral("quorvex-other.desktop"));

    const QString file = work.path() + QStringLiteral("/a.txt");
    ASSERT_TRUE(Write(file, "a"));
    EXPECT_TRUE(OpenInTextEditor(file));
    EXPECT_EQ(Record(otherRecord), QStringList{"[" + file + "]"});
    // Files of the type open with it too, never with the deleted entry.
    EXPECT_TRUE(launcher().openUrl(QUrl::fromLocalFile(file)));
    QThread::msleep(300);
    EXPECT_FALSE(QFile::exists(deletedRecord));
    // Started by its id, a deleted entry does not start.
    EXPECT_FALSE(launcher().startApplication(QStringLiteral("quorvex-editor-b.desktop"), file));
}

// Terminal=true: the program runs inside a terminal, as GIO finds one (the
// terminals here write down that they ran and start the command); with no
// terminal it does not start bare.
TEST_F(DesktopApplications, ATerminalEditorRunsInATerminal)
{
    const QString record = work.path() + QStringLiteral("/vi.txt");
    const QString marker = work.path() + QStringLiteral("/terminal.txt");
    entry(QStringLiteral("quorvex-vi.desktop"),
          "Name=Vi\nTerminal=true\nExec=" + QFile::encodeName(recorder("vi", record)) + " -R %f\n");
    mimeapps("[Default Applications]\ntext/plain=quorvex-vi.desktop;\n");
    expectEditor(QStringLiteral("quorvex-vi.desktop"));
    const QString file = work.path() + QStringLiteral("/b c.txt");
    ASSERT_TRUE(Write(file, "b"));

    const QString noTerminals = work.path() + QStringLiteral("/empty-bin");
    QDir().mkpath(noTerminals);
    qputenv("PATH", QFile::encodeName(noTerminals));
    EXPECT_FALSE(OpenInTextEditor(file));
    QThread::msleep(300);
    EXPECT_FALSE(QFile::exists(record));

    const QString terminals = work.path() + QStringLiteral("/terminals");
    for (const char *name :
         {"xdg-terminal-exec", "x-terminal-emulator", "gnome-terminal", "mate-terminal",
          "xfce4-terminal", "tilix", "konsole", "nxterm", "color-xterm", "rxvt", "dtterm", "xterm",
          "kgx", "alacritty", "foot", "kitty", "terminator", "urxvt"}) {
        ASSERT_TRUE(Write(terminals + QLatin1Char('/') + QLatin1String(name),
                          "#!/bin/sh\n"
                          "printf '%s\\n' \"${0##*/}\" > '" +
                              QFile::encodeName(marker) +
                              "'\n"
                              "case \"$1\" in -e|-x|--|--command) shift ;; esac\n"
                              "exec \"$@\"\n",
                          true));
    }
    qputenv("PATH", QFile::encodeName(terminals));
    EXPECT_TRUE(OpenInTextEditor(file));
    EXPECT_EQ(Record(record), (QStringList{"[-R]", "[" + file + "]"}));
    EXPECT_TRUE(QFile::exists(marker));
}

// Files and folders open with the application for their type.
TEST_F(DesktopApplications, FilesAndFoldersOpenWithTheApplicationForTheirType)
{
    const QString viewerRecord = work.path() + QStringLiteral("/viewer.txt");
    const QString filesRecord = work.path() + QStringLiteral("/files.txt");
    entry(QStringLiteral("quorvex-viewer.desktop"),
          "Name=Viewer\nExec=" + QFile::encodeName(recorder("viewer", viewerRecord)) + " %F\n");
    entry(QStringLiteral("quorvex-files.desktop"),
          "Name=Files\nExec=" + QFile::encodeName(recorder("files", filesRecord)) + " %F\n");
    mimeapps("[Default Applications]\napplication/pdf=quorvex-viewer.desktop;\n"
             "inode/directory=quorvex-files.desktop;\n");
    const QString pdf = work.path() + QStringLiteral("/paper one.pdf");
    ASSERT_TRUE(Write(pdf, "%PDF-1.4\n"));
    EXPECT_EQ(desktopapps::ContentTypeOf(pdf), QStringLiteral("application/pdf"));
    ASSERT_TRUE(WaitFor([] {
        return desktopapps::ApplicationFor(QStringLiteral("inode/directory")) ==
               QLatin1String("quorvex-files.desktop");
    }));

    OpenWithAssociatedProgram(pdf);
    EXPECT_EQ(Record(viewerRecord), QStringList{"[" + pdf + "]"});
    EXPECT_TRUE(launcher().openUrl(QUrl::fromLocalFile(work.path())));
    EXPECT_EQ(Record(filesRecord), QStringList{"[" + work.path() + "]"});
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // No application for the type: nothing opens.
    const QString unknown = work.path() + QStringLiteral("/data.quorvexunknown");
    ASSERT_TRUE(Write(unknown, QByteArray("\x01\x02\x03", 3)));
    EXPECT_FALSE(launcher().openUrl(QUrl::fromLocalFile(unknown)));
}

// No editor named or associated: the file opens with its associated program,
// through the launcher.
TEST_F(DesktopApplications, WithoutAnEditorTheFileOpensByItsType)
{
    mimeapps("[Default Applications]\n");
    expectEditor(QString());
    struct Opened final : Launcher {
        bool openUrl(const QUrl &url) override
        {
            urls << url;
            return true;
        }
        bool startProgram(const QString &, const QStringList &) override { return false; }
        bool showInFolder(const QString &) override { return false; }
        QList<QUrl> urls;
    } opened;
    setLauncher(&opened);
    const QString file = work.path() + QStringLiteral("/c.txt");
    ASSERT_TRUE(Write(file, "c"));
    EXPECT_TRUE(OpenInTextEditor(file));
    setLauncher(nullptr);
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(file)});
}
