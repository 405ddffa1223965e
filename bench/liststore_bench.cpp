// The list file at 100,000 rows: the restore at start beside the sqlite3
// command-line tool importing the same rows from CSV in one transaction, a
// shuffle and an address replacement written, and the memory the kept list
// adds.
//
//   bench_liststore [rows]
#include "benchrows.h"
#include "benchsupport.h"
#include "download/core/downloadlist.h"
#include "download/core/listcommands.h"
#include "store/liststore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace quorvex;

using quorvex::bench::FillDownloadList;
using quorvex::bench::ms;

namespace
{
// Quotes one CSV field: every double quote is doubled and the whole value is wrapped in quotes, so
// `say "hi", then` becomes `"say ""hi"", then"`, and its commas and line breaks stay inside the
// field.
QByteArray csvField(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "\"\"");
    return '"' + bytes + '"';
}

// The rows as the list file holds them, for sqlite3's .import.
void writeCsv(const DownloadList &list, const QString &path)
{
    QFile f(path);
    // When the file cannot be opened, nothing is written and no error is raised; the sqlite3
    // import further down then fails and prints its own error.
    if (!f.open(QIODevice::WriteOnly))
        return;
    // The row index goes out as the first column, the table's INTEGER PRIMARY KEY `pos`, so the
    // list order survives the import and the read-back can sort by it.
    for (int row = 0; row < list.count(); ++row) {
        const DownloadItem &i = list.at(row);
        // The order here must match the column order of the CREATE TABLE statement, because a CSV
        // import into an existing table assigns values by position: 15 values for 15 columns, with
        // the enum fields written as plain integers.
        QByteArrayList fields = {QByteArray::number(row),
                                 csvField(i.key),
                                 csvField(i.name),
                                 csvField(i.type),
                                 QByteArray::number(i.totalBytes),
                                 QByteArray::number(i.receivedBytes),
                                 QByteArray::number(i.percent),
                                 QByteArray::number(int(i.sizeWord)),
                                 QByteArray::number(int(i.percentWord)),
                                 csvField(i.folder),
                                 csvField(i.tag),
                                 QByteArray::number(int(i.state)),
                                 csvField(i.writtenPath),
                                 QByteArray::number(i.writtenInode),
                                 csvField(i.failureReason)};
        f.write(fields.join(',') + '\n');
    }
}
} // namespace

// One executable, three roles chosen by the arguments: the two child modes print a single result
// line and return, and anything else runs the full benchmark, which launches this same program in
// those child modes.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The child runs: "--restore <file>" prints the time, the resident
    // memory added and the rows; "--fill <rows>" the memory added.
    if (argc == 3 && std::strcmp(argv[1], "--restore") == 0) {
        // Resident size is read before anything is built, so the printed figure is only what the
        // store and the restored list add.
        const long before = ::bench::StatusKiB("VmRSS:");
        QElapsedTimer t;
        t.start();
        // The timed span covers building the store, opening the file and attaching the empty list;
        // the printed row count shows how many rows arrived in the list.
        ListStore store(QString::fromLocal8Bit(argv[2]));
        store.open();
        DownloadList list;
        store.attachDownloads(&list);
        const double restore = ms(t);
        // Three space-separated fields with no newline; the parent accepts the result only when
        // the split gives exactly three.
        std::printf("%.1f %ld %d", restore, ::bench::StatusKiB("VmRSS:") - before, list.count());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--fill") == 0) {
        const long before = ::bench::StatusKiB("VmRSS:");
        DownloadList list;
        FillDownloadList(list, std::atoi(argv[2]));
        std::printf("%ld", ::bench::StatusKiB("VmRSS:") - before);
        return 0;
    }
    // Defaults to 100,000 rows; a non-numeric argument gives 0 through atoi.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/lists.sqlite");
    std::printf("list file at %d rows\n", rows);

    {
        DownloadList list;
        FillDownloadList(list, rows);

        QElapsedTimer t;
        t.start();
        // Fixed seed 1, so each run of the benchmark shuffles in the same order.
        QRandomGenerator random(1);
        // The shuffle and the replacement are timed first with no store attached; the later lines
        // print these figures beside the attached timings.
        ShuffleRows(list, random);
        const double shuffleMemory = ms(t);
        t.restart();
        ReplaceInAddresses(list, QStringLiteral("journal.example"),
                           QStringLiteral("journal.example.org"));
        const double replaceMemory = ms(t);

        ListStore store(file);
        store.open();
        store.attachDownloads(&list);
        // The printed time covers the flush, the detach and the second flush together.
        t.restart();
        store.flush(); // nothing changed since attached
        store.detachDownloads();
        store.flush();
        std::printf("  first write of the whole list:   %8.1f ms\n", ms(t));
        // Attached again, so the shuffles and replacement that follow go through the store.
        store.attachDownloads(&list);

        // The "written" figure is read without restarting the timer, so it includes the in-memory
        // command time plus the flush.
        for (int round = 1; round <= 2; ++round) {
            t.restart();
            ShuffleRows(list, random);
            const double command = ms(t);
            store.flush();
            std::printf("  shuffle, round %d: %8.1f ms in memory, %8.1f ms written "
                        "(in memory alone before: %.1f ms)\n",
                        round, command, ms(t), shuffleMemory);
        }
        t.restart();
        // Reverses the earlier replacement, turning the ".org" addresses back, so the same
        // addresses change again.
        ReplaceInAddresses(list, QStringLiteral("journal.example.org"),
                           QStringLiteral("journal.example"));
        const double command = ms(t);
        store.flush();
        std::printf("  replacement: %8.1f ms in memory, %8.1f ms written "
                    "(in memory alone before: %.1f ms)\n",
                    command, ms(t), replaceMemory);
        // What the user-interface thread pays for a batch of the whole list:
        // the rows copied for the writer.
        ShuffleRows(list, random);
        t.restart();
        QCoreApplication::processEvents(); // nothing due yet
        store.detachDownloads();           // copies and hands over, without waiting
        std::printf("  copy of the whole list for the writer (user-interface thread): %.1f ms\n",
                    ms(t));
        // Flushed so the file matches the final shuffled list before the child process restores
        // from it.
        store.flush();
        // The CSV comes from the same final list, so sqlite3 imports exactly the rows the store
        // wrote.
        writeCsv(list, dir.path() + QStringLiteral("/rows.csv"));
    }

    // The restore in a process of its own, beside a process that fills the
    // same list in memory alone, so that each resident size starts clean.
    const auto child = [&](const QStringList &args) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), args);
        // Waits at most 120 s; if a child fails or times out, the split sizes do not match and the
        // report below is skipped.
        p.waitForFinished(120000);
        return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char(' '));
    };
    const QStringList restored = child({QStringLiteral("--restore"), file});
    const QStringList filled = child({QStringLiteral("--fill"), QString::number(rows)});
    if (restored.size() == 3 && filled.size() == 1) {
        // The store's share is the difference: for example, 48,000 KiB restored minus 40,000 KiB
        // filled gives 8,000 KiB.
        const long added = restored[1].toLong() - filled[0].toLong();
        std::printf("  restore at start (open, read, rows into the list): %8.1f ms "
                    "(goal under 1000 ms), %s rows\n",
                    restored[0].toDouble(), qPrintable(restored[2].trimmed()));
        std::printf("  resident memory added: the list filled in memory %ld KiB; "
                    "restored through the open store %ld KiB; the store adds %ld KiB\n",
                    filled[0].toLong(), restored[1].toLong(), added);
    }

    // sqlite3 importing the same rows from CSV into the same table, one transaction.
    const QString other = dir.path() + QStringLiteral("/import.sqlite");
    const QString schema = QStringLiteral(
        "CREATE TABLE download_rows (pos INTEGER PRIMARY KEY, key TEXT, name TEXT, type TEXT,"
        " total_bytes INTEGER, received_bytes INTEGER, percent INTEGER, size_word INTEGER,"
        " percent_word INTEGER, folder TEXT, tag TEXT, state INTEGER, written_path TEXT,"
        " written_inode INTEGER, failure_reason TEXT);");
    QProcess sqlite;
    QElapsedTimer t;
    t.start();
    // The sqlite3 shell takes the database and then runs each later argument in turn; the timer
    // also covers starting the process and creating the table.
    sqlite.start(
        QStringLiteral("sqlite3"),
        {other, QStringLiteral("PRAGMA journal_mode=WAL;"), schema, QStringLiteral(".mode csv"),
         QStringLiteral(".import ") + dir.path() + QStringLiteral("/rows.csv download_rows")});
    if (!sqlite.waitForFinished(120000) || sqlite.exitCode() != 0) {
        // Exits with status 0 even here, so a missing sqlite3 does not count as a benchmark
        // failure.
        std::printf("  sqlite3 could not run: %s\n", sqlite.readAllStandardError().constData());
        return 0;
    }
    const double import = ms(t);
    t.restart();
    // The read-back also includes starting the process, and its result is not checked.
    sqlite.start(QStringLiteral("sqlite3"),
                 {other, QStringLiteral("SELECT * FROM download_rows ORDER BY pos;")});
    sqlite.waitForFinished(120000);
    std::printf("  sqlite3 .import of the same rows from CSV (one transaction): %8.1f ms; "
                "sqlite3 reading them all back: %8.1f ms\n",
                import, ms(t));
    return 0;
}
