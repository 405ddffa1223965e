// tessavane-cli get over 3 result pages of 20 articles (60 article pages,
// 60 PDFs) beside a shell pipeline doing the same with curl: fetch the
// result pages, pull the article links out with grep and sed, fetch the
// article pages and then the PDFs with `curl --parallel`. Same server, same
// concurrency (6 at once; the per-host limit set to 6). Each run starts from
// an empty data folder. Figures: median wall time and range over the runs,
// the two in turn, and the peak resident size of tessavane-cli.
//
//   bench_cli [--runs 5] [--pdf-kb 500]
//
// The server runs in a child process, so no figure includes it.
#include "benchsupport.h"

#include "app/appconfig.h"
#include "app/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using namespace bench;

// Three result pages; the curl pipeline's loop over 1 2 3 and the "--pages 3" argument below are
// written out by hand, so changing kPages means changing both of them too.
constexpr int kPages = 3;
constexpr int kPerPage = 20;
// One limit for both sides: the cli's --threads, its per-host connection setting and curl's
// --parallel-max all take this value.
constexpr int kAtOnce = 6;

// One child run: its wall time, its peak resident size from the rusage of wait4, and whether it
// exited with status 0.
struct Figures {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// Forks, and the child adds the given environment entries, silences stdout and stderr, and execs
// args[0] through the PATH. The wall clock starts before the fork, so fork, exec and the wait are
// all in the figure.
Figures RunProcess(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    Figures fig;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        // putenv keeps the pointer instead of copying the text; the child's copy of env outlives
        // the exec call, so the pointers stay valid.
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when exec fails; exit code 127 makes the run count as failed.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports this one child's usage, so ru_maxrss is its own peak and not this process's.
    wait4(pid, &status, 0, &usage);
    fig.seconds = double(clock.nsecsElapsed()) / 1e9;
    fig.peakKiB = usage.ru_maxrss;
    // A child killed by a signal, or one exiting with any non-zero code, gives ok false.
    fig.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return fig;
}

void WriteText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

// The site: result pages s1..s3, article pages aNNN, PDFs aNNN.pdf.
void MakeSite(const QString &folder, qint64 pdfBytes)
{
    for (int page = 1; page <= kPages; ++page) {
        QByteArray html =
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Results</title>"
            "</head><body><ol class=\"results-list\">\n";
        for (int i = 0; i < kPerPage; ++i) {
            // Article numbers start at 100 and run on across pages: on page 2, entry 0 gets 100 +
            // 20 + 0 = 120.
            const QByteArray id = QByteArray::number(100 + (page - 1) * kPerPage + i);
            html += "<li><h2><a href=\"/a" + id + "\">Article number " + id + "</a></h2></li>\n";
        }
        html += "</ol>";
        // Only pages before the last get a next-page link, so the crawl stops at s3.
        if (page < kPages)
            html += "<p><a href=\"/s" + QByteArray::number(page + 1) + ".html\">Next page</a></p>";
        html += "</body></html>\n";
        WriteText(folder + QStringLiteral("/s%1.html").arg(page), html);
    }
    for (int n = 0; n < kPages * kPerPage; ++n) {
        const QByteArray id = QByteArray::number(100 + n);
        WriteText(folder + QStringLiteral("/a") + QString::fromLatin1(id),
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>A</title></head><body>"
                  "<h1>Article " +
                      id + "</h1><a class=\"download-pdf\" href=\"/a" + id +
                      ".pdf\" data-test=\"download-pdf\">Download PDF</a></body></html>\n");
        // The PDF shares the article's number, so a/a120 links to a120.pdf.
        const QString pdf =
            folder + QStringLiteral("/a") + QString::fromLatin1(id) + QStringLiteral(".pdf");
        MakeFile(pdf, pdfBytes, quint32(n));
        // ReadWrite does not truncate, so the PDF header overwrites the first 9 random bytes and
        // the file keeps its full size.
        QFile f(pdf);
        if (f.open(QIODevice::ReadWrite))
            f.write("%PDF-1.4\n");
    }
}

// Sorts a copy, so the caller's order is kept. With an even count it takes the upper middle value:
// for 4 values that is index 2. An empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    int runs = 5;
    qint64 pdfKb = 500;
    // Arguments are read in pairs; a trailing flag with no value is ignored, and values below 1,
    // or text that is not a number, become 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--runs"))
            runs = std::max(1, atoi(argv[i + 1]));
        else if (!strcmp(argv[i], "--pdf-kb"))
            pdfKb = std::max<qint64>(1, atoll(argv[i + 1]));
    }
    // The server child forked below inherits this, so a client closing early gives a write error
    // there instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorvex-cli-bench-XXXXXX"));
    const QString root = dir.path();
    const QString site = root + QStringLiteral("/site");
    QDir().mkpath(site);
    MakeSite(site, pdfKb * 1000);

    // The settings the command line reads: a home of its own.
    const QByteArray home = root.toUtf8() + "/home";
    QDir().mkpath(QString::fromUtf8(home));
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessavane"));

    // The server child reports its bound port through this pipe; the parent closes its write end
    // so a dead child ends the read.
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return 1;
    const pid_t server = fork();
    if (server == 0) {
        ::close(pipefd[0]);
        ServeFolder(site.toStdString(), pipefd[1]);
    }
    ::close(pipefd[1]);
    int port = 0;
    // Blocks until the child has bound its port; a short read means the server never started.
    if (::read(pipefd[0], &port, sizeof port) != sizeof port)
        return 1;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // With BENCH_CLI_SERVE set, the site stays up for runs by hand and this process waits in
    // pause().
    if (getenv("BENCH_CLI_SERVE")) {
        std::printf("%s %s\n", base.c_str(), home.constData());
        std::fflush(stdout);
        pause();
    }
    // The cli's per-host connection limit, and the journal host pointed at the local server.
    quorvex::SettingsStore::Write(quorvex::config::kSection, quorvex::config::kHostConnectionsKey,
                                  QString::number(kAtOnce));
    quorvex::SettingsStore::Write(quorvex::config::kSection, quorvex::config::kJournalHostKey,
                                  QStringLiteral("127.0.0.1:%1").arg(port));

    const std::string cli =
        QCoreApplication::applicationDirPath().toStdString() + "/../tessavane-cli";
    // Each href="/a100" becomes a curl config entry, url = "<base>/a100" followed by remote-name,
    // read back with -K. The same is then done for the PDF links. Because of set -e and the last
    // test, the shell fails unless exactly 60 files arrive.
    const std::string pipeline = "set -e; cd \"$OUT\"; : > articles; "
                                 "for p in 1 2 3; do curl -sf " +
                                 base +
                                 "/s$p.html | grep -o 'href=\"/a[0-9]*\"' | "
                                 "sed 's|href=\"\\(.*\\)\"|url = \"" +
                                 base +
                                 "\\1\"\\nremote-name|' >> articles; done; "
                                 "mkdir pages; (cd pages && curl -sf --parallel --parallel-max " +
                                 std::to_string(kAtOnce) +
                                 " -K ../articles); "
                                 "cat pages/* | grep -o 'href=\"/a[0-9]*\\.pdf\"' | "
                                 "sed 's|href=\"\\(.*\\)\"|url = \"" +
                                 base +
                                 "\\1\"\\nremote-name|' > pdfs; "
                                 "mkdir files; (cd files && curl -sf --parallel --parallel-max " +
                                 std::to_string(kAtOnce) +
                                 " -K ../pdfs); test $(ls files | wc -l) -eq " +
                                 std::to_string(kPages * kPerPage);

    std::vector<double> ours, theirs;
    long peak = 0;
    bool allOk = true;
    // Each run gets fresh folders, so both sides start from empty data and output folders.
    for (int run = 0; run < runs; ++run) {
        const QString runDir = root + QStringLiteral("/run%1").arg(run);
        QDir().mkpath(runDir + QStringLiteral("/curl"));
        QDir().mkpath(runDir + QStringLiteral("/data"));
        QDir().mkpath(runDir + QStringLiteral("/files"));
        // Alternate which goes first.
        for (int turn = 0; turn < 2; ++turn) {
            // Run 0 starts with the cli, run 1 with the pipeline, and so on in turn.
            if ((turn + run) % 2 == 0) {
                const Figures f = RunProcess(
                    {cli, "get", base + "/s1.html", "--pages", "3", "--dir",
                     (runDir + QStringLiteral("/files")).toStdString(), "--method", "2",
                     "--threads", std::to_string(kAtOnce)},
                    {"XDG_DATA_HOME=" + (runDir + QStringLiteral("/data")).toStdString()});
                ours.push_back(f.seconds);
                peak = std::max(peak, f.peakKiB);
                allOk = allOk && f.ok;
            } else {
                const Figures f =
                    RunProcess({"bash", "-c", pipeline},
                               {"OUT=" + (runDir + QStringLiteral("/curl")).toStdString()});
                theirs.push_back(f.seconds);
                allOk = allOk && f.ok;
            }
        }
        // Only the cli's output is counted here; the pipeline checks its own count in its final
        // test.
        const QStringList got = QDir(runDir + QStringLiteral("/files")).entryList(QDir::Files);
        if (got.size() != kPages * kPerPage)
            allOk = false;
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);

    // Every run adds one figure to each side and runs is at least 1, so neither vector is empty
    // for min_element and max_element.
    const double a = Median(ours), b = Median(theirs);
    std::printf("get of %d articles (%d result pages, %d article pages, %d PDFs of %lld KB), %d at "
                "once, %d runs\n",
                kPages * kPerPage, kPages, kPages * kPerPage, kPages * kPerPage, pdfKb, kAtOnce,
                runs);
    std::printf("  curl pipeline        %.2f s (%.2f-%.2f)\n", b,
                *std::min_element(theirs.begin(), theirs.end()),
                *std::max_element(theirs.begin(), theirs.end()));
    // The ratio is the cli's median over the pipeline's, and the peak is turned from KiB into MiB.
    std::printf("  tessavane-cli get    %.2f s (%.2f-%.2f)  %.2f x the pipeline's time  peak "
                "%.1f MiB\n",
                a, *std::min_element(ours.begin(), ours.end()),
                *std::max_element(ours.begin(), ours.end()), b > 0 ? a / b : 0,
                double(peak) / 1024.0);
    std::printf("every run complete: %s\n", allOk ? "yes" : "NO");
    return allOk ? 0 : 1;
}
