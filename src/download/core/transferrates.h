#pragma once

#include <QHash>
#include <QString>

#include <deque>

namespace quorvex
{

class DownloadList;

// "512 B", "1.5 KB", "12.3 MB", "2.0 GB": a byte count for people.
QString HumanSize(qint64 bytes);
// "1.5 KB/s"
QString HumanRate(double bytesPerSecond);
// "0:07", "12:05", "1:02:03"
QString HumanDuration(qint64 seconds);

// Download rates of the running rows, measured from their received counts
// over the last few seconds. sample() is called about once a second; rows
// that no longer download are forgotten.
class TransferRates
{
public:
    // How far back a rate looks: long enough to smooth the steps in which
    // the counts are written, short enough to follow a change of pace.
    static constexpr qint64 kWindowMs = 5000;

    void sample(const DownloadList &items, qint64 nowMs);
    // Bytes a second of the row with this key; 0 while unknown.
    double rowRate(const QString &key) const;
    // Sum over all running rows.
    double totalRate() const;
    void clear() { m_tracks.clear(); }

private:
    struct Point {
        qint64 ms;
        qint64 bytes;
    };
    QHash<QString, std::deque<Point>> m_tracks;
};

// The rate panel of the download window: "总速度:1.5 MB/s", followed for a
// selected running row by " 当前项:512.0 KB/s 剩余:0:12" ("剩余:未知" while
// its size or rate is unknown). Empty while nothing downloads.
QString RateText(const DownloadList &items, const TransferRates &rates, int selectedRow);

// Seconds left for remaining bytes at the rate; -1 when it cannot be told.
qint64 SecondsLeft(qint64 remaining, double bytesPerSecond);

} // namespace quorvex
