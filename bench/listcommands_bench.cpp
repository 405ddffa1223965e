// The bulk list commands at 100,000 rows: the shuffle (in the shown window,
// model reset and redraw included), the address replacement and the name
// export, beside shuf(1) on the same names.
//
//   bench_listcommands [rows]
#include "app/dialogs.h"
#include "benchrows.h"
#include "download/core/applicationqueue.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/core/listcommands.h"
#include "download/core/transferrates.h"
#include "download/window/ffiledownload.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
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

    auto *window = new fFileDownload(ApplicationQueue());
    window->show();
    FillDownloadList(*window->queue()->list(), rows);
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
        ShuffleRows(*window->queue()->list(), *QRandomGenerator::global());
        std::printf("  shuffle of the list alone:       %8.1f ms\n", ms(t));
    }
    {
        QElapsedTimer t;
        t.start();
        const ReplaceOutcome outcome =
            ReplaceInAddresses(*window->queue()->list(), QStringLiteral("JOURNAL.example"),
                               QStringLiteral("mirror.example"));
        std::printf("  address replacement:             %8.1f ms (%d rows changed)\n", ms(t),
                    outcome.changed);
    }
    QTemporaryDir dir;
    const QString names = dir.filePath(QStringLiteral("names.txt"));
    {
        QElapsedTimer t;
        t.start();
        WriteExportFile(names, ExportNamesText(*window->queue()->list(), false), nullptr);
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
    {
        // The rate panel's tick over the whole list (a quarter of the rows
        // download here; a real list has at most six).
        TransferRates rates;
        QElapsedTimer t;
        t.start();
        for (int tick = 0; tick < 10; ++tick)
            rates.sample(*window->queue()->list(), tick * 1000);
        const QString text = RateText(*window->queue()->list(), rates, 2);
        std::printf("  rate sample of every row:        %8.1f ms a tick (%d rows downloading)\n",
                    ms(t) / 10, window->queue()->list()->stateCount(ItemState::Downloading));
        Q_UNUSED(text);
    }
    {
        // The same with six rows downloading, as method two at most has.
        int running = 0;
        for (int row = 0; row < window->queue()->list()->count(); ++row) {
            if (window->queue()->list()->at(row).state == ItemState::Downloading && ++running > 6)
                window->queue()->list()->setState(row, ItemState::Done);
        }
        TransferRates rates;
        QElapsedTimer t;
        t.start();
        for (int tick = 0; tick < 10; ++tick)
            rates.sample(*window->queue()->list(), tick * 1000);
        std::printf("  rate sample of every row:        %8.1f ms a tick (%d rows downloading)\n",
                    ms(t) / 10, window->queue()->list()->stateCount(ItemState::Downloading));
    }
    {
        // One full repaint of the shown list with the progress bars and the
        // SVG pictures, beside the plain delegate of the view.
        auto *view = window->findChild<QTreeView *>(QStringLiteral("listView"));
        // The best of five rounds of 20: the machine is shared.
        auto repaint = [&] {
            double best = 1e9;
            for (int round = 0; round < 5; ++round) {
                QElapsedTimer t;
                t.start();
                for (int i = 0; i < 20; ++i)
                    view->viewport()->repaint();
                best = std::min(best, ms(t) / 20);
            }
            return best;
        };
        repaint(); // pictures rendered once
        const double withBars = repaint();
        QAbstractItemDelegate *own = view->itemDelegate();
        QStyledItemDelegate plain;
        view->setItemDelegate(&plain);
        const double plainText = repaint();
        view->setItemDelegate(own);
        std::printf("  repaint of the list:             %8.2f ms with bars and pictures, %.2f ms "
                    "plain (%d rows visible)\n",
                    withBars, plainText,
                    view->viewport()->height() / qMax(1, view->sizeHintForRow(0)));

        // The same with "速度" and "剩余时间" in view and filled for the six
        // running rows (two samples a second apart, as the rate panel's tick
        // takes them), beside the six columns alone in the same widths.
        DownloadList *list = window->queue()->list();
        TransferRates rates;
        rates.sample(*list, 0);
        for (int row = 0; row < list->count() && row < 100; ++row) {
            if (list->at(row).state == ItemState::Downloading)
                list->modify(row, [](DownloadItem &item) {
                    item.receivedBytes = std::max<qint64>(item.receivedBytes, 0) + 150000;
                });
        }
        rates.sample(*list, 1000);
        list->showRates(rates);
        // Narrower name and folder columns bring all eight into view.
        view->setColumnWidth(ColName, 200);
        view->setColumnWidth(ColFolder, 150);
        QApplication::processEvents();
        // Taken in turns, so that a busy moment of the machine falls on both.
        auto withRateColumns = [&](bool shown) {
            view->setColumnHidden(ColRate, !shown);
            view->setColumnHidden(ColTimeLeft, !shown);
            QApplication::processEvents();
            view->viewport()->repaint();
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < 20; ++i)
                view->viewport()->repaint();
            return ms(t) / 20;
        };
        double eight = 1e9;
        double six = 1e9;
        for (int round = 0; round < 10; ++round) {
            eight = std::min(eight, withRateColumns(true));
            six = std::min(six, withRateColumns(false));
        }
        view->setColumnHidden(ColRate, false);
        view->setColumnHidden(ColTimeLeft, false);
        int shown = 0;
        for (int c = 0; c < DownloadColumnCount; ++c)
            shown += view->columnViewportPosition(c) < view->viewport()->width() ? 1 : 0;
        std::printf("  repaint with rate and time left: %8.2f ms, %.2f ms without them (%d of %d "
                    "columns in view)\n",
                    eight, six, shown, int(DownloadColumnCount));
    }
    window->queue()->list()->clear();
    window->queue()->downloadTimer()->stop();
    delete window;
    return 0;
}
