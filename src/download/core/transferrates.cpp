/*
 * Formats sizes, rates and durations for the download window and measures per-row rates. sample()
 * rebuilds every track from the downloading rows as time and received-count points; rowRate()
 * divides a track's byte gain by the time between its first and last points. RateText() combines
 * the total and the selected row's rate and time left.
 */
#include "download/core/transferrates.h"

#include "download/core/downloadlist.h"

#include <cmath>

namespace quorvex
{

QString HumanSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    // 1023.96 KB would read "1024.0 KB": the next unit takes it.
    while (value >= 1023.95 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString HumanRate(double bytesPerSecond)
{
    const double rate = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0;
    // A negative, zero or non-finite rate reads as 0 B/s; the cap keeps the rounded value inside
    // qint64.
    return HumanSize(qint64(std::llround(std::min(rate, 9.0e18)))) + QStringLiteral("/s");
}

QString HumanDuration(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    const qint64 h = seconds / 3600;
    // 3723 seconds give h 1, m 2, s 3: "1:02:03".
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

qint64 SecondsLeft(qint64 remaining, double bytesPerSecond)
{
    if (remaining < 0 || !std::isfinite(bytesPerSecond) || bytesPerSecond <= 0)
        return -1;
    const double seconds = std::ceil(double(remaining) / bytesPerSecond);
    // Rounding up: 1 byte at 2 B/s is 1 second; beyond 1e12 seconds the time counts as unknown.
    return seconds > 1e12 ? -1 : qint64(seconds);
}

void TransferRates::sample(const DownloadList &items, qint64 nowMs)
{
    // Only rows that download now are carried over, so other rows' tracks are dropped.
    QHash<QString, std::deque<Point>> kept;
    if (items.stateCount(ItemState::Downloading) > 0) {
        for (int row = 0; row < items.count(); ++row) {
            const DownloadItem &item = items.at(row);
            if (item.state != ItemState::Downloading)
                continue;
            const qint64 bytes = item.shownNumber(ColReceived).value_or(-1);
            std::deque<Point> track = m_tracks.take(item.key);
            // A count that went back belongs to a new attempt.
            if (bytes < 0 || (!track.empty() && bytes < track.back().bytes))
                track.clear();
            if (bytes >= 0)
                track.push_back({nowMs, bytes});
            // At least two points stay, so a row keeps a rate even after a gap longer than the
            // window.
            while (track.size() > 2 && nowMs - track.front().ms > kWindowMs)
                track.pop_front();
            kept.insert(item.key, std::move(track));
        }
    }
    m_tracks = std::move(kept);
}

double TransferRates::rowRate(const QString &key) const
{
    const auto it = m_tracks.constFind(key);
    if (it == m_tracks.constEnd() || it->size() < 2)
        return 0;
    const Point &first = it->front();
    const Point &last = it->back();
    if (last.ms <= first.ms)
        return 0;
    // 0 bytes at 1000 ms and 500000 at 5000 ms give 125000 B/s.
    return double(last.bytes - first.bytes) * 1000.0 / double(last.ms - first.ms);
}

double TransferRates::totalRate() const
{
    double total = 0;
    for (auto it = m_tracks.constBegin(); it != m_tracks.constEnd(); ++it)
        total += rowRate(it.key());
    return total;
}

QString RateText(const DownloadList &items, const TransferRates &rates, int selectedRow)
{
    if (items.stateCount(ItemState::Downloading) == 0)
        return {};
    QString text = QStringLiteral("总速度:") + HumanRate(rates.totalRate());
    if (!items.isValidRow(selectedRow))
        return text;
    const DownloadItem &item = items.at(selectedRow);
    if (item.state != ItemState::Downloading)
        return text;
    const double rate = rates.rowRate(item.key);
    const qint64 size = item.shownNumber(ColSize).value_or(-1);
    const qint64 received = item.shownNumber(ColReceived).value_or(-1);
    // A row already past its size has 0 bytes left; an unknown size, count or rate leaves the time
    // unknown.
    const qint64 left =
        size >= 0 && received >= 0 ? SecondsLeft(std::max<qint64>(size - received, 0), rate) : -1;
    text += QStringLiteral(" 当前项:") + HumanRate(rate) + QStringLiteral(" 剩余:") +
            (left >= 0 ? HumanDuration(left) : QStringLiteral("未知"));
    return text;
}

} // namespace quorvex
