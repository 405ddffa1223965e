/*
 * Tests the persisted state: the settings store and its typed readers, the preferences object on
 * top of it, per-window placement, the saved-folder history file and a registry kept in a file.
 * Most checks write through SettingsStore and then read back two ways: through the typed layer,
 * and through a fresh QSettings or the raw bytes of the file. This checks both the values and the
 * exact stored text.
 */
#include "app/folderhistory.h"
#include "app/placement.h"
#include "app/preferences.h"
#include "app/registry.h"
#include "app/settingsstore.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quorvex;
using quorvex::test::AppTest;

namespace
{
// Writes raw bytes so a test can plant content the string writers would not produce, such as a NUL
// or invalid UTF-8. A failed open returns only from this helper, but the test is still marked
// failed.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// Gives an empty array for a missing or unreadable file, so a byte comparison then fails instead
// of crashing.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

using SettingsTest = AppTest;

// Before any write, each key must give back exactly the default passed in. After the writes, the
// store and a separate QSettings on the same file must both see the stored text.
TEST_F(SettingsTest, FirstRunGivesTheDefaultsAndValuesRoundTrip)
{
    struct Key {
        QString section, key, defaultValue, stored;
    } table[] = {
        {keys::kSettings, keys::kMaxFileSize, keys::kMaxFileSizeDefault, QStringLiteral("12.5")},
        {keys::kSettings, keys::kPromptSaveFolder, keys::kPromptSaveFolderDefault,
         QStringLiteral("0")},
        {keys::kSettings, keys::kDownloadMethod, keys::kDownloadMethodDefault, QStringLiteral("1")},
        {keys::kSettings, keys::kProxyEnabled, keys::kProxyEnabledDefault, QStringLiteral("1")},
        {keys::kSettings, keys::kProxyAddress, QString(), QStringLiteral("proxy.example.com")},
        {keys::kDownload, keys::kThreads, keys::kThreadsDefault, QStringLiteral("5")},
        {keys::kSameNameSection, keys::kSameName, keys::kSameNameDefault, QStringLiteral("跳过")},
        {keys::kSearchWindow, keys::kSearchTimeout, keys::kSearchTimeoutDefault,
         QStringLiteral("90")},
    };
    for (const Key &k : table)
        EXPECT_EQ(SettingsStore::Read(k.section, k.key, k.defaultValue), k.defaultValue);
    for (const Key &k : table)
        SettingsStore::Write(k.section, k.key, k.stored);
    // A fresh reader of the file sees every value: writes are synced at once.
    QSettings file(SettingsStore::FilePath(), QSettings::IniFormat);
    for (const Key &k : table) {
        EXPECT_EQ(SettingsStore::Read(k.section, k.key, k.defaultValue), k.stored);
        // "section/key" is the QSettings group path, so this proves the store writes plain INI
        // groups.
        EXPECT_EQ(file.value(k.section + "/" + k.key).toString(), k.stored);
    }
}

// The default save folder follows the desktop's download folder, localised
// name included; a folder the user chose is kept.
TEST_F(SettingsTest, DefaultSaveFolderIsInTheDesktopsDownloadFolder)
{
    // With no user-dirs file the download folder falls back to Downloads under home, and the
    // application folder is added with a trailing slash.
    EXPECT_EQ(keys::DefaultSaveFolder(), QDir::homePath() + "/Downloads/Tessavane/");

    // The localised case writes a user-dirs file into the test's XDG config folder. $HOME is
    // expanded to the home path. The file is removed before the check so a failed expectation
    // cannot leave it behind for later tests.
    const QString userDirs = qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs";
    QFile file(userDirs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("XDG_DOWNLOAD_DIR=\"$HOME/\xe4\xb8\x8b\xe8\xbd\xbd\"\n");
    file.close();
    const QString localised = keys::DefaultSaveFolder();
    QFile::remove(userDirs);
    EXPECT_EQ(localised, QDir::homePath() + QStringLiteral("/下载/Tessavane/"));

    // Once a folder is stored, the computed default given as fallback is ignored.
    SettingsStore::Write(keys::kSettings, keys::kSaveFolder, QStringLiteral("/data/papers/"));
    EXPECT_EQ(SettingsStore::Read(keys::kSettings, keys::kSaveFolder, keys::DefaultSaveFolder()),
              QStringLiteral("/data/papers/"));
}

TEST_F(SettingsTest, MalformedNumbersTakeTheirDefaults)
{
    // Non-numeric and empty texts both give the caller's default. Spaces around a number are
    // trimmed first, so " 7.5 " reads as 7.5.
    SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, QStringLiteral("ten"));
    SettingsStore::Write(keys::kSettings, keys::kDownloadMethod, QString());
    EXPECT_EQ(SettingsStore::ReadDouble(keys::kSettings, keys::kMaxFileSize, 10.0), 10.0);
    EXPECT_EQ(SettingsStore::ReadInt(keys::kSettings, keys::kDownloadMethod, 2), 2);
    SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, QStringLiteral(" 7.5 "));
    EXPECT_EQ(SettingsStore::ReadDouble(keys::kSettings, keys::kMaxFileSize, 10.0), 7.5);
}

// The size limit from a hand-edited settings file: only a finite number in
// the sane range is taken, anything else gives the default.
TEST_F(SettingsTest, SizeLimitIsAFiniteNumberInRange)
{
    struct Case {
        const char *stored;
        double limit;
    };
    // The accepted range runs from 1 to 10000000 inclusive. Just outside it, 0.5 and 10000000.5
    // give 10, as do NaN, the infinities, negatives, 1e300 and unparseable text.
    for (const Case &c :
         {Case{"nan", 10}, Case{"inf", 10}, Case{"-inf", 10}, Case{"1e300", 10},
          Case{"99999999999999", 10}, Case{"-5", 10}, Case{"0", 10}, Case{"0.5", 10},
          Case{"ten", 10}, Case{"", 10}, Case{"1", 1}, Case{" 12.5 ", 12.5},
          Case{"1234567", 1234567}, Case{"10000000", 10000000}, Case{"10000000.5", 10}}) {
        SCOPED_TRACE(c.stored);
        // Setting 3 first exposes a stale value: if load skipped the key, the limit would still
        // read 3.
        preferences().setMaxFileSizeMB(3);
        SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, QString::fromLatin1(c.stored));
        preferences().load();
        EXPECT_EQ(preferences().maxFileSizeMB(), c.limit);
        // The byte limit is megabytes times 1024*1024, so 12.5 gives 13107200.
        EXPECT_EQ(preferences().sizeLimitBytes(), qint64(c.limit * 1024 * 1024));
    }
}

TEST_F(SettingsTest, PlacementRestoreRules)
{
    // Rectangles are in twips, 15 per pixel as the last check shows. The screen size saved beside
    // them decides whether they still apply.
    const QSize screen(1920, 1080);
    const QString section = QStringLiteral("fFileDownload");

    // Never saved: maximised.
    EXPECT_TRUE(RestorePlacement(section, screen).maximized);

    // A normal close stores the rectangle and the resolution as "width*height". Restoring on that
    // same screen returns the rectangle unchanged.
    SavePlacement(section, false, QRect(1500, 1200, 15000, 9000), screen);
    Placement p = RestorePlacement(section, screen);
    EXPECT_FALSE(p.maximized);
    EXPECT_EQ(p.twips, QRect(1500, 1200, 15000, 9000));
    EXPECT_EQ(SettingsStore::Read(section, QStringLiteral("分辨率"), {}),
              QStringLiteral("1920*1080"));

    // Another screen resolution opens maximised.
    EXPECT_TRUE(RestorePlacement(section, QSize(1280, 1024)).maximized);

    // Closed maximised: the rectangle keys keep their values, the window opens maximised.
    SavePlacement(section, true, QRect(), screen);
    // A maximised close writes 0*0, which matches no screen, while the rectangle keys keep their
    // earlier values.
    EXPECT_EQ(SettingsStore::Read(section, QStringLiteral("分辨率"), {}), QStringLiteral("0*0"));
    EXPECT_EQ(SettingsStore::Read(section, QStringLiteral("宽"), {}), QStringLiteral("15000"));
    EXPECT_TRUE(RestorePlacement(section, screen).maximized);

    // Minimums, negatives and unreadable values.
    SavePlacement(section, false, QRect(-300, -300, 2000, 100), screen);
    // Negative positions clamp to 0 and the size is raised to at least 4000 by 3000 twips. An
    // unreadable width also becomes 4000.
    p = RestorePlacement(section, screen);
    EXPECT_EQ(p.twips, QRect(0, 0, 4000, 3000));
    SettingsStore::Write(section, QStringLiteral("宽"), QStringLiteral("wide"));
    EXPECT_EQ(RestorePlacement(section, screen).twips.width(), 4000);

    // Hand-edited values far off the screen land on it, without overflow.
    SettingsStore::Write(section, QStringLiteral("左"), QStringLiteral("2147481656"));
    SettingsStore::Write(section, QStringLiteral("上"), QStringLiteral("2147483647"));
    SettingsStore::Write(section, QStringLiteral("宽"), QStringLiteral("10000"));
    SettingsStore::Write(section, QStringLiteral("高"), QStringLiteral("2147483647"));
    p = RestorePlacement(section, screen);
    EXPECT_EQ(p.twips, QRect(1920 * 15 - 10000, 0, 10000, 1080 * 15));
}

using FolderHistoryTest = AppTest;

TEST_F(FolderHistoryTest, LoadMergesCaseAndSkipsEmptyLines)
{
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/SaveList.dat";
    // The second line differs from the first only in case, so it is dropped and the first spelling
    // is kept. The blank line is skipped, and the spaces around /data/b are trimmed. A missing
    // file gives false.
    writeBytes(file, "/data/a\r\n/DATA/A\r\n\r\n   /data/b   \r\n");
    QStringList entries;
    ASSERT_TRUE(ReadFolderHistory(file, &entries));
    EXPECT_EQ(entries, (QStringList{"/data/a", "/data/b"}));

    EXPECT_FALSE(ReadFolderHistory(tmp.path() + "/missing.dat", &entries));
}

// A NUL is removed from its line rather than ending it, and invalid UTF-8 bytes are dropped. The
// leading blank lines are not counted. Of the 100 entries kept, two are the special lines and the
// rest are folders 0 to 97.
TEST_F(FolderHistoryTest, LoadsOnlyTheFirstHundredUsableLinesOfABadFile)
{
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/SaveList.dat";
    QByteArray bytes;
    bytes += "\r\n\r\n";
    bytes += QByteArray("/with\0nul\r\n", 11);
    bytes += "/bad\xff\xfe utf8\r\n";
    for (int i = 0; i < 5000; ++i)
        bytes += "/folder/" + QByteArray::number(i) + "\r\n";
    writeBytes(file, bytes);
    QStringList entries;
    ASSERT_TRUE(ReadFolderHistory(file, &entries));
    ASSERT_EQ(entries.size(), 100);
    EXPECT_EQ(entries.at(0), QStringLiteral("/withnul"));
    EXPECT_EQ(entries.at(1), QStringLiteral("/bad utf8"));
    EXPECT_EQ(entries.at(99), QStringLiteral("/folder/97"));
}

TEST_F(FolderHistoryTest, SaveWritesCrLfLinesAndOneEmptyLineForNoEntries)
{
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/SaveList.dat";
    // Saving keeps the order and duplicates as given, in UTF-8 with CRLF endings. An empty list
    // still writes one CRLF, which reads back as no entries and clears the stale list.
    WriteFolderHistory(file, {"/a", "/中文/b", "/a"});
    EXPECT_EQ(readBytes(file), QByteArray("/a\r\n/中文/b\r\n/a\r\n"));
    WriteFolderHistory(file, {});
    EXPECT_EQ(readBytes(file), QByteArray("\r\n"));
    QStringList entries{"stale"};
    ASSERT_TRUE(ReadFolderHistory(file, &entries));
    EXPECT_TRUE(entries.isEmpty());

    // A place that cannot be written is ignored.
    QDir(tmp.path()).mkdir("dir.dat");
    // Writing to a path that is a folder must leave the folder in place and report nothing.
    WriteFolderHistory(tmp.path() + "/dir.dat", {"/x"});
    EXPECT_TRUE(QFileInfo(tmp.path() + "/dir.dat").isDir());
}

using RegistryTest = AppTest;

TEST_F(RegistryTest, PathsSplitAndDwordsRoundTrip)
{
    // A path splits at its first backslash into a known root and the rest. An unknown root, no
    // root or a trailing backslash gives an empty root.
    EXPECT_EQ(SplitRegistryPath(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\X")).root,
              QStringLiteral("HKEY_LOCAL_MACHINE"));
    EXPECT_EQ(SplitRegistryPath(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\X")).subKey,
              QStringLiteral("SOFTWARE\\X"));
    EXPECT_EQ(SplitRegistryPath(QStringLiteral("HKEY_USERS")).root, QStringLiteral("HKEY_USERS"));
    EXPECT_TRUE(SplitRegistryPath(QStringLiteral("HKEY_NOPE\\a")).root.isEmpty());
    EXPECT_TRUE(SplitRegistryPath(QStringLiteral("SOFTWARE\\a")).root.isEmpty());
    EXPECT_TRUE(SplitRegistryPath(QStringLiteral("HKEY_USERS\\a\\")).root.isEmpty());

    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Test");
    // A missing DWORD reads as the text "Error". A successful write returns true and reads back as
    // decimal text. A path without a valid root is refused.
    EXPECT_EQ(RegReadDword(key, "v"), QStringLiteral("Error"));
    EXPECT_TRUE(RegWriteDword(key, "v", 10001));
    EXPECT_EQ(RegReadDword(key, "v"), QStringLiteral("10001"));
    EXPECT_FALSE(RegWriteDword(QStringLiteral("nope"), "v", 1));

    // Written again on every start, without complaint.
    SetBrowserEmulation();
    SetBrowserEmulation();
    QSettings file(RegistryFilePath(), QSettings::IniFormat);
    bool found = false;
    for (const QString &k : file.allKeys())
        found = found ||
                (k.contains("FEATURE_BROWSER_EMULATION") && file.value(k).toString() == "10001");
    EXPECT_TRUE(found);
}

// Settings stored by earlier versions load into the typed values, and
// setting those values again leaves the file byte for byte as it was: the
// keys, sections and stored texts are the old ones.
TEST_F(SettingsTest, PreferencesReadAndWriteTheStoredTextsUnchanged)
{
    // Old texts are written directly, including a non-ASCII folder, and the file's bytes are kept.
    // Any rewrite in another form would then show as a byte difference.
    const struct {
        QString key, stored;
    } stored[] = {
        {keys::kMaxFileSize, QStringLiteral("12.5")},
        {keys::kPromptSaveFolder, QStringLiteral("0")},
        {keys::kDownloadMethod, QStringLiteral("1")},
        {keys::kProxyEnabled, QStringLiteral("1")},
        {keys::kProxyAddress, QStringLiteral("proxy.example.com")},
        {keys::kProxyPort, QStringLiteral("3128")},
        {keys::kSaveFolder, QStringLiteral("/data/论文/")},
    };
    for (const auto &s : stored)
        SettingsStore::Write(keys::kSettings, s.key, s.stored);
    const QByteArray before = readBytes(SettingsStore::FilePath());

    Preferences &p = preferences();
    p.load();
    // The save folder comes from recallSaveFolder, not load, so both calls are needed before every
    // getter matches.
    p.recallSaveFolder();
    EXPECT_EQ(p.maxFileSizeMB(), 12.5);
    EXPECT_FALSE(p.promptSaveFolder());
    EXPECT_EQ(p.downloadMethod(), DownloadMethod::OneAtATime);
    EXPECT_TRUE(p.proxyEnabled());
    EXPECT_EQ(p.proxyAddress(), QStringLiteral("proxy.example.com"));
    EXPECT_EQ(p.proxyPort(), QStringLiteral("3128"));
    EXPECT_EQ(p.saveFolder(), QStringLiteral("/data/论文/"));

    // Each setter emits changed even when the value is unchanged, giving five signals, yet it
    // writes the same text, so the file stays identical.
    QSignalSpy changed(&p, &Preferences::changed);
    p.setMaxFileSizeMB(p.maxFileSizeMB());
    p.setPromptSaveFolder(p.promptSaveFolder());
    p.setDownloadMethod(p.downloadMethod());
    p.setProxy(p.proxyEnabled(), p.proxyAddress(), p.proxyPort());
    p.setSaveFolder(p.saveFolder());
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(readBytes(SettingsStore::FilePath()), before);

    // A limit out of range is refused, in memory and in the file.
    p.setMaxFileSizeMB(0.5);
    EXPECT_EQ(p.maxFileSizeMB(), 12.5);
    EXPECT_EQ(readBytes(SettingsStore::FilePath()), before);
}
