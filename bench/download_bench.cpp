// Timings of the download list at 100,000 rows and of type detection over
// 1,000 files, printed beside the file(1) command on the same files.
//
//   download_bench [rows] [files]
#include "benchrows.h"
#include "download/core/applicationqueue.h"
#include "download/core/contenttype.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/window/ffiledownload.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

using namespace quorvex;

namespace
{
using bench::FillDownloadList;
using bench::ms;

// What the supervision reads every second.
double supervision(const DownloadList &list, QString *line)
{
    QElapsedTimer t;
    t.start();
    // The volatile stores keep the compiler from dropping these calls, since their results are
    // never used; only their cost is timed.
    volatile bool finished = list.isFinished();
    volatile int waiting = list.notAttemptedCount();
    volatile int failed = list.failedOrWebCount();
    *line = list.countsText();
    (void)finished;
    (void)waiting;
    (void)failed;
    return ms(t);
}

QByteArray fixture(const char *name)
{
    // QUORVEX_FIXTURES is a string literal joined to the path at compile time. A fixture that
    // cannot be opened yields an empty array, so the matching generated file is simply empty and
    // no error is raised.
    QFile f(QStringLiteral(QUORVEX_FIXTURES "/download/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// 1,000 files: fixtures, pages of 150 KB, text, files of 5 MB.
QStringList makeFiles(const QString &folder, int count)
{
    const QByteArray page = fixture("page.htm");
    // The page is padded with repeated paragraphs until it reaches at least 150 KB. An empty
    // page.htm still ends up at 150 KB or slightly more.
    QByteArray bigPage = page;
    while (bigPage.size() < 150 * 1024)
        bigPage += "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n";
    const QByteArray samples[] = {fixture("sample.pdf"),
                                  fixture("sample.png"),
                                  fixture("sample.jpg"),
                                  fixture("sample.gif"),
                                  fixture("sample.doc"),
                                  fixture("sample.xls"),
                                  page,
                                  bigPage,
                                  QByteArray("plain words, nothing else\n").repeated(40)};
    // Nine samples plus one extra kind for the 5 MB file. With 1,000 files, i cycles through 10
    // kinds, about 100 files each: i=23 gives kind 3 (the GIF), and i=9 gives kind 9 (the 5 MB
    // file).
    const int kinds = static_cast<int>(std::size(samples)) + 1;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/f%1.bin").arg(i);
        QFile f(path);
        // A file that cannot be created is skipped, so the returned list can be shorter than
        // count.
        if (!f.open(QIODevice::WriteOnly))
            continue;
        const int kind = i % kinds;
        if (kind < kinds - 1) {
            f.write(samples[kind]);
        } else {
            f.write(fixture("sample.pdf"));
            // The PDF bytes come first, then the file is extended to 5,242,880 bytes, so detection
            // sees a PDF header on a large file.
            f.resize(5 * 1024 * 1024);
        }
        paths << path;
    }
    return paths;
}
} // namespace

int main(int argc, char *argv[])
{
    // A home of its own, so that the window's settings never touch the user's.
    QTemporaryDir home;
    const QByteArray root = home.path().toLocal8Bit();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    // These variables are only defaulted, so a caller's own choice of platform or flags wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // This attribute has to be set before the QApplication is constructed, or Qt WebEngine cannot
    // share contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessavane"));
    // atoi gives 0 for a non-numeric argument, which means zero rows or zero files.
    const int rows = argc > 1 ? atoi(argv[1]) : 100000;
    const int files = argc > 2 ? atoi(argv[2]) : 1000;
    QString line;

    {
        DownloadList list;
        QElapsedTimer t;
        t.start();
        FillDownloadList(list, rows);
        std::printf("list model alone: add %d rows          %9.1f ms\n", rows, ms(t));
        const double tick = supervision(list, &line);
        std::printf("list model alone: supervision counts   %9.3f ms  (%s)\n", tick,
                    qPrintable(line));
        t.restart();
        list.sortByColumn(ColSize);
        std::printf("list model alone: sort by size         %9.1f ms\n", ms(t));
    }

    {
        // The same in the window, where the list view follows every change.
        auto *window = new fFileDownload(ApplicationQueue());
        window->resize(1200, 800);
        window->show();
        // Showing and laying out the window is flushed here, before the clock starts, so it is not
        // counted in the add time.
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        FillDownloadList(*window->queue()->list(), rows);
        // Processing events inside the timed span counts the view's reaction to the inserted rows
        // along with the insertion itself.
        QCoreApplication::processEvents();
        std::printf("window: add %d rows                    %9.1f ms\n", rows, ms(t));
        t.restart();
        window->SetPanelText(4, window->queue()->list()->countsText());
        volatile bool finished = window->queue()->isListFinished();
        volatile int waiting = window->queue()->countPendingItems();
        volatile int failed = window->queue()->CountFailedOrWebItems();
        (void)finished;
        (void)waiting;
        (void)failed;
        std::printf("window: once-a-second supervision      %9.3f ms  (goal < 5 ms)\n", ms(t));
        t.restart();
        // The sort goes through the window's header handler rather than the model, so any work the
        // window adds is timed too.
        window->onColumnClicked(ColSize);
        QCoreApplication::processEvents();
        std::printf("window: sort by size (header click)    %9.1f ms\n", ms(t));
        window->queue()->list()->clear();
        window->close();
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    const QStringList paths = makeFiles(dir.path(), files);
    QElapsedTimer t;
    t.start();
    QHash<QString, int> byType;
    for (const QString &p : paths)
        byType[detectFileType(p)]++;
    const double detect = ms(t);
    QStringList summary;
    // An empty type is printed as "?". The sort that follows makes the output order independent of
    // QHash iteration order.
    for (auto it = byType.cbegin(); it != byType.cend(); ++it)
        summary << (it.key().isEmpty() ? QStringLiteral("?") : it.key()) + QLatin1Char('=') +
                       QString::number(it.value());
    summary.sort();
    // paths.size() is cast because its type need not match %lld.
    std::printf("type detection over %lld files         %9.1f ms  (%s)\n",
                static_cast<long long>(paths.size()), detect,
                qPrintable(summary.join(QLatin1Char(' '))));

    // The reference line is printed only when file is found on PATH.
    const QString file = QStandardPaths::findExecutable(QStringLiteral("file"));
    if (!file.isEmpty()) {
        QProcess p;
        t.restart();
        // A single process handles every path, so start-up is paid once and included in the time.
        // Its output is never read.
        p.start(file, QStringList{QStringLiteral("-b"), QStringLiteral("--mime-type")} + paths);
        // The wait gives up after 120 s. The printed time then reflects the timeout, not a
        // finished run.
        p.waitForFinished(120000);
        std::printf("reference: file(1) over the same files %9.1f ms\n", ms(t));
    }
    // The exit status is 0 whether or not any step worked.
    return 0;
}
