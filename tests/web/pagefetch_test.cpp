// Page fetch to text: the temporary file, the HTTPS port choice, charsets
// decoded by Qt or iconv, and every failure giving empty text.
#include "webtest.h"

#include "app/appfolder.h"
#include "app/durations.h"
#include "app/preferences.h"
#include "web/inet.h"
#include "web/pagefetch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using namespace quorvex;
using namespace quorvex::test;

namespace
{

// Mixes non-ASCII characters with ASCII, so a utf-8 fetch shows whether decoding kept every
// character.
const QString kPage = QStringLiteral("<html><body>自然 文章 download-pdf ok</body></html>");

class PageFetchTest : public WebTest
{
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        AddSiteRoutes(site.server());
        site.start();
    }
    // QUrl::toPercentEncoding encodes the UTF-8 bytes of the text into the b value; the tests
    // expect fetching this URL to return exactly that text.
    QString TextUrl(const QString &body) const
    {
        return site.url(QStringLiteral("/text?b=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(body)));
    }
    // This is the fixed name in the app folder that the tests expect FetchPageText to leave absent
    // after each fetch, whether it succeeds or fails.
    static QString TempFile() { return AppFile(QStringLiteral("tmp_555666.txt")); }
    LocalServer site;
    Inet inet;
};

} // namespace

TEST_F(PageFetchTest, FetchesPageAndReplacesStaleTemporaryFile)
{
    {
        // A stale file is planted first; the fetch must still return the new page and leave no
        // file, so a leftover neither blocks the fetch nor leaks into the text.
        QFile stale(TempFile());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("left over from an earlier run");
    }
    EXPECT_EQ(FetchPageText(TextUrl(kPage), QStringLiteral("utf-8"), inet), kPage);
    EXPECT_FALSE(QFile::exists(TempFile()));
    // FetchPageText sets up the Inet it is given; for an http URL the test expects HTTP, port 80,
    // direct access and the page-fetch time-out from durations().
    EXPECT_EQ(inet.Protocol(), int(Inet::icHTTP));
    EXPECT_EQ(inet.RemotePort(), 80);
    EXPECT_EQ(inet.AccessType(), int(Inet::icDirect));
    EXPECT_EQ(inet.RequestTimeout(), durations().pageFetchTimeoutSec);
    EXPECT_FALSE(inet.StillExecuting());
    // An error page is page text like any other.
    EXPECT_EQ(FetchPageText(site.url(QStringLiteral("/status/404")), QStringLiteral("utf-8"), inet),
              QStringLiteral("status 404"));
    // A page in GBK, decoded through iconv.
    EXPECT_EQ(FetchPageText(site.url(QStringLiteral("/gbk")), QStringLiteral("GBK"), inet),
              QStringLiteral("<html>中文网页</html>"));
}

TEST_F(PageFetchTest, HttpsSchemeInAnyLetterCaseUsesTls)
{
    auto tls = MakeTlsServer(true);
    AddSiteRoutes(tls->server());
    tls->start();
    const QString path =
        QStringLiteral("/text?b=") + QString::fromLatin1(QUrl::toPercentEncoding(kPage));
    for (const QString &scheme :
         {QStringLiteral("https"), QStringLiteral("HTTPS"), QStringLiteral("HtTpS")}) {
        SCOPED_TRACE(scheme.toStdString());
        QString url = tls->url(path);
        // Overwrites the first five characters with each spelling; the Inet was just reset to HTTP
        // and 80, so the checks show FetchPageText itself chose HTTPS and 443.
        url.replace(0, 5, scheme);
        inet.setProtocol(Inet::icHTTP);
        inet.setRemotePort(80);
        EXPECT_EQ(FetchPageText(url, QStringLiteral("utf-8"), inet), kPage);
        EXPECT_EQ(inet.Protocol(), int(Inet::icHTTPS));
        EXPECT_EQ(inet.RemotePort(), 443);
    }
}

TEST_F(PageFetchTest, FailuresGiveEmptyTextAndLeaveNoTemporaryFile)
{
    FaultSite faults;
    struct Case {
        QString name;
        QString url;
        QString charset;
    } cases[] = {
        {QStringLiteral("nothing listening"),
         QStringLiteral("http://127.0.0.1:%1/page").arg(ClosedPort()), QStringLiteral("utf-8")},
        {QStringLiteral("empty charset"), TextUrl(kPage), QStringLiteral("  ")},
        {QStringLiteral("unknown charset"), TextUrl(kPage), QStringLiteral("x-nobody-knows-this")},
        {QStringLiteral("not an address"), QStringLiteral("journal page"), QStringLiteral("utf-8")},
    };
    // Adds every FaultSite fault, each fetched as utf-8, so one loop checks all failure cases.
    QList<Case> all(std::begin(cases), std::end(cases));
    for (const Fault &f : faults.faults())
        all << Case{f.name, f.url, QStringLiteral("utf-8")};
    for (const Case &k : all) {
        SCOPED_TRACE(k.name.toStdString());
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(FetchPageText(k.url, k.charset, inet), QString());
        EXPECT_FALSE(QFile::exists(TempFile()));
        EXPECT_FALSE(inet.StillExecuting());
        // The 20-second limit, shortened for the test, bounds every case.
        EXPECT_LT(clock.elapsed(), (durations().pageFetchTimeoutSec + 3) * 1000);
    }
}

TEST_F(PageFetchTest, UnwritableAppFolderGivesEmptyText)
{
    // The temporary file cannot be created where a folder of that name stands.
    QDir().mkpath(TempFile());
    EXPECT_EQ(FetchPageText(TextUrl(kPage), QStringLiteral("utf-8"), inet), QString());
    // Removes the folder again so later tests can create the file; QDir::rmdir only removes an
    // empty folder, which this one is.
    QDir().rmdir(TempFile());
}

TEST_F(PageFetchTest, DecodeTextFileInNamedCharsets)
{
    QTemporaryDir dir;
    const QString chinese = QStringLiteral("中文");
    // Per the expected texts, a UTF-8 byte-order mark is dropped, surrounding spaces and the
    // spelling utf8 are accepted, and an unknown or empty charset gives empty text.
    struct Case {
        const char *charset;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"utf-8", "\xEF\xBB\xBF" + chinese.toUtf8(), chinese},
        {" UTF-8 ", chinese.toUtf8(), chinese},
        {"utf8", chinese.toUtf8(), chinese},
        {"GBK", QByteArray::fromHex("d6d0cec4"), chinese},
        {"gb2312", QByteArray::fromHex("d6d0cec4"), chinese},
        {"GB18030", QByteArray::fromHex("d6d0cec4"), chinese},
        {"BIG5", QByteArray::fromHex("a4a4a4e5"), chinese},
        {"iso-8859-1", QByteArray("caf\xE9"), QStringLiteral("café")},
        {"windows-1252", QByteArray("\x80"), QStringLiteral("€")},
        {"utf-16le", QByteArray("a\0b\0", 4), QStringLiteral("ab")},
        {"no-such-charset", chinese.toUtf8(), QString()},
        {"", chinese.toUtf8(), QString()},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.charset);
        const QString path = dir.filePath(QStringLiteral("page.txt"));
        QFile file(path);
        // Truncate lets each case reuse page.txt without bytes from a longer earlier case staying
        // at its end.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(k.bytes);
        file.close();
        EXPECT_EQ(DecodeTextFile(path, QString::fromLatin1(k.charset)), k.text);
    }
    // A missing file gives empty text, just as an unknown charset does.
    EXPECT_EQ(DecodeTextFile(dir.filePath(QStringLiteral("missing.txt")), QStringLiteral("utf-8")),
              QString());
    // A broken GBK sequence does not lose the rest of the text.
    const QString path = dir.filePath(QStringLiteral("broken.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("d6d0ff41"));
    file.close();
    // One replacement character sits between the first character and the final A, so a bad
    // sequence costs one character and decoding resumes after it.
    EXPECT_EQ(DecodeTextFile(path, QStringLiteral("GBK")), QStringLiteral("中\uFFFDA"));
}

// Converters that fail only after taking the last byte of a sequence: the
// decoder stops at the end of the input instead of reading past it.
TEST_F(PageFetchTest, ASequenceBrokenAtTheLastByteEndsTheText)
{
    struct Case {
        const char *charset;
        const char *hex;
    };
    // Each charset is tried with the broken sequence alone and after one leading byte, so the
    // sequence reaches the end of the input in both positions.
    for (const Case &c : {Case{"ISO-2022-CN-EXT", "bb0e"}, Case{"CP949", "a2e8"},
                          Case{"ISO-2022-CN-EXT", "41bb0e"}, Case{"CP949", "41a2e8"}}) {
        SCOPED_TRACE(c.charset);
        bool ok = false;
        const QString text =
            DecodeBytes(QByteArray::fromHex(c.hex), QString::fromLatin1(c.charset), &ok);
        // ok must be true here, since the charset is usable; the text must still end in a
        // replacement character and have at most three characters for two or three input bytes.
        EXPECT_TRUE(ok);
        EXPECT_TRUE(text.endsWith(QChar(0xFFFD))) << text.toStdString();
        EXPECT_LE(text.size(), 3);
    }
}

TEST_F(PageFetchTest, PageTextHasItsOwnCapWhateverTheDownloadLimit)
{
    // Pages made of one repeated line: above 1 MiB, and above the page cap.
    const auto pageOf = [](qint64 bytes) {
        const QByteArray line = "<p>download-pdf padding line</p>\n";
        QByteArray page;
        // Reserves one extra line because the loop appends whole lines until it reaches at least
        // the given size, so it can overshoot by up to one line.
        page.reserve(bytes + line.size());
        while (page.size() < bytes)
            page += line;
        return page;
    };
    const QByteArray twoMiB = pageOf(2LL * 1024 * 1024);
    // PageTextLimit() plus 1024 bytes puts this page just over the page-text cap.
    const QByteArray overCap = pageOf(PageTextLimit() + 1024);
    site.server().Get("/two-mib", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(twoMiB.constData(), size_t(twoMiB.size()), "text/html");
    });
    site.server().Get("/over-cap", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(overCap.constData(), size_t(overCap.size()), "text/html");
    });
    // The shared preference is saved here and restored after the loop, so later tests see the
    // original download limit.
    const double limit = preferences().maxFileSizeMB();
    // With a 1 MB download limit the 2 MiB page still arrives whole, so page text ignores that
    // limit; the over-cap page gives empty text at both 1 and 500 MB, so only the page cap
    // decides.
    struct Case {
        double downloadLimitMB;
        const char *path;
        qsizetype expectedSize;
    } cases[] = {
        {1, "/two-mib", twoMiB.size()},
        {1, "/over-cap", 0},
        {500, "/over-cap", 0},
    };
    for (const Case &c : cases) {
        preferences().setMaxFileSizeMB(c.downloadLimitMB);
        EXPECT_EQ(
            FetchPageText(site.url(QLatin1String(c.path)), QStringLiteral("utf-8"), inet).size(),
            c.expectedSize)
            << c.path << " with a limit of " << c.downloadLimitMB << " MB";
    }
    preferences().setMaxFileSizeMB(limit);
    EXPECT_FALSE(QFile::exists(TempFile()));
}
