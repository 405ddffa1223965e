// The download engine beside the reference tools, in one run:
//   method one on one large file (the size limit raised) beside `curl -o`,
//   method two with six slots on many 5 MB files beside `aria2c -j6`,
// each with MB/s, CPU seconds and peak memory, and the largest lateness of a
// 10 ms timer on the user-interface thread while the engine downloads.
//
//   bench_engine [--size-mb 200] [--files 60] [--file-mb 5] [--slots 6]
//
// The real download window runs offscreen with the scheduler's tick
// shortened to 10 ms (the window's own tick is 1 s, which would dominate a
// run of many small files). The server runs in a child process, so no
// figure includes it.
#include "benchsupport.h"

#include "app/durations.h"
#include "app/settingsstore.h"
#include "app/sharedvalues.h"
#include "download/downloadlist.h"
#include "download/ffiledownload.h"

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
    SettingsStore::Write(keys::kSameNameSection, keys::kSameName, QStringLiteral("覆盖"));
    auto *w = new fFileDownload;
    for (const auto &[key, name] : rows) {
        DownloadItem item;
        item.key = key;
        item.name = name;
        item.type = QStringLiteral("bin");
        item.folder = folder;
        w->Items->append(item);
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

    w->Command4->click();
    while (!(w->检测是否下载列表完毕() && !w->Timer_Down->isActive() &&
             w->LoadedDownloaderCount() == 1))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    fig.latenessMs = probe.stopMs();

    fig.seconds = double(clock.nsecsElapsed()) / 1e9;
    getrusage(RUSAGE_SELF, &end);
    fig.cpuSeconds = CpuSeconds(end) - CpuSeconds(start);
    fig.peakKiB = StatusKiB("VmHWM:");
    fig.growthKiB = fig.peakKiB - before;
    for (int r = 0; r < w->Items->count(); ++r) {
        const DownloadItem &item = w->Items->at(r);
        fig.ok = fig.ok && item.state == itemstate::Done;
        fig.bytes += QFileInfo(ItemFilePath(item)).size();
    }
    w->Timer1->stop();
    delete w;
    return fig;
}

void Print(const char *name, const Figures &f, double reference)
{
    const double mbps = f.bytes > 0 ? double(f.bytes) / 1e6 / f.seconds : 0;
    std::printf("  %-30s %8.1f MB/s %7.2f s wall %6.2f s CPU  peak %7.1f MiB", name, mbps,
                f.seconds, f.cpuSeconds, double(f.peakKiB) / 1024);
    if (f.growthKiB > 0)
        std::printf(" (+%.1f MiB)", double(f.growthKiB) / 1024);
    if (reference > 0)
        std::printf("  %.2f x reference", mbps / reference);
    if (f.latenessMs >= 0)
        std::printf("  timer late by %.1f ms at most", f.latenessMs);
    std::printf("%s\n", f.ok ? "" : "  FAILED");
}

double Rate(const Figures &f)
{
    return f.seconds > 0 ? double(f.bytes) / 1e6 / f.seconds : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    qint64 sizeMb = 200;
    int files = 60;
    qint64 fileMb = 5;
    int parallel = 6;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--size-mb"))
            sizeMb = atoll(argv[i + 1]);
        else if (!strcmp(argv[i], "--files"))
            files = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--file-mb"))
            fileMb = atoll(argv[i + 1]);
        else if (!strcmp(argv[i], "--slots"))
            parallel = std::clamp(atoi(argv[i + 1]), 1, 6);
    }

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorvex-engine-bench-XXXXXX"));
    const QString source = dir.filePath(QStringLiteral("source"));
    QDir().mkpath(source);
    MakeFile(source + QStringLiteral("/big.bin"), sizeMb * 1000 * 1000, 1);
    MakeFile(source + QStringLiteral("/quarter.bin"), sizeMb * 1000 * 1000 / 4, 2);
    for (int i = 0; i < files; ++i)
        MakeFile(source + QStringLiteral("/f%1.bin").arg(i, 3, 10, QLatin1Char('0')),
                 fileMb * 1000 * 1000, quint32(10 + i));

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
    durations().schedulerTickMs = 10;
    SettingsStore::Write(keys::kSettings, keys::kMaxFileSize,
                         QString::number(std::max(sizeMb, fileMb) * 2));
    bool same = true;

    // Method one beside curl -o.
    std::printf("Method one: one file of %lld MB\n", sizeMb);
    const QString curlOut = dir.filePath(QStringLiteral("curl"));
    const QString oneOut = dir.filePath(QStringLiteral("one"));
    QDir().mkpath(curlOut);
    QDir().mkpath(oneOut);
    const Figures curl =
        RunTool({"curl", "-s", "-o", (curlOut + QStringLiteral("/big.bin")).toStdString(),
                 (base + QStringLiteral("big.bin")).toStdString()},
                {curlOut + QStringLiteral("/big.bin")});
    Print("curl -o", curl, 0);
    const Figures quarter =
        RunEngine(1, 1, {{base + QStringLiteral("quarter.bin"), QStringLiteral("quarter")}},
                  oneOut + QLatin1Char('/'));
    Print(qPrintable(QStringLiteral("method one, %1 MB").arg(sizeMb / 4)), quarter, Rate(curl));
    const Figures one = RunEngine(1, 1, {{base + QStringLiteral("big.bin"), QStringLiteral("big")}},
                                  oneOut + QLatin1Char('/'));
    Print(qPrintable(QStringLiteral("method one, %1 MB").arg(sizeMb)), one, Rate(curl));
    same =
        same && SameFiles(source + QStringLiteral("/big.bin"), oneOut + QStringLiteral("/big.bin"));
    same = same && SameFiles(source + QStringLiteral("/quarter.bin"),
                             oneOut + QStringLiteral("/quarter.bin"));
    QFile::remove(curlOut + QStringLiteral("/big.bin"));
    QFile::remove(oneOut + QStringLiteral("/big.bin"));

    // Method two beside aria2c -j6.
    std::printf("Method two: %d files of %lld MB, %d at once\n", files, fileMb, parallel);
    const QString ariaOut = dir.filePath(QStringLiteral("aria"));
    const QString twoOut = dir.filePath(QStringLiteral("two"));
    QDir().mkpath(ariaOut);
    QDir().mkpath(twoOut);
    const QString list = dir.filePath(QStringLiteral("urls.txt"));
    QList<QPair<QString, QString>> rows;
    QStringList ariaFiles;
    {
        QFile f(list);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < files; ++i) {
            const QString name = QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'));
            f.write((base + name + QStringLiteral(".bin\n")).toUtf8());
            rows << qMakePair(base + name + QStringLiteral(".bin"), name);
            ariaFiles << ariaOut + QLatin1Char('/') + name + QStringLiteral(".bin");
        }
    }
    const Figures aria =
        RunTool({"aria2c", "-q", "-j", std::to_string(parallel), "-x1", "-s1",
                 "--file-allocation=none", "--allow-overwrite=true", "--auto-file-renaming=false",
                 "-d", ariaOut.toStdString(), "-i", list.toStdString()},
                ariaFiles);
    Print(qPrintable(QStringLiteral("aria2c -j%1").arg(parallel)), aria, 0);
    const Figures two = RunEngine(2, parallel, rows, twoOut + QLatin1Char('/'));
    Print(qPrintable(QStringLiteral("method two, %1 slots").arg(parallel)), two, Rate(aria));
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("/f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        same = same && SameFiles(source + name, twoOut + name);
    }

    std::printf("files identical to the source: %s\n", same ? "yes" : "NO");
    std::printf("goals: throughput >= 0.8 x reference (one %.2f, two %.2f); method one's growth "
                "flat (%.1f vs %.1f MiB); timer lateness < 50 ms with %d downloads (%.1f ms)\n",
                Rate(one) / Rate(curl), Rate(two) / Rate(aria), double(quarter.growthKiB) / 1024,
                double(one.growthKiB) / 1024, parallel, two.latenessMs);

    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return same && one.ok && two.ok ? 0 : 1;
}
