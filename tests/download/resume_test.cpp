// Resuming: a download cut off keeps its partial body beside the target and
// the next attempt, by either method, asks for the rest; whatever the server
// does with that request, the finished file is the server's file, byte for
// byte, and nothing partial ever carries the article's name.
#include "enginetest.h"

#include "download/downloadlist.h"
#include "download/ffiledownload.h"
#include "download/resumablebody.h"
#include "downloadtestutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <chrono>
#include <deque>
#include <regex>
#include <thread>

using namespace quorvex;
using namespace quorvex::test;

namespace
{

// A file server written byte by byte, so that it can cut a body at a chosen
// offset with a TCP reset and tell exactly what each request asked and got.
class RangeServer
{
public:
    enum class Validator { ETag, LastModified, None };
    struct Seen {
        long long rangeStart = -1;
        std::string ifRange;
        int status = 0;
        long long bodyBytes = 0; // body bytes sent
    };

    RangeServer() : server([this](RawConnection &c) { handle(c); }) {}

    void setFile(const QByteArray &bytes, const std::string &version)
    {
        std::lock_guard lock(m);
        body = bytes.toStdString();
        this->version = version;
    }
    std::vector<Seen> requests()
    {
        std::lock_guard lock(m);
        return seen;
    }

    std::mutex m;
    std::string body;
    std::string version = "v1";
    Validator validator = Validator::ETag;
    bool honoursRanges = true;
    std::atomic<int> paceMs{0};
    std::deque<long long> cutAt; // per request: reset after this offset of the file
    std::vector<Seen> seen;
    RawServer server;

private:
    std::string validatorValue() const
    {
        if (validator == Validator::ETag)
            return "\"" + version + "\"";
        // A date per version.
        return version == "v1" ? "Mon, 07 Dec 2026 10:00:00 GMT" : "Tue, 08 Dec 2026 11:00:00 GMT";
    }

    void handle(RawConnection &c)
    {
        const std::string request = c.readRequest();
        std::smatch match;
        Seen s;
        if (std::regex_search(request, match, std::regex("\r\nRange: bytes=(\\d+)-\r\n")))
            s.rangeStart = std::stoll(match[1]);
        if (std::regex_search(request, match, std::regex("\r\nIf-Range: ([^\r\n]*)\r\n")))
            s.ifRange = match[1];
        std::string head, part;
        long long cut = -1;
        long long start = 0;
        {
            std::lock_guard lock(m);
            const std::string current = validatorValue();
            std::string lines = "Content-Type: application/pdf\r\nConnection: close\r\n";
            if (validator == Validator::ETag)
                lines += "ETag: " + current + "\r\n";
            else if (validator == Validator::LastModified)
                lines += "Last-Modified: " + current + "\r\n";
            const long long size = static_cast<long long>(body.size());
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
            lines += "Content-Length: " + std::to_string(size - start) + "\r\n";
            head = Head(head.c_str(), lines);
            if (!cutAt.empty()) {
                cut = cutAt.front();
                cutAt.pop_front();
            }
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
            if (paceMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(paceMs.load()));
        }
        if (cut >= 0) {
            // Let the client take what was sent before the connection breaks.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            c.reset();
        }
    }
};

} // namespace

class Resume : public EngineTest
{
protected:
    // One row through the scheduler; returns its state.
    int attempt(int r)
    {
        window->Items->modify(r, [](DownloadItem &item) {
            item.state = itemstate::Waiting;
            item.size.clear();
            item.received.clear();
            item.percent.clear();
        });
        EXPECT_TRUE(runAll());
        return row(r).state;
    }
    // The names in the save folder that are neither the article nor its
    // partial body and sidecar.
    QStringList partials() const
    {
        return QDir(folder).entryList({QStringLiteral(".*.resume*")}, QDir::Files | QDir::Hidden);
    }
};

// A reset at several offsets, by each method and with each validator: the
// next attempt asks for the rest and appends it; the file is whole and only
// the missing bytes crossed the wire the second time.
TEST_F(Resume, ACutDownloadContinuesWhereItStopped)
{
    const QByteArray file = PdfBody(400000, 7);
    for (int method : {1, 2}) {
        for (auto validator :
             {RangeServer::Validator::ETag, RangeServer::Validator::LastModified}) {
            for (long long cut : {1000LL, 200000LL, 399000LL}) {
                SCOPED_TRACE(QStringLiteral("method %1, validator %2, cut at %3")
                                 .arg(method)
                                 .arg(int(validator))
                                 .arg(cut)
                                 .toStdString());
                RangeServer server;
                server.setFile(file, "v1");
                server.validator = validator;
                server.cutAt = {cut};
                open(method, SameName::Skip);
                const int r = add(server.server.url(QStringLiteral("/paper.pdf")));

                EXPECT_EQ(attempt(r), itemstate::Failed);
                EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Paper.pdf")));
                EXPECT_EQ(partials().size(), 2) << partials().join(u' ').toStdString();

                EXPECT_EQ(attempt(r), itemstate::Done);
                EXPECT_EQ(ReadBytes(folder + QStringLiteral("Paper.pdf")), file);
                EXPECT_TRUE(partials().isEmpty());
                const auto seen = server.requests();
                ASSERT_EQ(seen.size(), 2u);
                EXPECT_EQ(seen[0].rangeStart, -1);
                EXPECT_GT(seen[1].rangeStart, 0);
                EXPECT_LE(seen[1].rangeStart, cut);
                EXPECT_EQ(seen[1].status, 206);
                EXPECT_EQ(seen[1].bodyBytes, file.size() - seen[1].rangeStart);

                dialogs.answers.enqueue(true);
                window->close();
                WaitFor([&] { return window.isNull(); }, 5000);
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
            server.paceMs = 20;
            open(method, SameName::Skip);
            const QString address = server.server.url(QStringLiteral("/paper.pdf"));
            int r = add(address);
            when([&] { return row(r).received.toLongLong() > 50000; },
                 [&] {
                     if (closing) {
                         dialogs.answers.enqueue(true);
                         window->close();
                     } else {
                         Child<QPushButton>(window, "stopButton")->click();
                     }
                 });
            Child<QPushButton>(window, "startButton")->click();
            ASSERT_TRUE(WaitFor(
                [&] {
                    return window.isNull() || (row(r).state == itemstate::Failed &&
                                               window->LoadedDownloaderCount() == 1);
                },
                15000));
            probe.stop();
            if (closing) {
                ASSERT_TRUE(WaitFor([&] { return window.isNull(); }, 5000));
                open(method, SameName::Skip);
                r = add(address);
            }
            EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Paper.pdf")));
            EXPECT_EQ(partials().size(), 2);

            server.paceMs = 0;
            EXPECT_EQ(attempt(r), itemstate::Done);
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
    const QByteArray first = PdfBody(300000, 1);
    const QByteArray second = PdfBody(320000, 2);
    struct Case {
        const char *what;
        bool honoursRanges;
        bool changes;
        RangeServer::Validator validator;
        bool kept; // a partial is kept after the cut
    };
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
            server.cutAt = {150000};
            open(method, SameName::Skip);
            const int r = add(server.server.url(QStringLiteral("/paper.pdf")));

            EXPECT_EQ(attempt(r), itemstate::Failed);
            EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Paper.pdf")));
            EXPECT_EQ(partials().size(), c.kept ? 2 : 0);
            if (c.changes)
                server.setFile(second, "v2");

            EXPECT_EQ(attempt(r), itemstate::Done);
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
    const QString address = QStringLiteral("http://127.0.0.1:1/a.pdf");
    const QString kept = ResumableBody::PartialPath(folder, address);
    const QString orphan = ResumableBody::PartialPath(folder, QStringLiteral("http://x/b.pdf"));
    ASSERT_TRUE(WriteBytes(kept, QByteArray(5000, 'k')));
    ASSERT_TRUE(WriteBytes(ResumableBody::SidecarPath(kept),
                           "address: " + address.toUtf8() + "\nvalidator: \"v1\"\nbytes: 5000\n"));
    ASSERT_TRUE(WriteBytes(orphan, QByteArray(5000, 'o')));
    for (const QString &path : {kept, ResumableBody::SidecarPath(kept), orphan}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                  QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(ResumableBody::RemoveLeftovers(folder, 600), 1);
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(orphan));

    ResumableBody body(folder, address);
    EXPECT_EQ(body.keptBytes(), 5000);
    EXPECT_EQ(body.requestHeaders(), (QList<QByteArray>{"Range: bytes=5000-", "If-Range: \"v1\""}));
}
