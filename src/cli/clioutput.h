#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

namespace quorvex
{

struct DownloadItem;
struct PendingArticle;

// What the command line prints. On a terminal one progress line is drawn
// again in place and a summary follows; elsewhere each finished row gets a
// line of its own; with --json each row is one JSON object, for pipelines.
// Messages go to standard error, rows to standard output.
class CliOutput
{
public:
    CliOutput(bool json, std::FILE *out = stdout, std::FILE *err = stderr);

    bool isTerminal() const { return m_terminal; }
    // A message for the user, on a line of its own.
    void say(const QString &text);
    // A row of the pending list whose analysis failed.
    void analysisFailed(const PendingArticle &row);
    // A download row has ended.
    void downloadEnded(const DownloadItem &item);
    // The progress line: rows finished of all, bytes so far.
    void progress(int finished, int total, qint64 bytes);
    // Ends the progress line.
    void endProgress();
    // A row of a list, for "list".
    void pendingRow(const PendingArticle &row);
    void downloadRow(const DownloadItem &row);

    // The JSON object of a row, one line.
    static QByteArray DownloadJson(const DownloadItem &row);
    static QByteArray PendingJson(const PendingArticle &row);

private:
    void write(std::FILE *to, const QByteArray &line);

    bool m_json;
    bool m_terminal;
    std::FILE *m_out;
    std::FILE *m_err;
    bool m_lineOpen = false;
    QElapsedTimer m_started;
    qint64 m_firstBytes = -1;
};

} // namespace quorvex
