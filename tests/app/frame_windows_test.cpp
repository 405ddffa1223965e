/*
 * Drives the options, save-folder and start windows, the desktop helpers and the translations
 * through their named child widgets. Each test then checks the preferences object, the settings
 * store and the message boxes recorded in the fixture's dialogs. Most dialogs are used without
 * exec(): clicking OK on a shown dialog either hides it (accepted) or leaves it visible (refused).
 * runModal covers the cases that need exec() to return a result. The start-window fixture points
 * the update check at a closed local port and swaps the exit handler for a counter before any
 * cover is made. Many checks read values back from SettingsStore as text, so a stored form such as
 * "2.5" or "0" is part of what is checked.
 */
#include "app/appconfig.h"
#include "app/appfolder.h"
#include "app/combohelpers.h"
#include "app/desktop.h"
#include "app/fcover.h"
#include "app/folderaccess.h"
#include "app/folderhistory.h"
#include "app/foption.h"
#include "app/fselefilesavepath.h"
#include "app/listviewhelpers.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "app/translations.h"
#include "app/windows.h"
#include "support/layoutcheck.h"
#include "support/localserver.h"
#include "support/testenv.h"
#include "web/hostpolicy.h"

#include <climits>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

using namespace quorvex;
using quorvex::test::AppTest;
using quorvex::test::Child;
using quorvex::test::WaitFor;

namespace
{
// Runs fn once the modal dialog is showing, then lets the dialog finish.
template <typename Dialog> void runModal(Dialog &d, const std::function<void()> &fn)
{
    // The zero-delay timer fires only once exec() has entered its event loop, so fn acts on the
    // dialog while it is modal. fn must end the dialog, for example by clicking OK, or exec() does
    // not return. The reference captures stay valid because this frame outlives exec().
    QTimer::singleShot(0, [&] { fn(); });
    d.exec();
}
} // namespace

using OptionsDialogTest = AppTest;

// Values set through preferences appear in the dialog's fields. OK trims the proxy texts, accepts
// a fractional size and writes each value to the settings store as text, for example the unticked
// prompt box as "0".
TEST_F(OptionsDialogTest, LoadsSharedValuesAndStoresThemOnOk)
{
    preferences().setDownloadMethod(DownloadMethod::OneAtATime);
    preferences().setProxy(true, QStringLiteral("proxy.local"), QStringLiteral("3128"));
    preferences().setMaxFileSizeMB(25);
    fOption d;
    EXPECT_TRUE(Child<QRadioButton>(&d, "methodOneRadio")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(&d, "proxyCheck")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(&d, "proxyAddressEdit")->text(), QStringLiteral("proxy.local"));
    EXPECT_EQ(Child<QLineEdit>(&d, "sizeLimitEdit")->text(), QStringLiteral("25"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("设置"));

    Child<QRadioButton>(&d, "methodTwoRadio")->setChecked(true);
    Child<QLineEdit>(&d, "proxyAddressEdit")->setText(QStringLiteral("  10.0.0.1  "));
    Child<QLineEdit>(&d, "proxyPortEdit")->setText(QStringLiteral(" 8080 "));
    Child<QCheckBox>(&d, "promptSaveFolderCheck")->setChecked(false);
    // A fractional entry: the limit is read back as 2.5 and stored as the text "2.5", not rounded.
    Child<QLineEdit>(&d, "sizeLimitEdit")->setText(QStringLiteral("2.5"));
    Child<QPushButton>(&d, "okButton")->click();

    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // Compared through int, because the settings store holds the method's numeric value as text,
    // here "2".
    EXPECT_EQ(int(preferences().downloadMethod()), 2);
    EXPECT_EQ(preferences().proxyAddress(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(preferences().maxFileSizeMB(), 2.5);
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kDownloadMethod, {}), QStringLiteral("2"));
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kProxyPort, {}), QStringLiteral("8080"));
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kPromptSaveFolder, {}),
              QStringLiteral("0"));
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kMaxFileSize, {}), QStringLiteral("2.5"));

    // Method one disables the thread box.
    fOption again;
    // A second dialog loads the values just saved, so choosing method one and clicking OK must
    // bring the stored method back to 1.
    Child<QRadioButton>(&again, "methodOneRadio")->setChecked(true);
    Child<QPushButton>(&again, "okButton")->click();
    EXPECT_EQ(int(preferences().downloadMethod()), 1);
}

// The proxy is ticked or unticked and an address and port are typed. An error box appears only
// when the proxy is on with an empty address or a non-numeric port. Even then OK still accepts,
// and the port text is stored exactly as typed, "80a" included.
TEST_F(OptionsDialogTest, ProxyWarningStoresTheValuesAnyway)
{
    struct Case {
        bool on;
        QString address, port;
        bool warned;
    } cases[] = {
        {true, QStringLiteral("proxy"), QStringLiteral("80a"), true},
        {true, QString(), QStringLiteral("80"), true},
        {true, QStringLiteral("proxy"), QStringLiteral("80"), false},
        {false, QString(), QString(), false},
    };
    for (const Case &c : cases) {
        // Cleared per case so the warned check sees only the boxes from this dialog.
        dialogs.shown.clear();
        fOption d;
        Child<QCheckBox>(&d, "proxyCheck")->setChecked(c.on);
        Child<QLineEdit>(&d, "proxyAddressEdit")->setText(c.address);
        Child<QLineEdit>(&d, "proxyPortEdit")->setText(c.port);
        Child<QPushButton>(&d, "okButton")->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(!dialogs.shown.isEmpty(), c.warned) << c.port.toStdString();
        if (c.warned) {
            EXPECT_EQ(dialogs.lastText(), QStringLiteral("代理服务器网址或者端口格式不对！"));
            EXPECT_EQ(dialogs.shown.last().icon, MessageIcon::Error);
        }
        EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kProxyPort, {}), c.port);
    }
}

// Plain words, NaN, infinity, 1e300, a 14-digit number, zero and a negative value each get the
// same error box. The dialog stays open and the stored limit stays at 10. The 1234567 accepted
// elsewhere in this file shows the upper bound lies between those values.
TEST_F(OptionsDialogTest, SizeThatIsNoNumberKeepsTheLimitAndTheDialog)
{
    preferences().setMaxFileSizeMB(10);
    fOption d;
    // Shown so isVisible() can tell a refused OK (dialog stays) from an accepted one.
    d.show();
    // Words, and numbers that are no usable limit.
    for (const char *text : {"lots", "nan", "inf", "1e300", "99999999999999", "0", "-5"}) {
        SCOPED_TRACE(text);
        dialogs.shown.clear();
        Child<QLineEdit>(&d, "sizeLimitEdit")->setText(QString::fromLatin1(text));
        Child<QPushButton>(&d, "okButton")->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(preferences().maxFileSizeMB(), 10);
        EXPECT_EQ(dialogs.lastText(), QStringLiteral("文件大小必须是数字！"));
    }
    // The close button changes nothing.
    Child<QLineEdit>(&d, "sizeLimitEdit")->setText(QStringLiteral("50"));
    Child<QPushButton>(&d, "closeButton")->click();
    EXPECT_EQ(preferences().maxFileSizeMB(), 10);
}

// The five proxy controls are enabled only while method one is chosen, and a radio click switches
// them at once. The size box's unit label must show "MB" and start at or past the right edge of
// the edit.
TEST_F(OptionsDialogTest, ProxyFieldsServeMethodOneOnlyAndTheLimitShowsItsUnit)
{
    preferences().setDownloadMethod(DownloadMethod::Parallel);
    fOption d;
    // Shown because a widget whose window is hidden reports isVisible() false, which would fail
    // the unit label check.
    d.show();
    const char *proxyControls[] = {"proxyCheck", "proxyAddressLabel", "proxyAddressEdit",
                                   "proxyPortLabel", "proxyPortEdit"};
    const auto proxyEnabled = [&](bool expected) {
        for (const char *name : proxyControls)
            EXPECT_EQ(Child<QWidget>(&d, name)->isEnabled(), expected) << name;
    };
    proxyEnabled(false);
    Child<QRadioButton>(&d, "methodOneRadio")->click();
    proxyEnabled(true);
    Child<QRadioButton>(&d, "methodTwoRadio")->click();
    proxyEnabled(false);

    const QLabel *unit = Child<QLabel>(&d, "sizeLimitUnit");
    const QLineEdit *size = Child<QLineEdit>(&d, "sizeLimitEdit");
    EXPECT_EQ(unit->text(), QStringLiteral("MB"));
    EXPECT_TRUE(unit->isVisible());
    // left() >= right() means the label's first pixel column is at or after the edit's last one,
    // so the two do not overlap.
    EXPECT_GE(unit->geometry().left(), size->geometry().right());
}

// "每站点连接数" sits beside the journal site's address, is stored under the
// key the downloads read, and is what the journal host gets.
TEST_F(OptionsDialogTest, ConnectionsPerSiteAreSetHere)
{
    // Built from whatever host config currently holds, so the limit is checked for the journal
    // host itself.
    const QString journal = QStringLiteral("https://") + config::JournalHost() + "/a.pdf";
    {
        fOption d;
        // The spin box starts at 2 and its range is 1 to 6.
        EXPECT_EQ(Child<QSpinBox>(&d, "hostConnectionsBox")->value(), 2);
        EXPECT_EQ(Child<QSpinBox>(&d, "hostConnectionsBox")->minimum(), 1);
        EXPECT_EQ(Child<QSpinBox>(&d, "hostConnectionsBox")->maximum(), 6);
        Child<QPushButton>(&d, "okButton")->click();
    }
    // An untouched default is not written.
    EXPECT_EQ(SettingsStore::Read(config::kSection, config::kHostConnectionsKey, {}), QString());
    {
        fOption d;
        Child<QSpinBox>(&d, "hostConnectionsBox")->setValue(4);
        Child<QPushButton>(&d, "okButton")->click();
    }
    EXPECT_EQ(SettingsStore::Read(config::kSection, config::kHostConnectionsKey, {}),
              QStringLiteral("4"));
    // Only the journal host is limited; any other host gets INT_MAX.
    EXPECT_EQ(HostPolicy::instance().connectionLimit(journal), 4);
    EXPECT_EQ(HostPolicy::instance().connectionLimit(QStringLiteral("https://other.test/a.pdf")),
              INT_MAX);
    {
        fOption d;
        EXPECT_EQ(Child<QSpinBox>(&d, "hostConnectionsBox")->value(), 4);
    }
    // A hand-written value outside 1 to 6 counts as the default.
    for (const char *bad : {"0", "7", "-1", "two", ""}) {
        // Written straight to the store, past the spin box's range, so connectionLimit must check
        // what it reads. 0, 7, -1, a word and an empty text each give 2.
        SettingsStore::Write(config::kSection, config::kHostConnectionsKey, QString::fromUtf8(bad));
        EXPECT_EQ(HostPolicy::instance().connectionLimit(journal), 2) << bad;
    }
}

// The journal field takes a host with an optional port. A scheme and a trailing slash are dropped,
// and case and surrounding spaces are normalised. A path, a space, port 0 or 99999, user info or
// an empty text is refused with an error box, and the dialog stays open.
TEST_F(OptionsDialogTest, JournalSiteAddressIsSetHereAndChecked)
{
    {
        fOption d;
        EXPECT_EQ(Child<QLineEdit>(&d, "journalSiteEdit")->text(),
                  QStringLiteral("www.nature.com"));
    }
    // What the user types, and the host kept (empty: refused, dialog stays).
    const struct {
        const char *typed;
        const char *stored;
    } cases[] = {
        {"https://journal.test:8080/", "journal.test:8080"},
        {"  Example.ORG  ", "example.org"},
        {"127.0.0.1:5000", "127.0.0.1:5000"},
        {"www.nature.com/search", ""},
        {"two words.org", ""},
        {"host:0", ""},
        {"host:99999", ""},
        {"user@host", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Reset before every case so a refused entry can be shown to leave "before.test" in place.
        SettingsStore::Write(config::kSection, config::kJournalHostKey,
                             QStringLiteral("before.test"));
        dialogs.shown.clear();
        fOption d;
        d.show();
        Child<QLineEdit>(&d, "journalSiteEdit")->setText(QString::fromUtf8(c.typed));
        Child<QPushButton>(&d, "okButton")->click();
        const QString stored = QString::fromUtf8(c.stored);
        if (stored.isEmpty()) {
            EXPECT_TRUE(d.isVisible());
            // Only the start of the message is checked.
            EXPECT_TRUE(dialogs.lastText().startsWith(QStringLiteral("期刊网站地址格式不对！")));
            EXPECT_EQ(config::JournalHost(), QStringLiteral("before.test"));
        } else {
            EXPECT_FALSE(d.isVisible());
            EXPECT_TRUE(dialogs.shown.isEmpty());
            EXPECT_EQ(config::JournalHost(), stored);
            EXPECT_EQ(config::JournalHomePage(), QStringLiteral("http://") + stored + "/");
            // Under the key the settings file always had.
            QSettings file(SettingsStore::FilePath(), QSettings::IniFormat);
            // Reading the INI file directly with QSettings pins the section and key layout, apart
            // from SettingsStore::Read.
            EXPECT_EQ(file.value(config::kSection + "/" + config::kJournalHostKey).toString(),
                      stored);
        }
    }
}

using SaveFolderDialogTest = AppTest;

// A fresh dialog shows the default save folder, with the original-name choice disabled and the
// title-name choice selected.
TEST_F(SaveFolderDialogTest, FirstOpeningShowsTheDefaultFolder)
{
    fSeleFileSavePath d;
    EXPECT_EQ(Child<QComboBox>(&d, "folderCombo")->currentText(), keys::DefaultSaveFolder());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("选择下载保存路径-Tessavane"));
    EXPECT_FALSE(Child<QRadioButton>(&d, "originalNameRadio")->isEnabled());
    EXPECT_TRUE(Child<QRadioButton>(&d, "titleNameRadio")->isChecked());
}

TEST_F(SaveFolderDialogTest, OkCreatesTheFolderAndRemembersIt)
{
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/new/sub";
    // Two rounds: the first creates the nested folder and the second finds it already there. Both
    // must accept and return the folder with one trailing slash added.
    for (int round = 0; round < 2; ++round) {
        fSeleFileSavePath d;
        // Run modally so that result() and chosenFolder() reflect exec() finishing through OK.
        runModal(d, [&] {
            Child<QComboBox>(&d, "folderCombo")->setEditText(folder);
            Child<QPushButton>(&d, "okButton")->click();
        });
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.chosenFolder(), std::optional<QString>(folder + "/"));
    }
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(preferences().saveFolder(), folder + "/");
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kSaveFolder, {}), folder + "/");
    // Saved twice in the file; merged when the list is loaded again.
    QFile f(FolderHistoryFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The history file holds each saved folder without its trailing slash, each line ending in CR
    // LF, with the repeat kept.
    EXPECT_EQ(f.readAll(), (folder + "\r\n" + folder + "\r\n").toUtf8());
    fSeleFileSavePath third;
    // Loading collapses the two identical lines into one entry, shown with the trailing slash.
    EXPECT_EQ(Child<QComboBox>(&third, "folderCombo")->count(), 1);
    EXPECT_EQ(Child<QComboBox>(&third, "folderCombo")->currentText(), folder + "/");
}

// A last folder named "..." is refused. The create error and then the settings error appear in
// that order, and the dialog stays with the typed text. Cancel then rejects with no folder chosen,
// and neither the save-folder key nor the history file is written.
TEST_F(SaveFolderDialogTest, BadFolderKeepsTheDialogOpenAndCancelWritesNothing)
{
    QTemporaryDir tmp;
    fSeleFileSavePath d;
    d.show();
    Child<QComboBox>(&d, "folderCombo")->setEditText(tmp.path() + "/ok/...");
    Child<QPushButton>(&d, "okButton")->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("文件夹名称有误！不能创建文件夹！"),
                                            QStringLiteral("文件夹设置错误！")}));
    EXPECT_EQ(Child<QComboBox>(&d, "folderCombo")->currentText(), tmp.path() + "/ok/...");
    Child<QPushButton>(&d, "cancelButton")->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.chosenFolder());
    EXPECT_EQ(preferences().saveFolder(), keys::DefaultSaveFolder());
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kSaveFolder, QStringLiteral("unset")),
              QStringLiteral("unset"));
    EXPECT_FALSE(QFile::exists(FolderHistoryFile()));
}

// Each path that cannot become a folder gives one error box: the general error, a newline, then
// the reason. A path at or through an existing file names that file. A relative path asks for a
// full path starting with "/".
TEST_F(SaveFolderDialogTest, FolderThatCannotBeMadeSaysWhyAndKeepsTheTypedText)
{
    QTemporaryDir tmp;
    QFile blocker(tmp.path() + "/notes.txt");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const struct {
        QString typed, reason;
    } cases[] = {
        {tmp.path() + "/notes.txt/papers", "“" + tmp.path() + "/notes.txt”是一个文件，不是文件夹"},
        {tmp.path() + "/notes.txt", "“" + tmp.path() + "/notes.txt”是一个文件，不是文件夹"},
        {QStringLiteral("papers/new"), QStringLiteral("请输入以“/”开头的完整路径")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        dialogs.shown.clear();
        fSeleFileSavePath d;
        d.show();
        Child<QComboBox>(&d, "folderCombo")->setEditText(c.typed);
        Child<QPushButton>(&d, "okButton")->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("文件夹设置错误！\n") + c.reason});
        EXPECT_EQ(dialogs.shown.last().icon, MessageIcon::Error);
        EXPECT_EQ(Child<QComboBox>(&d, "folderCombo")->currentText(), c.typed);
    }
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kSaveFolder, QStringLiteral("unset")),
              QStringLiteral("unset"));
    // The relative path must not have been created under the current folder either.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/papers/new"));
}

// Settings and data that cannot be written are reported with the reason,
// whoever the user is (a file in the way stops even the administrator).
TEST(StorageProblemTest, NamesEachFolderThatCannotBeWrittenAndWhy)
{
    QTemporaryDir tmp;
    QFile blocker(tmp.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString goodData = tmp.path() + "/data/Tessavane";
    const QString goodSettings = tmp.path() + "/config/Tessavane/Tessavane.ini";

    // Both paths writable: the message is empty.
    EXPECT_EQ(StorageProblemMessage(goodSettings, goodData), QString());
    EXPECT_TRUE(QFileInfo(goodData).isDir()); // made on the way
    EXPECT_EQ(FolderWriteProblem(goodData), QString());

    const QString badData = tmp.path() + "/blocker/Tessavane";
    // The blocker file sits where a folder of the data path must be. The message lists the data
    // folder, then names the file in the way, and says nothing about the settings folder.
    const QString dataMessage = StorageProblemMessage(goodSettings, badData);
    EXPECT_TRUE(dataMessage.startsWith(QStringLiteral("以下文件夹无法写入：\n数据文件夹：") +
                                       badData + "\n"));
    EXPECT_TRUE(dataMessage.contains("“" + tmp.path() + "/blocker”是一个文件，不是文件夹"));
    EXPECT_FALSE(dataMessage.contains(QStringLiteral("设置文件夹")));

    // The settings file itself cannot be opened for writing (here: it is a folder).
    QDir().mkpath(tmp.path() + "/config2/Tessavane.ini");
    const QString settingsMessage =
        StorageProblemMessage(tmp.path() + "/config2/Tessavane.ini", badData);
    // The settings problem is reported under the folder that holds the ini file, not under the
    // file path itself.
    EXPECT_TRUE(settingsMessage.contains(QStringLiteral("设置文件夹：") + tmp.path() + "/config2"));
    EXPECT_TRUE(settingsMessage.contains(QStringLiteral("数据文件夹：")));
    EXPECT_TRUE(settingsMessage.contains(QStringLiteral("将无法保存")));
}

// Browse opens the folder picker at the combo's folder. A cancel leaves the text as it was, and a
// chosen folder replaces it with a trailing slash added.
TEST_F(SaveFolderDialogTest, BrowseStartsInTheFolderAndKeepsItOnCancel)
{
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath("downloads");
    const QString start = tmp.path() + "/downloads/";
    fSeleFileSavePath d;
    Child<QComboBox>(&d, "folderCombo")->setEditText(start);
    Child<QPushButton>(&d, "browseButton")->click(); // cancelled: no folder queued
    EXPECT_EQ(dialogs.lastStartFolder, start);
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("请选择要浏览的文件夹:"));
    EXPECT_EQ(Child<QComboBox>(&d, "folderCombo")->currentText(), start);
    dialogs.folders.enqueue(tmp.path() + "/chosen");
    Child<QPushButton>(&d, "browseButton")->click();
    EXPECT_EQ(Child<QComboBox>(&d, "folderCombo")->currentText(), tmp.path() + "/chosen/");

    // Without a folder, or with one that is nowhere, the dialog opens in the
    // save folder, else in the nearest folder of it that exists; a folder
    // not made yet opens at the nearest one above it.
    SettingsStore::Write(keys::kSettings, keys::kSaveFolder, start + "not/yet/");
    // The stored save folder is start + "not/yet/", which does not exist, so the picker opens at
    // start. With no folder queued, BrowseForFolder returns "/".
    EXPECT_EQ(BrowseForFolder(QString(), QStringLiteral("t")), QStringLiteral("/"));
    EXPECT_EQ(dialogs.lastStartFolder, start);
    // A path that does not exist falls back to the nearest existing folder of the save folder,
    // which is start. A missing subfolder of start gives start, and the root exists, so it is
    // kept.
    EXPECT_EQ(BrowseStartFolderFor(QStringLiteral("/no/such/place/")), start);
    EXPECT_EQ(BrowseStartFolderFor(start + "a/b/"), start);
    EXPECT_EQ(BrowseStartFolderFor(QStringLiteral("/")), QStringLiteral("/"));
}

namespace
{
// Receives what the desktop would open, through Qt's own URL handler hook.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList urls;
public slots:
    // setUrlHandler calls this slot by name with the QUrl, so it must stay a slot taking const
    // QUrl &.
    void open(const QUrl &url) { urls << url.toString(); }
};
} // namespace

// Fixture for the start window: the update check is sent to a closed local port, the exit handler
// only counts calls, and no search-window factory is set until a test installs one.
class CoverTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The update check goes to a port where nothing listens, never outside.
        SettingsStore::Write(config::kSection, config::kMakerSiteKey,
                             QStringLiteral("http://127.0.0.1:9/"));
        SetExitHandler([this] { ++exits; });
        SetSearchWindowFactory(nullptr);
    }
    void TearDown() override
    {
        // Replaced before the fixture is destroyed, because the handler set in SetUp captures
        // this.
        SetExitHandler([] {});
        AppTest::TearDown();
    }
    int exits = 0;
};

// Before startUp the search button is disabled. startUp shows the window, turns a stored limit of
// 0 into 10, enables the button and starts a 100 ms timer.
TEST_F(CoverTest, StartUpSequence)
{
    preferences().setMaxFileSizeMB(0);
    fCover cover;
    EXPECT_FALSE(Child<QPushButton>(&cover, "searchDownloadButton")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(&cover, "quitButton")->isEnabled());
    cover.startUp();
    EXPECT_TRUE(cover.isVisible());
    EXPECT_EQ(cover.windowTitle(), QStringLiteral("Tessavane"));
    EXPECT_EQ(Child<QLabel>(&cover, "versionLabel")->text(), fCover::VersionLabelText());
    EXPECT_TRUE(Child<QLabel>(&cover, "versionLabel")->text().startsWith(QStringLiteral("版本:")));
    // The version label must not contain ".0".
    EXPECT_FALSE(Child<QLabel>(&cover, "versionLabel")->text().contains(QStringLiteral(".0")));
    EXPECT_EQ(preferences().maxFileSizeMB(), 10);
    EXPECT_FALSE(Child<QLabel>(&cover, "loadingLabel")->isVisible());
    EXPECT_FALSE(Child<QLabel>(&cover, "newVersionLabel")->isVisible());
    EXPECT_TRUE(Child<QPushButton>(&cover, "searchDownloadButton")->isEnabled());
    EXPECT_TRUE(Child<QTimer>(&cover, "startTimer")->isActive());
    EXPECT_EQ(Child<QTimer>(&cover, "startTimer")->interval(), 100);
    EXPECT_EQ(Child<QPushButton>(&cover, "quitButton")->text(), QStringLiteral("退出软件"));
    EXPECT_EQ(Child<QPushButton>(&cover, "searchDownloadButton")->text(),
              QStringLiteral("文献检索下载"));
    // The desktop entry's icon, sharp at every size (drawn from its SVG).
    EXPECT_EQ(cover.windowIcon().pixmap(QSize(256, 256)).size(), QSize(256, 256));
    // Centred on the screen; nothing to report about the folders.
    const QPoint centre = cover.screen()->availableGeometry().center();
    // Allows 2 pixels of rounding between the window's centre and the centre of the available
    // area.
    EXPECT_LE((cover.geometry().center() - centre).manhattanLength(), 2);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(CoverTest, StartUpSaysSoWhenTheDataFolderCannotBeWritten)
{
    // The data folder is replaced by a file before startUp and restored right after. startUp still
    // enables the search button and shows exactly one warning naming the data folder.
    const QString data = AppFolder();
    QDir(data).removeRecursively();
    QFile blocker(data);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    fCover cover;
    cover.startUp();
    QFile::remove(data);
    QDir().mkpath(data);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("数据文件夹：") + data));
    EXPECT_TRUE(Child<QPushButton>(&cover, "searchDownloadButton")->isEnabled());
}

// The start, options and save-folder windows on a 1024x700 screen: each fits,
// and every button, check box and radio button is whole and apart from the others.
TEST_F(CoverTest, SmallWindowsFitASmallScreenWithEveryControlReachable)
{
    const QSize screen(1024, 700);
    fCover cover;
    fOption options;
    fSeleFileSavePath folder;
    for (QWidget *w : std::initializer_list<QWidget *>{&cover, &options, &folder}) {
        w->show();
        // Waits until the window is exposed, so its size and child geometry are settled before
        // they are measured.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        const QString name = w->objectName();
        EXPECT_LE(w->width(), screen.width()) << name.toStdString();
        EXPECT_LE(w->height(), screen.height()) << name.toStdString();
        // Compared with an empty list, so a failure prints the names of the offending controls.
        EXPECT_EQ(test::UnreachableControls(w), QStringList()) << name.toStdString();
        w->hide();
    }
    // The proxy rows of the options stay apart from the two methods.
    EXPECT_LT(Child<QRadioButton>(&options, "methodOneRadio")->geometry().bottom(),
              Child<QCheckBox>(&options, "proxyCheck")
                  ->mapTo(Child<QWidget>(&options, "methodPanel"), QPoint())
                  .y());
}

// A local server answers any path ending in newver.txt with " 99.0.1 \r\n". The notice shows the
// trimmed version, and exactly one http URL, the update page, reaches the desktop handler.
TEST_F(CoverTest, UpdateCheckShowsTheNoticeAndOpensTheProgramPage)
{
    test::LocalServer server;
    server.server().Get(R"(/.*/newver\.txt)", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(" 99.0.1 \r\n", "text/plain");
    });
    server.start();
    SettingsStore::Write(config::kSection, config::kMakerSiteKey, server.url(QStringLiteral("/")));
    UrlRecorder opened;
    // Installed before startUp so that an http URL opened during the check goes to the recorder.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &opened, "open");

    fCover cover;
    cover.startUp();
    // Polled, because the notice appears only after the update check has answered.
    EXPECT_TRUE(WaitFor([&] { return Child<QLabel>(&cover, "newVersionLabel")->isVisible(); }));
    // Removed once the notice shows, before the recorder goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(Child<QLabel>(&cover, "newVersionLabel")->text(),
              QStringLiteral("有最新版本：V99.0.1可以下载升级。"));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], config::UpdatePageAddress());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(CoverTest, StoredSizeLimitIsRead)
{
    // A stored "3.5" is read at startUp as a fractional limit.
    SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, QStringLiteral("3.5"));
    fCover cover;
    cover.startUp();
    EXPECT_EQ(preferences().maxFileSizeMB(), 3.5);
}

// The options dialog may open before the download window ever loaded: it
// must show, and keep, what is stored.
TEST_F(CoverTest, OptionsOpenedFirstKeepTheStoredProxyAndMethod)
{
    SettingsStore::Write(keys::kSettings, keys::kDownloadMethod, QStringLiteral("1"));
    SettingsStore::Write(keys::kSettings, keys::kProxyEnabled, QStringLiteral("1"));
    SettingsStore::Write(keys::kSettings, keys::kProxyAddress, QStringLiteral("proxy.local"));
    SettingsStore::Write(keys::kSettings, keys::kProxyPort, QStringLiteral("3128"));
    // 1234567 is kept as a size limit, unlike the 1e300 and 14-digit texts that the options dialog
    // refuses.
    SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, QStringLiteral("1234567"));
    fCover cover;
    cover.startUp();
    fOption options;
    EXPECT_EQ(Child<QLineEdit>(&options, "sizeLimitEdit")->text(), QStringLiteral("1234567"));
    // OK must write back exactly what was loaded, with no box shown.
    runModal(options, [&] { Child<QPushButton>(&options, "okButton")->click(); });
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kDownloadMethod, {}), QStringLiteral("1"));
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kProxyEnabled, {}), QStringLiteral("1"));
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kProxyAddress, {}),
              QStringLiteral("proxy.local"));
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kProxyPort, {}), QStringLiteral("3128"));
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kMaxFileSize, {}),
              QStringLiteral("1234567"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(CoverTest, QuitEndsTheProcessAndMainWindowsBringTheCoverBack)
{
    fCover cover;
    cover.startUp();

    // Opening the search window hides the start window.
    static QPointer<QWidget> search;
    // search is static so that this capture-less lambda can reach it. As a QPointer, it becomes
    // null once the widget is deleted.
    SetSearchWindowFactory([]() -> QWidget * {
        search = new QWidget;
        search->setObjectName(QStringLiteral("fWebSearch"));
        return search.data();
    });
    Child<QPushButton>(&cover, "searchDownloadButton")->click();
    EXPECT_FALSE(cover.isVisible());
    ASSERT_TRUE(search);
    // The window is found from an upper-case name while its object name is "fWebSearch", so the
    // match ignores case.
    EXPECT_TRUE(IsFormLoaded(QStringLiteral("FWEBSEARCH")));

    // The download window closing while the search window is loaded leaves it hidden.
    MainWindowClosed(QStringLiteral("fWebSearch"));
    EXPECT_FALSE(cover.isVisible());
    // The search window gone, the last main window closing shows it again.
    delete search.data();
    MainWindowClosed(QStringLiteral("fWebSearch"));
    EXPECT_TRUE(cover.isVisible());

    // Quit calls the exit handler once; here that handler is the fixture's counter, so the process
    // keeps running.
    Child<QPushButton>(&cover, "quitButton")->click();
    EXPECT_EQ(exits, 1);
}

using DesktopHelpersTest = AppTest;

// Eight items fit without a scroll bar. A ninth adds the scroll bar's width, so nine give a wider
// list than eight even though the new item is short. Both widths exceed the 40-pixel combo because
// the long item is measured.
TEST_F(DesktopHelpersTest, ComboDropWidthAddsTheScrollBarPastEightEntries)
{
    QComboBox combo;
    combo.resize(40, 20);
    for (int i = 0; i < 8; ++i)
        combo.addItem(i == 3 ? QStringLiteral("/a/rather/long/folder/name/for/measuring")
                             : QStringLiteral("/x"));
    const int eight = ComboDropWidth(&combo);
    combo.addItem(QStringLiteral("/y"));
    const int nine = ComboDropWidth(&combo);
    EXPECT_GT(eight, 40);
    EXPECT_GT(nine, eight);
}

TEST_F(DesktopHelpersTest, ColumnWidthsOnlyForExistingColumns)
{
    QStandardItemModel model(1, 3);
    QTreeView view;
    view.setModel(&model);
    view.setColumnWidth(0, 50);
    // SetColumnWidth counts columns from 1: index 0 and index 4 change nothing on this
    // three-column model, and index 1 sets column 0. With the header hidden, the call does
    // nothing.
    SetColumnWidth(&view, 0, 120);
    SetColumnWidth(&view, 4, 120);
    EXPECT_EQ(view.columnWidth(0), 50);
    SetColumnWidth(&view, 1, 120);
    EXPECT_EQ(view.columnWidth(0), 120);
    view.setHeaderHidden(true);
    SetColumnWidth(&view, 1, 70);
    EXPECT_EQ(view.columnWidth(0), 120);

    StripeListRows(&view, 17);
    EXPECT_TRUE(view.alternatingRowColors());
    // Striping turns on alternating rows with AlternateBase set to (231, 248, 237).
    EXPECT_EQ(view.palette().color(QPalette::AlternateBase), QColor(231, 248, 237));
}

TEST_F(DesktopHelpersTest, PromptSoundIsWrittenOnceAndMissingFilesAreReported)
{
    // 102.wav is written on first play and begins with a RIFF header. It is not rewritten once it
    // exists: after truncation to 44 bytes, a second play leaves it at 44 bytes. Both plays are
    // recorded.
    const QString path = AppFile(QStringLiteral("102.wav"));
    EXPECT_FALSE(QFile::exists(path));
    PlayPromptSound(102);
    ASSERT_TRUE(QFile::exists(path));
    QFile wav(path);
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    EXPECT_TRUE(wav.read(4) == "RIFF");
    wav.close();
    // A second call finds the file and leaves it as it is.
    QFile::resize(path, 44);
    PlayPromptSound(102);
    EXPECT_EQ(QFileInfo(path).size(), 44);
    // The last two recorded sounds are the two plays above.
    EXPECT_EQ(PlayedPromptSounds().mid(PlayedPromptSounds().size() - 2), (QList<int>{102, 102}));

    // A missing file gives an error box when opened, and revealing it in its folder fails.
    OpenWithAssociatedProgram(AppFile(QStringLiteral("no-such-file.pdf")));
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("文件不存在！"));
    EXPECT_FALSE(RevealInFolder(AppFile(QStringLiteral("no-such-file.pdf"))));
}

TEST_F(DesktopHelpersTest, BrowserAndMailGoToTheDesktopHandlers)
{
    UrlRecorder recorder;
    // Both calls go through QDesktopServices, so handlers registered for https and mailto catch
    // them and no browser or mail program starts.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "open");
    OpenInBrowser(QStringLiteral("https://example.org/page"), false);
    SendSuggestionMail();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));

    ASSERT_EQ(recorder.urls.size(), 2);
    EXPECT_EQ(recorder.urls[0], QStringLiteral("https://example.org/page"));
    EXPECT_TRUE(recorder.urls[1].startsWith(QStringLiteral("mailto:")));
    const QString mail = SuggestionMailAddress();
    // The subject and the body with its padded blank fields are checked as substrings, so the
    // address itself is left open here.
    EXPECT_TRUE(mail.contains(QStringLiteral(
        "?subject=我要对[Tessavane]提建议&body=软件名称：Tessavane 姓名：          ")));
    EXPECT_TRUE(mail.contains(QStringLiteral(" 电话：                    ")));
}

#include "frame_windows_test.moc"

// Qt's own texts follow the interface language.
TEST(TranslationsTest, QtsOwnTextsAreChinese)
{
    const QLocale before;
    // Two translators are installed and the default locale becomes Chinese, which is why the
    // locale is saved first and restored at the end.
    ASSERT_EQ(InstallChineseTranslations(), 2);
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("是(&Y)"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    // Back to how the other tests found the application.
    for (QTranslator *translator : QCoreApplication::instance()->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QLocale::setDefault(before);
}
