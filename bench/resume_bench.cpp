// Resuming a cut download: a 200 MB file is cut at 50 %, then fetched again,
// by method two's download element (the engine's own resume) and by
// `curl -C -`, in alternating runs. Printed: the bytes the second attempt
// moved (counted by the server), its median wall time with the range, and
// whether the finished file equals the server's byte for byte. A fresh
// fetch of the whole file is printed as the baseline.
//
//   bench_resume [--size-mb 200] [--runs 3]
//
// The server runs in a child process: it honours Range with If-Range (ETag),
// cuts every other body at half its length with an orderly close (the
// first attempt of each pair), and writes the body bytes
// it sent for each request to a pipe.
#include "benchsupport.h"

#include "app/durations.h"
#include "download/core/downloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <regex>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quorvex;
using namespace bench;

namespace
{

bool SendAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Child process: serves the file at any path, one connection at a time.
[[noreturn]] void ServeFile(const std::string &path, int portPipe, int countPipe)
{
    const int file = ::open(path.c_str(), O_RDONLY);
    const long long size = ::lseek(file, 0, SEEK_END);
    const std::string etag = "\"bench-1\"";
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        _exit(1);
    const int port = ntohs(addr.sin_port);
    if (::write(portPipe, &port, sizeof port) != sizeof port)
        _exit(1);
    std::vector<char> buffer(1 << 20);
    long long counted = 0;
    for (;;) {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0)
            continue;
        std::string request;
        char chunk[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            request.append(chunk, size_t(n));
        }
        std::smatch m;
        long long start = 0, cut = -1;
        std::string ifRange;
        // Every other request (counting those without "?whole") is cut at
        // half the file: the first attempt of each pair.
        if (request.find("?whole") == std::string::npos && (counted++ % 2) == 0)
            cut = size / 2;
        const bool ranged = std::regex_search(request, m, std::regex("\r\nRange: bytes=(\\d+)-"));
        if (ranged)
            start = std::stoll(m[1]);
        if (std::regex_search(request, m, std::regex("\r\nIf-Range: ([^\r\n]*)")))
            ifRange = m[1];
        std::string head;
        if (ranged && start < size && (ifRange.empty() || ifRange == etag)) {
            head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(start) +
                   "-" + std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
        } else {
            start = 0;
            head = "HTTP/1.1 200 OK\r\n";
        }
        head += "ETag: " + etag +
                "\r\nAccept-Ranges: bytes\r\nContent-Type: application/pdf\r\n"
                "Connection: close\r\nContent-Length: " +
                std::to_string(size - start) + "\r\n\r\n";
        long long sent = 0;
        if (SendAll(c, head.data(), head.size())) {
            const long long end = cut >= 0 ? std::min(cut, size) : size;
            for (long long at = start; at < end;) {
                const ssize_t n = ::pread(file, buffer.data(),
                                          size_t(std::min<long long>(end - at, buffer.size())), at);
                if (n <= 0 || !SendAll(c, buffer.data(), size_t(n)))
                    break;
                at += n;
                sent += n;
            }
        }
        ::shutdown(c, SHUT_WR);
        while (::recv(c, chunk, sizeof chunk, 0) > 0) {
        }
        ::close(c);
        if (::write(countPipe, &sent, sizeof sent) != sizeof sent)
            _exit(1);
    }
}

struct Run {
    double seconds = 0;
    long long moved = 0;
    bool same = false;
};

// Downloads url into target with one download element; true when complete.
bool Fetch(const QString &url, const QString &target)
{
    Downloader element(durations());
    QEventLoop loop;
    bool complete = false;
    QObject::connect(&element, &Downloader::DownloadComplete, &loop,
                     [&](qint64 cur, qint64 max, const QString &) {
                         complete = cur == max;
                         loop.quit();
                     });
    QObject::connect(&element, &Downloader::DownloadError, &loop, [&] { loop.quit(); });
    element.BeginDownload(url, target);
    loop.exec();
    return complete;
}

long long ReadCount(int pipe)
{
    long long sent = 0;
    return ::read(pipe, &sent, sizeof sent) == sizeof sent ? sent : -1;
}

int Curl(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("curl"), args);
}

void Print(const char *what, std::vector<Run> runs)
{
    std::sort(runs.begin(), runs.end(),
              [](const Run &a, const Run &b) { return a.seconds < b.seconds; });
    const Run &median = runs[runs.size() / 2];
    const bool allSame = std::all_of(runs.begin(), runs.end(), [](const Run &r) { return r.same; });
    std::printf("%-34s %9.1f MB moved  %6.2f s (%.2f-%.2f)  %s\n", what, double(median.moved) / 1e6,
                median.seconds, runs.front().seconds, runs.back().seconds,
                allSame ? "byte-identical" : "DIFFERENT");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 sizeMb = 200;
    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--size-mb"))
            sizeMb = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[++i]);
    }
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    const qint64 size = sizeMb * 1000 * 1000;
    MakeFile(source, size, 7);

    int portPipe[2], countPipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(countPipe) != 0)
        return 1;
    const pid_t server = ::fork();
    if (server == 0)
        ServeFile(source.toStdString(), portPipe[1], countPipe[1]);
    int port = 0;
    if (::read(portPipe[0], &port, sizeof port) != sizeof port)
        return 1;
    const QString address = QStringLiteral("http://127.0.0.1:%1/paper.pdf").arg(port);

    std::printf("resume of a %lld MB file cut at 50 %%, %d runs each\n", sizeMb, runs);
    std::vector<Run> ours, curl, whole;
    const QString oursDir = dir.filePath(QStringLiteral("ours"));
    const QString curlDir = dir.filePath(QStringLiteral("curl"));
    auto timed = [&](const std::function<bool()> &fetch, const QString &target) {
        QElapsedTimer t;
        t.start();
        const bool ok = fetch();
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        const long long moved = ReadCount(countPipe[0]);
        return Run{seconds, moved, ok && SameFiles(source, target)};
    };
    for (int r = 0; r < runs; ++r) {
        for (const QString &folder : {oursDir, curlDir}) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
        // The engine's download element: a cut attempt, then the measured one.
        const QString oursTarget = oursDir + QStringLiteral("/Paper.pdf");
        Fetch(address, oursTarget);
        ReadCount(countPipe[0]);
        ours.push_back(timed([&] { return Fetch(address, oursTarget); }, oursTarget));
        // curl keeps the cut body under its target name; -C - continues it.
        const QString curlTarget = curlDir + QStringLiteral("/paper.pdf");
        Curl({QStringLiteral("-s"), QStringLiteral("-o"), curlTarget, address});
        ReadCount(countPipe[0]);
        curl.push_back(timed(
            [&] {
                return Curl({QStringLiteral("-s"), QStringLiteral("-C"), QStringLiteral("-"),
                             QStringLiteral("-o"), curlTarget, address}) == 0;
            },
            curlTarget));
        // Baseline: the whole file afresh.
        const QString wholeTarget = oursDir + QStringLiteral("/Whole.pdf");
        whole.push_back(timed(
            [&] { return Fetch(address + QStringLiteral("?whole"), wholeTarget); }, wholeTarget));
        QFile::remove(wholeTarget);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    Print("engine, resumed (method two)", ours);
    Print("curl -C -", curl);
    Print("engine, whole file afresh", whole);
    return 0;
}
