// One yardstick for both download methods: every server behaviour of the
// table is met by method one (one row at a time through the transfer
// control) and by method two (the Downloader slots), each in a fresh window
// and folder, and both must end as the table's row says: the row's state,
// reason, type and counts, the files in the folder, byte for byte, and the
// prompt sounds.
//
// The methods may differ in these, and in nothing else:
// - the proxy: only method one goes through the configured proxy;
// - the head: only method one waits a limited time for the response head;
// - the Referer header: only method one sends one;
// - scheduling: method one runs one row at a time, method two several.
#include "enginetest.h"

#include "app/desktop.h"
#include "app/settingsstore.h"
#include "app/sharedvalues.h"
#include "download/downloadlist.h"
#include "download/failurereason.h"
#include "download/ffiledownload.h"
#include "download/resumablebody.h"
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
    int state = 0;
    QString reason;
    // The reason the row showed while it waited for a pause the site asked.
    QString waited;
    QString type;
    QString size, received, percent;
    Files files;       // below the run's folder, by relative path
    QList<int> sounds; // 101 web page, 103 failure
    bool operator==(const Outcome &) const = default;
};

void PrintTo(const Outcome &o, std::ostream *os)
{
    *os << "{state " << o.state << ", reason \"" << o.reason.toStdString() << "\", waited \""
        << o.waited.toStdString() << "\", type \"" << o.type.toStdString() << "\", size \""
        << o.size.toStdString() << "\", received \"" << o.received.toStdString() << "\", percent \""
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
    *os << " ]}";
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
    const char *id;
    // A path of the fixture's DownloadSite; else the replies of a script
    // server, the last one again for every further request; neither: an
    // address where nobody listens.
    QString sitePath;
    std::vector<ScriptServer::Reply> replies;
    Seed seed = Seed::None;
    Setup setup = Setup::Plain;
    Columns columns = Columns::All;
    Outcome expected;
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
    return {itemstate::Done, reason, {}, type, n, n, QStringLiteral("100%"), files, sounds};
}

// A failed row that got received bytes of a body of total (0: no body).
Outcome Failed(const QString &reason, qsizetype received = 0, qsizetype total = 0,
               const Files &files = {})
{
    return {itemstate::Failed,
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
    return {itemstate::Done,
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
        const QByteArray xml = "<?xml version=\"1.0\"?>\n<feed><title>Papers</title></feed>\n";
        const QByteArray program = QByteArray("MZ") + QByteArray(3000, '\x90');
        const QByteArray body30k = PdfBody(30000, 7);
        const QByteArray big = PdfBody(kAboveLimit + 200000, 9);
        const QString serverError = QStringLiteral("服务器响应无法识别");
        std::vector<Case> t;

        // Whole answers.
        t.push_back({"PdfWithItsLength",
                     QStringLiteral("/files/paper?size=3000"),
                     {},
                     Seed::None,
                     Setup::Plain,
                     Columns::All,
                     Done(QStringLiteral("pdf"), {{"Paper.pdf", pdf3000}}, 3000)});
        t.push_back({"PdfInChunksWithoutLength",
                     QStringLiteral("/files/paper?size=3000&chunked=1"),
                     {},
                     Seed::None,
                     Setup::Plain,
                     Columns::All,
                     Done(QStringLiteral("pdf"), {{"Paper.pdf", pdf3000}}, 3000)});
        t.push_back(
            {"LengthThatIsNoNumber",
             {},
             {{Head("HTTP/1.1 200 OK", kPdf + "Content-Length: 3e4\r\n" + kClose), Str(body30k)}},
             Seed::None,
             Setup::Plain,
             Columns::All,
             Done(QStringLiteral("pdf"), {{"Paper.pdf", body30k}}, 30000)});
        t.push_back({"BodyLongerThanItsLength",
                     {},
                     {{Head("HTTP/1.1 200 OK", kPdf + Length(3000) + kClose),
                       Str(pdf3000) + std::string(500, 'x')}},
                     Seed::None,
                     Setup::Plain,
                     Columns::All,
                     Done(QStringLiteral("pdf"), {{"Paper.pdf", pdf3000}}, 3000)});
        t.push_back(
            {"ProgramBytes",
             {},
             {Answer("HTTP/1.1 200 OK", "Content-Type: application/octet-stream\r\n", program)},
             Seed::None,
             Setup::Plain,
             Columns::All,
             Done(QStringLiteral("bin"), {{"Paper.bin", program}}, program.size())});

        // Bodies that break off.
        t.push_back({"ResetMidBody",
                     {},
                     {{Head("HTTP/1.1 200 OK", kPdf + Length(100000)), Str(PdfBody(5000)), true}},
                     Seed::None,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(QStringLiteral("连接被重置"), 5000, 100000)});
        t.push_back({"BodyShorterThanItsLength",
                     {},
                     {{Head("HTTP/1.1 200 OK", kPdf + Length(5000) + kClose), Str(PdfBody(2000))}},
                     Seed::None,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(failure::Incomplete(), 2000, 5000)});
        t.push_back({"Stall",
                     {},
                     {{Head("HTTP/1.1 200 OK", kPdf + Length(2000)), Str(PdfBody(1000)), false,
                       false, true}},
                     Seed::None,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(failure::Stalled(), 1000, 2000)});
        t.push_back({"TrickleBelowTheMinimumRate",
                     {},
                     {{Head("HTTP/1.1 200 OK", kPdf + Length(100000)), Str(PdfBody(100000)), false,
                       false, false, 10}},
                     Seed::None,
                     Setup::Trickle,
                     Columns::None,
                     Failed(failure::TooSlow())});

        // Error answers and web pages.
        t.push_back({"NotFoundPage",
                     QStringLiteral("/status/404"),
                     {},
                     Seed::None,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(failure::HttpStatus(404))});
        t.push_back({"ServerErrorPage",
                     QStringLiteral("/status/500"),
                     {},
                     Seed::None,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(failure::HttpStatus(500))});
        t.push_back({"NotFoundWithoutBody",
                     {},
                     {{Head("HTTP/1.1 404 Not Found", Length(0) + kClose), {}}},
                     Seed::None,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(failure::HttpStatus(404))});
        for (int status : {401, 403}) {
            const QByteArray signIn = HtmlPage("status " + QByteArray::number(status));
            t.push_back({status == 401 ? "SignInPageOf401" : "SignInPageOf403",
                         QStringLiteral("/status/%1").arg(status),
                         {},
                         Seed::None,
                         Setup::Plain,
                         Columns::All,
                         Done(QStringLiteral("htm"), {{"Paper.htm", signIn}}, signIn.size(), {101},
                              failure::HttpStatus(status))});
        }
        t.push_back({"WebPage",
                     {},
                     {Answer("HTTP/1.1 200 OK", "Content-Type: text/html\r\n", page)},
                     Seed::None,
                     Setup::Plain,
                     Columns::All,
                     Done(QStringLiteral("htm"), {{"Paper.htm", page}}, page.size(), {101})});
        const QByteArray wall = HtmlPage("wall");
        t.push_back({"WebPageWithCharset",
                     QStringLiteral("/page/wall"),
                     {},
                     Seed::None,
                     Setup::Plain,
                     Columns::All,
                     Done(QStringLiteral("htm"), {{"Paper.htm", wall}}, wall.size(), {101})});
        // Neither a page nor a file type can be told from these bytes: the
        // media type alone names the row.
        const QByteArray letters(3000, 'q');
        t.push_back({"HtmlTypeOfUnknownBytes",
                     {},
                     {Answer("HTTP/1.1 200 OK", "Content-Type: text/html\r\n", letters)},
                     Seed::None,
                     Setup::Plain,
                     Columns::All,
                     Done(QStringLiteral("html"), {{"Paper.html", letters}}, 3000, {101})});
        t.push_back(
            {"HtmlTypeWithCharsetOfUnknownBytes",
             {},
             {Answer("HTTP/1.1 200 OK", "Content-Type: text/html; charset=gbk\r\n", letters)},
             Seed::None,
             Setup::Plain,
             Columns::All,
             Done(QStringLiteral("html"), {{"Paper.html", letters}}, 3000, {101})});
        t.push_back({"TextXml",
                     {},
                     {Answer("HTTP/1.1 200 OK", "Content-Type: text/xml\r\n", xml)},
                     Seed::None,
                     Setup::Plain,
                     Columns::All,
                     Done(QStringLiteral("xml"), {{"Paper.xml", xml}}, xml.size(), {101})});
        t.push_back({"ApplicationXml",
                     {},
                     {Answer("HTTP/1.1 200 OK", "Content-Type: application/xml\r\n", xml)},
                     Seed::None,
                     Setup::Plain,
                     Columns::All,
                     Done(QStringLiteral("xml"), {{"Paper.xml", xml}}, xml.size(), {101})});

        // A pause the site asks for: the row waits it out, then completes.
        {
            Case c{"TooManyRequestsWithRetryAfter",
                   {},
                   {Answer("HTTP/1.1 429 Too Many Requests",
                           "Content-Type: text/html\r\nRetry-After: 1\r\n",
                           "<html><body>Too many requests</body></html>"),
                    Answer("HTTP/1.1 200 OK", kPdf, pdf3000)},
                   Seed::None,
                   Setup::Plain,
                   Columns::All,
                   Done(QStringLiteral("pdf"), {{"Paper.pdf", pdf3000}}, 3000)};
            c.expected.waited = HostPolicy::PauseReason(1);
            t.push_back(c);
            c.id = "ServiceUnavailableWithRetryAfter";
            c.replies[0].head = Head("HTTP/1.1 503 Service Unavailable",
                                     "Content-Type: text/html\r\nRetry-After: 1\r\n" +
                                         Length(qsizetype(c.replies[0].body.size())) + kClose);
            t.push_back(c);
        }
        t.push_back({"ServiceUnavailableWithoutRetryAfter",
                     QStringLiteral("/status/503"),
                     {},
                     Seed::None,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(failure::HttpStatus(503))});

        // The size limit.
        t.push_back({"AboveTheSizeLimitWithItsLength",
                     QStringLiteral("/files/big?size=%1").arg(kAboveLimit),
                     {},
                     Seed::None,
                     Setup::Plain,
                     Columns::Percent,
                     TooBig()});
        t.push_back({"AboveTheSizeLimitInChunks",
                     {},
                     {{Head("HTTP/1.1 200 OK", kPdf + "Transfer-Encoding: chunked\r\n" + kClose),
                       Chunked(big)}},
                     Seed::None,
                     Setup::Plain,
                     Columns::Percent,
                     TooBig()});

        // Resumed answers to the first 10000 bytes kept (or all of them).
        t.push_back({"SliceEndingBeforeTheTotal",
                     {},
                     {Slice(file, kKept, 10000, "10000-19999/40000")},
                     Seed::Part,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(failure::Incomplete(), 20000, kFileSize,
                            {{kPartial, file.left(20000)}, {kSidecar, Sidecar(20000)}})});
        t.push_back({"SliceOfUnknownTotalEndingEarly",
                     {},
                     {{Head("HTTP/1.1 206 Partial Content",
                            kPdf + kTag +
                                "Content-Range: bytes 10000-39999/*\r\nTransfer-Encoding: "
                                "chunked\r\n" +
                                kClose),
                       Chunked(file.mid(kKept, 2048))}},
                     Seed::Part,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(failure::Incomplete(), 12048, kFileSize,
                            {{kPartial, file.left(12048)}, {kSidecar, Sidecar(12048)}})});
        t.push_back({"SliceLongerThanItsRange",
                     {},
                     {{Head("HTTP/1.1 206 Partial Content",
                            kPdf + kTag + "Content-Range: bytes 10000-39999/40000\r\n" + kClose),
                       Str(file.mid(kKept)) + std::string(5000, 'x')}},
                     Seed::Part,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(failure::ResumeRefused())});
        {
            const QByteArray other = PdfBody(44000, 4);
            t.push_back({"SliceOfAnotherTotalUnderTheSameTag",
                         {},
                         {Slice(other, kKept, 34000, "10000-43999/44000")},
                         Seed::Part,
                         Setup::Plain,
                         Columns::Progress,
                         Failed(failure::ResumeRefused())});
        }
        t.push_back({"SliceToARequestForTheWhole",
                     {},
                     {Slice(file, 0, 10000, "0-9999/40000")},
                     Seed::None,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(failure::PartialAnswer())});
        const std::string refusedPage = "<html><body>Range Not Satisfiable</body></html>";
        auto refused = [&](const std::string &total) {
            return ScriptServer::Reply{Head("HTTP/1.1 416 Range Not Satisfiable",
                                            "Content-Type: text/html\r\n" + kTag +
                                                "Content-Range: bytes */" + total + "\r\n" +
                                                Length(qsizetype(refusedPage.size())) + kClose),
                                       refusedPage};
        };
        t.push_back({"RangeRefusedNamingTheKeptSize",
                     {},
                     {refused("40000")},
                     Seed::Whole,
                     Setup::Plain,
                     Columns::All,
                     Done(QStringLiteral("pdf"), {{"Paper.pdf", file}}, kFileSize)});
        t.push_back({"RangeRefusedNamingAnotherSize",
                     {},
                     {refused("40000"), Answer("HTTP/1.1 200 OK", kPdf + kTag, file)},
                     Seed::Part,
                     Setup::Plain,
                     Columns::All,
                     Done(QStringLiteral("pdf"), {{"Paper.pdf", file}}, kFileSize)});

        // Answers that are no HTTP, and no answer.
        // A head beyond the bounds of a response head: above the transfer's own
        // bound, and above the library's.
        t.push_back({"HeaderLineOf99KB",
                     {},
                     {Answer("HTTP/1.1 200 OK",
                             kPdf + "X-Padding: " + std::string(99 * 1024, 'p') + "\r\n", pdf3000)},
                     Seed::None,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(serverError)});
        t.push_back(
            {"HeaderLineOver100KB",
             {},
             {Answer("HTTP/1.1 200 OK",
                     kPdf + "X-Padding: " + std::string(100 * 1024, 'p') + "\r\n", pdf3000)},
             Seed::None,
             Setup::Plain,
             Columns::Progress,
             Failed(serverError)});
        t.push_back({"NoStatusLine",
                     {},
                     {{kPdf + Length(3000) + kClose + "\r\n", Str(pdf3000)}},
                     Seed::None,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(serverError)});
        t.push_back({"NoAnswer",
                     {},
                     {{{}, {}}},
                     Seed::None,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(failure::NoResponse())});
        t.push_back({"NobodyListening",
                     {},
                     {},
                     Seed::None,
                     Setup::Plain,
                     Columns::Progress,
                     Failed(QStringLiteral("无法连接服务器"))});

        // Folders that take no file.
        t.push_back({"ReadOnlyFolder",
                     QStringLiteral("/files/paper?size=3000"),
                     {},
                     Seed::None,
                     Setup::ReadOnlyFolder,
                     Columns::Progress,
                     Failed(QStringLiteral("保存文件夹不可写"))});
        t.push_back({"FolderThatCannotBeMade",
                     QStringLiteral("/files/paper?size=3000"),
                     {},
                     Seed::None,
                     Setup::MissingFolder,
                     Columns::Progress,
                     Failed(QStringLiteral("保存文件夹不存在"), 0, 0,
                            {{"blocker", "a file where a folder should be"}})});
        return t;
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
        shared().MaxFileSizeMB = 1;
        SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, QStringLiteral("1"));
        SettingsStore::Write(keys::kDownload, keys::kThreads, QStringLiteral("0"));
        HostPolicy::instance().reset();
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        HostPolicy::instance().reset();
    }

    // The case by one method, in a window and folder of its own.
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

        open(method, SameName::Rename);
        Child<QCheckBox>(window, "promptSoundCheck")->setChecked(true);
        const int r = add(address, QStringLiteral("Paper"), QStringLiteral("pdf"), rowFolder);
        Outcome o;
        QObject::connect(window->Items, &QAbstractItemModel::dataChanged, window, [&] {
            if (o.waited.isEmpty() && row(r).state == itemstate::Waiting)
                o.waited = row(r).failureReason;
        });
        const qsizetype soundsBefore = PlayedPromptSounds().size();
        EXPECT_TRUE(runAllAs(c.setup == Setup::ReadOnlyFolder));

        const DownloadItem &item = row(r);
        o.state = item.state;
        o.reason = item.failureReason;
        o.type = item.type;
        o.size = item.size;
        o.received = item.received;
        o.percent = item.percent;
        for (int s : PlayedPromptSounds().mid(soundsBefore)) {
            if (s == 101 || s == 103)
                o.sounds.append(s);
        }
        dialogs.answers.enqueue(true);
        window->close();
        EXPECT_TRUE(WaitFor([&] { return window.isNull(); }));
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
    const Outcome expected = compared(c.expected, c.columns);
    EXPECT_EQ(compared(one, c.columns), compared(two, c.columns)) << "method one, method two";
    EXPECT_EQ(compared(one, c.columns), expected) << "method one";
    EXPECT_EQ(compared(two, c.columns), expected) << "method two";
}

INSTANTIATE_TEST_SUITE_P(Table, Parity, testing::Range(size_t(0), Table().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return std::string(Table().at(info.param).id);
                         });
