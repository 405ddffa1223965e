#pragma once

#include "app/durations.h"
#include "app/preferences.h"
#include "download/core/listcommands.h"
#include "download/core/naming.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QTimer;

namespace quorvex
{

class Downloader;
class DownloadList;
class Inet;
class ResumableBody;
struct JobRoute;

// What the download window's controls choose for the queue. The window
// hands a new value whenever a control changes.
struct DownloadOptions {
    // Which rows the automatic re-download takes again.
    enum class Requeue { Failed = 0, WebPages = 1, FailedAndWebPages = 2 };

    SameName sameName = SameName::Rename;
    int intervalSeconds = 0; // between two downloads
    int threads = 1;         // method two's downloads at once
    bool autoStart = false;  // start when rows wait
    bool autoRequeue = false;
    Requeue requeue = Requeue::Failed;
    bool stopRule = false; // stop after 5 failed or web-page rows
    bool promptSounds = false;
    bool autoLocate = false; // show the row that starts
    bool autoLogin = false;  // log in after a web page arrived
    // The method for this queue alone; empty: the options dialog's.
    std::optional<DownloadMethod> method;
};

// The downloads of the application: the list, the scheduler's two timers,
// method one over the transfer control and method two over the Downloader
// slots. It lives as long as the application; the download window only
// shows it and hands it the choices of its controls.
//
// Everything runs on the user-interface thread, and nothing in it waits:
// both methods run the same asynchronous job (Downloader) in a slot, method
// one in slot 1 over its own route, method two in up to six slots, and
// every job ends in one place (finishRow).
class DownloadQueue : public QObject
{
    Q_OBJECT
public:
    explicit DownloadQueue(const Durations &limits, QObject *parent = nullptr);
    ~DownloadQueue() override;

    static constexpr int kSlots = 6;

    DownloadList *list() const { return m_list; }
    const DownloadOptions &options() const { return m_options; }
    void setOptions(const DownloadOptions &options) { m_options = options; }
    // A login of the window runs: the automatic re-download waits for it.
    void setLoginRunning(bool running) { m_loginRunning = running; }

    // The scheduler starts downloads while it is on.
    bool isSchedulerOn() const;
    // The scheduler's timer, and the supervision's, which runs all the time.
    QTimer *downloadTimer() const { return m_downloadTimer; }
    QTimer *supervisionTimer() const { return m_supervisionTimer; }
    // Method one's transfer control: the connection settings its rows go by.
    Inet *transferControl() const { return m_transferControl; }
    // The download job of a slot (1 to kSlots), while it runs; method one
    // uses slot 1.
    Downloader *slotDownloader(int slot) const;

    // True while downloads run.
    bool isDownloadBusy() const { return m_downloadBusy; }
    // Marks downloads as running or not, as the stop steps and the methods do.
    void setDownloadBusy(bool busy) { m_downloadBusy = busy; }
    // List position (1-based) of the row a slot downloads; position 1 also
    // serves method one.
    int slotRow(int slot) const { return m_slotItemIndex[size_t(slot)]; }
    // Counts the interval between two downloads from now.
    void restartInterval() { m_lastDownloadEnd.restart(); }

    // --- the list ---
    int countPendingItems() const;
    bool isListFinished() const;
    int CountFailedOrWebItems() const;
    // The row whose activity was last reported, by its key, so that a click
    // on the activity finds the row's file; cleared by clearActivityRow.
    QString ActivityRowKey() const { return m_activityKey; }
    void ClearActivityRow() { m_activityKey.clear(); }
    int LoadedDownloaderCount() const;
    // Downloads run: the scheduler is on, method one receives, or a slot of
    // method two is loaded.
    bool DownloadsRunning() const;
    // Method one runs a download, from its request to its end.
    bool MethodOneActive() const { return m_methodOneActive; }
    // Queues a row again with empty counters; its file stays until a whole
    // new body takes its place.
    void RequeueItem(int row);
    // Queues again the rows a choice takes (failed, web pages or both);
    // selected tells whether a row is selected, for the choices that ask.
    void requeue(RetryChoice choice, const std::function<bool(int)> &selected = {});

    // --- the scheduler ---
    void StartDownloads();
    // The stop steps: no more starts, running downloads end as failed.
    void StopDownloads();
    // One tick of each timer, also callable at any time.
    void onDownloadTimer();
    void onSupervisionTimer();
    // A download ended: the next one starts as soon as the interval allows,
    // without waiting for the next tick (run from the event loop, never
    // inside the handler that ended the download).
    void StartNextSoon();

    // True when a body of this many bytes is over the largest file the
    // options allow ("大文件，跳过"), for both methods.
    static bool IsOverSizeLimit(double bytes);

    // --- method one ---
    // Starts a row in slot 1 over method one's route; a row that comes while
    // a download runs goes back to waiting.
    void startMethodOne(int row);
    // Text of status panel 3 for a transfer state.
    static QString StateText(int State, int responseCode, const QString &responseInfo);
    // RemotePort for an address without proxy: a number written after the
    // host, else 80.
    static int PortFromAddress(const QString &address);

    // --- the jobs ---
    // Starts a row's download in a slot: the target is named now, the job
    // reaches the site over the route.
    void startJob(int slot, int row, const JobRoute &route);
    // Ends slot Index's download; the slot is free at once.
    void DestroyDownloader(int Index);

signals:
    // What a row is doing: "正在下载:Paper", "完成下载:Paper".
    void activity(const QString &text);
    // How method one's transfer goes, and other news of the downloads.
    // error: the text tells how the transfer failed, not how far it got.
    void transferStateText(const QString &text, bool error);
    // "总数:12 正在下载:2 等待:7 已完成:2 失败:1", at every supervision.
    void countsText(const QString &text);
    // A row starts and the options ask to show it.
    void locateRow(int row);
    // Whether "开始下载" makes sense now, and whether the scheduler is on.
    void startEnabledChanged(bool enabled);
    void schedulerRunning(bool running);
    // A started list has ended: every row is done or failed. succeeded counts
    // the rows with a real file, failed the failed and the web-page rows.
    void listFinished(int succeeded, int failed);
    // The stop steps switched auto start and automatic re-download off.
    void automaticsUnchecked();
    // A download gave a web page and the options ask for a login. Method
    // one asks for no next file until the login has run.
    void loginWanted();

private:
    enum class Placing { Placed, Skipped, Failed };
    // Gives a whole body the row's file name, the one place both methods
    // finish a body. A file that appeared under the name meanwhile is kept:
    // the same-name rule applies again (a new numbered name, or the row is
    // skipped); only "覆盖" and the row's own earlier file are replaced. The
    // row's earlier file under another name goes once the new one is in
    // place when it was a web page. A web page (answerType, from the
    // answer's Content-Type) never takes the place of the row's own file of
    // another type. target receives the path taken.
    // startName: the row's name before a numbered name was chosen for it,
    // for when the answer's type makes the file another one.
    Placing placeRowBody(int row, ResumableBody &body, QString *target, const QString &answerType,
                         const QString &startName = QString());
    // The target of a row whose own earlier file holds its name under the
    // chosen rule's first choice; empty when it has none there.
    QString ownTarget(int row) const;
    int takeNextRow();
    void cannotReplace(int row, const QString &target);
    void runDownloadTick();
    void removeLeftoverStagingFiles();
    void runSupervisionTick();
    // EnsureFolderPath for a row's folder; a bad folder name is told once
    // per folder, not at every tick.
    QString makeRowFolder(const QString &folder);
    // Another running download writes this path (either form of the name).
    bool isReservedTarget(const QString &path) const;
    // A running download writes the body of this partial path (one address
    // in one folder): a second one would write the same partial.
    bool isBodyBusy(const QString &partialPath) const;
    QSet<QString> reservedTargets() const;
    void markStarting(int row);
    // The one end of every download, whichever method ran it: the activity
    // panel, the sounds, and the automatic login after a web page (htm,
    // html or xml, as the list commands count them), run from the event
    // loop, never inside the job's handler.
    void finishRow(int row);
    // What a failed row shows depends on how far its job got.
    struct JobEnd {
        QString startName;      // the row's name before its target was numbered
        bool methodOne = false; // the job ran over method one's route
        bool bodyBegun = false; // see Downloader::BodyBegun
        bool overran = false;   // see Downloader::BodyOverran
    };
    JobEnd jobEnd(int slot) const;
    // A failed row: its state, reason, name and size word.
    void failRow(int row, const QString &reason, const JobEnd &end);
    DownloadMethod method() const;
    // Frees a slot whose job ended and lets the next row start.
    void releaseSlot(int slot);
    // Status panel 2 names what a row is doing ("完成下载:Paper").
    void showRowActivity(const QString &prefix, int row);
    void showDownloadCounts();
    void onSlotProgress(int Index, qint64 CurBytes, qint64 MaxBytes, const QString &SaveFile);
    void onSlotComplete(int Index, qint64 CurBytes, qint64 MaxBytes, const QString &SaveFile);
    void onSlotError(int Index, const QString &MissCode, const QString &SaveFile);
    void showSlotProgress(int row, qint64 cur, qint64 max);

    const Durations m_limits;
    DownloadOptions m_options;
    DownloadList *m_list = nullptr;
    QTimer *m_downloadTimer = nullptr;    // starts downloads while on
    QTimer *m_supervisionTimer = nullptr; // supervises, all the time
    Inet *m_transferControl = nullptr;
    // Method two's downloads: element 0 is the template and never downloads;
    // elements 1 to 6 are the slots, present while they download.
    std::array<QPointer<Downloader>, kSlots + 1> m_downloadSlots{};
    std::array<int, 12> m_slotItemIndex{};
    // When the last download ended, on a monotonic clock.
    QElapsedTimer m_lastDownloadEnd;
    bool m_downloadBusy = false;
    bool m_loginRunning = false;
    bool m_methodOneActive = false;
    // An automatic login is queued: method one starts nothing before it ran.
    bool m_loginPending = false;
    QString m_activityKey;
    // The target each slot of method two writes, while it runs.
    std::array<QString, kSlots + 1> m_slotTargets{};
    // The name each slot's row had before its target was numbered.
    std::array<QString, kSlots + 1> m_slotStartNames{};
    // The partial path of the body each download writes, while it runs.
    std::array<QString, kSlots + 1> m_slotBodies{};
    QSet<QString> m_reportedFolders;
    bool m_inDownloadTick = false;
    bool m_inSupervisionTick = false;
    bool m_startQueued = false;
};

} // namespace quorvex
