/*
 * Tests DownloadList, the item model of download rows. It covers key uniqueness, the per-state and
 * progress counts the list keeps, sorting, cell texts and their numeric roles, icons and tips, the
 * file path and file name helpers, and the rate and time-left texts built from TransferRates. A
 * randomised test checks the kept counts against countSlowly, which recomputes them from scratch
 * after every change. Rates are fed by repeated sample calls with growing received counts and
 * millisecond timestamps, and showRates then pushes them into the rate columns.
 */
#include "download/core/downloadlist.h"
#include "download/core/transferrates.h"
#include "downloadtestutil.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSignalSpy>

#include <limits>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
// The key doubles as the row's name and address, the folder is "/tmp/", and the type defaults to
// "pdf".
DownloadItem stateRow(const QString &key, ItemState state,
                      const QString &type = QStringLiteral("pdf"))
{
    return Row(key, type, QStringLiteral("/tmp/"), key, state);
}

// The counts worked out the slow way, to hold the kept counts against.
struct Counted {
    // Indexed by state number. 1 to 4 count in their own slot, and any other value lands in slot
    // 0, so out-of-range states set by the random test are still counted.
    int byState[5] = {0, 0, 0, 0, 0};
    int notAttempted = 0;
    int failedOrWeb = 0;
};

// Applies the same rules the list keeps incrementally. A row is not attempted when its size,
// received and percent cells are all empty. A row counts as failed-or-web when it is Failed or its
// type is "htm" or "html" in any case, and it counts once even when both hold.
Counted countSlowly(const DownloadList &list)
{
    Counted c;
    for (int r = 0; r < list.count(); ++r) {
        const DownloadItem &item = list.at(r);
        const int n = int(item.state);
        c.byState[n >= 1 && n <= 4 ? n : 0]++;
        if (item.column(ColSize).isEmpty() && item.column(ColReceived).isEmpty() &&
            item.column(ColPercent).isEmpty())
            ++c.notAttempted;
        const QString t = item.type.toLower();
        if (item.state == ItemState::Failed || t == QLatin1String("htm") ||
            t == QLatin1String("html"))
            ++c.failedOrWeb;
    }
    return c;
}

// The cell texts of one column, top to bottom, for comparing whole orders.
QStringList column(const DownloadList &list, int c)
{
    QStringList values;
    for (int r = 0; r < list.count(); ++r)
        values << list.at(r).column(c);
    return values;
}
} // namespace

// A duplicate key makes append return false and emits no rowsInserted, and the existing row is
// kept unchanged.
TEST(DownloadListModel, KeysAreUniqueAndRefusedSilently)
{
    DownloadList list;
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    EXPECT_TRUE(list.append(stateRow(QStringLiteral("a"), ItemState::Waiting)));
    EXPECT_TRUE(list.append(stateRow(QStringLiteral("b"), ItemState::Waiting)));
    EXPECT_FALSE(list.append(stateRow(QStringLiteral("a"), ItemState::Done)));
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(list.at(0).state, ItemState::Waiting);

    // A key change onto another row's key is refused; a free key is taken.
    EXPECT_FALSE(list.setKey(1, QStringLiteral("a")));
    EXPECT_EQ(list.at(1).key, QStringLiteral("b"));
    // The key "c|d", which contains a '|', is taken whole. Row 1 gives up "b", which is why "b"
    // can be appended again below.
    EXPECT_TRUE(list.setKey(1, QStringLiteral("c|d")));
    EXPECT_TRUE(list.containsKey(QStringLiteral("c|d")));
    EXPECT_FALSE(list.containsKey(QStringLiteral("b")));
    EXPECT_TRUE(list.append(stateRow(QStringLiteral("b"), ItemState::Waiting)));

    // A removed row frees its key.
    list.removeAt(0);
    EXPECT_TRUE(list.append(stateRow(QStringLiteral("a"), ItemState::Waiting)));
    // clear frees every key, so "a" can be appended again.
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(list.append(stateRow(QStringLiteral("a"), ItemState::Waiting)));
}

TEST(DownloadListModel, CountsAndTheStatusLine)
{
    DownloadList list;
    // An empty list counts as finished.
    EXPECT_TRUE(list.isFinished());
    EXPECT_EQ(list.notAttemptedCount(), 0);
    EXPECT_EQ(list.countsText(), QStringLiteral("总数:0 正在下载:0 等待:0 已完成:0 失败:0"));

    // Seven 1s, two 2s, two 3s and one 4, matching the 7, 2, 2 and 1 in the expected status line,
    // in that order of states.
    const int states[12] = {1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 4};
    // By the numbers the lists store.
    for (int i = 0; i < 12; ++i)
        list.append(stateRow(QString::number(i), ItemState(states[i])));
    EXPECT_EQ(list.countsText(), QStringLiteral("总数:12 正在下载:2 等待:7 已完成:2 失败:1"));
    EXPECT_FALSE(list.isFinished());
    // Freshly appended rows have all three progress cells empty, so all 12 rows are not attempted.
    EXPECT_EQ(list.notAttemptedCount(), 12);

    // Waiting again after a busy transfer control: waiting, but attempted.
    list.modify(0, [](DownloadItem &item) { item.sizeWord = RowWord::WaitAgain; });
    // The word fills the size cell, so row 0 leaves the not-attempted count (12 drops to 11) while
    // its state still counts as waiting.
    EXPECT_EQ(list.at(0).column(ColSize), QStringLiteral("等待重新下载"));
    EXPECT_EQ(list.notAttemptedCount(), 11);
    EXPECT_EQ(list.stateCount(ItemState::Waiting), 7);

    // Failed and web-page rows; a failed "HTML" row counts once, "xml" not.
    EXPECT_EQ(list.failedOrWebCount(), 1);
    // Row 11 has state 4 and already counts as failed, so giving it the type "HTML" leaves the
    // count at 1.
    list.setColumn(11, ColType, QStringLiteral("HTML"));
    EXPECT_EQ(list.failedOrWebCount(), 1);
    // Row 10 has state 3, so the type "htm" adds it and the count becomes 2. Row 9 with the type
    // "xml" adds nothing.
    list.setColumn(10, ColType, QStringLiteral("htm"));
    list.setColumn(9, ColType, QStringLiteral("xml"));
    EXPECT_EQ(list.failedOrWebCount(), 2);

    // Only rows 9 and 10 have state 3, so two rows remain and nothing is left running or waiting.
    list.removeWhere([](const DownloadItem &item) { return item.state != ItemState::Done; });
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(list.isFinished());
    EXPECT_EQ(list.countsText(), QStringLiteral("总数:2 正在下载:0 等待:0 已完成:2 失败:0"));
}

TEST(DownloadListModel, KeptCountsMatchAfterAnyChanges)
{
    DownloadList list;
    // The fixed seed makes every run take the same 3000 steps, so a failing step number can be
    // reproduced.
    QRandomGenerator rng(12345);
    const QString types[] = {QStringLiteral("pdf"), QStringLiteral("HTM"), QStringLiteral("html"),
                             QStringLiteral("xml"), QString()};
    for (int step = 0; step < 3000; ++step) {
        const int op = static_cast<int>(rng.bounded(8));
        // When the list is empty, the row is -1, and every row operation must ignore it.
        const int row = list.isEmpty() ? -1 : static_cast<int>(rng.bounded(list.count()));
        switch (op) {
        case 0:
        case 1:
            // Keys come from 0 to 399, so later appends often hit a key already present and must
            // be refused without disturbing the counts.
            list.append(stateRow(QString::number(rng.bounded(400)),
                                 ItemState(1 + static_cast<int>(rng.bounded(4))),
                                 types[rng.bounded(5)]));
            break;
        case 2:
            // bounded(6) yields 0 to 5, which includes states outside 1 to 4 that the counts must
            // still handle.
            list.setState(row, static_cast<ItemState>(rng.bounded(6)));
            break;
        case 3:
            list.setColumn(row, ColType, types[rng.bounded(5)]);
            break;
        case 4: {
            const bool clear = rng.bounded(2) != 0;
            const int field = static_cast<int>(rng.bounded(5));
            // Sets one progress number to -1 (empty) or 12, or sets or clears a word. Any of these
            // can move the row into or out of the not-attempted count.
            list.modify(row, [&](DownloadItem &i) {
                const qint64 n = clear ? -1 : 12;
                switch (field) {
                case 0:
                    i.totalBytes = n;
                    break;
                case 1:
                    i.receivedBytes = n;
                    break;
                case 2:
                    i.percent = n;
                    break;
                case 3:
                    i.sizeWord = clear ? RowWord::None : RowWord::Failed;
                    break;
                default:
                    i.percentWord = clear ? RowWord::None : RowWord::TooBig;
                    break;
                }
            });
            break;
        }
        case 5:
            // One removal in ten drops all Failed rows at once. The others remove a single row.
            if (rng.bounded(10) == 0)
                list.removeWhere(
                    [&](const DownloadItem &i) { return i.state == ItemState::Failed; });
            else
                list.removeAt(row);
            break;
        case 6:
            list.moveToEnd(row);
            break;
        case 7:
            list.sortByColumn(static_cast<int>(rng.bounded(DownloadColumnCount)));
            break;
        }
        // The counts are checked after every step, so the first step at which they drift from the
        // recomputed values is reported.
        const Counted slow = countSlowly(list);
        for (int s = 1; s <= 4; ++s)
            ASSERT_EQ(list.stateCount(ItemState(s)), slow.byState[s]) << "step " << step;
        ASSERT_EQ(list.notAttemptedCount(), slow.notAttempted) << "step " << step;
        ASSERT_EQ(list.failedOrWebCount(), slow.failedOrWeb) << "step " << step;
        // Finished means no row is waiting (1), downloading (2) or in an out-of-range state.
        ASSERT_EQ(list.isFinished(), slow.byState[1] + slow.byState[2] + slow.byState[0] == 0);
    }
}

TEST(DownloadListModel, SortSizeAndPercentByValue)
{
    DownloadList list;
    // -2 stands for the word in place of the number.
    const qint64 sizes[] = {1000, 999, -2, -1, 20, 1234, 5};
    const qint64 percents[] = {45, 7, 100, -1, -2, 13, 0};
    for (int i = 0; i < 7; ++i) {
        DownloadItem item = stateRow(QStringLiteral("k%1").arg(i), ItemState::Done);
        item.name = QStringLiteral("n%1").arg(i);
        // Clamping to -1 leaves a -2 row with no number, so only its word shows.
        item.totalBytes = std::max<qint64>(sizes[i], -1);
        if (sizes[i] == -2)
            item.sizeWord = RowWord::UnknownSize;
        item.percent = std::max<qint64>(percents[i], -1);
        if (percents[i] == -2)
            item.percentWord = RowWord::TooBig;
        list.append(item);
    }

    // The first header click sorts ascending.
    list.sortByColumn(ColSize);
    EXPECT_EQ(list.sortState(), DownloadList::SortState::Ascending);
    // The empty cell comes first, then the numbers by value, then the word last.
    EXPECT_EQ(column(list, ColSize), QStringList({"", "5", "20", "999", "1000", "1234", "未知"}));
    // The model hands out the numbers themselves; words and empty cells none.
    QVariantList bytes;
    for (int r = 0; r < list.count(); ++r)
        bytes << list.data(list.index(r, ColSize), DownloadList::BytesRole);
    // Only the real numbers come back as qint64. The empty cell and the word cell give an invalid
    // QVariant.
    EXPECT_EQ(bytes, QVariantList({QVariant(), qint64(5), qint64(20), qint64(999), qint64(1000),
                                   qint64(1234), QVariant()}));

    // The next click, on any column, reverses the one order.
    list.sortByColumn(ColPercent);
    EXPECT_EQ(list.sortState(), DownloadList::SortState::Descending);
    // Descending puts the word first and the empty cell last.
    EXPECT_EQ(column(list, ColPercent),
              QStringList({"大文件，跳过", "100%", "45%", "13%", "7%", "0%", ""}));

    list.sortByColumn(ColName);
    EXPECT_EQ(list.sortState(), DownloadList::SortState::Ascending);
    // Ascending by name restores n0 to n6, which is the order the rows were appended in.
    EXPECT_EQ(column(list, ColName), QStringList({"n0", "n1", "n2", "n3", "n4", "n5", "n6"}));
    // The rows moved whole.
    EXPECT_EQ(list.at(1).totalBytes, 999);
    EXPECT_EQ(list.at(1).percent, 7);
    EXPECT_EQ(list.at(1).column(ColSize), QStringLiteral("999"));
    EXPECT_EQ(list.at(1).column(ColPercent), QStringLiteral("7%"));
    EXPECT_EQ(list.at(1).key, QStringLiteral("k1"));
}

// Every kind of row: the texts its size, bytes and percent cells show, and
// the numbers behind them. A word in a cell hides the number under it.
TEST(DownloadListModel, ProgressCellsShowNumbersOrWords)
{
    // For each kind of row, the raw fields and words, the three expected texts, and the numbers
    // the roles should return, with -1 meaning no number.
    struct Case {
        const char *what;
        qint64 total, received, percent;
        RowWord sizeWord, percentWord;
        const char *size, *bytes, *percentText;
        qint64 sizeNumber, bytesNumber, percentNumber; // -1: none
    };
    const RowWord no = RowWord::None;
    const Case cases[] = {
        {"waiting", -1, -1, -1, no, no, "", "", "", -1, -1, -1},
        {"waiting again", -1, -1, -1, RowWord::WaitAgain, no, "等待重新下载", "", "", -1, -1, -1},
        {"running", 5000, 1850, 37, no, no, "5000", "1850", "37%", 5000, 1850, 37},
        {"running, no total", -1, 1200, -1, RowWord::UnknownSize, no, "未知", "1200", "", -1, 1200,
         -1},
        {"nothing yet", 5000, 0, 0, no, no, "5000", "0", "0%", 5000, 0, 0},
        {"done", 5000, 5000, 100, no, no, "5000", "5000", "100%", 5000, 5000, 100},
        {"failed", 5000, 1850, 37, RowWord::Failed, no, "下载失败", "1850", "37%", -1, 1850, 37},
        {"failed before a byte", -1, -1, -1, RowWord::Failed, no, "下载失败", "", "", -1, -1, -1},
        {"cancelled", 5000, 1850, 37, RowWord::Cancelled, no, "下载取消", "1850", "37%", -1, 1850,
         37},
        {"too big", 9000, 100, 1, no, RowWord::TooBig, "9000", "100", "大文件，跳过", 9000, 100,
         -1},
        {"too big, no total", -1, 700, -1, RowWord::UnknownSize, RowWord::TooBig, "未知", "700",
         "大文件，跳过", -1, 700, -1},
        {"cannot replace", 300, 300, -1, no, RowWord::CannotReplace, "300", "300", "无法替换", 300,
         300, -1},
        {"skipped", 5, 5, 100, no, RowWord::AlreadyThere, "5", "5", "已存在，跳过", 5, 5, -1},
        {"missing", 5000, 5000, 100, no, RowWord::Missing, "5000", "5000", "不存在", 5000, 5000,
         -1},
    };
    DownloadList list;
    for (const Case &c : cases) {
        DownloadItem item = stateRow(QString::fromUtf8(c.what), ItemState::Done);
        item.totalBytes = c.total;
        item.receivedBytes = c.received;
        item.percent = c.percent;
        item.sizeWord = c.sizeWord;
        item.percentWord = c.percentWord;
        ASSERT_TRUE(list.append(item));
        const int r = list.count() - 1;
        // The text a view would display for one column of the row just appended.
        auto shown = [&](int column) {
            return list.data(list.index(r, column), Qt::DisplayRole).toString();
        };
        // Maps an invalid QVariant to -1 so it can be compared with the table's "none".
        auto number = [&](int column, int role) {
            const QVariant v = list.data(list.index(r, column), role);
            return v.isValid() ? v.toLongLong() : -1;
        };
        EXPECT_EQ(shown(ColSize), QString::fromUtf8(c.size)) << c.what;
        EXPECT_EQ(shown(ColReceived), QString::fromUtf8(c.bytes)) << c.what;
        EXPECT_EQ(shown(ColPercent), QString::fromUtf8(c.percentText)) << c.what;
        EXPECT_EQ(number(ColSize, DownloadList::BytesRole), c.sizeNumber) << c.what;
        EXPECT_EQ(number(ColReceived, DownloadList::BytesRole), c.bytesNumber) << c.what;
        EXPECT_EQ(number(ColPercent, DownloadList::PercentRole), c.percentNumber) << c.what;
        EXPECT_FALSE(list.data(list.index(r, ColName), DownloadList::BytesRole).isValid());
        EXPECT_FALSE(list.data(list.index(r, ColSize), DownloadList::PercentRole).isValid());
        // hasNoProgress must agree with all three texts being empty. "waiting again" is false
        // because the size word fills a cell.
        EXPECT_EQ(item.hasNoProgress(), QString::fromUtf8(c.size).isEmpty() &&
                                            QString::fromUtf8(c.bytes).isEmpty() &&
                                            QString::fromUtf8(c.percentText).isEmpty())
            << c.what;
    }

    // Done rows made by the commands that finish a row.
    DownloadItem done = stateRow("d", ItemState::Done);
    done.sizeWord = RowWord::UnknownSize;
    done.percentWord = RowWord::TooBig;
    // setComplete clears both words and writes the numbers, showing 100% even though 260 received
    // is below the 264 total.
    done.setComplete(264, 260);
    EXPECT_EQ(done.column(ColSize), QStringLiteral("264"));
    EXPECT_EQ(done.column(ColReceived), QStringLiteral("260"));
    EXPECT_EQ(done.column(ColPercent), QStringLiteral("100%"));
    // clearProgress empties every progress cell, so the row reads as never attempted.
    done.clearProgress();
    EXPECT_TRUE(done.hasNoProgress());
    EXPECT_EQ(done.column(ColSize) + done.column(ColReceived) + done.column(ColPercent), QString());
}

TEST(DownloadListModel, FilePathsStayInTheRowsFolder)
{
    DownloadItem item = Row(QStringLiteral("Paper"), QStringLiteral("pdf"),
                            QStringLiteral("/data/x"), QStringLiteral("k"));
    // The path joins folder, name, '.' and type. With an empty type, ItemFilePath drops the dot,
    // while ItemFilePathWithDot keeps it.
    EXPECT_EQ(ItemFilePath(item), QStringLiteral("/data/x/Paper.pdf"));
    EXPECT_EQ(ItemFilePathWithDot(item), QStringLiteral("/data/x/Paper.pdf"));
    item.type.clear();
    EXPECT_EQ(ItemFilePath(item), QStringLiteral("/data/x/Paper"));
    EXPECT_EQ(ItemFilePathWithDot(item), QStringLiteral("/data/x/Paper."));

    // Each of these rows would escape or lack its folder: a name that climbs out, a type
    // containing a slash, an embedded NUL, a relative or empty folder, or a name of "..", "." or
    // nothing. Both helpers must return an empty path for all of them.
    const DownloadItem refused[] = {
        Row(QStringLiteral("../Paper"), QStringLiteral("pdf"), QStringLiteral("/data/x/"), {}),
        Row(QStringLiteral("Paper"), QStringLiteral("a/b"), QStringLiteral("/data/x/"), {}),
        Row(QStringLiteral("Pa") + QChar(u'\0') + QStringLiteral("per"), QStringLiteral("pdf"),
            QStringLiteral("/data/x/"), {}),
        Row(QStringLiteral("Paper"), QStringLiteral("pdf"), QStringLiteral("relative/"), {}),
        Row(QStringLiteral("Paper"), QStringLiteral("pdf"), QString(), {}),
        // The folder itself and the one above it.
        Row(QStringLiteral(".."), QString(), QStringLiteral("/data/x/"), {}),
        Row(QStringLiteral("."), QString(), QStringLiteral("/data/x/"), {}),
        Row(QString(), QString(), QStringLiteral("/data/x/"), {}),
    };
    for (const DownloadItem &r : refused) {
        EXPECT_TRUE(ItemFilePath(r).isEmpty()) << r.name.toStdString();
        EXPECT_TRUE(ItemFilePathWithDot(r).isEmpty());
    }
}

// A title that cleans to nothing still gives a visible name.
TEST(DownloadListModel, EveryArticleGetsAVisibleFileName)
{
    struct Case {
        QString title, address, name;
    };
    // A usable title is trimmed of characters such as '?' and trailing spaces. Otherwise the name
    // comes from the last path segment of the first address before '|', with the query and ".pdf"
    // dropped and %20 decoded. When that is also unusable, the name is "article".
    const Case cases[] = {
        {QStringLiteral("What is X ?"), QStringLiteral("https://h/articles/s41586-1.pdf"),
         QStringLiteral("What is X")},
        {QStringLiteral(".."), QStringLiteral("https://h/articles/s41586-024-1.pdf"),
         QStringLiteral("s41586-024-1")},
        {QStringLiteral("/"), QStringLiteral("https://h/content/pdf/a%20b.pdf?x=1|https://h/2"),
         QStringLiteral("a b")},
        {QStringLiteral("..."), QStringLiteral("https://h/"), QStringLiteral("article")},
        {QStringLiteral("?"), QStringLiteral("https://h/../..pdf"), QStringLiteral("article")},
        {QString(), QString(), QStringLiteral("article")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileNameForRow(c.title, c.address), c.name) << c.title.toStdString();
}

// Sizes, rates and times as the tips and the rate panel write them.
TEST(TransferTexts, SizesRatesAndTimesForPeople)
{
    // 1024-based units with one decimal. 1048575 rounds to the next unit instead of showing 1024.0
    // KB, and TB is the largest unit, so 3 PiB shows as 3072.0 TB.
    const QList<std::pair<qint64, QString>> sizes = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1.0 MB"}, // not "1024.0 KB"
        {12897485, "12.3 MB"},
        {5LL * 1024 * 1024 * 1024, "5.0 GB"},
        {3LL * 1024 * 1024 * 1024 * 1024 * 1024, "3072.0 TB"},
    };
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(HumanSize(bytes), text) << bytes;
    EXPECT_EQ(HumanRate(1536), QStringLiteral("1.5 KB/s"));
    // Negative and NaN rates both show as zero.
    EXPECT_EQ(HumanRate(-5), QStringLiteral("0 B/s"));
    EXPECT_EQ(HumanRate(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("0 B/s"));

    // Minutes and seconds below an hour, hours from 3600 seconds on (3723 gives 1:02:03), and
    // negative values clamp to 0:00.
    const QList<std::pair<qint64, QString>> times = {
        {0, "0:00"}, {7, "0:07"}, {65, "1:05"}, {3599, "59:59"}, {3723, "1:02:03"}, {-4, "0:00"}};
    for (const auto &[seconds, text] : times)
        EXPECT_EQ(HumanDuration(seconds), text) << seconds;

    // 1000 / 300 = 3.33, which rounds up to 4. No bytes left gives 0. A zero rate or a negative
    // byte count gives -1, meaning unknown.
    EXPECT_EQ(SecondsLeft(1000, 300), 4); // rounded up: never "0:00" with bytes to come
    EXPECT_EQ(SecondsLeft(0, 300), 0);
    EXPECT_EQ(SecondsLeft(1000, 0), -1);
    EXPECT_EQ(SecondsLeft(-1, 300), -1);
}

// Rates come from the received counts over the last seconds; the panel text
// names the total and the selected running row.
TEST(TransferTexts, RatesFollowTheReceivedCounts)
{
    DownloadList list;
    DownloadItem a = Row("A", "pdf", "/tmp/", "http://h/a", ItemState::Downloading);
    a.totalBytes = 100000;
    a.receivedBytes = 0;
    DownloadItem b = Row("B", "pdf", "/tmp/", "http://h/b", ItemState::Downloading);
    b.sizeWord = RowWord::UnknownSize;
    b.receivedBytes = 0;
    DownloadItem c = Row("C", "pdf", "/tmp/", "http://h/c", ItemState::Waiting);
    ASSERT_TRUE(list.append(a) && list.append(b) && list.append(c));

    TransferRates rates;
    // A at 10,000 B/s, B at 2,000 B/s, sampled every 500 ms for 8 s: only
    // the last 5 s count.
    for (int step = 0; step <= 16; ++step) {
        list.modify(0, [&](DownloadItem &i) { i.receivedBytes = step * 5000; });
        list.modify(1, [&](DownloadItem &i) { i.receivedBytes = step * 1000; });
        rates.sample(list, step * 500);
    }
    EXPECT_DOUBLE_EQ(rates.rowRate("http://h/a"), 10000);
    EXPECT_DOUBLE_EQ(rates.rowRate("http://h/b"), 2000);
    EXPECT_DOUBLE_EQ(rates.totalRate(), 12000);
    // C is waiting, so it is never sampled and its rate is 0.
    EXPECT_EQ(rates.rowRate("http://h/c"), 0);

    // A has 20,000 bytes to go at 10,000 B/s.
    EXPECT_EQ(RateText(list, rates, 0),
              QStringLiteral("总速度:11.7 KB/s 当前项:9.8 KB/s 剩余:0:02"));
    // B has no total size, so its time left is unknown while its rate still shows.
    EXPECT_EQ(RateText(list, rates, 1),
              QStringLiteral("总速度:11.7 KB/s 当前项:2.0 KB/s 剩余:未知"));
    EXPECT_EQ(RateText(list, rates, 2), QStringLiteral("总速度:11.7 KB/s")); // waiting row
    // With no row selected (-1), only the total rate shows.
    EXPECT_EQ(RateText(list, rates, -1), QStringLiteral("总速度:11.7 KB/s"));

    // A new attempt starts from nothing: no rate until it has two counts.
    list.modify(0, [](DownloadItem &i) { i.receivedBytes = 10; });
    // B goes from 16000 to 18000 in one second and keeps its 2,000 B/s. A's count falls to 10,
    // which starts a new attempt, so A shows 0 B/s and an unknown time.
    list.modify(1, [](DownloadItem &i) { i.receivedBytes = 18000; });
    rates.sample(list, 9000);
    EXPECT_EQ(rates.rowRate("http://h/a"), 0);
    EXPECT_EQ(RateText(list, rates, 0), QStringLiteral("总速度:2.0 KB/s 当前项:0 B/s 剩余:未知"));

    // Rows that stop downloading are forgotten; nothing running, no text.
    list.setState(0, ItemState::Done);
    list.setState(1, ItemState::Failed);
    rates.sample(list, 9500);
    // Both rows have left the downloading state, so their samples are dropped and the total rate
    // falls to 0.
    EXPECT_EQ(rates.totalRate(), 0);
    EXPECT_EQ(RateText(list, rates, 0), QString());
}

// "速度" and "剩余时间" of running rows come from the window's rate samples,
// stay empty for the other rows and sort by the numbers behind them.
TEST(TransferTexts, RateAndTimeLeftColumnsSortByTheirNumbers)
{
    DownloadList list;
    struct Case {
        const char *key;
        ItemState state;
        // Rows a, b and c download at their perSec rates. d is waiting and e is done, so their
        // cells stay empty.
        qint64 size;   // -1: unknown
        qint64 perSec; // bytes a second
        const char *rate;
        const char *left;
    } cases[] = {
        {"a", ItemState::Downloading, 200000, 10000, "9.8 KB/s", "0:15"},
        {"b", ItemState::Downloading, -1, 2000, "2.0 KB/s", "未知"},
        {"c", ItemState::Downloading, 1000000, 40000, "39.1 KB/s", "0:20"},
        {"d", ItemState::Waiting, 5000, 0, "", ""},
        {"e", ItemState::Done, 5000, 0, "", ""},
    };
    for (const Case &c : cases) {
        DownloadItem item = stateRow(QString::fromLatin1(c.key), c.state);
        item.totalBytes = c.size;
        item.receivedBytes = 0;
        ASSERT_TRUE(list.append(item));
    }
    EXPECT_EQ(list.columnCount(), 8);
    EXPECT_EQ(list.headerData(ColFolder, Qt::Horizontal, Qt::DisplayRole), "保存路径");
    EXPECT_EQ(list.headerData(ColRate, Qt::Horizontal, Qt::DisplayRole), "速度");
    EXPECT_EQ(list.headerData(ColTimeLeft, Qt::Horizontal, Qt::DisplayRole), "剩余时间");

    TransferRates rates;
    // Six samples, one each second from 0 to 5000 ms. Only the first three rows gain bytes.
    for (int step = 0; step <= 5; ++step) {
        for (int r = 0; r < 3; ++r)
            list.modify(r, [&](DownloadItem &i) { i.receivedBytes = step * cases[r].perSec; });
        rates.sample(list, step * 1000);
    }
    // The spy is attached just before showRates, so the single dataChanged it sees, spanning the
    // rate and time-left columns, comes from that call alone.
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    list.showRates(rates);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().column(), ColRate);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().column(), ColTimeLeft);
    // For a: 10000 / 1024 = 9.8 KB/s, and 200000 - 50000 = 150000 bytes at 10000 B/s take 15
    // seconds. For c: 40000 / 1024 = 39.1 KB/s, and 800000 / 40000 = 20 seconds.
    for (int r = 0; r < list.count(); ++r) {
        EXPECT_EQ(list.data(list.index(r, ColRate), Qt::DisplayRole).toString(), cases[r].rate)
            << r;
        EXPECT_EQ(list.data(list.index(r, ColTimeLeft), Qt::DisplayRole).toString(), cases[r].left)
            << r;
    }

    // Ascending by rate: empty cells first, then the numbers by value.
    list.sortByColumn(ColRate);
    // d and e have empty cells, then b at 2000, a at 10000 and c at 40000. Row 4 is c, and
    // BytesRole returns its bytes a second.
    EXPECT_EQ(column(list, ColName), QStringList({"d", "e", "b", "a", "c"}));
    EXPECT_EQ(list.data(list.index(4, ColRate), DownloadList::BytesRole), QVariant(qint64(40000)));
    // The one order reverses: descending, "未知" above the numbers as a
    // word is above them in "文件大小".
    list.sortByColumn(ColTimeLeft);
    // b's word comes first, then c at 20 s, then a at 15 s, then the empty cells of d and e. b's
    // word has no SecondsRole number.
    EXPECT_EQ(column(list, ColName), QStringList({"b", "c", "a", "d", "e"}));
    EXPECT_FALSE(list.data(list.index(0, ColTimeLeft), DownloadList::SecondsRole).isValid());
    EXPECT_EQ(list.data(list.index(1, ColTimeLeft), DownloadList::SecondsRole),
              QVariant(qint64(20)));

    // A row that ends shows neither at once, before the next sample.
    list.setState(0, ItemState::Done);
    // The cells follow the row's state at once, without waiting for the next sample or showRates.
    EXPECT_EQ(list.data(list.index(0, ColRate), Qt::DisplayRole).toString(), QString());
    EXPECT_EQ(list.data(list.index(0, ColTimeLeft), Qt::DisplayRole).toString(), QString());
}

// The picture each row shows and the tips of its cells.
TEST(DownloadListModel, RowIconsAndTips)
{
    struct Case {
        ItemState state;
        const char *type;
        DownloadList::RowIcon icon;
    };
    // Done rows typed htm, HTML or xml show the web-page icon, while Failed wins over the type.
    // "xml" earns this icon even though it is not counted by failedOrWebCount. State 7 has no
    // icon.
    const Case cases[] = {
        {ItemState::Waiting, "pdf", DownloadList::RowIcon::Waiting},
        {ItemState::Downloading, "htm", DownloadList::RowIcon::Downloading},
        {ItemState::Done, "pdf", DownloadList::RowIcon::Done},
        {ItemState::Done, "", DownloadList::RowIcon::Done},
        {ItemState::Done, "htm", DownloadList::RowIcon::WebPage},
        {ItemState::Done, "HTML", DownloadList::RowIcon::WebPage},
        {ItemState::Done, "xml", DownloadList::RowIcon::WebPage},
        {ItemState::Failed, "html", DownloadList::RowIcon::Failed},
        {ItemState(7), "pdf", DownloadList::RowIcon::None},
    };
    DownloadList list;
    for (const Case &c : cases) {
        const QString key = QStringLiteral("k%1").arg(list.count());
        ASSERT_TRUE(list.append(Row(key, c.type, "/tmp/", key, c.state)));
        const QModelIndex name = list.index(list.count() - 1, ColName);
        EXPECT_EQ(list.data(name, DownloadList::RowIconRole).toInt(), int(c.icon))
            << int(c.state) << c.type;
        // The icon is given only through RowIconRole, and DecorationRole stays invalid.
        EXPECT_FALSE(list.data(name, Qt::DecorationRole).isValid());
    }

    DownloadItem item = Row("T", "pdf", "/tmp/", "t", ItemState::Failed);
    item.totalBytes = 5000;
    item.receivedBytes = 3000;
    item.percent = 60;
    item.failureReason = QStringLiteral("连接被重置");
    // The size and received tips show HumanSize of the number (5000 gives 4.9 KB and 3000 gives
    // 2.9 KB) with the failure reason on the next line. The percent tip shows only the reason.
    EXPECT_EQ(DownloadList::ToolTipOf(item, ColSize), QStringLiteral("4.9 KB\n连接被重置"));
    EXPECT_EQ(DownloadList::ToolTipOf(item, ColReceived), QStringLiteral("2.9 KB\n连接被重置"));
    EXPECT_EQ(DownloadList::ToolTipOf(item, ColPercent), QStringLiteral("连接被重置"));
    item.failureReason.clear();
    item.sizeWord = RowWord::UnknownSize;
    // With the UnknownSize word and no failure reason, the size tip is empty. The name column has
    // no tip at all.
    EXPECT_EQ(DownloadList::ToolTipOf(item, ColSize), QString());
    EXPECT_EQ(DownloadList::ToolTipOf(item, ColName), QString());
}
