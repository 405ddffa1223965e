#pragma once

#include "download/core/autologinlimit.h"
#include "download/core/downloadqueue.h"
#include "download/core/listcommands.h"
#include "download/core/naming.h"
#include "download/core/transferrates.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;
class QTreeView;

namespace quorvex
{

class DownloadList;
class LoginPanel;

// The download window: the download list with its tool bar, menus and status
// bar. The queue runs the downloads and outlives the window; the window
// shows the queue's list and news and hands it the choices of its controls.
class fFileDownload : public QMainWindow
{
    Q_OBJECT
public:
    explicit fFileDownload(DownloadQueue *queue, QWidget *parent = nullptr);
    ~fFileDownload() override;

    // The loaded download window; with create, a new hidden one over the
    // application's queue when none is loaded.
    static fFileDownload *Instance(bool create);

    DownloadQueue *queue() const { return m_queue; }

    // Caption of the chosen same-name option, as last read or saved.
    QString SameNamePolicy;

    // Operations on the list.
    void DeleteItemFile(int row);
    // "12条" in m_rowCountLabel.
    void ShowRowCount();

    // Naming with the same-name option selected now.
    SameName SelectedSameName() const;
    bool needsDownload(int row);
    QString numberedTargetPath(const QString &targetPath, const QString &baseName,
                               const QString &fileType, QString *newFileName = nullptr);

    // The commands of "重新下载". Rows are queued again with empty counters;
    // their files stay until new ones take their place.
    void retryItems(RetryChoice choice);
    void retryFailedItems() { retryItems(RetryChoice::Failed); }
    void retryWebPageItems() { retryItems(RetryChoice::WebPages); }
    // "文件大小小于指定数字的项": asks for the number first.
    void retrySmallFileItems();

    // The other list commands, callable the way the menus call them.
    void selectAllItems();
    void selectNoItems();
    void ShuffleList(bool announce);
    void autoSizeColumns();
    void clearSelectedItems();
    void clearFailedItems();
    void clearFinishedItems();
    void clearAllItems();
    void deleteFiles(DeleteChoice choice);
    void cancelSelectedItems();
    void openCurrentFile();
    void openCurrentFolder();
    void openCurrentInEditor();
    void copyCurrentName();
    void showUrlReplace();
    void exportNames(bool unfinishedOnly);
    void checkFilesExist();

    // "切换": method one and method two in turn.
    void switchDownloadMethod();

    // Status bar panels, counted from 1.
    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString &text);
    // Says once in the status bar when the list cannot be kept on disk.
    void watchListStore();
    // The rate panel beside the counts: total rate, and the selected running
    // row's rate and time left.
    QString RatePanelText() const;
    // Measures the rates and shows them (every tick of rateTimer).
    void updateRates();
    // Status panel 3 tells why the selected row failed, when it did.
    void showSelectedRowReason();

    // The login panel.
    void WebLogin(bool interactive);
    // Rows done with a real file, not a web page.
    int realFileCount() const;
    // The automatic login gave up on a site that never accepts it.
    void stopAutomaticLogin();

    // Handlers, callable the way the controls call them.
    void onActivated();
    void onRowClicked(int row);
    void onRowDoubleClicked();
    void onColumnClicked(int column);
    void onRightMouseDown(const QPoint &pos);
    void onStatusPanelClicked(int panel);
    // "网页登录".
    void onLoginButtonClicked();
    void onDetectFileTypeTriggered();
    void checkAndCorrectFileTypes();
    // Enables the pop-up entries for the current state (right mouse button).
    void UpdatePopupMenu();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Tool bar.
    QWidget *m_toolBar = nullptr;
    QLabel *m_methodLabel = nullptr;
    QPushButton *m_switchMethodButton = nullptr;
    QLabel *m_sameNameLabel = nullptr;
    QRadioButton *m_skipRadio = nullptr;
    QRadioButton *m_overwriteRadio = nullptr;
    QRadioButton *m_renameRadio = nullptr;
    QLabel *m_listLabel = nullptr;
    QLabel *m_rowCountLabel = nullptr;
    QLabel *m_intervalLabel = nullptr;
    QComboBox *m_intervalCombo = nullptr;
    QLabel *m_threadLabel = nullptr;
    QComboBox *m_threadCombo = nullptr;
    QWidget *m_runningLight = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_loginButton = nullptr;
    QCheckBox *m_autoRetryCheck = nullptr;
    QComboBox *m_autoRetryCombo = nullptr;
    QCheckBox *m_stopRuleCheck = nullptr;
    QCheckBox *m_autoStartCheck = nullptr;
    QCheckBox *m_promptSoundCheck = nullptr;

    // The list; its rows are the queue's.
    QTreeView *m_listView = nullptr;
    QLabel *m_listBackground = nullptr;

    // Status bar with its four panels (m_statusPanels[0] is panel 1).
    QStatusBar *m_statusBar = nullptr;
    std::array<QLabel *, 4> m_statusPanels{};
    QLabel *m_ratePanel = nullptr;
    QTimer *m_rateTimer = nullptr;
    TransferRates m_rates;
    QElapsedTimer m_rateClock;
    // The reason panel 3 shows for the selected row, so that it goes when
    // a row without one is selected.
    QString m_shownReason;

    // Login panel, hidden at start; when shown it covers the list.
    LoginPanel *m_loginPanel = nullptr;
    AutoLoginLimit m_autoLogins;

    // Menus.
    QMenu *m_listMenu = nullptr;
    QAction *m_selectAllAction = nullptr;
    QAction *m_selectNoneAction = nullptr;
    QAction *m_shuffleAction = nullptr;
    QAction *m_autoColumnWidthAction = nullptr;
    QMenu *m_retryMenu = nullptr;
    QAction *m_retrySelectedAction = nullptr;
    QAction *m_retryFailedAction = nullptr;
    QAction *m_retryWebPagesAction = nullptr;
    QAction *m_retryFailedAndWebPagesAction = nullptr;
    QAction *m_retrySmallFilesAction = nullptr;
    QMenu *m_clearMenu = nullptr;
    QAction *m_clearSelectedAction = nullptr;
    QAction *m_clearFailedAction = nullptr;
    QAction *m_clearFinishedAction = nullptr;
    QAction *m_clearAllAction = nullptr;
    QMenu *m_deleteFilesMenu = nullptr;
    QAction *m_deleteWebPageFilesAction = nullptr;
    QAction *m_deleteFailedFilesAction = nullptr;
    QAction *m_startAction = nullptr;
    QAction *m_stopAction = nullptr;
    QAction *m_cancelSelectedAction = nullptr;
    QAction *m_openFileAction = nullptr;
    QAction *m_openFolderAction = nullptr;
    QAction *m_openInEditorAction = nullptr;
    QAction *m_copyNameAction = nullptr;
    QAction *m_replaceAddressesAction = nullptr;
    QAction *m_openAddressAction = nullptr;
    QMenu *m_exportNamesMenu = nullptr;
    QAction *m_exportAllNamesAction = nullptr;
    QAction *m_exportUnfinishedNamesAction = nullptr;
    QAction *m_closeWindowAction = nullptr;
    QMenu *m_windowMenu = nullptr;
    QAction *m_searchWindowAction = nullptr;
    QMenu *m_toolsMenu = nullptr;
    QAction *m_optionsAction = nullptr;
    QAction *m_autoLocateAction = nullptr;
    QAction *m_checkFilesExistAction = nullptr;
    QAction *m_correctFileTypesAction = nullptr;
    QAction *m_clearBrowserCacheAction = nullptr;
    QAction *m_detectFileTypeAction = nullptr;
    QMenu *m_helpMenu = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_latestVersionAction = nullptr;
    QAction *m_makerShopAction = nullptr;
    QMenu *m_makerSitesMenu = nullptr;
    QAction *m_makerSiteOneAction = nullptr;
    QAction *m_makerSiteTwoAction = nullptr;
    QAction *m_tutorialAction = nullptr;
    QAction *m_customisationAction = nullptr;
    QAction *m_suggestionAction = nullptr;

    void buildToolBar(QWidget *central);
    void buildList(QWidget *central);
    void buildStatusBar();
    void buildMenus();
    void connectCommands();
    void connectListCommands();
    // Shows "停止下载以后，才能执行此操作！" and returns true while downloads run.
    bool refuseWhileDownloading();
    // Removes the rows the predicate takes and shows the new count.
    void clearItems(const std::function<bool(const DownloadItem &)> &take);
    // The current row, or -1 when there is none.
    int currentRow() const;
    // The current row when it is selected, else -1.
    int selectedRow() const;
    // The current row's file, or empty after telling the user it is missing.
    QString currentExistingFile();
    // Opens a row's file with its program; a body that may be a program
    // (named ".bin" on arrival) is opened only after the user agrees.
    void openRowFile(const DownloadItem &item, const QString &path);
    bool isRowSelected(int row) const;
    void loadSettings();
    // Wires the queue's news to the controls, and the controls' choices to
    // the queue.
    void connectQueue();
    // Hands the queue what the controls choose now.
    void pushOptions();
    // The method label and the thread box follow the chosen method; a new
    // method starts with one thread.
    void showMethod();
    // Close steps; false when the user keeps the window open.
    bool confirmClose();

    QWidget *m_central = nullptr;
    bool m_rowCountQueued = false;
    QPointer<DownloadQueue> m_queue;
    int m_shownMethod = 0;
    DownloadList *m_list = nullptr;
};

} // namespace quorvex
