#pragma once

#include "search/analysis.h"
#include "web/hostpolicy.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace quorvex
{

class CurlTransfer;
class PendingList;

// The time limits of one analysis run, fixed when it is made.
struct AnalysisLimits {
    int pageFetchTimeoutSec = 20; // one article page, from connecting to its last byte
};

// Why a row's analysis failed: its tooltip and the status bar say it.
namespace analysisreason
{
QString NoPdfLink();                    // "没有找到PDF链接"
QString PageFailed(const QString &why); // "网页打开失败：" + why
QString SitePause();                    // "网站要求暂停"
QString Stopped();                      // the page fetch was stopped with the run
} // namespace analysisreason

// One run of an analysis command over the pending list. It takes one row a
// step: a key that is a PDF address is handed off as it is, any other key's
// page is fetched without blocking and the next row comes when the fetch has
// ended. Each row's state (and why it failed) is written to the row that
// holds its key, wherever that row stands by then.
class AnalysisRun : public QObject
{
    Q_OBJECT
public:
    AnalysisRun(PendingList &list, AnalysisVariant variant, const AnalysisLimits &limits,
                QObject *parent = nullptr);
    ~AnalysisRun() override;

    // Whether the list's row is selected, asked as the row comes up; the
    // variant "分析选中项" takes those rows. Without it no row is selected.
    void setSelection(std::function<bool(int row)> isSelected);

    // Counts the rows there are now and begins with the first on the next
    // pass of the event loop; a run starts once.
    void start();
    // Ends the run after the row in hand: a page fetch in progress is
    // cancelled and its row fails. Before the first row that row is still
    // analysed, as the stop is looked at after each row.
    void stop();

    bool isRunning() const { return m_state == State::Running; }
    bool isFinished() const { return m_state == State::Finished; }
    AnalysisVariant variant() const { return m_variant; }
    int successes() const { return m_successes; }

signals:
    // Row index (from 1) of count rows comes up, whether the variant takes it or not.
    void progress(int index, int count, const QString &title);
    // A row's PDF address: the receiver adds it to the download list.
    void handOff(const QString &url, const QString &title, const QString &articleType,
                 const QString &saveFolder, const QString &reference);
    // A taken row has its state; reason is empty for a success.
    void rowDone(const QString &key, bool ok, const QString &reason);
    void finished(int successes);

private:
    enum class State { Idle, Running, Finished };

    void nextRow();
    void afterRow();
    void analyse(int row);
    void fetchPage();
    void startTransfer();
    void onTransferEnded(bool ok);
    void dropTransfer();
    void pageArrived(const QByteArray &body, const QString &failReason);
    void rowFinished(bool ok, const QString &reason);
    void finish();

    QPointer<PendingList> m_list;
    const AnalysisVariant m_variant;
    const AnalysisLimits m_limits;
    std::function<bool(int)> m_isSelected;
    State m_state = State::Idle;
    bool m_stopRequested = false;
    int m_count = 0;
    int m_next = 0;
    int m_successes = 0;

    // The row in hand, as it was when taken.
    QString m_key;
    QString m_title;
    QString m_type;
    QString m_folder;
    bool m_rowInHand = false;

    // Its page fetch: a wait for the host's pause, then the request.
    QTimer *m_pauseTimer = nullptr;
    std::unique_ptr<CurlTransfer> m_transfer;
    HostPolicy::Lease m_lease;
    QByteArray m_body;
    bool m_tooLarge = false;
};

} // namespace quorvex
