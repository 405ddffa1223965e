// Streams a large file from a local HTTP server through Inet
// (Execute / GetChunk / append, yielding every 20 ms, as method one downloads) into a
// file, and the same file with `curl -o`, in the same run. Prints MB/s,
// CPU seconds and memory for each.
//
//   bench_transfer [--size-mb N] [--runs N] [--only-chunk N]
//
// The server runs in a child process, so neither side's figures include it.
#include "benchsupport.h"
#include "web/inet.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using namespace bench;

// One transfer's results; a negative byte count marks a failed curl run, and Print shows it as
// FAILED.
struct Figures {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakRssKiB = 0; // whole process
    long growthKiB = 0;  // peak minus resident size before the transfer
    qint64 bytes = 0;
};

// Forks and runs curl, then collects the child's resource usage with wait4, so the CPU time and
// peak RSS are curl's own; ru_maxrss is in KiB on Linux, and growthKiB stays 0.
Figures RunCurl(const QString &url, const QString &out)
{
    Figures fig;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const QByteArray u = url.toLocal8Bit(), o = out.toLocal8Bit();
        execlp("curl", "curl", "-s", "-o", o.constData(), u.constData(), (char *)nullptr);
        // Reached only if execlp fails, for example when curl is not on PATH; the exit status 127
        // then marks the run as failed.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    fig.seconds = double(clock.nsecsElapsed()) / 1e9;
    fig.cpuSeconds = CpuSeconds(usage);
    fig.peakRssKiB = usage.ru_maxrss;
    fig.bytes = QFileInfo(out).size();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fig.bytes = -1;
    return fig;
}

Figures RunInet(const QString &url, const QString &out, int chunk)
{
    Figures fig;
    QFile file(out);
    // If the output cannot be opened, all figures stay zero and the run prints 0 MB/s.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fig;
    quorvex::Inet inet;
    inet.setAccessType(quorvex::Inet::icDirect);
    const long before = StatusKiB("VmRSS:");
    // Reset before the transfer so the VmHWM read at the end reflects this run rather than an
    // earlier one in the same process.
    ResetPeak();
    rusage start{}, end{};
    getrusage(RUSAGE_SELF, &start);
    QElapsedTimer clock;
    clock.start();

    inet.Execute(url, QStringLiteral("GET"), QByteArray(),
                 QStringLiteral("Referer: http://127.0.0.1/\r\n"));
    while (inet.StillExecuting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // A missing Content-Length reads as 0; the loop then stops only on an empty piece.
    const qint64 announced = inet.GetHeader(QStringLiteral("Content-Length")).toLongLong();
    // The event loop gets its turn every 20 ms, as in method one's loop.
    QElapsedTimer sinceYield;
    sinceYield.start();
    for (;;) {
        const QByteArray piece = inet.GetChunk(chunk);
        // The yield check comes after each read, so the event loop runs at most once per 20 ms of
        // reading.
        if (sinceYield.elapsed() >= 20) {
            QCoreApplication::processEvents();
            sinceYield.restart();
        }
        if (piece.isEmpty())
            break;
        file.write(piece);
        fig.bytes += piece.size();
        // Stops as soon as the announced length has arrived instead of waiting for an empty piece.
        if (announced > 0 && fig.bytes >= announced)
            break;
    }
    inet.Cancel();
    file.close();

    fig.seconds = double(clock.nsecsElapsed()) / 1e9;
    getrusage(RUSAGE_SELF, &end);
    // The CPU time is for the whole process, with every thread counted.
    fig.cpuSeconds = CpuSeconds(end) - CpuSeconds(start);
    fig.peakRssKiB = StatusKiB("VmHWM:");
    // For example, 50,000 KiB before and a peak of 70,480 KiB print as +20.0 MiB.
    fig.growthKiB = fig.peakRssKiB - before;
    return fig;
}

// Prints 0 MB/s when the byte count is not positive; the growth figure and the ratio to curl
// appear only for the Inet runs, which pass a reference.
void Print(const char *name, const Figures &f, double reference)
{
    const double mbps = f.bytes > 0 ? double(f.bytes) / 1e6 / f.seconds : 0;
    std::printf("  %-26s %9.1f MB/s  %6.2f s wall  %6.2f s CPU  peak RSS %7.1f MiB", name, mbps,
                f.seconds, f.cpuSeconds, double(f.peakRssKiB) / 1024);
    if (f.growthKiB || reference > 0)
        std::printf("  (+%.1f MiB)", double(f.growthKiB) / 1024);
    if (reference > 0)
        std::printf("  %.2f x curl", mbps / reference);
    std::printf("%s\n", f.bytes < 0 ? "  FAILED" : "");
}

} // namespace

int main(int argc, char *argv[])
{
    qint64 sizeMb = 200;
    int runs = 3;
    int onlyChunk = 0; // --only-chunk N: one Inet run, nothing else (for profiling)
    // Options are read in pairs, so an unknown flag also skips its value, and a last flag with no
    // value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--size-mb"))
            sizeMb = atoll(argv[i + 1]);
        else if (!strcmp(argv[i], "--runs"))
            runs = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--only-chunk"))
            onlyChunk = atoi(argv[i + 1]);
    }

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorvex-bench-XXXXXX"));
    QDir(dir.path()).mkdir(QStringLiteral("served"));
    const QString source = dir.filePath(QStringLiteral("served/big"));
    const qint64 size = sizeMb * 1000 * 1000;
    MakeFile(source, size);

    // The server is forked before any thread or Qt object exists.
    int fds[2];
    // The pipe carries the port number from the server child to the parent.
    if (pipe(fds) != 0)
        return 1;
    const pid_t server = fork();
    if (server == 0) {
        ::close(fds[0]);
        ServeFolder(dir.filePath(QStringLiteral("served")).toStdString(), fds[1]);
    }
    ::close(fds[1]);
    int port = 0;
    // A short read or a port that is not positive means the server never bound its socket.
    if (::read(fds[0], &port, sizeof port) != sizeof port || port <= 0) {
        std::fprintf(stderr, "the local server did not start\n");
        return 1;
    }
    ::close(fds[0]);

    QCoreApplication app(argc, argv);
    const QString url = QStringLiteral("http://127.0.0.1:%1/big").arg(port);
    const QString curlOut = dir.filePath(QStringLiteral("curl.bin"));
    const QString inetOut = dir.filePath(QStringLiteral("inet.bin"));

    // Profiling mode: a single Inet run with the given chunk size, then the server is stopped.
    if (onlyChunk > 0) {
        Print("Inet GetChunk", RunInet(url, inetOut, onlyChunk), 0);
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        return 0;
    }
    std::printf("Streaming %lld MB (%lld bytes) from %s, %d runs\n", sizeMb, size, qPrintable(url),
                runs);
    bool allSame = true;
    std::vector<Figures> curlRuns, inet2k, inet64k;
    for (int r = 0; r < runs; ++r) {
        std::printf("run %d\n", r + 1);
        curlRuns.push_back(RunCurl(url, curlOut));
        // Each run's Inet figures are compared with the curl rate from that same run.
        const double ref = double(curlRuns.back().bytes) / 1e6 / curlRuns.back().seconds;
        Print("curl -o", curlRuns.back(), 0);
        inet2k.push_back(RunInet(url, inetOut, 2048));
        // Checked straight after each Inet run, before the next run overwrites the same output
        // file.
        allSame = allSame && SameFiles(source, inetOut);
        Print("Inet GetChunk(2048)", inet2k.back(), ref);
        inet64k.push_back(RunInet(url, inetOut, 65536));
        allSame = allSame && SameFiles(source, inetOut);
        Print("Inet GetChunk(65536)", inet64k.back(), ref);
        QFile::remove(curlOut);
        QFile::remove(inetOut);
    }
    // Sorts a copy by wall time and returns that whole run's figures: with 3 runs index 1, with 4
    // runs index 2.
    auto median = [](std::vector<Figures> v) {
        std::sort(v.begin(), v.end(),
                  [](const Figures &a, const Figures &b) { return a.seconds < b.seconds; });
        return v[v.size() / 2];
    };
    const Figures mc = median(curlRuns);
    const double ref = double(mc.bytes) / 1e6 / mc.seconds;
    std::printf("median of %d runs\n", runs);
    Print("curl -o", mc, 0);
    Print("Inet GetChunk(2048)", median(inet2k), ref);
    Print("Inet GetChunk(65536)", median(inet64k), ref);
    std::printf("files identical to the source: %s\n", allSame ? "yes" : "NO");

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    // The exit status is 1 when any Inet output differed from the source.
    return allSame ? 0 : 1;
}
