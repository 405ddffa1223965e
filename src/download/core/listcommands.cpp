/*
 * Decides row by row which rows the download window's re-download and delete-file commands take,
 * and carries out the list-wide commands: shuffling, replacing in addresses, exporting names and
 * marking missing files. Rows are changed only through DownloadList's modify and reorder; an
 * export is built as bytes first and written in one step through StagedFile.
 */
#include "download/core/listcommands.h"

#include "download/core/downloadlist.h"
#include "download/core/failurereason.h"
#include "download/core/stagedfile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>
#include <numeric>

namespace quorvex
{

namespace
{
bool isFinishedState(ItemState state)
{
    // Done and Failed are the finished states; a row that waits or runs is neither.
    return state == ItemState::Done || state == ItemState::Failed;
}
} // namespace

bool TakenForRetry(RetryChoice choice, const DownloadItem &item, bool selected, double sizeLimit)
{
    switch (choice) {
    case RetryChoice::Selected:
        return selected && isFinishedState(item.state);
    case RetryChoice::Failed:
        return item.state == ItemState::Failed;
    case RetryChoice::WebPages:
        // Web pages here include XML; the combined choice below takes only done rows that
        // IsWebPageType accepts.
        return isFinishedState(item.state) && IsWebPageOrXmlType(item.type);
    case RetryChoice::FailedAndWebPages:
        return item.state == ItemState::Failed ||
               (item.state == ItemState::Done && IsWebPageType(item.type));
    case RetryChoice::SmallFiles: {
        if (!isFinishedState(item.state))
            return false;
        const std::optional<double> size = CompleteFileSize(item);
        // Strictly smaller: with a limit of 1024, a complete 500-byte file is taken, one of
        // exactly 1024 is not, and neither is a row whose received count differs from its size.
        return size && *size < sizeLimit;
    }
    }
    return false;
}

bool TakenForFileDeletion(DeleteChoice choice, const DownloadItem &item)
{
    if (choice == DeleteChoice::Failed)
        return item.state == ItemState::Failed;
    // Any choice other than Failed is the web-page choice, which also takes XML rows.
    return isFinishedState(item.state) && IsWebPageOrXmlType(item.type);
}

std::optional<double> ParseNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // Text that does not parse fails; a value that parses but is infinite or NaN is refused too,
    // so callers see only finite numbers.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> CompleteFileSize(const DownloadItem &item)
{
    const std::optional<qint64> size = item.shownNumber(ColSize);
    const std::optional<qint64> received = item.shownNumber(ColReceived);
    // Example: size 2048 and received 2048 give 2048.0; 2048 and 1000, or either number not shown,
    // give nothing.
    if (!size || !received || *size != *received)
        return std::nullopt;
    return double(*size);
}

std::vector<int> ShuffledOrder(int count, QRandomGenerator &generator)
{
    // A negative count gives an empty order.
    std::vector<int> order(static_cast<size_t>(std::max(count, 0)));
    std::iota(order.begin(), order.end(), 0);
    for (size_t i = order.size(); i > 1; --i) {
        // bounded(i) yields 0 to i-1, so each step swaps the last unshuffled position with one at
        // or before it; for count 3 the loop runs for i = 3 and i = 2.
        const auto j = static_cast<size_t>(generator.bounded(static_cast<quint32>(i)));
        std::swap(order[i - 1], order[j]);
    }
    return order;
}

void ShuffleRows(DownloadList &list, QRandomGenerator &generator)
{
    list.reorder(ShuffledOrder(list.count(), generator));
}

ReplaceOutcome ReplaceInAddresses(DownloadList &list, const QString &search,
                                  const QString &replacement)
{
    ReplaceOutcome outcome;
    // An empty search changes nothing and counts nothing.
    if (search.isEmpty())
        return outcome;
    for (int row = 0; row < list.count(); ++row) {
        const DownloadItem &item = list.at(row);
        QString key = item.key;
        QString tag = item.tag;
        key.replace(search, replacement, Qt::CaseInsensitive);
        tag.replace(search, replacement, Qt::CaseInsensitive);
        // A row whose key and tag both stay the same is counted neither as changed nor as refused.
        if (key == item.key && tag == item.tag)
            continue;
        // Keys are unique: a row that would take another row's key stays
        // as it was, tag included, so that its address and page still agree.
        if (key != item.key && list.containsKey(key)) {
            ++outcome.refused;
            continue;
        }
        list.modify(row, [&](DownloadItem &changed) {
            changed.key = key;
            changed.tag = tag;
        });
        ++outcome.changed;
    }
    return outcome;
}

QByteArray ExportNamesText(const DownloadList &list, bool unfinishedOnly)
{
    QByteArray text;
    for (int row = 0; row < list.count(); ++row) {
        const DownloadItem &item = list.at(row);
        // Only done rows are left out; failed and waiting rows are exported.
        if (unfinishedOnly && item.state == ItemState::Done)
            continue;
        text += item.name.toUtf8();
        text += "\r\n";
    }
    return text;
}

bool WriteExportFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // The system's error number of the step that failed, not Qt's English
    // text of it: the message names the fault in the window's language.
    int errorNumber = 0;
    if (StagedFile::WriteWhole(QFileInfo(path).absoluteFilePath(), bytes, &errorNumber))
        return true;
    if (error)
        *error = QStringLiteral("导出失败！\n") + failure::Write(errorNumber);
    return false;
}

int MarkMissingFiles(DownloadList &list)
{
    int marked = 0;
    for (int row = 0; row < list.count(); ++row) {
        // A row with no file path counts as missing, as does a path that names a folder.
        const QString path = ItemFilePath(list.at(row));
        if (!path.isEmpty() && QFileInfo(path).isFile())
            continue;
        if (list.at(row).percentWord != RowWord::Missing)
            list.modify(row, [](DownloadItem &item) { item.percentWord = RowWord::Missing; });
        ++marked;
    }
    return marked;
}

} // namespace quorvex
