// The download engine beside the reference tools, in one run, with the
// window's real default settings (the scheduler's 1-second tick, interval 0):
//   method one on one large file beside `curl -o`;
//   method two on many 5 MB files and on many 300 KB files, with 3 and with
//   6 slots, beside `aria2c -j N` and `curl --parallel --parallel-max N`;
//   method one on the small files beside curl fetching them one by one.
// Each case runs several times, the tools and the engine in turn; the
// figures are the median wall time with its range, and the ratio to the
// faster reference. CPU seconds, peak memory and the largest lateness of a
// 10 ms timer on the user-interface thread come from the median run.
//
//   bench_engine [--size-mb 200] [--files 60] [--runs 3]
//
// The server runs in a child process, so no figure includes it.
#include "benchsupport.h"

#include "app/durations.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "download/core/applicationqueue.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/window/ffiledownload.h"

#include <httplib.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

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

using namespace quorvex;

namespace
{

using namespace bench;

struct Figures {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;   // peak resident size of the process
    long growthKiB = 0; // peak minus the resident size before the run (ours only)
    qint64 bytes = 0;
    double latenessMs = -1; // largest lateness of a 10 ms timer (ours only)
    bool ok = true;
};

Figures RunTool(const std::vector<std::string> &args, const QStringList &outputs)
{
    Figures fig;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    fig.seconds = double(clock.nsecsElapsed()) / 1e9;
    fig.cpuSeconds = CpuSeconds(usage);
    fig.peakKiB = usage.ru_maxrss;
    for (const QString &out : outputs)
        fig.bytes += QFileInfo(out).size();
    fig.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return fig;
}

// Largest lateness of a 10 ms timer while it runs.
class LatenessProbe
{
public:
    LatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_worst = std::max(m_worst, now - m_last - 10'000'000);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = -1;
        m_worst = 0;
        m_timer.start();
    }
    double stopMs()
    {
        m_timer.stop();
        return double(m_worst) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_worst = 0;
};

// Runs the rows through the download window's scheduler.
Figures RunEngine(int method, int parallel, const QList<QPair<QString, QString>> &rows,
                  const QString &folder)
{
    Figures fig;
    SettingsStore::Write(keys::kSettings, keys::kDownloadMethod, QString::number(method));
    SettingsStore::Write(keys::kDownload, keys::kThreads, QString::number(parallel - 1));
    // A queue of its own for each run, as a fresh start of the application.
    EndApplicationQueue();
    auto *w = new fFileDownload(ApplicationQueue());
    for (const auto &[key, name] : rows) {
        DownloadItem item;
        item.key = key;
        item.name = name;
        item.type = QStringLiteral("bin");
        item.folder = folder;
        w->queue()->list()->append(item);
    }
    // Let the window finish loading (its browser starts in the loop) before
    // anything is measured.
    QElapsedTimer settle;
    settle.start();
    QTimer wake;
    wake.start(20);
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    wake.stop();

    LatenessProbe probe;
    const long before = StatusKiB("VmRSS:");
    ResetPeak();
    rusage start{}, end{};
    getrusage(RUSAGE_SELF, &start);
    QElapsedTimer clock;
    clock.start();
    probe.start();

    w->findChild<QPushButton *>(QStringLiteral("startButton"))->click();
    // Done when every file is on disk; the scheduler itself is switched off
    // later, at the next supervision tick.
    while (!(w->queue()->isListFinished() && w->queue()->LoadedDownloaderCount() == 1 &&
             !w->queue()->MethodOneActive()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    fig.latenessMs = probe.stopMs();

    fig.seconds = double(clock.nsecsElapsed()) / 1e9;
    getrusage(RUSAGE_SELF, &end);
    fig.cpuSeconds = CpuSeconds(end) - CpuSeconds(start);
    fig.peakKiB = StatusKiB("VmHWM:");
    fig.growthKiB = fig.peakKiB - before;
    for (int r = 0; r < w->queue()->list()->count(); ++r) {
        const DownloadItem &item = w->queue()->list()->at(r);
        fig.ok = fig.ok && item.state == ItemState::Done;
        fig.bytes += QFileInfo(ItemFilePath(item)).size();
    }
    delete w;
    EndApplicationQueue();
    return fig;
}

double Rate(const Figures &f)
{
    return f.seconds > 0 ? double(f.bytes) / 1e6 / f.seconds : 0;
}

// Several runs of one contender.
struct Series {
    std::string name;
    std::vector<Figures> runs;

    Figures median() const
    {
        std::vector<Figures> sorted = runs;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Figures &a, const Figures &b) { return a.seconds < b.seconds; });
        return sorted[sorted.size() / 2];
    }
    bool ok() const
    {
        return std::all_of(runs.begin(), runs.end(), [](const Figures &f) { return f.ok; });
    }
};

void Print(const Series &s, double referenceSeconds)
{
    const Figures m = s.median();
    double lo = m.seconds, hi = m.seconds;
    for (const Figures &f : s.runs) {
        lo = std::min(lo, f.seconds);
        hi = std::max(hi, f.seconds);
    }
    std::printf("  %-34s %7.2f s (%.2f-%.2f) %8.1f MB/s %6.2f s CPU  peak %6.1f MiB",
                s.name.c_str(), m.seconds, lo, hi, Rate(m), m.cpuSeconds, double(m.peakKiB) / 1024);
    if (m.growthKiB > 0)
        std::printf(" (+%.1f MiB)", double(m.growthKiB) / 1024);
    if (referenceSeconds > 0)
        std::printf("  %.2f x the faster tool's time", m.seconds / referenceSeconds);
    if (m.latenessMs >= 0)
        std::printf("  timer late by %.1f ms at most", m.latenessMs);
    std::printf("%s\n", s.ok() ? "" : "  FAILED");
}

void EmptyFolder(const QString &path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

} // namespace

int main(int argc, char *argv[])
{
    qint64 sizeMb = 200;
    int files = 60;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--size-mb"))
            sizeMb = atoll(argv[i + 1]);
        else if (!strcmp(argv[i], "--files"))
            files = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--runs"))
            runs = std::max(1, atoi(argv[i + 1]));
    }

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorvex-engine-bench-XXXXXX"));
    const QString source = dir.filePath(QStringLiteral("source"));
    QDir().mkpath(source);
    MakeFile(source + QStringLiteral("/big.bin"), sizeMb * 1000 * 1000, 1);
    struct FileSet {
        const char *label;
        QString prefix;
        qint64 bytes;
    };
    const QList<FileSet> sets = {{"5 MB", QStringLiteral("m"), 5 * 1000 * 1000},
                                 {"300 KB", QStringLiteral("k"), 300 * 1000}};
    for (const FileSet &set : sets) {
        for (int i = 0; i < files; ++i)
            MakeFile(
                source +
                    QStringLiteral("/%1%2.bin").arg(set.prefix).arg(i, 3, 10, QLatin1Char('0')),
                set.bytes, quint32(10 + i));
    }

    // Settings and data of this run stay in the temporary folder.
    const QByteArray home = dir.filePath(QStringLiteral("home")).toLocal8Bit();
    QDir().mkpath(QString::fromLocal8Bit(home));
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window holds the login panel's browser; its engine refuses to run
    // as root with its sandbox on.
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    }

    // The server is forked before any thread or Qt object exists.
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t server = fork();
    if (server == 0) {
        ::close(fds[0]);
        ServeFolder(source.toStdString(), fds[1]);
    }
    ::close(fds[1]);
    int port = 0;
    if (::read(fds[0], &port, sizeof port) != sizeof port || port <= 0) {
        std::fprintf(stderr, "the local server did not start\n");
        return 1;
    }
    ::close(fds[0]);
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);

    QApplication app(argc, argv);
    // Only the size limit is raised, so that the large file is allowed.
    SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, QString::number(sizeMb * 2));
    bool same = true;
    const QString toolOut = dir.filePath(QStringLiteral("tool"));
    const QString ourOut = dir.filePath(QStringLiteral("ours")) + QLatin1Char('/');

    // Method one beside curl -o.
    {
        std::printf("Method one: one file of %lld MB, %d runs\n", sizeMb, runs);
        Series curl{"curl -o", {}}, one{"method one", {}};
        for (int r = 0; r < runs; ++r) {
            EmptyFolder(toolOut);
            curl.runs.push_back(
                RunTool({"curl", "-s", "-o", (toolOut + QStringLiteral("/big.bin")).toStdString(),
                         (base + QStringLiteral("big.bin")).toStdString()},
                        {toolOut + QStringLiteral("/big.bin")}));
            EmptyFolder(ourOut);
            one.runs.push_back(RunEngine(
                1, 1, {{base + QStringLiteral("big.bin"), QStringLiteral("big")}}, ourOut));
            same = same && SameFiles(source + QStringLiteral("/big.bin"),
                                     ourOut + QStringLiteral("big.bin"));
        }
        Print(curl, 0);
        Print(one, curl.median().seconds);
    }

    // Method two beside aria2c and curl --parallel at the same concurrency.
    for (const FileSet &set : sets) {
        QList<QPair<QString, QString>> rows;
        std::vector<std::string> curlArgs = {"curl", "-s", "--parallel", "--parallel-max", "N"};
        QStringList toolFiles;
        const QString list = dir.filePath(QStringLiteral("urls-%1.txt").arg(set.prefix));
        {
            QFile f(list);
            f.open(QIODevice::WriteOnly);
            for (int i = 0; i < files; ++i) {
                const QString name =
                    QStringLiteral("%1%2").arg(set.prefix).arg(i, 3, 10, QLatin1Char('0'));
                const QString url = base + name + QStringLiteral(".bin");
                f.write((url + QLatin1Char('\n')).toUtf8());
                rows << qMakePair(url, name);
                toolFiles << toolOut + QLatin1Char('/') + name + QStringLiteral(".bin");
                curlArgs.push_back("-o");
                curlArgs.push_back(toolFiles.last().toStdString());
                curlArgs.push_back(url.toStdString());
            }
        }
        for (int concurrency : {3, 6}) {
            std::printf("Method two: %d files of %s, %d at once, %d runs\n", files, set.label,
                        concurrency, runs);
            curlArgs[4] = std::to_string(concurrency);
            Series aria{"aria2c -j" + std::to_string(concurrency), {}};
            Series curl{"curl --parallel-max " + std::to_string(concurrency), {}};
            Series two{"method two, " + std::to_string(concurrency) + " slots", {}};
            for (int r = 0; r < runs; ++r) {
                EmptyFolder(toolOut);
                aria.runs.push_back(RunTool({"aria2c", "-q", "-j", std::to_string(concurrency),
                                             "-x1", "-s1", "--file-allocation=none",
                                             "--allow-overwrite=true", "--auto-file-renaming=false",
                                             "-d", toolOut.toStdString(), "-i", list.toStdString()},
                                            toolFiles));
                EmptyFolder(toolOut);
                curl.runs.push_back(RunTool(curlArgs, toolFiles));
                EmptyFolder(ourOut);
                two.runs.push_back(RunEngine(2, concurrency, rows, ourOut));
                for (const auto &row : rows)
                    same = same && SameFiles(source + QLatin1Char('/') + row.second +
                                                 QStringLiteral(".bin"),
                                             ourOut + row.second + QStringLiteral(".bin"));
            }
            Print(aria, 0);
            Print(curl, 0);
            Print(two, std::min(aria.median().seconds, curl.median().seconds));
        }
        if (set.prefix != QLatin1String("k"))
            continue;
        // The small files one by one: curl on one connection, method one.
        std::printf("Method one: %d files of %s one after another, %d runs\n", files, set.label,
                    runs);
        std::vector<std::string> serialArgs = curlArgs;
        serialArgs.erase(serialArgs.begin() + 2, serialArgs.begin() + 5);
        Series curl{"curl, one after another", {}}, one{"method one", {}};
        for (int r = 0; r < runs; ++r) {
            EmptyFolder(toolOut);
            curl.runs.push_back(RunTool(serialArgs, toolFiles));
            EmptyFolder(ourOut);
            one.runs.push_back(RunEngine(1, 1, rows, ourOut));
        }
        Print(curl, 0);
        Print(one, curl.median().seconds);
    }

    std::printf("files identical to the source: %s\n", same ? "yes" : "NO");
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return same ? 0 : 1;
}
