// A program that writes the list file for liststore_test, which kills it or
// runs it as another user.
//
//   liststore_child churn <file>     rounds of 5,000 new rows, each round
//                                    also renaming row 0; prints "writing N"
//                                    as each round goes to the writer, forever
//   liststore_child readonly <file>  as user nobody: opens, prints the rows
//                                    restored and the problem said, adds a
//                                    row and prints whether it is kept
#include "download/core/downloadlist.h"
#include "listrowsample.h"
#include "store/liststore.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace quorvex;

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const bool readOnly = std::strcmp(argv[1], "readonly") == 0;
    if (readOnly && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        return 3;
    QCoreApplication app(argc, argv);
    ListStore store(QString::fromLocal8Bit(argv[2]));
    store.open();
    DownloadList list;
    store.attachDownloads(&list);

    if (readOnly) {
        std::printf("restored %d\n", list.count());
        std::printf("problem %s\n", qPrintable(store.takeKeepProblem()));
        list.append(test::SampleRow(list.count()));
        store.flush();
        std::printf("rows %d keeping %d\n", list.count(), store.isKeeping() ? 1 : 0);
        std::printf("again %s\n", qPrintable(store.takeKeepProblem()));
        return 0;
    }

    constexpr int kRound = 5000;
    for (int round = 0;; ++round) {
        for (int i = 0; i < kRound; ++i)
            list.append(test::SampleRow(list.count()));
        list.setColumn(0, ColName, QStringLiteral("第%1轮").arg(round));
        // Said as the batch goes to the writer, so that a kill that follows
        // lands in its transaction.
        std::printf("writing %d\n", round);
        std::fflush(stdout);
        store.flush();
    }
}
