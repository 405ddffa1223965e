#pragma once

#include "search/analysis.h"

#include <QMainWindow>
#include <QPointer>

#include <optional>

class QCheckBox;
class QComboBox;
class QDeadlineTimer;
class QFrame;
class QLayout;
class QUrl;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeView;

namespace quorvex
{

class AnalysisRun;
class Document;
class PendingList;
class WebBrowser;
struct OfferedDownload;
struct PendingArticle;

// The search window: the journal site in the embedded browser above, the
// pending article list with its commands below.
class fWebSearch : public QMainWindow
{
    Q_OBJECT
public:
    explicit fWebSearch(QWidget *parent = nullptr);
    ~fWebSearch() override;

    // The one search window, created and loaded on first use.
    static fWebSearch *Instance();
    // The status text after reading a page that yields no rows.
    static const QString kNoRowsOnPage;

    // "加入全部到列表" is following the result pages; stopCollecting() ends it
    // after the page in hand.
    bool isCollecting() const { return m_collecting; }
    void stopCollecting() { m_stopCollecting = true; }
    // An analysis run is going and was not asked to stop; the clearing
    // commands wait for this to end.
    bool isAnalysing() const { return !m_stopAnalysis; }
    // A run exists, also one that was asked to stop and ends its row.
    bool analysisRunning() const { return m_analysisRunning; }
    // Ends the run after the article in hand.
    void stopAnalysis();
    // Pages the browser has finished loading since the window opened.
    int pageLoadCount() const { return m_pageLoadCount; }

    // Reading result pages.
    int ExtractCurrentPage(const QString &folder);
    bool openNextResultPage();
    // Analysis.
    bool addToDownloadList(const QString &url, const QString &title, const QString &articleType,
                           const QString &saveFolder, const QString &reference);
    // Starts a run of the variant and returns; analysisFinished follows.
    void AnalysisRun(AnalysisVariant variant);
    void showDownloadWindow(bool restore);
    // Clearing and export.
    void ClearRows(int rule);
    void clearAll();
    void ExportList();

    PendingList *pendingList() const { return m_list; }

    // The pending rows the list shows at least when the window opens, on a
    // screen of 1024 x 700.
    static constexpr int kRowsInView = 8;

    // Clearing rules, in menu order.
    enum ClearRule { ClearSelected, ClearSucceeded, ClearTitleContains, ClearTitleLacks };

signals:
    void analysisStarted();
    void analysisFinished(int successes);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Controls.
    // Status bar: the maker's name, what the window is doing, the last result.
    QLabel *m_brandStatus = nullptr;
    QLabel *m_activityStatus = nullptr;
    QLabel *m_resultStatus = nullptr;
    QWidget *m_webPanel = nullptr;
    // Navigation bar above the page.
    QToolButton *m_backButton = nullptr;
    QToolButton *m_forwardButton = nullptr;
    QToolButton *m_reloadButton = nullptr; // reload, or stop while a page loads
    QLineEdit *m_addressBox = nullptr;
    QProgressBar *m_loadProgress = nullptr;
    QAction *m_backAction = nullptr;
    QAction *m_forwardAction = nullptr;
    QAction *m_reloadAction = nullptr;
    QAction *m_stopAction = nullptr;
    QAction *m_addressAction = nullptr;
    QSplitter *m_splitter = nullptr;
    QWidget *m_listPanel = nullptr;
    WebBrowser *m_browser = nullptr;
    QTreeView *m_listView = nullptr;
    QLabel *m_rowCountLabel = nullptr;
    QComboBox *m_timeoutCombo = nullptr;
    QCheckBox *m_openOnlyCheck = nullptr;
    QCheckBox *m_autoAnalyseCheck = nullptr;
    QPushButton *m_addPageButton = nullptr;    // 加入本页到列表
    QPushButton *m_collectAllButton = nullptr; // 加入全部到列表
    QPushButton *m_exportButton = nullptr;     // 导出数据...
    QPushButton *m_analyseButton = nullptr;    // 分析下载
    // The progress of an analysis, in the status bar beside the list.
    QFrame *m_progressPanel = nullptr;
    QLabel *m_progressLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QPushButton *m_stopButton = nullptr; // 停止

    QLayout *m_controlsLayout = nullptr;
    QTimer *m_autoAnalyseTimer = nullptr;
    QMenu *m_addMenu = nullptr;
    QMenu *m_clearMenu = nullptr;

    void buildMenus();
    void buildNavigationBar();
    void onAddressEntered();
    void showAddress(const QUrl &url);
    void showLoadState(bool loading);
    void showNavigationState();
    // A save folder is chosen, asked for once when there is none; nothing
    // when the window went away during the question.
    std::optional<bool> saveFolderChosen();
    void onDownloadOffered(const OfferedDownload &offer);
    bool addArticlePage(const QString &folder);
    int listHeightForRows(int rows) const;
    void buildListPanel();
    void loadWindow();
    void applyInitialSplit();
    void restoreSplit();
    void onAddPageClicked();
    void onCollectAllClicked();
    void onAnalyseClicked();
    void onAutoAnalyseClicked();
    void onStopClicked();
    void onRowsArrived();
    void queueAutomaticAnalysis();
    void startAutomaticAnalysis();
    void showAnalysisProgress(int index, int count, const QString &title);
    void endAnalysis(int successes, bool showDownloads, bool summary);
    void fitStateColumn();
    void autoSizeList();
    void showSelectedRowReason();
    void OpenAddress();
    QString extractionFolder() const;
    void showRowCount();
    bool isSelected(int row) const;
    void yield();
    void waitForEvents(const QDeadlineTimer &until);
    int extractFrom(const Document &doc, const QString &folder);

    PendingList *m_list = nullptr;
    bool m_loaded = false;
    // Requests checked by the long operations between their steps.
    bool m_stopCollecting = false;
    bool m_stopAnalysis = true;
    bool m_collecting = false;
    int m_pageLoadCount = 0;
    bool m_analysisRunning = false;
    QPointer<quorvex::AnalysisRun> m_run;
    // Automatic analysis: a start is queued, rows came while a run went,
    // the user stopped the run.
    bool m_autoStartQueued = false;
    bool m_rowsArrivedDuringRun = false;
    bool m_stoppedByUser = false;
    QString m_summary;
    // The user moved the split, or a stored split was restored.
    bool m_splitChosen = false;
};

} // namespace quorvex
