// Resuming: a download cut off keeps its partial body beside the target and
// the next attempt, by either method, asks for the rest; whatever the server
// does with that request, the finished file is the server's file, byte for
// byte, and nothing partial ever carries the article's name.
#include "enginetest.h"

#include "app/appfolder.h"
#include "download/core/applicationqueue.h"
#include "download/core/downloadlist.h"
#include "download/core/failurereason.h"
#include "download/core/resumablebody.h"
#include "download/window/ffiledownload.h"
#include "downloadtestutil.h"
#include "scriptserver.h"
#include "store/applicationlists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <chrono>
#include <deque>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace quorvex;
using namespace quorvex::test;

namespace
{

// A file server written byte by byte, so that it can cut a body at a chosen
// offset with a TCP reset and tell exactly what each request asked and got.
class RangeServer
{
public:
    // ETag sends the version as a quoted tag, LastModified sends a per-version date plus a later
    // Date header, and None sends neither, so a client has nothing it could echo back in If-Range.
    enum class Validator { ETag, LastModified, None };
    // One record per request, filled in handle under the lock; rangeStart stays -1 unless
    // ReadRangeRequest finds a start in the request, which is how the tests tell a fresh request
    // from a resumed one.
    struct Seen {
        long long rangeStart = -1;
        std::string ifRange;
        int status = 0;
        long long bodyBytes = 0; // body bytes sent
    };

    // The server is declared after every field that handle reads, so those fields already exist
    // when it is constructed.
    RangeServer() : server([this](RawConnection &c) { handle(c); }) {}

    // Body and version change together under the lock. A new version changes the tag or date, so
    // an If-Range carried over from the old file no longer matches and the next answer is a 200.
    void setFile(const QByteArray &bytes, const std::string &version)
    {
        std::lock_guard lock(m);
        body = bytes.toStdString();
        this->version = version;
    }
    // Returns a copy taken under the lock, so a test can inspect it while handlers still run.
    std::vector<Seen> requests()
    {
        std::lock_guard lock(m);
        return seen;
    }

    // m guards body, version, cutAt and seen. validator and honoursRanges are set before any
    // request. paceMs is atomic because tests change it while a paced body is being sent.
    std::mutex m;
    std::string body;
    std::string version = "v1";
    Validator validator = Validator::ETag;
    bool honoursRanges = true;
    std::atomic<int> paceMs{0};
    // Each request takes the front entry. Once the deque is empty, bodies go out whole: cutAt =
    // {150000} cuts only the first request.
    std::deque<long long> cutAt; // per request: reset after this offset of the file
    std::vector<Seen> seen;
    RawServer server;

private:
    // Called under the lock. With None a date is still produced and compared with If-Range, but it
    // is never sent, so no client can match it and every answer is a 200.
    std::string validatorValue() const
    {
        if (validator == Validator::ETag)
            return "\"" + version + "\"";
        // A date per version.
        return version == "v1" ? "Mon, 07 Dec 2026 10:00:00 GMT" : "Tue, 08 Dec 2026 11:00:00 GMT";
    }

    // Decides the whole answer under the lock, then sends outside it, so pacing sleeps hold up
    // neither other connections nor requests().
    void handle(RawConnection &c)
    {
        Seen s;
        ReadRangeRequest(c.readRequest(), &s.rangeStart, &s.ifRange);
        std::string head, part;
        // -1 means the connection is not reset after the body.
        long long cut = -1;
        long long start = 0;
        {
            std::lock_guard lock(m);
            const std::string current = validatorValue();
            std::string lines = "Content-Type: application/pdf\r\nConnection: close\r\n";
            if (validator == Validator::ETag)
                lines += "ETag: " + current + "\r\n";
            else if (validator == Validator::LastModified)
                // A date is a validator only when it is older than the answer.
                lines +=
                    "Last-Modified: " + current + "\r\nDate: Wed, 09 Dec 2026 12:00:00 GMT\r\n";
            const long long size = static_cast<long long>(body.size());
            // A 206 needs ranges honoured, a start inside the file and an If-Range equal to the
            // current validator. Example: a 400000-byte file asked for bytes=200000- with If-Range
            // "v1" gets Content-Range bytes 200000-399999/400000. A start of 400000, a missing
            // If-Range or a stale one gets the 200.
            if (honoursRanges && s.rangeStart >= 0 && s.rangeStart < size && s.ifRange == current) {
                start = s.rangeStart;
                s.status = 206;
                lines += "Content-Range: bytes " + std::to_string(start) + "-" +
                         std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
                head = "HTTP/1.1 206 Partial Content";
            } else {
                s.status = 200;
                head = "HTTP/1.1 200 OK";
            }
            // Content-Length always names everything from start to the end, even when the body is
            // cut, so a cut client receives fewer bytes than announced.
            lines += "Content-Length: " + std::to_string(size - start) + "\r\n";
            head = Head(head.c_str(), lines);
            if (!cutAt.empty()) {
                cut = cutAt.front();
                cutAt.pop_front();
            }
            // The cut is an offset into the file, not into the part, clamped to the file size.
            // Start 0 with cut 1000 sends 1000 bytes; start 200000 with cut 150000 sends nothing.
            const long long end = cut >= 0 ? std::min(cut, size) : size;
            part = body.substr(size_t(start), size_t(std::max(0LL, end - start)));
            s.bodyBytes = static_cast<long long>(part.size());
            seen.push_back(s);
        }
        if (!c.send(head))
            return;
        // A paced body comes in 8 KiB pieces, so that it can be stopped midway.
        const size_t piece = paceMs > 0 ? 8192 : part.size();
        for (size_t at = 0; at < part.size(); at += piece) {
            if (!c.send(std::string_view(part).substr(at, piece)))
                return;
            // paceMs is read afresh for each piece, so setting it to zero speeds up the rest of a
            // body already under way.
            if (paceMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(paceMs.load()));
        }
        if (cut >= 0) {
            // Let the client take what was sent before the connection breaks.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // The reset, not a clean close, is what makes the client see a broken transfer rather
            // than a short but finished one.
            c.reset();
        }
    }
};

// Turns test bytes into the std::string bodies and replies that the servers send.
std::string Str(const QByteArray &bytes)
{
    return bytes.toStdString();
}

} // namespace

class Resume : public EngineTest
{
protected:
    // One row through the scheduler; returns its state.
    ItemState attempt(int r)
    {
        // Puts the row back to Waiting with its progress cleared, so that a Failed row is run
        // again by runAll; a kept partial body on disk is left alone.
        window->queue()->list()->modify(r, [](DownloadItem &item) {
            item.state = ItemState::Waiting;
            item.clearProgress();
        });
        EXPECT_TRUE(runAll());
        return row(r).state;
    }
    // The names in the save folder that are neither the article nor its
    // partial body and sidecar.
    QStringList partials() const
    {
        // Hidden names containing ".resume": two after a cut that kept the body, none once it has
        // become the article.
        return QDir(folder).entryList({QStringLiteral(".*.resume*")}, QDir::Files | QDir::Hidden);
    }
};

// A reset at several offsets, by each method and with each validator: the
// next attempt asks for the rest and appends it; the file is whole and only
// the missing bytes crossed the wire the second time.
TEST_F(Resume, ACutDownloadContinuesWhereItStopped)
{
    // The same bytes for every case, so the finished file can be compared whole.
    const QByteArray file = PdfBody(400000, 7);
    for (int method : {1, 2}) {
        for (auto validator :
             {RangeServer::Validator::ETag, RangeServer::Validator::LastModified}) {
            // Cuts near the start, in the middle and 1000 bytes before the end of the 400000-byte
            // file.
            for (long long cut : {1000LL, 200000LL, 399000LL}) {
                SCOPED_TRACE(QStringLiteral("method %1, validator %2, cut at %3")
                                 .arg(method)
                                 .arg(int(validator))
                                 .arg(cut)
                                 .toStdString());
                RangeServer server;
                server.setFile(file, "v1");
                server.validator = validator;
                // Only the first attempt is cut; the second is sent to the end.
                server.cutAt = {cut};
                open(method, SameName::Skip);
                const int r = add(server.server.url(QStringLiteral("/paper.pdf")));

                EXPECT_EQ(attempt(r), ItemState::Failed);
                EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Paper.pdf")));
                // Two entries: the kept body and its sidecar.
                EXPECT_EQ(partials().size(), 2) << partials().join(u' ').toStdString();

                EXPECT_EQ(attempt(r), ItemState::Done);
                EXPECT_EQ(ReadBytes(folder + QStringLiteral("Paper.pdf")), file);
                EXPECT_TRUE(partials().isEmpty());
                const auto seen = server.requests();
                ASSERT_EQ(seen.size(), 2u);
                // The first request asks for no range. The second asks from a start no later than
                // the cut: with a cut at 200000 and a start of 200000, the answer is a 206
                // carrying 400000 - 200000 = 200000 bytes, so nothing already kept crossed again.
                EXPECT_EQ(seen[0].rangeStart, -1);
                EXPECT_GT(seen[1].rangeStart, 0);
                EXPECT_LE(seen[1].rangeStart, cut);
                EXPECT_EQ(seen[1].status, 206);
                EXPECT_EQ(seen[1].bodyBytes, file.size() - seen[1].rangeStart);

                dialogs.answers.enqueue(true);
                window->close();
                WaitFor([&] { return window.isNull(); }, 5000);
                // The next case opens with SameName::Skip and the same target name, so the
                // finished file is removed first.
                QFile::remove(folder + QStringLiteral("Paper.pdf"));
            }
        }
    }
}

// The user's stop and closing the window keep what came; the next attempt,
// also in a new window, continues it.
TEST_F(Resume, StopAndCloseKeepThePartialBody)
{
    const QByteArray file = PdfBody(300000, 5);
    for (int method : {1, 2}) {
        for (bool closing : {false, true}) {
            SCOPED_TRACE(QStringLiteral("method %1, %2")
                             .arg(method)
                             .arg(closing ? QStringLiteral("close") : QStringLiteral("stop"))
                             .toStdString());
            RangeServer server;
            server.setFile(file, "v1");
            // Slow enough that the stop or close lands after 50000 bytes and well before 300000.
            server.paceMs = 20;
            open(method, SameName::Skip);
            const QString address = server.server.url(QStringLiteral("/paper.pdf"));
            int r = add(address);
            when([&] { return row(r).receivedBytes > 50000; },
                 [&] {
                     if (closing) {
                         dialogs.answers.enqueue(true);
                         window->close();
                     } else {
                         Child<QPushButton>(window, "stopButton")->click();
                     }
                 });
            Child<QPushButton>(window, "startButton")->click();
            // After a stop the row is Failed; after a close the window is gone.
            ASSERT_TRUE(WaitFor(
                [&] {
                    return window.isNull() || (row(r).state == ItemState::Failed &&
                                               window->queue()->LoadedDownloaderCount() == 1);
                },
                15000));
            probe.stop();
            if (closing) {
                ASSERT_TRUE(WaitFor([&] { return window.isNull(); }, 5000));
                // The row is added again with the same address in a new window; the kept body is
                // found by address, as ResumableBody::PartialPath takes the folder and the
                // address.
                open(method, SameName::Skip);
                r = add(address);
            }
            EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Paper.pdf")));
            EXPECT_EQ(partials().size(), 2);

            // Unpaced, so the resumed attempt sends the rest at once.
            server.paceMs = 0;
            EXPECT_EQ(attempt(r), ItemState::Done);
            EXPECT_EQ(ReadBytes(folder + QStringLiteral("Paper.pdf")), file);
            EXPECT_TRUE(partials().isEmpty());
            const auto seen = server.requests();
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_GT(seen[1].rangeStart, 0);
            EXPECT_EQ(seen[1].status, 206);

            dialogs.answers.enqueue(true);
            window->close();
            WaitFor([&] { return window.isNull(); }, 5000);
            QFile::remove(folder + QStringLiteral("Paper.pdf"));
        }
    }
}

// A server that ignores ranges, a file that changed between the attempts,
// a server without a validator: the body starts over cleanly and the file
// is exactly the server's current file.
TEST_F(Resume, AnAnswerThatCannotContinueStartsOver)
{
    // Two files of different sizes and contents, so a finished file shows which one was fetched.
    const QByteArray first = PdfBody(300000, 1);
    const QByteArray second = PdfBody(320000, 2);
    struct Case {
        const char *what;
        bool honoursRanges;
        bool changes;
        RangeServer::Validator validator;
        bool kept; // a partial is kept after the cut
    };
    // Why each second answer is a 200: ranges ignored; tag "v1" no longer equals "v2"; the v2 date
    // differs from the v1 date; with no validator no partial is kept and no range is asked.
    // seen[1].rangeStart >= 0 equals kept: a range is asked only when a body was kept.
    const Case cases[] = {
        {"ignores ranges", false, false, RangeServer::Validator::ETag, true},
        {"file changed", true, true, RangeServer::Validator::ETag, true},
        {"date changed", true, true, RangeServer::Validator::LastModified, true},
        {"no validator", true, false, RangeServer::Validator::None, false},
    };
    for (int method : {1, 2}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("method %1, %2").arg(method).arg(c.what).toStdString());
            RangeServer server;
            server.setFile(first, "v1");
            server.validator = c.validator;
            server.honoursRanges = c.honoursRanges;
            // Each case cuts its first attempt half way through the 300000-byte file.
            server.cutAt = {150000};
            open(method, SameName::Skip);
            const int r = add(server.server.url(QStringLiteral("/paper.pdf")));

            EXPECT_EQ(attempt(r), ItemState::Failed);
            EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Paper.pdf")));
            EXPECT_EQ(partials().size(), c.kept ? 2 : 0);
            // The change comes after the cut and before the second attempt, so the resumed request
            // still carries the old validator.
            if (c.changes)
                server.setFile(second, "v2");

            EXPECT_EQ(attempt(r), ItemState::Done);
            EXPECT_EQ(ReadBytes(folder + QStringLiteral("Paper.pdf")), c.changes ? second : first);
            EXPECT_TRUE(partials().isEmpty());
            const auto seen = server.requests();
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[1].status, 200);
            EXPECT_EQ(seen[1].rangeStart >= 0, c.kept);

            dialogs.answers.enqueue(true);
            window->close();
            WaitFor([&] { return window.isNull(); }, 5000);
            QFile::remove(folder + QStringLiteral("Paper.pdf"));
        }
    }
}

// The cleanup of stale staging files at the window's start spares a partial
// body that an attempt can continue and removes one that none can.
TEST_F(Resume, TheStartupCleanupSparesResumableBodies)
{
    // Only used to derive the kept body's path; nothing is downloaded in this test.
    const QString address = QStringLiteral("http://127.0.0.1:1/a.pdf");
    const QString kept = ResumableBody::PartialPath(folder, address);
    const QString orphan = ResumableBody::PartialPath(folder, QStringLiteral("http://x/b.pdf"));
    ASSERT_TRUE(WriteBytes(kept, QByteArray(5000, 'k')));
    // The sidecar names the address, the strong tag and a byte count equal to the 5000 bytes
    // written.
    ASSERT_TRUE(WriteBytes(ResumableBody::SidecarPath(kept),
                           "address: " + address.toUtf8() + "\nvalidator: \"v1\"\nbytes: 5000\n"));
    ASSERT_TRUE(WriteBytes(orphan, QByteArray(5000, 'o')));
    // All three are dated an hour back, well past the 600 passed to RemoveLeftovers, so age alone
    // does not spare any of them.
    for (const QString &path : {kept, ResumableBody::SidecarPath(kept), orphan}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                  QFileDevice::FileModificationTime));
    }
    // Exactly one removal: the orphan. The kept body and its sidecar stay.
    EXPECT_EQ(ResumableBody::RemoveLeftovers(folder, 600), 1);
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(orphan));

    ResumableBody body(folder, address);
    EXPECT_EQ(body.keptBytes(), 5000);
    // The kept size becomes the Range start, and the tag from the sidecar is sent unchanged as
    // If-Range.
    EXPECT_EQ(body.requestHeaders(), (QList<QByteArray>{"Range: bytes=5000-", "If-Range: \"v1\""}));
}

// The resume rules, the same for both methods: an answer that does not make
// exactly the whole file never becomes the article, a complete kept body
// is used, a stale one is dropped, and only a strong validator is sent.
TEST_F(Resume, EveryMethodJudgesAResumedAnswerAlike)
{
    const QByteArray file = PdfBody(300000, 3);
    const QByteArray other = PdfBody(320000, 4);
    const std::string pdf = "Content-Type: application/pdf\r\n";
    const std::string tag = "ETag: \"v1\"\r\n";
    const std::string page = "<html><body>Range Not Satisfiable</body></html>";
    const std::string oldDate = "Mon, 07 Dec 2026 10:00:00 GMT";
    const std::string newDate = "Mon, 07 Dec 2026 10:00:05 GMT";
    // A 200 whose Content-Length always names all 300000 bytes. Given cutAt, only that many bytes
    // go into the body and the third field is true; otherwise it is false.
    auto whole = [&](const std::string &lines, long long cutAt = -1) {
        const long long sent = cutAt < 0 ? file.size() : cutAt;
        return ScriptServer::Reply{
            Head("HTTP/1.1 200 OK",
                 pdf + lines + "Content-Length: " + std::to_string(file.size()) + "\r\n"),
            Str(file.left(sent)), cutAt >= 0};
    };
    // A 206 with tag "v1" and the given Content-Range text. Content-Length counts extra too.
    // Example: slice(file.left(150000), 100000, ...) carries 50000 bytes.
    auto slice = [&](const QByteArray &of, long long first, const std::string &range,
                     const std::string &extra = {}) {
        const std::string body = Str(of.mid(first)) + extra;
        return ScriptServer::Reply{Head("HTTP/1.1 206 Partial Content",
                                        pdf + tag + "Content-Range: bytes " + range + "\r\n" +
                                            "Content-Length: " + std::to_string(body.size()) +
                                            "\r\n"),
                                   body};
    };
    // A 416 naming only a total in Content-Range, with a small HTML page as its body.
    auto refused = [&](const std::string &total) {
        return ScriptServer::Reply{
            Head("HTTP/1.1 416 Range Not Satisfiable",
                 "Content-Type: text/html\r\n" + tag + "Content-Range: bytes */" + total +
                     "\r\nContent-Length: " + std::to_string(page.size()) + "\r\n"),
            page};
    };
    // A 206 of unknown total, chunked, whose chunks end after 2048 bytes.
    ScriptServer::Reply chunkedShort{
        Head("HTTP/1.1 206 Partial Content",
             pdf + tag + "Content-Range: bytes 100000-299999/*\r\nTransfer-Encoding: chunked\r\n"),
        "800\r\n" + Str(file.mid(100000, 2048)) + "\r\n0\r\n\r\n"};
    // A 206 framed by the end of the connection that goes on past its range.
    ScriptServer::Reply overrun{
        Head("HTTP/1.1 206 Partial Content",
             pdf + tag + "Content-Range: bytes 100000-299999/300000\r\nConnection: close\r\n"),
        Str(file.mid(100000)) + std::string(5000, 'x')};

    enum class Seed {
        None,
        Cut100k, // a first attempt cut at byte 100000 (ETag "v1")
        Cut150k, // the same, cut at byte 150000
        Whole,   // the partial holds the whole file, as a process killed before the rename left it
        Answer,  // a first attempt with the head lines of the case, cut at byte 150000
    };
    // Shrink truncates the kept body to 1000 bytes; Replace renames a fresh 150000-byte file of
    // 'x' over it. Either runs as the server's hook during the judged attempt.
    enum class Change { None, Shrink, Replace };
    struct Case {
        const char *what;
        Seed seed;
        std::string seedLines;
        std::vector<ScriptServer::Reply> replies; // of the judged attempt
        Change change;
        int rows;
        ItemState state;
        QString reason;
        bool placed;
        std::vector<std::string> ifRanges; // of the judged attempt's requests; empty: unchecked
    };
    // Traces: a body kept to 100000 and a slice ending at 149999 reach 150000 of 300000,
    // Incomplete; a total of 320000 against the kept 300000-byte file is ResumeRefused; a 206 to a
    // request with no If-Range is PartialAnswer; a 416 naming 300000 with all 300000 kept finishes
    // from the kept body; a 416 naming 300000 with 150000 kept leads to a second, plain request.
    const std::vector<Case> cases = {
        {"a range shorter than the rest",
         Seed::Cut100k,
         {},
         {slice(file.left(150000), 100000, "100000-149999/300000")},
         Change::None,
         1,
         ItemState::Failed,
         failure::Incomplete(),
         false,
         {"\"v1\""}},
        {"chunks of an unknown total that end early",
         Seed::Cut100k,
         {},
         {chunkedShort},
         Change::None,
         1,
         ItemState::Failed,
         failure::Incomplete(),
         false,
         {}},
        {"a body longer than its range",
         Seed::Cut100k,
         {},
         {overrun},
         Change::None,
         1,
         ItemState::Failed,
         failure::ResumeRefused(),
         false,
         {}},
        {"another total under the same tag",
         Seed::Cut150k,
         {},
         {slice(other, 150000, "150000-319999/320000")},
         Change::None,
         1,
         ItemState::Failed,
         failure::ResumeRefused(),
         false,
         {}},
        {"a slice to a request for the whole",
         Seed::None,
         {},
         {slice(file.left(100000), 0, "0-99999/300000")},
         Change::None,
         1,
         ItemState::Failed,
         failure::PartialAnswer(),
         false,
         {""}},
        {"416 naming the kept size",
         Seed::Whole,
         {},
         {refused("300000")},
         Change::None,
         1,
         ItemState::Done,
         QString(),
         true,
         {"\"v1\""}},
        {"416 naming another size",
         Seed::Cut150k,
         {},
         {refused("300000"), whole(tag)},
         Change::None,
         1,
         ItemState::Done,
         QString(),
         true,
         {"\"v1\"", ""}},
        {"a weak tag",
         Seed::Answer,
         "ETag: W/\"v1\"\r\nLast-Modified: " + oldDate + "\r\nDate: " + newDate + "\r\n",
         {whole("ETag: W/\"v1\"\r\n")},
         Change::None,
         1,
         ItemState::Done,
         QString(),
         true,
         {""}},
        {"a date of the answer's own second",
         Seed::Answer,
         "Last-Modified: " + oldDate + "\r\nDate: " + oldDate + "\r\n",
         {whole({})},
         Change::None,
         1,
         ItemState::Done,
         QString(),
         true,
         {""}},
        {"a date without the answer's Date",
         Seed::Answer,
         "Last-Modified: " + oldDate + "\r\n",
         {whole({})},
         Change::None,
         1,
         ItemState::Done,
         QString(),
         true,
         {""}},
        {"two rows of one address",
         Seed::None,
         {},
         {ScriptServer::Reply{whole(tag).head, Str(file), false, true},
          ScriptServer::Reply{whole(tag).head, Str(file), false, true}},
         Change::None,
         2,
         ItemState::Done,
         QString(),
         true,
         {"", ""}},
        {"a partial that shrank",
         Seed::Cut150k,
         {},
         {slice(file, 150000, "150000-299999/300000")},
         Change::Shrink,
         1,
         ItemState::Failed,
         failure::KeptChanged(),
         false,
         {"\"v1\""}},
        {"a partial that was replaced",
         Seed::Cut150k,
         {},
         {slice(file, 150000, "150000-299999/300000")},
         Change::Replace,
         1,
         ItemState::Failed,
         failure::KeptChanged(),
         false,
         {"\"v1\""}},
    };
    for (int method : {1, 2}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("method %1, %2").arg(method).arg(c.what).toStdString());
            ScriptServer server;
            const QString address = server.server.url(QStringLiteral("/paper.pdf"));
            // The same path the engine derives from the cleaned folder and the address, so the
            // Whole seed and the hooks touch exactly the body the attempt uses.
            const QString partial = ResumableBody::PartialPath(QDir::cleanPath(folder), address);
            open(method, SameName::Skip);
            // Method two may run both rows of one address at once.
            Child<QComboBox>(window, "threadCombo")->setCurrentText(QStringLiteral("3"));
            const QStringList names{QStringLiteral("A"), QStringLiteral("B")};
            // The second row names the address first, with a mirror after it.
            const QStringList keys{address,
                                   address + u'|' + server.server.url(QStringLiteral("/mirror"))};
            QList<int> rows;
            for (int i = 0; i < c.rows; ++i)
                rows.append(add(keys[i], names[i]));

            switch (c.seed) {
            case Seed::None:
                break;
            case Seed::Cut100k:
            case Seed::Cut150k:
            case Seed::Answer:
                // Cut100k sends whole(tag, 100000). Cut150k and Answer cut at 150000; Answer uses
                // the case's own head lines in place of the tag.
                server.replies.push_back(whole(c.seed == Seed::Answer ? c.seedLines : tag,
                                               c.seed == Seed::Cut100k ? 100000 : 150000));
                EXPECT_EQ(attempt(rows[0]), ItemState::Failed);
                break;
            case Seed::Whole:
                // Written directly, with no request, so the judged attempt is the first the server
                // sees.
                ASSERT_TRUE(WriteBytes(partial, file));
                ASSERT_TRUE(WriteBytes(ResumableBody::SidecarPath(partial),
                                       "address: " + address.toUtf8() +
                                           "\nvalidator: \"v1\"\nbytes: 300000\n"));
                break;
            }
            // Requests of the seed attempt come first; the judged ones are counted from this
            // index, and the hook is set at it too.
            const size_t before = server.requests().size();
            {
                // Replies and hook are read by server threads, so they are changed under the
                // server's lock.
                std::lock_guard lock(server.m);
                server.replies.insert(server.replies.end(), c.replies.begin(), c.replies.end());
                server.hookAt = before;
                const QByteArray path = QFile::encodeName(partial);
                if (c.change == Change::Shrink)
                    server.hook = [path] { ASSERT_EQ(::truncate(path.constData(), 1000), 0); };
                if (c.change == Change::Replace)
                    server.hook = [path] {
                        const QByteArray fresh = path + ".new";
                        const int fd =
                            ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                        ASSERT_GE(fd, 0);
                        const std::string bytes(150000, 'x');
                        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
                        ::close(fd);
                        ASSERT_EQ(::rename(fresh.constData(), path.constData()), 0);
                    };
            }
            // Every row goes back to Waiting in one step, so both rows of one address run in the
            // same runAll.
            for (int r : rows)
                window->queue()->list()->modify(r, [](DownloadItem &item) {
                    item.state = ItemState::Waiting;
                    item.failureReason.clear();
                });
            EXPECT_TRUE(runAll());

            for (int i = 0; i < c.rows; ++i) {
                const QString target = folder + names[i] + QStringLiteral(".pdf");
                EXPECT_EQ(row(rows[i]).state, c.state);
                EXPECT_EQ(row(rows[i]).failureReason, c.reason);
                // Placed means byte for byte the server's file; otherwise nothing may carry the
                // row's name.
                if (c.placed)
                    EXPECT_EQ(ReadBytes(target), file) << target.toStdString();
                else
                    EXPECT_FALSE(QFile::exists(target));
            }
            EXPECT_FALSE(server.overlapped());
            const auto seen = server.requests();
            if (!c.ifRanges.empty()) {
                // One expected If-Range per judged request: in the case of the 416 naming another
                // size there are two, "\"v1\"" and then none.
                ASSERT_EQ(seen.size() - before, c.ifRanges.size());
                for (size_t i = 0; i < c.ifRanges.size(); ++i)
                    EXPECT_EQ(seen[before + i].ifRange, c.ifRanges[i]) << "request " << i;
            }
            // Every scripted reply was asked for, so no case ends with fewer requests than
            // planned.
            EXPECT_TRUE(server.replies.empty());

            dialogs.answers.enqueue(true);
            window->close();
            WaitFor([&] { return window.isNull(); }, 5000);
            // Hidden kept bodies and sidecars go too, so the next case starts with nothing to
            // resume.
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                QFile::remove(folder + name);
        }
    }
}

// The list outlives the window and the application: a download cut by
// closing the window comes back waiting after a new start on the same data
// folder, and auto start resumes it where it stopped.
TEST_F(Resume, ADownloadCutByClosingTheWindowResumesAfterARestart)
{
    const QByteArray file = PdfBody(2 * 1024 * 1024, 11);
    // No other test of this program keeps its lists.
    struct EndLists {
        ~EndLists()
        {
            EndApplicationQueue();
            EndApplicationLists();
        }
    } endLists;
    for (int method : {1, 2}) {
        SCOPED_TRACE(QStringLiteral("method %1").arg(method).toStdString());
        RangeServer server;
        server.setFile(file, "v1");
        server.paceMs = 10;
        // An empty result is taken as success.
        ASSERT_TRUE(StartApplicationLists().isEmpty());
        open(method, SameName::Skip);
        const int r = add(server.server.url(QStringLiteral("/paper.pdf")));
        // Closed from inside the download, as method one runs it in a
        // nested loop.
        QPointer<fFileDownload> closing = window;
        // 300000 bytes of the 2 MiB file arrive after about 37 pieces of 8 KiB at 10 ms each, well
        // before the roughly 2.5 seconds the whole body would take.
        when([&] { return row(r).receivedBytes > 300000; },
             [&] {
                 dialogs.answers.enqueue(true); // "要强制关闭窗口吗？"
                 closing->close();
             });
        Child<QPushButton>(window, "startButton")->click();
        ASSERT_TRUE(WaitFor([&] { return closing.isNull(); }));
        // The queue and lists end as on an application exit, so the next start must read the row
        // back from the data folder.
        EndApplicationQueue();
        EndApplicationLists();
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Paper.pdf")));

        server.paceMs = 0;
        ASSERT_TRUE(StartApplicationLists().isEmpty());
        open(method, SameName::Skip);
        // The single row came back from the stored list, still Waiting, with its address as its
        // key.
        ASSERT_EQ(queue()->list()->count(), 1);
        EXPECT_EQ(row(0).state, ItemState::Waiting);
        EXPECT_EQ(row(0).key, server.server.url(QStringLiteral("/paper.pdf")));
        // Auto start begins the download without the start button.
        Child<QCheckBox>(window, "autoStartCheck")->setChecked(true);
        ASSERT_TRUE(WaitFor([&] { return row(0).state == ItemState::Done; }, 20000));
        EXPECT_EQ(ReadBytes(folder + QStringLiteral("Paper.pdf")), file);
        const auto seen = server.requests();
        // Two requests in all: the first whole and cut by the close, the second a 206 from the
        // kept offset.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].rangeStart, -1);
        EXPECT_GT(seen[1].rangeStart, 0);
        EXPECT_EQ(seen[1].status, 206);

        dialogs.answers.enqueue(true);
        window->close();
        WaitFor([&] { return window.isNull(); }, 5000);
        EndApplicationQueue();
        EndApplicationLists();
        // Deleting the stored list lets the next method start with an empty list, which the count
        // of one relies on.
        QFile::remove(AppFile(QStringLiteral("lists.sqlite")));
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(folder + name);
    }
}
