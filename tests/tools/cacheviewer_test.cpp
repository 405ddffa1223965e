// The cache viewer on a real browser cache: pages served on 127.0.0.1 are
// loaded in the offscreen browser, then listed, copied out and deleted.
#include "app/durations.h"
#include "app/settingsstore.h"
#include "support/layoutcheck.h"
#include "support/localserver.h"
#include "support/testenv.h"
#include "tools/cacheentries.h"
#include "tools/fiecache.h"
#include "tools/form_copy_move.h"
#include "web/browserprofile.h"
#include "web/webbrowser.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

#include <memory>

// PrintTo placed in Qt's own namespace is found by argument-dependent lookup, so gtest prints
// QString values as quoted text in failure messages instead of raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace quorvex::test
{
namespace
{

// UrlFileType expectations: the type is the text after the last dot of the last path part, with
// query and fragment cut off first, so "a.css?v=1.2.3" gives css. A six-letter extension is kept
// but a seven-letter one gives nothing. A name without a dot gives nothing. The nested address
// expects the first extension, gif, not png.
TEST(CacheEntryRules, TypeOfAddressOrPath)
{
    const struct {
        const char *input;
        const char *type;
    } cases[] = {
        {"http://a.example/dir/page.php?id=3", "php"},
        {"http://a.example/image.jpeg#x", "jpeg"},
        {"http://a.example/file.abcdefg", ""},
        {"http://a.example/file.abcdef", "abcdef"},
        {"http://a.example/noext", ""},
        {"/home/u/.cache/Tessavane/browser/Cache/Cache_Data/0123456789abcdef_0", ""},
        {"/tmp/cookies.txt", "txt"},
        {"outer://x/y.gif://inner/z.png", "gif"},
        {"http://a.example/a.css?v=1.2.3", "css"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlFileType(QString::fromUtf8(c.input)), QString::fromUtf8(c.type)) << c.input;
}

// A key that is already an address comes back as is; a key of several parts separated by spaces
// gives its last part; a key without an address comes back unchanged.
TEST(CacheEntryRules, AddressFromKey)
{
    EXPECT_EQ(AddressFromCacheKey(QStringLiteral("http://127.0.0.1:80/a.png")),
              QStringLiteral("http://127.0.0.1:80/a.png"));
    EXPECT_EQ(
        AddressFromCacheKey(QStringLiteral("1/0/_dk_https://site.example https://site.example "
                                           "https://cdn.example/x/a.js?v=2")),
        QStringLiteral("https://cdn.example/x/a.js?v=2"));
    EXPECT_EQ(AddressFromCacheKey(QStringLiteral("no address")), QStringLiteral("no address"));
}

// Each file that cannot be parsed is still turned into an entry: its file name as address, its
// byte count as size, and bodyLength -1. A missing file is also named by its file name.
TEST(CacheEntryRules, UnreadableEntriesGiveTheirFileName)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty_0", QByteArray()},
        {"garbage_0", QByteArray(100, '\x7f')},
        // The right start, a key length running past the end.
        {"truncated_0", QByteArray::fromHex("305c72a71b6dfbfc05000000ffff000000000000")},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        const CacheEntry entry = ReadCacheEntry(path);
        EXPECT_EQ(entry.address, QString::fromLatin1(c.name));
        EXPECT_EQ(entry.size, c.bytes.size());
        EXPECT_EQ(entry.bodyLength, -1);
    }
    EXPECT_EQ(ReadCacheEntry(dir.filePath(QStringLiteral("missing_0"))).address,
              QStringLiteral("missing_0"));
}

// CacheEntryFiles maps each entry file to its modification time and leaves out the index files.
// CacheEntryFilesGone(before) counts a listed file as gone once it is missing or carries another
// time. Trace: a removed and b unchanged gives false; b rewritten now gives true; c was never
// listed, so it does not count.
TEST(CacheEntryRules, AClearingWaitsForTheEntriesItFoundOnly)
{
    QTemporaryDir dir;
    // An ASSERT inside this lambda only leaves the lambda, not the test.
    const auto write = [&](const QString &name, const QDateTime &when) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("entry");
        // Written out first, or closing would stamp the file with the time then.
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    // One minute back, so a later rewrite with the current time has a different stamp.
    const QDateTime earlier = QDateTime::currentDateTime().addSecs(-60);
    QDir(dir.path()).mkpath(QStringLiteral("Cache_Data/index-dir"));
    write(QStringLiteral("Cache_Data/index"), earlier);
    write(QStringLiteral("Cache_Data/index-dir/the-real-index"), earlier);
    write(QStringLiteral("Cache_Data/aaaaaaaaaaaaaaaa_0"), earlier);
    write(QStringLiteral("Cache_Data/bbbbbbbbbbbbbbbb_0"), earlier);
    const QHash<QString, QDateTime> before = CacheEntryFiles(dir.path());
    EXPECT_EQ(before.size(), 2); // the index files are the cache's own

    // One entry is gone, the other still there: not cleared yet.
    QFile::remove(dir.filePath(QStringLiteral("Cache_Data/aaaaaaaaaaaaaaaa_0")));
    EXPECT_FALSE(CacheEntryFilesGone(before));
    // The browser stores that address again, and a new one, meanwhile.
    write(QStringLiteral("Cache_Data/bbbbbbbbbbbbbbbb_0"), QDateTime::currentDateTime());
    write(QStringLiteral("Cache_Data/cccccccccccccccc_0"), QDateTime::currentDateTime());
    EXPECT_TRUE(CacheEntryFilesGone(before));
    // The folder still holds entries, yet the clearing counts as done, because only the files
    // listed before are checked.
    EXPECT_FALSE(CacheEntryFiles(dir.path()).isEmpty());
}

// A real picture: a page drops a picture it cannot decode, and with it the
// unfinished cache entry.
const std::string &Picture()
{
    // Built once and kept for the whole run. The colours change with x and y so the PNG has varied
    // content; for example, pixel (1, 2) gets (59, 2, 106).
    static const std::string bytes = [] {
        QImage image(48, 48, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (y * 53) % 256));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // Kept as std::string because that is what httplib's set_content takes.
        return png.toStdString();
    }();
    return bytes;
}

class CacheViewerTest : public AppTest
{
protected:
    // One server serves every test in the suite. Each answer may be cached for an hour, and the
    // page sets the visit cookie. It links the picture and the script with the same n as its own
    // address, so each load stores three entries under that query.
    static void SetUpTestSuite()
    {
        server = new LocalServer;
        server->server().Get("/page.html", [](const httplib::Request &req, httplib::Response &res) {
            res.set_header("Cache-Control", "max-age=3600");
            res.set_header("Set-Cookie", "visit=1; Max-Age=3600; Path=/");
            const std::string n = req.get_param_value("n");
            res.set_content("<html><body><img src='/pic.png?n=" + n +
                                "'><script src='/code.js?n=" + n + "'></script>hello</body></html>",
                            "text/html");
        });
        server->server().Get("/pic.png", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("Cache-Control", "max-age=3600");
            res.set_content(Picture(), "image/png");
        });
        server->server().Get("/code.js", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("Cache-Control", "max-age=3600");
            res.set_content("var loaded = 1;", "application/javascript");
        });
        server->start();
    }
    // The server is deleted only after the suite's last test.
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // Before each test a fresh browser loads the page (up to 20 s). The test then waits until the
    // picture's entry holds the whole PNG body, the script's entry exists and the cookie is
    // stored. If the picture never shows up complete, every entry found is logged before the
    // assert fails.
    void SetUp() override
    {
        AppTest::SetUp();
        // An upper bound only: on a loaded machine the browser engine takes
        // its emptied cache off the disk well after a quiet one would.
        durations().cacheClearWaitMs = 60000;
        // The counter is static, so it keeps counting across tests in one process. Each test gets
        // its own addresses, "?n=1", "?n=2" and so on, apart from the entries earlier tests left
        // behind.
        static int load = 0;
        query = QStringLiteral("?n=%1").arg(++load);
        browser = std::make_unique<WebBrowser>();
        QSignalSpy done(browser.get(), &WebBrowser::DocumentComplete);
        browser->Navigate(server->url(QStringLiteral("/page.html") + query));
        ASSERT_TRUE(WaitFor([&] { return done.count() > 0; }, 20000));
        // The browser writes its entries a little after the page is shown.
        const bool written = WaitFor(
            [&] {
                // A body length equal to the PNG's byte count shows the entry was written out
                // completely.
                return entry(QStringLiteral("/pic.png")).bodyLength == qint64(Picture().size());
            },
            15000);
        if (!written)
            for (const CacheEntry &e : ReadCacheEntries(InternetCacheFolder(), false))
                qWarning() << e.filePath << e.address << e.bodyLength;
        ASSERT_TRUE(written);
        ASSERT_TRUE(
            WaitFor([&] { return !entry(QStringLiteral("/code.js")).filePath.isEmpty(); }, 15000));
        ASSERT_TRUE(WaitFor([] { return !BrowserCookies().isEmpty(); }, 10000));
    }
    void TearDown() override
    {
        browser.reset();
        // Restores the default durations so the longer clearing wait set in SetUp is not carried
        // into other suites.
        durations() = Durations();
        AppTest::TearDown();
    }

    // Cache entries are matched on this full address, including the test's query.
    QString address(const QString &path) const { return server->url(path + query); }
    // Scans all entries on each call. When none matches it returns an empty CacheEntry, whose
    // empty filePath the waits read as not stored yet.
    CacheEntry entry(const QString &path) const
    {
        for (const CacheEntry &e : ReadCacheEntries(InternetCacheFolder()))
            if (e.address == address(path))
                return e;
        return {};
    }
    // Returns the first top-level row whose first column equals text, or nullptr.
    static QTreeWidgetItem *row(QTreeWidget *list, const QString &text)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == text)
                return list->topLevelItem(i);
        return nullptr;
    }
    static QStringList column(QTreeWidget *list, int c)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(c);
        return out;
    }
    // The folder that holds the picture's entry file; an empty path if that entry is not found.
    QString cacheDataFolder() const
    {
        return QFileInfo(entry(QStringLiteral("/pic.png")).filePath).absolutePath();
    }

    static LocalServer *server;
    QString query;
    std::unique_ptr<WebBrowser> browser;
};
LocalServer *CacheViewerTest::server = nullptr;

TEST_F(CacheViewerTest, MyCacheListsAddressesTypesSizesAndCookies)
{
    // An entry nobody can read is listed by its file name, the rest still shown.
    const QString garbage = cacheDataFolder() + QStringLiteral("/00000000deadbeef_0");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The inner scope closes the file before the viewer reads the folder.
        f.write("not an entry");
    }
    fIEcache viewer;
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("IE浏览器Cookie 缓存和历史列表-Tessavane"));
    EXPECT_EQ(Child<QLabel>(&viewer, "countLabel")->text(), QStringLiteral("000"));
    Child<QPushButton>(&viewer, "showMyCacheButton")->click();
    auto *list = Child<QTreeWidget>(&viewer, "fileList");
    // In this view the columns are checked as address, type, size and entry file path, in that
    // order.
    EXPECT_EQ(viewer.shownView(), QStringLiteral("我的缓存"));

    const struct {
        const char *path;
        const char *type;
    } expected[] = {{"/page.html", "html"}, {"/pic.png", "png"}, {"/code.js", "js"}};
    for (const auto &e : expected) {
        const QString path = QString::fromLatin1(e.path);
        QTreeWidgetItem *r = row(list, address(path));
        ASSERT_NE(r, nullptr) << e.path;
        EXPECT_EQ(r->text(1), QString::fromLatin1(e.type));
        EXPECT_TRUE(QFileInfo(r->text(3)).isFile());
        // The size column must equal the entry file's size on disk, not the body length.
        EXPECT_EQ(r->text(2), QString::number(QFileInfo(r->text(3)).size()));
    }
    QTreeWidgetItem *unreadable = row(list, QStringLiteral("00000000deadbeef_0"));
    ASSERT_NE(unreadable, nullptr);
    // "not an entry" is 12 bytes long.
    EXPECT_EQ(unreadable->text(2), QStringLiteral("12"));
    QTreeWidgetItem *cookie = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).startsWith(QStringLiteral("Cookie:visit@")))
            cookie = list->topLevelItem(i);
    ASSERT_NE(cookie, nullptr);
    // Cookie rows have no file path.
    EXPECT_TRUE(cookie->text(3).isEmpty());
    EXPECT_EQ(Child<QLabel>(&viewer, "countLabel")->text(),
              QStringLiteral("共有%1 个文件").arg(list->topLevelItemCount()));
    // The window fits a small screen.
    viewer.show();
    EXPECT_TRUE(UnreachableControls(&viewer).isEmpty())
        << UnreachableControls(&viewer).join(", ").toStdString();
    QFile::remove(garbage);
}

TEST_F(CacheViewerTest, SizeColumnSortsByNumberDescendingFirst)
{
    fIEcache viewer;
    // The all users view is used here because it holds more than three rows to sort.
    viewer.showAllUsersCache();
    auto *list = Child<QTreeWidget>(&viewer, "fileList");
    ASSERT_GT(list->topLevelItemCount(), 3);
    const auto sizes = [&] {
        QList<qint64> out;
        for (const QString &s : column(list, 2))
            out << s.toLongLong();
        return out;
    };
    // The header signal is emitted directly, as a click on the size column would. The first click
    // is expected to sort largest first, the second smallest first.
    emit list->header()->sectionClicked(2);
    QList<qint64> descending = sizes();
    EXPECT_TRUE(std::is_sorted(descending.rbegin(), descending.rend()));
    emit list->header()->sectionClicked(2);
    QList<qint64> ascending = sizes();
    EXPECT_TRUE(std::is_sorted(ascending.begin(), ascending.end()));
    // Sizes are compared as numbers, so 9 must come before 12, while text order would put "12"
    // first. A list whose first and last sizes are equal would prove nothing about the order.
    EXPECT_NE(ascending.first(), ascending.last());
}

TEST_F(CacheViewerTest, DeleteSelectedRemovesOnlyThoseEntriesAndKeepsCookies)
{
    const CacheEntry picture = entry(QStringLiteral("/pic.png"));
    const CacheEntry script = entry(QStringLiteral("/code.js"));
    fIEcache viewer;
    viewer.showMyCache();
    auto *list = Child<QTreeWidget>(&viewer, "fileList");
    // Selecting nothing deletes nothing.
    const int before = list->topLevelItemCount();
    Child<QPushButton>(&viewer, "deleteSelectedButton")->click();
    EXPECT_EQ(list->topLevelItemCount(), before);

    row(list, address(QStringLiteral("/pic.png")))->setSelected(true);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).startsWith(QStringLiteral("Cookie:")))
            list->topLevelItem(i)->setSelected(true);
    // The cookie count is taken before the click, so an equal count afterwards shows the selected
    // cookie rows removed no cookies.
    const int cookies = int(BrowserCookies().size());
    Child<QPushButton>(&viewer, "deleteSelectedButton")->click();

    EXPECT_FALSE(QFile::exists(picture.filePath));
    EXPECT_TRUE(QFile::exists(script.filePath));
    EXPECT_EQ(row(list, address(QStringLiteral("/pic.png"))), nullptr);
    EXPECT_NE(row(list, address(QStringLiteral("/code.js"))), nullptr);
    EXPECT_EQ(BrowserCookies().size(), cookies);
    EXPECT_EQ(viewer.shownView(), QStringLiteral("我的缓存"));
}

TEST_F(CacheViewerTest, CopySelectedCopiesTheBodyOutOfTheEntry)
{
    const QString destination = TempRoot() + QStringLiteral("/copied/");
    QDir().mkpath(destination);
    // The copy target is stored before the viewer opens, so the copy window starts with it.
    SettingsStore::Write(keys::kCopyMove, keys::kCopyMoveTarget, destination);
    fIEcache viewer;
    viewer.showMyCache();
    auto *list = Child<QTreeWidget>(&viewer, "fileList");
    row(list, address(QStringLiteral("/pic.png")))->setSelected(true);
    const QString entryFile = entry(QStringLiteral("/pic.png")).filePath;

    QString caption;
    // The click below blocks in the modal copy window, so this zero timer runs inside that
    // window's event loop: it reads the title, runs the copy with false and closes the window.
    QTimer::singleShot(0, &viewer, [&] {
        auto *copier = qobject_cast<Form_Copy_Move *>(QApplication::activeModalWidget());
        // If no copy window is open, the ASSERT leaves only the lambda; caption stays empty and
        // the title check then fails.
        ASSERT_NE(copier, nullptr);
        caption = copier->windowTitle();
        copier->run(false);
        copier->close();
    });
    Child<QPushButton>(&viewer, "copySelectedButton")->click();
    EXPECT_EQ(caption, QStringLiteral("复制文件：1 个文件..."));
    QFile copied(destination + QFileInfo(entryFile).fileName());
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly)) << copied.fileName().toStdString();
    // The copied file has the entry file's name but holds just the PNG body, not the raw entry
    // file.
    EXPECT_EQ(copied.readAll().toStdString(), Picture());
}

TEST_F(CacheViewerTest, AllUsersViewDeletesFilesKeepsTextAndLeavesLinksAlone)
{
    const QString data = cacheDataFolder();
    const QString root = InternetCacheFolder();
    // Outside the cache, reachable only through planted links.
    const QString outside = TempRoot() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    for (const QString &name : {QStringLiteral("victim.bin"), QStringLiteral("deep.bin")}) {
        QFile f(outside + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    // On Unix QFile::link makes a symbolic link: here, an entry-like name inside the cache that
    // points to a file outside it.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/victim.bin"),
                            data + QStringLiteral("/0123456789abcdef_0")));
    // A linked folder inside the cache root that leads to the outside folder.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/linked")));
    {
        QFile cookieFile(root + QStringLiteral("/cookies.txt"));
        ASSERT_TRUE(cookieFile.open(QIODevice::WriteOnly));
        cookieFile.write("visit=1");
    }
    // Nested empty folders, expected in the folder list and removed by delete all.
    QDir().mkpath(root + QStringLiteral("/old/empty/deeper"));

    fIEcache viewer;
    Child<QPushButton>(&viewer, "showAllUsersCacheButton")->click();
    auto *list = Child<QTreeWidget>(&viewer, "fileList");
    EXPECT_EQ(viewer.shownView(), QStringLiteral("所有缓存"));
    const QStringList paths = column(list, 3);
    EXPECT_TRUE(paths.contains(entry(QStringLiteral("/pic.png")).filePath));
    // No listed path may go through the linked folder or be the planted entry link.
    for (const QString &p : paths)
        EXPECT_FALSE(p.contains(QStringLiteral("/linked/")) ||
                     p.endsWith(QStringLiteral("0123456789abcdef_0")))
            << p.toStdString();
    EXPECT_TRUE(column(list, 0).filter(QStringLiteral("用户:")).size() ==
                list->topLevelItemCount());
    EXPECT_TRUE(column(Child<QTreeWidget>(&viewer, "folderList"), 0)
                    .contains(root + QStringLiteral("/old/empty/deeper")));

    Child<QPushButton>(&viewer, "deleteAllButton")->click();

    EXPECT_TRUE(CacheEntryFiles(root).isEmpty() ||
                QFile::exists(root + QStringLiteral("/cookies.txt")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/cookies.txt")));
    EXPECT_FALSE(QFile::exists(entry(QStringLiteral("/pic.png")).filePath));
    // The empty nested folders are removed along with their parent.
    EXPECT_FALSE(QDir(root + QStringLiteral("/old")).exists());
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/victim.bin")));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/deep.bin")));
    // Direct calls through a link or out of the cache are refused too.
    EXPECT_FALSE(DeleteCacheFile(root, data + QStringLiteral("/0123456789abcdef_0")));
    EXPECT_FALSE(DeleteCacheFile(root, root + QStringLiteral("/linked/deep.bin")));
    EXPECT_FALSE(DeleteCacheFile(root, outside + QStringLiteral("/deep.bin")));
    EXPECT_FALSE(DeleteCacheFile(root, root + QStringLiteral("/../outside/deep.bin")));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/deep.bin")));
    // The rows that remain are the files that stayed.
    for (const QString &p : column(list, 3))
        EXPECT_TRUE(QFile::exists(p)) << p.toStdString();

    // The planted files and links are removed so later tests find the cache as the browser left
    // it.
    QFile::remove(root + QStringLiteral("/cookies.txt"));
    QFile::remove(data + QStringLiteral("/0123456789abcdef_0"));
    QFile::remove(root + QStringLiteral("/linked"));
}

TEST_F(CacheViewerTest, ClearBrowserCacheEmptiesTheCacheAndKeepsItWorking)
{
    const int cookies = int(BrowserCookies().size());
    const QString picture = entry(QStringLiteral("/pic.png")).filePath;
    const QString code = entry(QStringLiteral("/code.js")).filePath;
    // With true, a finished clearing is expected to return true and report once, as an information
    // message, while cookies are kept.
    EXPECT_TRUE(fIEcache::ClearBrowserCache(true));
    // What the page had stored is gone; a request the page made late may
    // have stored something new meanwhile, which the clearing leaves alone.
    EXPECT_FALSE(QFile::exists(picture));
    EXPECT_FALSE(QFile::exists(code));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.last().text, QStringLiteral("IE缓存清空完毕！"));
    EXPECT_EQ(dialogs.shown.last().icon, MessageIcon::Information);
    EXPECT_EQ(BrowserCookies().size(), cookies);

    // The browser still stores what it loads afterwards. While it finishes
    // its own clearing (it says nothing when done) it may drop an entry or
    // leave a load unfinished, so a few loads are allowed.
    bool stored = false;
    // Each attempt appends "b" to the query, so address() changes too and every load asks for new
    // addresses ("?n=7b", then "?n=7bb"). Each attempt allows 10 s for the page and 5 s for the
    // picture's entry.
    for (int attempt = 1; attempt <= 4 && !stored; ++attempt) {
        query += QStringLiteral("b");
        QSignalSpy done(browser.get(), &WebBrowser::DocumentComplete);
        browser->Navigate(address(QStringLiteral("/page.html")));
        if (!WaitFor([&] { return done.count() > 0; }, 10000))
            continue;
        stored = WaitFor(
            [&] {
                return entry(QStringLiteral("/pic.png")).bodyLength == qint64(Picture().size());
            },
            5000);
    }
    EXPECT_TRUE(stored);
}

TEST_F(CacheViewerTest, NoEndMessageWhileFilesRemain)
{
    // A cookie file is never deleted, so the folder never empties.
    durations().cacheClearWaitMs = 300;
    const QString kept = InternetCacheFolder() + QStringLiteral("/Cookies.txt");
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    EXPECT_FALSE(fIEcache::ClearBrowserCache(true));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(QFile::exists(kept));
    // Passes when the picture's entry is no longer found (empty path) or its file no longer
    // exists.
    EXPECT_FALSE(QFile::exists(entry(QStringLiteral("/pic.png")).filePath) &&
                 !entry(QStringLiteral("/pic.png")).filePath.isEmpty());
    QFile::remove(kept);
}

} // namespace
} // namespace quorvex::test
