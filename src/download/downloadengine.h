#pragma once

#include "download/naming.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QString>

#include <array>

class QObject;
class QTimer;

namespace quorvex
{

class Downloader;
class DownloadList;
class Inet;
class ResumableBody;

// The download engine of the download window: the list, the scheduler's two
// timers, method one over the transfer control transferControl and method two over the
// Downloader slots. It knows no widget; the window derives from it and
// answers the questions below from its controls.
//
// Everything runs on the user-interface thread. Method one runs a whole
// download inside a downloadTimer tick and yields to the event loop while it
// waits, so the window may be closed and deleted during any wait: every
// wait is followed by a check of the owner before anything else is touched.
class DownloadEngine
{
public:
    // owner: the window; parent of the timers and controls made here.
    explicit DownloadEngine(QObject *owner);
    virtual ~DownloadEngine();
    DownloadEngine(const DownloadEngine &) = delete;
    DownloadEngine &operator=(const DownloadEngine &) = delete;

    static constexpr int kSlots = 6;

    DownloadList *Items = nullptr;
    QTimer *downloadTimer = nullptr;    // starts downloads while on
    QTimer *supervisionTimer = nullptr; // supervision, from load to close
    // Method one's transfer control.
    Inet *transferControl = nullptr;
    // Method two's controls: element 0 is the template and never downloads;
    // elements 1 to 6 are the slots, present while they download.
    std::array<QPointer<Downloader>, kSlots + 1> downloadSlots{};

    // True while downloads run; method one's loop ends when it turns false.
    bool isDownloadBusy() const { return m_downloadBusy; }
    // Marks downloads as running or not, as the stop steps and the methods do.
    void setDownloadBusy(bool busy) { m_downloadBusy = busy; }
    // List position (1-based) of the row each slot downloads; position 1
    // also serves method one.
    std::array<int, 12> SlotItemIndex{};
    // When the last download ended, on a monotonic clock.
    QElapsedTimer LastDownloadEnd;

    // --- the list ---
    int countPendingItems() const;
    bool isListFinished() const;
    int CountFailedOrWebItems() const;
    void ShowDownloadCounts();
    // Status panel 2 names what a row is doing ("完成下载:Paper"); the row's
    // key is kept, so that a click on the panel finds the row's file.
    void ShowRowActivity(const QString &prefix, int row);
    QString ActivityRowKey() const { return m_activityKey; }
    void ClearActivityRow() { m_activityKey.clear(); }
    int LoadedDownloaderCount() const;
    // Downloads run: the scheduler is on, method one receives, or a slot of
    // method two is loaded.
    bool DownloadsRunning() const;
    // Method one is inside a download, from its request to its last byte.
    bool MethodOneActive() const { return m_methodOneActive; }

    // --- the scheduler ---
    void StartDownloads();
    // The stop steps: no more starts, running downloads end as failed.
    void StopDownloads();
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
    void downloadCurrentByTransferControl(int row);
    bool downloadFileByTransferControl(int row);
    bool DownloadWholeBody(Inet &inet, int row, const QString &target);
    void onTransferStateChanged(int State);
    // Text of status panel 3 for a transfer state.
    static QString StateText(int State, int responseCode, const QString &responseInfo);
    // RemotePort for an address without proxy: a number written after the
    // host, else 80.
    static int PortFromAddress(const QString &address);

    // --- method two ---
    void downloadBySlot(int Index, int position, const QString &address, const QString &targetPath);
    void onSlotProgress(int Index, qint64 CurBytes, qint64 MaxBytes, const QString &SaveFile);
    void onSlotComplete(int Index, qint64 CurBytes, qint64 MaxBytes, const QString &SaveFile);
    void onSlotError(int Index, const QString &MissCode, const QString &SaveFile);
    // Ends slot Index's control; the slot is free at once.
    void DestroyDownloader(int Index);

    // --- what the window answers ---
    virtual SameName SelectedSameName() const = 0;
    virtual void SetPanelText(int panel, const QString &text) = 0;
    virtual bool PromptSoundsChecked() const = 0;
    // "自动定位到下载项", and scrolling a row into view.
    virtual bool AutoLocateChecked() const = 0;
    virtual void ScrollRowIntoView(int row) = 0;
    // Seconds between two downloads; thread count of method two (0 when it
    // cannot be read).
    virtual int IntervalSeconds() const = 0;
    virtual int ThreadCount() const = 0;
    virtual bool AutoStartChecked() const = 0;
    virtual bool AutoRequeueChecked() const = 0;
    // 0 failed rows, 1 web-page rows, 2 both.
    virtual int AutoRequeueChoice() const = 0;
    virtual bool StopRuleChecked() const = 0;
    // Stop unchecks auto start and automatic re-download.
    virtual void UncheckAutomatics() = 0;
    virtual void SetStartEnabled(bool enabled) = 0;
    virtual void ShowSchedulerRunning(bool running) = 0;
    // The re-download commands of the list.
    virtual void RequeueFailedItems() = 0;
    virtual void RequeueWebPageItems() = 0;
    // The login panel's automatic login after a download gave a web page.
    virtual bool AutoLoginChecked() const { return false; }
    virtual void WebLogin(bool interactive) { (void)interactive; }
    // True while a login runs: the automatic re-download waits for it.
    virtual bool LoginRunning() const { return false; }

protected:
    QObject *owner() const { return m_owner; }

    bool m_downloadBusy = false;

private:
    enum class BodyEnd { Complete, TooBig, Failed, Cancelled, Lost, Skipped };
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
    BodyEnd receiveChunks(int row, const QString &target, double announced, ResumableBody &body);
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
    // When the automatic login that a web page calls for runs: method one
    // runs it inside its tick, before it asks for the next file; method two
    // queues it, as its rows end inside a transfer's handler.
    enum class LoginTiming { BeforeNextDownload, Queued };
    // The one end of every download, whichever method ran it: the activity
    // panel, the sounds, and the automatic login after a web page (htm,
    // html or xml, as the list commands count them).
    void finishRow(int row, LoginTiming login);
    bool finishMethodOne(int row, bool result);
    void showSlotProgress(int row, qint64 cur, qint64 max);

    QObject *m_owner;
    bool m_methodOneActive = false;
    QString m_activityKey;
    QString m_methodOneTarget;
    // The target each slot of method two writes, while it runs.
    std::array<QString, kSlots + 1> m_slotTargets{};
    // The name each slot's row had before its target was numbered.
    std::array<QString, kSlots + 1> m_slotStartNames{};
    // The partial path of the body each download writes, while it runs.
    std::array<QString, kSlots + 1> m_slotBodies{};
    QString m_methodOneBody;
    QSet<QString> m_reportedFolders;
    bool m_inDownloadTick = false;
    bool m_inSupervisionTick = false;
    bool m_startQueued = false;
};

} // namespace quorvex
