/*
 * Formats command-line output for download and pending-list rows in three modes: compact JSON
 * lines, tab-separated text lines, or, on a terminal, one progress line drawn again in place.
 * Every line passes through write, which first erases an open progress line on standard output so
 * that no row lands on top of it. say instead ends the progress line with a newline, so its last
 * figures stay visible above the message. The rate on the progress line is measured from its first
 * call, not from construction.
 */
#include "cli/clioutput.h"

#include "download/core/downloaditem.h"
#include "search/pendinglist.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace quorvex
{

namespace
{
QString StateWord(ItemState state)
{
    switch (state) {
    case ItemState::Waiting:
        return QStringLiteral("waiting");
    case ItemState::Downloading:
        return QStringLiteral("downloading");
    case ItemState::Done:
        return QStringLiteral("done");
    case ItemState::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

// 1572864 bytes per second gives "1.5 MB/s"; 2048 gives "2 KB/s".
QString Rate(double bytesPerSecond)
{
    if (bytesPerSecond >= 1024 * 1024)
        return QString::number(bytesPerSecond / 1024 / 1024, 'f', 1) + QStringLiteral(" MB/s");
    return QString::number(bytesPerSecond / 1024, 'f', 0) + QStringLiteral(" KB/s");
}

QString FileOf(const DownloadItem &row)
{
    // A finished row with no recorded written path shows the path derived from the item; every
    // other row shows its written path, which may be empty.
    return row.writtenPath.isEmpty() && row.state == ItemState::Done ? ItemFilePath(row)
                                                                     : row.writtenPath;
}
} // namespace

CliOutput::CliOutput(bool json, std::FILE *out, std::FILE *err)
    : m_json(json), m_terminal(isatty(fileno(out)) == 1 && !json), m_out(out), m_err(err)
{
    m_started.start();
}

void CliOutput::write(std::FILE *to, const QByteArray &line)
{
    // Carriage return plus ESC[K erases the progress text, so the row replaces it. Lines to
    // standard error leave it open.
    if (m_lineOpen && to == m_out) {
        std::fputs("\r\033[K", m_out);
        m_lineOpen = false;
    }
    std::fwrite(line.constData(), 1, size_t(line.size()), to);
    std::fputc('\n', to);
    std::fflush(to);
}

void CliOutput::say(const QString &text)
{
    // The progress line gets its newline first, keeping its last figures on screen above the
    // message.
    endProgress();
    write(m_err, text.toUtf8());
}

QByteArray CliOutput::DownloadJson(const DownloadItem &row)
{
    QJsonObject o;
    o.insert(QStringLiteral("list"), QStringLiteral("download"));
    o.insert(QStringLiteral("title"), row.name);
    o.insert(QStringLiteral("address"), row.key);
    o.insert(QStringLiteral("state"), StateWord(row.state));
    o.insert(QStringLiteral("reason"), row.failureReason);
    o.insert(QStringLiteral("file"), FileOf(row));
    o.insert(QStringLiteral("bytes"), row.receivedBytes);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray CliOutput::PendingJson(const PendingArticle &row)
{
    QJsonObject o;
    o.insert(QStringLiteral("list"), QStringLiteral("pending"));
    o.insert(QStringLiteral("title"), row.title);
    o.insert(QStringLiteral("address"), row.key);
    o.insert(QStringLiteral("state"), row.state);
    o.insert(QStringLiteral("reason"), row.reason);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void CliOutput::analysisFailed(const PendingArticle &row)
{
    if (m_json) {
        write(m_out, PendingJson(row));
        return;
    }
    write(m_err,
          (QStringLiteral("分析失败\t") + row.title + QLatin1Char('\t') + row.reason).toUtf8());
}

void CliOutput::downloadEnded(const DownloadItem &row)
{
    if (m_json) {
        write(m_out, DownloadJson(row));
        return;
    }
    if (m_terminal && row.state == ItemState::Done)
        return; // the progress line counts it; failures are told
    const QString line =
        row.state == ItemState::Done
            ? QStringLiteral("完成\t") + row.name + QLatin1Char('\t') + FileOf(row)
            : QStringLiteral("失败\t") + row.name + QLatin1Char('\t') + row.failureReason;
    write(m_out, line.toUtf8());
}

void CliOutput::progress(int finished, int total, qint64 bytes)
{
    if (!m_terminal)
        return;
    // The first call's byte count becomes the baseline and the timer restarts, so bytes counted
    // before it are left out of the rate.
    if (m_firstBytes < 0) {
        m_firstBytes = bytes;
        m_started.restart();
    }
    const double seconds = double(m_started.elapsed()) / 1000.0;
    // Before half a second the rate reads 0. 10485760 more bytes after 4 s give 2621440 B/s, shown
    // as 2.5 MB/s.
    const double rate = seconds > 0.5 ? double(bytes - m_firstBytes) / seconds : 0;
    QString left = QStringLiteral("未知");
    if (finished > 0 && finished < total && seconds > 0.5) {
        // Each remaining row is assumed to take the average so far: 3 of 10 done after 60 s gives
        // 140 s, shown as 2:20.
        const qint64 secondsLeft = qint64(seconds / finished * (total - finished));
        left = QStringLiteral("%1:%2")
                   .arg(secondsLeft / 60)
                   .arg(secondsLeft % 60, 2, 10, QLatin1Char('0'));
    }
    const QString line = QStringLiteral("\r\033[K已完成 %1/%2  %3  剩余时间 %4")
                             .arg(finished)
                             .arg(total)
                             .arg(Rate(rate), left);
    std::fputs(line.toUtf8().constData(), m_out);
    std::fflush(m_out);
    // No newline is written; the next write erases the line, or endProgress closes it.
    m_lineOpen = true;
}

void CliOutput::endProgress()
{
    if (!m_lineOpen)
        return;
    std::fputc('\n', m_out);
    std::fflush(m_out);
    m_lineOpen = false;
}

void CliOutput::pendingRow(const PendingArticle &row)
{
    if (m_json) {
        write(m_out, PendingJson(row));
        return;
    }
    // An empty state means the row has not been analysed.
    const QString state = row.state.isEmpty() ? QStringLiteral("未分析") : row.state;
    write(m_out, (QStringLiteral("待下载\t") + state + QLatin1Char('\t') + row.title +
                  QLatin1Char('\t') + row.key)
                     .toUtf8());
}

void CliOutput::downloadRow(const DownloadItem &row)
{
    if (m_json) {
        write(m_out, DownloadJson(row));
        return;
    }
    write(m_out, (QStringLiteral("下载\t") + StateWord(row.state) + QLatin1Char('\t') + row.name +
                  QLatin1Char('\t') + row.key + QLatin1Char('\t') + row.failureReason)
                     .toUtf8());
}

} // namespace quorvex
