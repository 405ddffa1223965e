// The bulk list commands at 100,000 rows: the shuffle (in the shown window,
// model reset and redraw included), the address replacement and the name
// export, beside shuf(1) on the same names.
//
//   bench_listcommands [rows]
#include "app/dialogs.h"
#include "benchrows.h"
#include "download/downloadlist.h"
#include "download/ffiledownload.h"
#include "download/listcommands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace quorvex;

using bench::FillDownloadList;
using bench::ms;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;

    auto *window = new fFileDownload;
    window->show();
    FillDownloadList(*window->Items, rows);
    QApplication::processEvents();

    std::printf("list commands over %d rows\n", rows);
    for (int round = 1; round <= 3; ++round) {
        QElapsedTimer t;
        t.start();
        window->ShuffleList(false);
        QApplication::processEvents(); // the redraw
        std::printf("  shuffle in the window, round %d: %8.1f ms (goal under 200 ms)\n", round,
                    ms(t));
    }
    {
        QElapsedTimer t;
        t.start();
        ShuffleRows(*window->Items, *QRandomGenerator::global());
        std::printf("  shuffle of the list alone:       %8.1f ms\n", ms(t));
    }
    {
        QElapsedTimer t;
        t.start();
        const ReplaceOutcome outcome = ReplaceInAddresses(
            *window->Items, QStringLiteral("JOURNAL.example"), QStringLiteral("mirror.example"));
        std::printf("  address replacement:             %8.1f ms (%d rows changed)\n", ms(t),
                    outcome.changed);
    }
    QTemporaryDir dir;
    const QString names = dir.filePath(QStringLiteral("names.txt"));
    {
        QElapsedTimer t;
        t.start();
        WriteExportFile(names, ExportNamesText(*window->Items, false), nullptr);
        std::printf("  name export:                     %8.1f ms\n", ms(t));
    }
    {
        QElapsedTimer t;
        t.start();
        QProcess shuf;
        shuf.setStandardOutputFile(QProcess::nullDevice());
        shuf.start(QStringLiteral("shuf"), {names});
        if (shuf.waitForFinished(60000) && shuf.exitCode() == 0)
            std::printf("  shuf(1) on the exported names:   %8.1f ms (process included)\n", ms(t));
        else
            std::printf("  shuf(1) not available\n");
    }
    window->Items->clear();
    window->downloadTimer->stop();
    delete window;
    return 0;
}
