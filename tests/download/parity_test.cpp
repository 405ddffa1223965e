// One yardstick for both download methods: every server behaviour of the
// table is met by method one (one row at a time through the transfer
// control) and by method two (the Downloader slots), each in a fresh queue without a window
// and folder, and both must end as the table's row says: the row's state,
// reason, type and counts, the files in the folder, byte for byte, and the
// prompt sounds.
//
// The methods may differ in these, and in nothing else:
// - the proxy: only method one goes through the configured proxy;
// - the head: method one takes the response head first and waits for it a
//   limited time (the head wait), method two reads head and body in one go;
// - the Referer header: only method one sends one;
// - scheduling: method one runs one row at a time, method two several.
#include "enginetest.h"

#include "app/desktop.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/core/failurereason.h"
#include "download/core/resumablebody.h"
#include "download/window/ffiledownload.h"
#include "downloadtestutil.h"
#include "scriptserver.h"
#include "web/hostpolicy.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <optional>
#include <ostream>

using namespace quorvex;
using namespace quorvex::test;

namespace
{

using Files = QMap<QString, QByteArray>;

// Stand-ins for the names of a kept partial body and its sidecar, which
// depend on the server's port, and for the address written in the sidecar.
const QString kPartial = QStringLiteral("<partial>");
const QString kSidecar = QStringLiteral("<sidecar>");
const QByteArray kAddress = "<address>";

// How a row ended, as the user sees it.
struct Outcome {
    ItemState state = ItemState::Waiting;
    QString reason;
    // The reason the row showed while it waited for a pause the site asked.
    QString waited;
    QString type;
    QString size, received, percent;
    Files files;       // below the run's folder, by relative path
    QList<int> sounds; // 101 web page, 103 failure
    // Requests that reached the site; counted where none may (-1: not counted).
    int siteRequests = -1;
    bool operator==(const Outcome &) const = default;
};

void PrintTo(const Outcome &o, std::ostream *os)
{
    *os << "{state ";
    PrintTo(o.state, os);
    *os << ", reason \"" << o.reason.toStdString() << "\", waited \"" << o.waited.toStdString()
        << "\", type \"" << o.type.toStdString() << "\", size \"" << o.size.toStdString()
        << "\", received \"" << o.received.toStdString() << "\", percent \""
        << o.percent.toStdString() << "\", files [";
    for (auto it = o.files.cbegin(); it != o.files.cend(); ++it) {
        *os << " " << it.key().toStdString() << "=" << it.value().size() << "B";
        if (it.key() == kSidecar)
            *os << "(" << QByteArray(it.value()).replace('\n', ';').toStdString() << ")";
        else
            *os << "#"
                << QCryptographicHash::hash(it.value(), QCryptographicHash::Sha1)
                       .left(4)
                       .toHex()
                       .toStdString();
    }
    *os << " ], sounds [";
    for (int s : o.sounds)
        *os << " " << s;
    *os << " ], site requests " << o.siteRequests << "}";
}

// Which of the size, received and percent columns a row compares. A failed
// row's size column holds method one's status word ("下载失败") where
// method two keeps the total, so only how far it got is compared; a body
// stopped at the size limit or by its rate got as far as timing let it.
enum class Columns { All, Progress, Percent, None };

// What is on disk before the attempt: nothing, or the first bytes of the
// file kept from an earlier attempt under the ETag "v1".
enum class Seed { None, Part, Whole };

// Settings a row needs besides the shortened durations.
enum class Setup { Plain, Trickle, ReadOnlyFolder, MissingFolder };

struct Case {
    const char *id = "";
    // A path of the fixture's DownloadSite; else the replies of a script
    // server, the last one again for every further request; neither: an
    // address where nobody listens.
    QString sitePath{};
    std::vector<ScriptServer::Reply> replies{};
    Seed seed = Seed::None;
    Setup setup = Setup::Plain;
    Columns columns = Columns::All;
    Outcome expected{};
};

constexpr qsizetype kFileSize = 40000;
constexpr qsizetype kKept = 10000;
// The size limit the tests shorten to 1 MB, and a body above it.
constexpr qsizetype kAboveLimit = 1024 * 1024 + 1;

QByteArray File()
{
    return PdfBody(kFileSize, 3);
}

std::string Str(const QByteArray &bytes)
{
    return bytes.toStdString();
}

const std::string kPdf = "Content-Type: application/pdf\r\n";
const std::string kTag = "ETag: \"v1\"\r\n";
const std::string kClose = "Connection: close\r\n";

std::string Length(qsizetype n)
{
    return "Content-Length: " + std::to_string(n) + "\r\n";
}

// An answer with its length, the connection closed after it.
ScriptServer::Reply Answer(const char *statusLine, const std::string &lines, const QByteArray &body)
{
    return {Head(statusLine, lines + Length(body.size()) + kClose), Str(body)};
}

// A chunked body of pieces of at most 8 KiB.
std::string Chunked(const QByteArray &body)
{
    std::string out;
    for (qsizetype at = 0; at < body.size(); at += 8192) {
        const QByteArray piece = body.mid(at, 8192);
        out += QByteArray::number(piece.size(), 16).toStdString() + "\r\n" + Str(piece) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// A slice of the file answering a Range request.
ScriptServer::Reply Slice(const QByteArray &of, qsizetype first, qsizetype count,
                          const std::string &range)
{
    return Answer("HTTP/1.1 206 Partial Content",
                  kPdf + kTag + "Content-Range: bytes " + range + "\r\n", of.mid(first, count));
}

QByteArray Sidecar(qsizetype bytes, qsizetype total = kFileSize)
{
    return "address: " + kAddress + "\nvalidator: \"v1\"\ntotal: " + QByteArray::number(total) +
           "\nbytes: " + QByteArray::number(bytes) + "\n";
}

Outcome Done(const QString &type, const Files &files, qsizetype size, QList<int> sounds = {},
             const QString &reason = {})
{
    const QString n = QString::number(size);
    return {ItemState::Done, reason, {}, type, n, n, QStringLiteral("100%"), files, sounds};
}

// A failed row that got received bytes of a body of total (0: no body).
Outcome Failed(const QString &reason, qsizetype received = 0, qsizetype total = 0,
               const Files &files = {})
{
    return {ItemState::Failed,
            reason,
            {},
            QStringLiteral("pdf"),
            {},
            total > 0 ? QString::number(received) : QString(),
            total > 0 ? QStringLiteral("%1%").arg(received * 100 / total) : QString(),
            files,
            {103}};
}

Outcome TooBig()
{
    return {ItemState::Done,
            failure::TooBig(),
            {},
            QStringLiteral("pdf"),
            {},
            {},
            QStringLiteral("大文件，跳过"),
            {},
            {}};
}

const std::vector<Case> &Table()
{
    static const std::vector<Case> table = [] {
        const QByteArray file = File();
        const QByteArray pdf3000 = PdfBody(3000);
        const QByteArray page = HtmlPage("please sign in");
        const QByteArray letters(3000, 'q'); // bytes that tell no type
        const QByteArray xml = "<?xml version=\"1.0\"?>\n<feed><title>Papers</title></feed>\n";
        const QByteArray program = QByteArray("MZ") + QByteArray(3000, '\x90');
        const QByteArray body30k = PdfBody(30000, 7);
        const QByteArray big = PdfBody(kAboveLimit + 200000, 9);
        const QString html = QStringLiteral("html");
        const QString htm = QStringLiteral("htm");
        const QString pdf = QStringLiteral("pdf");
        // What a head no HTTP reader takes comes to.
        const QString unreadable = QStringLiteral("服务器响应无法识别");
        const std::string refusedPage = "<html><body>Range Not Satisfiable</body></html>";
        auto refused = [&](const std::string &total) {
            return ScriptServer::Reply{
                .head = Head("HTTP/1.1 416 Range Not Satisfiable",
                             "Content-Type: text/html\r\n" + kTag + "Content-Range: bytes */" +
                                 total + "\r\n" + Length(qsizetype(refusedPage.size())) + kClose),
                .body = refusedPage};
        };
        auto paused = [&](const char *statusLine) {
            return std::vector<ScriptServer::Reply>{
                Answer(statusLine, "Content-Type: text/html\r\nRetry-After: 1\r\n",
                       "<html><body>Too many requests</body></html>"),
                Answer("HTTP/1.1 200 OK", kPdf, pdf3000)};
        };
        Outcome waitedThenDone = Done(pdf, {{"Paper.pdf", pdf3000}}, 3000);
        waitedThenDone.waited = HostPolicy::PauseReason(1);

        return std::vector<Case>{
            // Whole answers.
            {.id = "PdfWithItsLength",
             .sitePath = QStringLiteral("/files/paper?size=3000"),
             .expected = Done(pdf, {{"Paper.pdf", pdf3000}}, 3000)},
            {.id = "PdfInChunksWithoutLength",
             .sitePath = QStringLiteral("/files/paper?size=3000&chunked=1"),
             .expected = Done(pdf, {{"Paper.pdf", pdf3000}}, 3000)},
            {.id = "LengthThatIsNoNumber",
             .replies = {{.head =
                              Head("HTTP/1.1 200 OK", kPdf + "Content-Length: 3e4\r\n" + kClose),
                          .body = Str(body30k)}},
             .expected = Done(pdf, {{"Paper.pdf", body30k}}, 30000)},
            {.id = "BodyLongerThanItsLength",
             .replies = {{.head = Head("HTTP/1.1 200 OK", kPdf + Length(3000) + kClose),
                          .body = Str(pdf3000) + std::string(500, 'x')}},
             .expected = Done(pdf, {{"Paper.pdf", pdf3000}}, 3000)},
            {.id = "ProgramBytes",
             .replies = {Answer("HTTP/1.1 200 OK", "Content-Type: application/octet-stream\r\n",
                                program)},
             .expected = Done(QStringLiteral("bin"), {{"Paper.bin", program}}, program.size())},

            // Bodies that break off.
            {.id = "ResetMidBody",
             .replies = {{.head = Head("HTTP/1.1 200 OK", kPdf + Length(100000)),
                          .body = Str(PdfBody(5000)),
                          .cut = true}},
             .columns = Columns::Progress,
             .expected = Failed(QStringLiteral("连接被重置"), 5000, 100000)},
            {.id = "BodyShorterThanItsLength",
             .replies = {{.head = Head("HTTP/1.1 200 OK", kPdf + Length(5000) + kClose),
                          .body = Str(PdfBody(2000))}},
             .columns = Columns::Progress,
             .expected = Failed(failure::Incomplete(), 2000, 5000)},
            {.id = "Stall",
             .replies = {{.head = Head("HTTP/1.1 200 OK", kPdf + Length(2000)),
                          .body = Str(PdfBody(1000)),
                          .hold = true}},
             .columns = Columns::Progress,
             .expected = Failed(failure::Stalled(), 1000, 2000)},
            {.id = "TrickleBelowTheMinimumRate",
             .replies = {{.head = Head("HTTP/1.1 200 OK", kPdf + Length(100000)),
                          .body = Str(PdfBody(100000)),
                          .trickleMs = 10}},
             .setup = Setup::Trickle,
             .columns = Columns::None,
             .expected = Failed(failure::TooSlow())},

            // Error answers.
            {.id = "NotFoundPage",
             .sitePath = QStringLiteral("/status/404"),
             .columns = Columns::Progress,
             .expected = Failed(failure::HttpStatus(404))},
            {.id = "NotFoundWithoutBody",
             .replies = {{.head = Head("HTTP/1.1 404 Not Found", Length(0) + kClose)}},
             .columns = Columns::Progress,
             .expected = Failed(failure::HttpStatus(404))},
            {.id = "ServerErrorPage",
             .sitePath = QStringLiteral("/status/500"),
             .columns = Columns::Progress,
             .expected = Failed(failure::HttpStatus(500))},
            {.id = "ServiceUnavailableWithoutRetryAfter",
             .sitePath = QStringLiteral("/status/503"),
             .columns = Columns::Progress,
             .expected = Failed(failure::HttpStatus(503))},

            // Web pages: kept as web-page rows.
            {.id = "SignInPageOf401",
             .sitePath = QStringLiteral("/status/401"),
             .expected = Done(htm, {{"Paper.htm", HtmlPage("status 401")}},
                              HtmlPage("status 401").size(), {101}, failure::HttpStatus(401))},
            {.id = "SignInPageOf403",
             .sitePath = QStringLiteral("/status/403"),
             .expected = Done(htm, {{"Paper.htm", HtmlPage("status 403")}},
                              HtmlPage("status 403").size(), {101}, failure::HttpStatus(403))},
            {.id = "WebPage",
             .replies = {Answer("HTTP/1.1 200 OK", "Content-Type: text/html\r\n", page)},
             .expected = Done(htm, {{"Paper.htm", page}}, page.size(), {101})},
            {.id = "WebPageWithCharset",
             .sitePath = QStringLiteral("/page/wall"),
             .expected =
                 Done(htm, {{"Paper.htm", HtmlPage("wall")}}, HtmlPage("wall").size(), {101})},
            // No type can be told from the bytes: the media type names the row.
            {.id = "HtmlTypeOfUnknownBytes",
             .replies = {Answer("HTTP/1.1 200 OK", "Content-Type: text/html\r\n", letters)},
             .expected = Done(html, {{"Paper.html", letters}}, 3000, {101})},
            {.id = "HtmlTypeWithCharsetOfUnknownBytes",
             .replies = {Answer("HTTP/1.1 200 OK", "Content-Type: text/html; charset=gbk\r\n",
                                letters)},
             .expected = Done(html, {{"Paper.html", letters}}, 3000, {101})},
            {.id = "TextXml",
             .replies = {Answer("HTTP/1.1 200 OK", "Content-Type: text/xml\r\n", xml)},
             .expected = Done(QStringLiteral("xml"), {{"Paper.xml", xml}}, xml.size(), {101})},
            {.id = "ApplicationXml",
             .replies = {Answer("HTTP/1.1 200 OK", "Content-Type: application/xml\r\n", xml)},
             .expected = Done(QStringLiteral("xml"), {{"Paper.xml", xml}}, xml.size(), {101})},

            // A pause the site asks for: the row waits it out, then completes.
            {.id = "TooManyRequestsWithRetryAfter",
             .replies = paused("HTTP/1.1 429 Too Many Requests"),
             .expected = waitedThenDone},
            {.id = "ServiceUnavailableWithRetryAfter",
             .replies = paused("HTTP/1.1 503 Service Unavailable"),
             .expected = waitedThenDone},

            // The size limit.
            {.id = "AboveTheSizeLimitWithItsLength",
             .sitePath = QStringLiteral("/files/big?size=%1").arg(kAboveLimit),
             .columns = Columns::Percent,
             .expected = TooBig()},
            {.id = "AboveTheSizeLimitInChunks",
             .replies = {{.head = Head("HTTP/1.1 200 OK",
                                       kPdf + "Transfer-Encoding: chunked\r\n" + kClose),
                          .body = Chunked(big)}},
             .columns = Columns::Percent,
             .expected = TooBig()},

            // Answers to a request for the rest of the kept bytes (all of the
            // file with Seed::Whole).
            {.id = "SliceEndingBeforeTheTotal",
             .replies = {Slice(file, kKept, 10000, "10000-19999/40000")},
             .seed = Seed::Part,
             .columns = Columns::Progress,
             .expected = Failed(failure::Incomplete(), 20000, kFileSize,
                                {{kPartial, file.left(20000)}, {kSidecar, Sidecar(20000)}})},
            {.id = "SliceOfUnknownTotalEndingEarly",
             .replies = {{.head = Head("HTTP/1.1 206 Partial Content",
                                       kPdf + kTag +
                                           "Content-Range: bytes 10000-39999/*\r\n"
                                           "Transfer-Encoding: chunked\r\n" +
                                           kClose),
                          .body = Chunked(file.mid(kKept, 2048))}},
             .seed = Seed::Part,
             .columns = Columns::Progress,
             .expected = Failed(failure::Incomplete(), 12048, kFileSize,
                                {{kPartial, file.left(12048)}, {kSidecar, Sidecar(12048)}})},
            {.id = "SliceLongerThanItsRange",
             .replies = {{.head = Head("HTTP/1.1 206 Partial Content",
                                       kPdf + kTag + "Content-Range: bytes 10000-39999/40000\r\n" +
                                           kClose),
                          .body = Str(file.mid(kKept)) + std::string(5000, 'x')}},
             .seed = Seed::Part,
             .columns = Columns::Progress,
             .expected = Failed(failure::ResumeRefused())},
            {.id = "SliceOfAnotherTotalUnderTheSameTag",
             .replies = {Slice(PdfBody(44000, 4), kKept, 34000, "10000-43999/44000")},
             .seed = Seed::Part,
             .columns = Columns::Progress,
             .expected = Failed(failure::ResumeRefused())},
            {.id = "SliceToARequestForTheWhole",
             .replies = {Slice(file, 0, 10000, "0-9999/40000")},
             .columns = Columns::Progress,
             .expected = Failed(failure::PartialAnswer())},
            {.id = "RangeRefusedNamingTheKeptSize",
             .replies = {refused("40000")},
             .seed = Seed::Whole,
             .expected = Done(pdf, {{"Paper.pdf", file}}, kFileSize)},
            {.id = "RangeRefusedNamingAnotherSize",
             .replies = {refused("40000"), Answer("HTTP/1.1 200 OK", kPdf + kTag, file)},
             .seed = Seed::Part,
             .expected = Done(pdf, {{"Paper.pdf", file}}, kFileSize)},

            // Heads no HTTP reader takes, and no answer at all. A head line
            // above the transfer's own bound (64 KiB), and one above the
            // library's (100 KiB).
            {.id = "HeaderLineOf99KB",
             .replies = {Answer("HTTP/1.1 200 OK",
                                kPdf + "X-Padding: " + std::string(99 * 1024, 'p') + "\r\n",
                                pdf3000)},
             .columns = Columns::Progress,
             .expected = Failed(unreadable)},
            {.id = "HeaderLineOver100KB",
             .replies = {Answer("HTTP/1.1 200 OK",
                                kPdf + "X-Padding: " + std::string(100 * 1024, 'p') + "\r\n",
                                pdf3000)},
             .columns = Columns::Progress,
             .expected = Failed(unreadable)},
            {.id = "NoStatusLine",
             .replies = {{.head = kPdf + Length(3000) + kClose + "\r\n", .body = Str(pdf3000)}},
             .columns = Columns::Progress,
             .expected = Failed(unreadable)},
            {.id = "NoAnswer",
             .replies = {{}},
             .columns = Columns::Progress,
             .expected = Failed(failure::NoResponse())},
            {.id = "NobodyListening",
             .columns = Columns::Progress,
             .expected = Failed(QStringLiteral("无法连接服务器"))},

            // Folders that take no file.
            {.id = "ReadOnlyFolder",
             .sitePath = QStringLiteral("/files/paper?size=3000"),
             .setup = Setup::ReadOnlyFolder,
             .columns = Columns::Progress,
             .expected = Failed(QStringLiteral("保存文件夹不可写"))},
            {.id = "FolderThatCannotBeMade",
             .sitePath = QStringLiteral("/files/paper?size=3000"),
             .setup = Setup::MissingFolder,
             .columns = Columns::Progress,
             .expected = Failed(QStringLiteral("保存文件夹不存在"), 0, 0,
                                {{"blocker", "a file where a folder should be"}})},
        };
    }();
    return table;
}

} // namespace

class Parity : public EngineTest, public testing::WithParamInterface<size_t>
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        preferences().setMaxFileSizeMB(1);
        SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, QStringLiteral("1"));
        SettingsStore::Write(keys::kDownload, keys::kThreads, QStringLiteral("0"));
        HostPolicy::instance().reset();
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        HostPolicy::instance().reset();
    }

    // The case by one method, in a queue and folder of its own: the queue
    // alone, without a window.
    Outcome run(const Case &c, int method)
    {
        HostPolicy::instance().reset();
        const Durations shortened = durations();
        if (c.setup == Setup::Trickle) {
            // Only the minimum rate may end the row.
            durations().stallSec = 30;
            durations().watchdogSec = 30;
            durations().minRateWindowSec = 1;
            durations().minRateBytesPerSec = 1024;
        }
        const QString runFolder = folder + QStringLiteral("%1-method%2/").arg(c.id).arg(method);
        QDir().mkpath(runFolder);
        QString rowFolder = runFolder;
        if (c.setup == Setup::ReadOnlyFolder) {
            rowFolder += QStringLiteral("ro/");
            QDir().mkpath(rowFolder);
            QFile::setPermissions(rowFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                 QFileDevice::ReadOther | QFileDevice::ExeOther);
        }
        if (c.setup == Setup::MissingFolder) {
            WriteBytes(runFolder + QStringLiteral("blocker"), "a file where a folder should be");
            rowFolder += QStringLiteral("blocker/sub/");
        }

        ScriptServer server;
        server.repeatLast = true;
        server.replies.assign(c.replies.begin(), c.replies.end());
        const QString address = !c.sitePath.isEmpty() ? site->url(c.sitePath)
                                : !c.replies.empty()
                                    ? server.server.url(QStringLiteral("/paper.pdf"))
                                    : QStringLiteral("http://127.0.0.1:1/paper.pdf");
        const QString partial = ResumableBody::PartialPath(QDir::cleanPath(rowFolder), address);
        if (c.seed != Seed::None) {
            const qsizetype kept = c.seed == Seed::Whole ? kFileSize : kKept;
            EXPECT_TRUE(WriteBytes(partial, File().left(kept)));
            EXPECT_TRUE(WriteBytes(ResumableBody::SidecarPath(partial),
                                   QByteArray(Sidecar(kept)).replace(kAddress, address.toUtf8())));
        }

        DownloadQueue *q = openQueue(method, SameName::Rename);
        const int r = add(address, QStringLiteral("Paper"), QStringLiteral("pdf"), rowFolder);
        Outcome o;
        const QMetaObject::Connection watch =
            QObject::connect(q->list(), &QAbstractItemModel::dataChanged, q, [&] {
                if (o.waited.isEmpty() && row(r).state == ItemState::Waiting)
                    o.waited = row(r).failureReason;
            });
        const qsizetype soundsBefore = PlayedPromptSounds().size();
        const int requestsBefore = site->hits(QStringLiteral("/files/paper"));
        EXPECT_TRUE(runAllAs(c.setup == Setup::ReadOnlyFolder));
        QObject::disconnect(watch);
        // A folder that takes no file fails the row before the site is asked.
        if (c.setup == Setup::ReadOnlyFolder || c.setup == Setup::MissingFolder)
            o.siteRequests = site->hits(QStringLiteral("/files/paper")) - requestsBefore;

        const DownloadItem &item = row(r);
        o.state = item.state;
        o.reason = item.failureReason;
        o.type = item.type;
        o.size = item.column(ColSize);
        o.received = item.column(ColReceived);
        o.percent = item.column(ColPercent);
        for (int s : PlayedPromptSounds().mid(soundsBefore)) {
            if (s == 101 || s == 103)
                o.sounds.append(s);
        }
        closeQueue();
        durations() = shortened;

        if (c.setup == Setup::ReadOnlyFolder)
            QFile::setPermissions(rowFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
        QDirIterator it(runFolder, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString name = QDir(runFolder).relativeFilePath(path);
            QByteArray bytes = ReadBytes(path);
            if (path == partial) {
                name = kPartial;
            } else if (path == ResumableBody::SidecarPath(partial)) {
                name = kSidecar;
                bytes.replace(address.toUtf8(), kAddress);
            }
            o.files.insert(name, bytes);
        }
        return o;
    }

    // The columns the case compares; the others are blanked.
    static Outcome compared(Outcome o, Columns columns)
    {
        if (columns != Columns::All)
            o.size = QStringLiteral("-");
        if (columns != Columns::All && columns != Columns::Progress)
            o.received = QStringLiteral("-");
        if (columns == Columns::None)
            o.percent = QStringLiteral("-");
        return o;
    }
};

TEST_P(Parity, BothMethodsEndAlike)
{
    const Case &c = Table().at(GetParam());
    const Outcome one = run(c, 1);
    const Outcome two = run(c, 2);
    Outcome expected = compared(c.expected, c.columns);
    if (c.setup == Setup::ReadOnlyFolder || c.setup == Setup::MissingFolder)
        expected.siteRequests = 0;
    EXPECT_EQ(compared(one, c.columns), compared(two, c.columns)) << "method one, method two";
    EXPECT_EQ(compared(one, c.columns), expected) << "method one";
    EXPECT_EQ(compared(two, c.columns), expected) << "method two";
}

INSTANTIATE_TEST_SUITE_P(Table, Parity, testing::Range(size_t(0), Table().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return std::string(Table().at(info.param).id);
                         });
