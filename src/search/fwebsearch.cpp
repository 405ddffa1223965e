/*
 * Builds and drives the search window: a web page above a pending-article list, with a navigation
 * bar, status bar and menus. Rows come from the shown page (one page, or every page by clicking
 * next links and waiting in the event loop), from article pages and from downloads the page
 * offers. An AnalysisRun then works through the chosen rows and hands found files to the download
 * list. Many handlers run nested event loops, so they hold a QPointer to the window and return at
 * once when it was deleted meanwhile.
 */
#include "search/fwebsearch.h"

#include "app/appconfig.h"
#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/durations.h"
#include "app/eventwait.h"
#include "app/flowlayout.h"
#include "app/foption.h"
#include "app/fselefilesavepath.h"
#include "app/listviewhelpers.h"
#include "app/pathhelpers.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "app/windows.h"
#include "download/core/downloaditem.h"
#include "download/core/downloadlist.h"
#include "download/core/listcommands.h"
#include "search/addressinput.h"
#include "search/analysis.h"
#include "search/analysisrun.h"
#include "search/citation.h"
#include "search/citationexport.h"
#include "search/downloadhandoff.h"
#include "search/extraction.h"
#include "search/handoff.h"
#include "search/pendingexport.h"
#include "search/pendinglist.h"
#include "store/applicationlists.h"
#include "store/liststore.h"
#include "tools/fiecache.h"
#include "tools/frmabout.h"
#include "web/webbrowser.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <optional>

#include <algorithm>

namespace quorvex
{

namespace
{
const QString kCaption = QStringLiteral("Nature网页数据检索分析");
const QString kAddAll = QStringLiteral("加入全部到列表");
const QString kStopAddAll = QStringLiteral("停止加入全部");
const QString kBusyClearing = QStringLiteral("正在分析，不能清除！");
const QString kOpeningNextPage = QStringLiteral("正在打开下一页网页..");
const QString kAwaitingNextPage = QStringLiteral("等候打开下一页..");
// Timeout choices in seconds; a stored setting is used only when it is one of these.
const QStringList kTimeouts = {"5", "10", "15", "20", "30", "40", "50", "60", "90", "120"};
// Integer division gives a handle 8 pixels high; the minimum window size below works out to 600 by
// 333.
constexpr int kBarHeight = 120 / 15;
constexpr int kMinWebHeight = 80;
constexpr int kMinListHeight = 120;
const QString kSplitterStateKey = QStringLiteral("SplitterState");
constexpr int kMinWidth = 9000 / 15;
constexpr int kMinHeight = 5000 / 15;

// QPointer clears itself when the window is deleted on close, so Instance then builds a new
// window.
QPointer<fWebSearch> g_instance;

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QLabel *label(QWidget *parent, const QString &text)
{
    return new QLabel(text, parent);
}
} // namespace

fWebSearch *fWebSearch::Instance()
{
    // The window is built once and reused while it exists; loadWindow shows it and opens the start
    // page.
    if (!g_instance) {
        g_instance = new fWebSearch;
        g_instance->setAttribute(Qt::WA_DeleteOnClose);
        g_instance->loadWindow();
    }
    return g_instance;
}

fWebSearch::fWebSearch(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("fWebSearch"));
    setWindowTitle(kCaption);
    setMinimumSize(kMinWidth, kMinHeight);
    // The list belongs to the window; the store keeps its rows across windows through
    // attachPending and detachPending.
    m_list = new PendingList(this);
    // The rows of the last search window come back.
    if (ListStore *store = ApplicationLists())
        store->attachPending(m_list);

    // The page above, the pending list below; the user moves the split and
    // the window remembers it.
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    // Together with the panes' minimum heights, no pane can be dragged shut.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(kBarHeight);
    m_splitter->setStyleSheet(
        QStringLiteral("QSplitter::handle { background-color: rgb(255, 200, 140); }"));
    setCentralWidget(m_splitter);

    m_webPanel = new QWidget(m_splitter);
    m_webPanel->setObjectName(QStringLiteral("webPanel"));
    m_webPanel->setMinimumHeight(kMinWebHeight);
    m_browser = new WebBrowser(m_webPanel);
    m_browser->setObjectName(QStringLiteral("browser"));
    buildNavigationBar();

    m_listPanel = new QWidget(m_splitter);
    m_listPanel->setObjectName(QStringLiteral("listPanel"));
    m_listPanel->setMinimumHeight(kMinListHeight);
    buildListPanel();

    m_splitter->addWidget(m_webPanel);
    m_splitter->addWidget(m_listPanel);
    // On resize the page gains four times what the list gains.
    m_splitter->setStretchFactor(0, 4);
    m_splitter->setStretchFactor(1, 1);
    // Once the user drags the split, resizeEvent stops applying the default split and closeEvent
    // stores the state.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_splitChosen = true; });

    m_brandStatus = new QLabel(QStringLiteral("Virelle软件"), this);
    m_brandStatus->setObjectName(QStringLiteral("brandStatus"));
    m_activityStatus = new QLabel(this);
    m_activityStatus->setObjectName(QStringLiteral("activityStatus"));
    m_resultStatus = new QLabel(this);
    m_resultStatus->setObjectName(QStringLiteral("resultStatus"));
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    statusBar()->addWidget(m_brandStatus);
    statusBar()->addWidget(m_activityStatus, 1);
    // m_progressPanel is made in buildListPanel, which must run before this line.
    statusBar()->addWidget(m_progressPanel, 2);
    statusBar()->addPermanentWidget(m_resultStatus);
    m_progressPanel->hide();

    m_autoAnalyseTimer = new QTimer(this);
    m_autoAnalyseTimer->setObjectName(QStringLiteral("autoAnalyseTimer"));

    buildMenus();

    connect(m_browser, &WebBrowser::StatusTextChange, m_activityStatus, &QLabel::setText);
    connect(m_browser, &WebBrowser::DownloadOffered, this, &fWebSearch::onDownloadOffered);
    // Counts completed documents; openNextResultPage resets it before each click.
    connect(m_browser, &WebBrowser::DocumentComplete, this, [this] { ++m_pageLoadCount; });
    // The timer is started by onAutoAnalyseClicked with the configured interval and stopped when
    // the box is cleared or the window closes.
    connect(m_autoAnalyseTimer, &QTimer::timeout, this, [this] {
        // A run in progress takes the unanalysed rows anyway; a tick meanwhile is skipped.
        if (!m_analysisRunning)
            AnalysisRun(AnalysisVariant::Unanalysed);
    });
    // Each insertion of rows may start an automatic analysis through onRowsArrived.
    connect(m_list, &QAbstractItemModel::rowsInserted, this, &fWebSearch::onRowsArrived);
}

fWebSearch::~fWebSearch() = default;

void fWebSearch::buildListPanel()
{
    auto *listLabel = label(m_listPanel, QStringLiteral("待下载列表："));
    m_rowCountLabel = label(m_listPanel, QStringLiteral("0"));
    m_rowCountLabel->setObjectName(QStringLiteral("rowCountLabel"));
    auto *timeoutLabel = label(m_listPanel, QStringLiteral("网页打开超时设置："));
    m_timeoutCombo = new QComboBox(m_listPanel);
    m_timeoutCombo->setObjectName(QStringLiteral("timeoutCombo"));
    m_timeoutCombo->addItems(kTimeouts);
    auto *seconds = label(m_listPanel, QStringLiteral("秒"));
    m_openOnlyCheck =
        new QCheckBox(QStringLiteral("只提取OPEN项（其他项可能没有PDF文件！）"), m_listPanel);
    m_openOnlyCheck->setObjectName(QStringLiteral("openOnlyCheck"));
    m_openOnlyCheck->setChecked(true);
    auto *note = label(m_listPanel, QStringLiteral("（推荐使用下载方式二）"));
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, QColor(128, 0, 0));
    note->setPalette(notePalette);
    m_addPageButton = button(m_listPanel, "addPageButton", QStringLiteral("加入本页到列表"));
    m_collectAllButton = button(m_listPanel, "collectAllButton", kAddAll);
    m_exportButton = button(m_listPanel, "exportButton", QStringLiteral("导出数据..."));
    m_analyseButton = button(m_listPanel, "analyseButton", QStringLiteral("分析下载"));
    m_autoAnalyseCheck = new QCheckBox(QStringLiteral("自动分析未分析项"), m_listPanel);
    m_autoAnalyseCheck->setObjectName(QStringLiteral("autoAnalyseCheck"));

    // The controls above the list wrap onto more lines when the window is
    // narrow; a caption stays on the line of the box it names.
    auto group = [this](std::initializer_list<QWidget *> widgets) {
        auto *box = new QWidget(m_listPanel);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        for (QWidget *w : widgets) {
            w->setParent(box);
            row->addWidget(w);
        }
        return box;
    };
    m_rowCountLabel->setMinimumWidth(40);
    auto *controls = new FlowLayout(-1, 10, 4);
    m_controlsLayout = controls;
    controls->setContentsMargins(4, 4, 4, 0);
    controls->addWidget(group({listLabel, m_rowCountLabel}));
    controls->addWidget(group({timeoutLabel, m_timeoutCombo, seconds}));
    controls->addWidget(m_openOnlyCheck);
    controls->addWidget(note);
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_addPageButton, m_collectAllButton, m_exportButton,
                                          m_analyseButton, m_autoAnalyseCheck})
        controls->addWidget(w);

    m_listView = new QTreeView(m_listPanel);
    m_listView->setObjectName(QStringLiteral("listView"));
    m_listView->setModel(m_list);
    m_listView->setRootIsDecorated(false);
    // Rows are one line each: the view need not measure every row to lay out.
    m_listView->setUniformRowHeights(true);
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    StripeListRows(m_listView, 13);

    // The progress of an analysis goes into the status bar, so the list
    // stays in view while it fills with states.
    m_progressPanel = new QFrame(this);
    m_progressPanel->setObjectName(QStringLiteral("progressPanel"));
    m_progressBar = new QProgressBar(m_progressPanel);
    m_progressBar->setObjectName(QStringLiteral("analysisProgress"));
    m_progressBar->setTextVisible(true);
    m_progressBar->setFixedWidth(160);
    m_progressLabel = new QLabel(m_progressPanel);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    // A long title is cut at the panel's edge instead of widening the window.
    m_progressLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progressLabel->setMinimumWidth(80);
    m_stopButton = button(m_progressPanel, "stopButton", QStringLiteral("停止"));
    auto *progressLayout = new QHBoxLayout(m_progressPanel);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(6);
    progressLayout->addWidget(m_progressBar);
    progressLayout->addWidget(m_stopButton);
    progressLayout->addWidget(m_progressLabel, 1);

    auto *listArea = new QGridLayout;
    listArea->setContentsMargins(4, 0, 3, 3);
    listArea->addWidget(m_listView, 0, 0);

    auto *panelLayout = new QVBoxLayout(m_listPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(4);
    panelLayout->addLayout(controls);
    panelLayout->addLayout(listArea, 1);
    // Called after the model is set, so the state column's caption can be measured.
    fitStateColumn();

    connect(m_addPageButton, &QPushButton::clicked, this, &fWebSearch::onAddPageClicked);
    connect(m_collectAllButton, &QPushButton::clicked, this, &fWebSearch::onCollectAllClicked);
    connect(m_exportButton, &QPushButton::clicked, this, &fWebSearch::ExportList);
    connect(m_analyseButton, &QPushButton::clicked, this, &fWebSearch::onAnalyseClicked);
    connect(m_autoAnalyseCheck, &QCheckBox::clicked, this, &fWebSearch::onAutoAnalyseClicked);
    connect(m_stopButton, &QPushButton::clicked, this, &fWebSearch::onStopClicked);
    // A right click in the list opens the clear menu at the cursor.
    connect(m_listView, &QWidget::customContextMenuRequested, this,
            [this] { m_clearMenu->exec(QCursor::pos()); });
    // Both signals are needed: the current row can change without the selection changing, and the
    // reverse.
    connect(m_listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &fWebSearch::showSelectedRowReason);
    connect(m_listView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &fWebSearch::showSelectedRowReason);
    // A selected row that fails now says why at once.
    connect(m_list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                const QModelIndex current = m_listView->currentIndex();
                // The reason is refreshed only when the changed range covers the current row and
                // that row is selected.
                if (current.isValid() && isSelected(current.row()) && current.row() >= from.row() &&
                    current.row() <= to.row())
                    showSelectedRowReason();
            });
}

void fWebSearch::buildNavigationBar()
{
    // Back, forward, reload (stop while loading), the address, and a thin
    // line showing how far the page has loaded.
    const auto action = [this](const char *name, const QString &text, const QString &tip,
                               QStyle::StandardPixmap icon, QList<QKeySequence> keys) {
        auto *a = new QAction(style()->standardIcon(icon), text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(tip);
        a->setShortcuts(keys);
        // Served wherever the focus is in the window, the page included.
        a->setShortcutContext(Qt::WindowShortcut);
        // Added to the window so the shortcuts work even for actions with no visible button, such
        // as stop and the address bar.
        addAction(a);
        return a;
    };
    m_backAction = action("backAction", QStringLiteral("后退"), QStringLiteral("后退 (Alt+←)"),
                          QStyle::SP_ArrowBack, {QKeySequence(Qt::ALT | Qt::Key_Left)});
    m_forwardAction =
        action("forwardAction", QStringLiteral("前进"), QStringLiteral("前进 (Alt+→)"),
               QStyle::SP_ArrowForward, {QKeySequence(Qt::ALT | Qt::Key_Right)});
    m_reloadAction = action("reloadAction", QStringLiteral("刷新"),
                            QStringLiteral("刷新 (F5 或 Ctrl+R)"), QStyle::SP_BrowserReload,
                            {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)});
    m_stopAction = action("stopLoadAction", QStringLiteral("停止"), QStringLiteral("停止 (Esc)"),
                          QStyle::SP_BrowserStop, {QKeySequence(Qt::Key_Escape)});
    m_addressAction =
        action("addressAction", QStringLiteral("地址栏"), QStringLiteral("转到地址栏 (Ctrl+L)"),
               QStyle::SP_DirIcon, {QKeySequence(Qt::CTRL | Qt::Key_L)});
    connect(m_backAction, &QAction::triggered, this, [this] { m_browser->GoBack(); });
    connect(m_forwardAction, &QAction::triggered, this, [this] { m_browser->GoForward(); });
    connect(m_reloadAction, &QAction::triggered, this, [this] { m_browser->Refresh(); });
    connect(m_stopAction, &QAction::triggered, this, [this] { m_browser->Stop(); });
    // All text is selected so typing replaces the old address.
    connect(m_addressAction, &QAction::triggered, this, [this] {
        m_addressBox->setFocus(Qt::ShortcutFocusReason);
        m_addressBox->selectAll();
    });

    auto *bar = new QWidget(m_webPanel);
    bar->setObjectName(QStringLiteral("navigationBar"));
    const auto toolButton = [bar](const char *name, QAction *a) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        // With a default action the button follows that action's icon, tip and enabled state;
        // showLoadState swaps the reload button's action.
        b->setDefaultAction(a);
        b->setAutoRaise(true);
        return b;
    };
    m_backButton = toolButton("backButton", m_backAction);
    m_forwardButton = toolButton("forwardButton", m_forwardAction);
    m_reloadButton = toolButton("reloadButton", m_reloadAction);
    m_addressBox = new QLineEdit(bar);
    m_addressBox->setObjectName(QStringLiteral("addressBox"));
    m_addressBox->setPlaceholderText(QStringLiteral("输入网址或检索词，按回车打开"));
    m_addressBox->setToolTip(QStringLiteral("网址或检索词 (Ctrl+L)"));
    m_addressBox->setClearButtonEnabled(true);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(2, 2, 2, 2);
    barLayout->setSpacing(2);
    barLayout->addWidget(m_backButton);
    barLayout->addWidget(m_forwardButton);
    barLayout->addWidget(m_reloadButton);
    barLayout->addWidget(m_addressBox, 1);

    m_loadProgress = new QProgressBar(m_webPanel);
    m_loadProgress->setObjectName(QStringLiteral("loadProgress"));
    m_loadProgress->setRange(0, 100);
    m_loadProgress->setValue(0);
    m_loadProgress->setTextVisible(false);
    // Always there, so the page does not jump when a load starts or ends.
    m_loadProgress->setFixedHeight(3);
    m_loadProgress->setStyleSheet(
        QStringLiteral("QProgressBar { border: 0; background: transparent; }"
                       " QProgressBar::chunk { background-color: rgb(0, 120, 215); }"));

    auto *webLayout = new QVBoxLayout(m_webPanel);
    webLayout->setContentsMargins(0, 0, 0, 0);
    webLayout->setSpacing(0);
    webLayout->addWidget(bar);
    webLayout->addWidget(m_loadProgress);
    webLayout->addWidget(m_browser, 1);

    // Only Enter opens the typed text; editing alone opens nothing.
    connect(m_addressBox, &QLineEdit::returnPressed, this, &fWebSearch::onAddressEntered);
    connect(m_browser, &QWebEngineView::urlChanged, this, &fWebSearch::showAddress);
    connect(m_browser, &QWebEngineView::loadStarted, this, [this] { showLoadState(true); });
    connect(m_browser, &QWebEngineView::loadFinished, this, [this] { showLoadState(false); });
    connect(m_browser, &QWebEngineView::loadProgress, m_loadProgress, &QProgressBar::setValue);
    // Sets the reload action and the navigation state before any page has loaded.
    showLoadState(false);
}

void fWebSearch::onAddressEntered()
{
    // An empty result from AddressForInput means there is nothing to open.
    const QString address = AddressForInput(m_addressBox->text());
    if (address.isEmpty())
        return;
    // Clearing the modified flag lets showAddress replace the text with the address that loads.
    m_addressBox->setModified(false);
    m_browser->Navigate(address);
    m_browser->setFocus(Qt::OtherFocusReason);
}

void fWebSearch::showAddress(const QUrl &url)
{
    // What the user is typing stays until it is sent.
    if (m_addressBox->hasFocus() && m_addressBox->isModified())
        return;
    const QString text = url.toString();
    // The blank start page shows as an empty box, so the placeholder text is visible.
    m_addressBox->setText(text == QLatin1String("about:blank") ? QString() : text);
    // The cursor at the start keeps the beginning of a long address in view.
    m_addressBox->setCursorPosition(0);
    m_addressBox->setModified(false);
    showNavigationState();
}

void fWebSearch::showLoadState(bool loading)
{
    // While loading, the reload button shows stop; when loading ends the thin progress line goes
    // back to empty.
    m_reloadButton->setDefaultAction(loading ? m_stopAction : m_reloadAction);
    if (!loading)
        m_loadProgress->setValue(0);
    showNavigationState();
}

void fWebSearch::showNavigationState()
{
    // While "加入全部到列表" follows the pages, nothing else may move the page.
    m_backAction->setEnabled(!m_collecting && m_browser->CanGoBack());
    m_forwardAction->setEnabled(!m_collecting && m_browser->CanGoForward());
    // While collecting, every navigation action is off, shortcuts included, since the actions
    // belong to the window.
    for (QAction *a : {m_reloadAction, m_stopAction, m_addressAction})
        a->setEnabled(!m_collecting);
}

void fWebSearch::buildMenus()
{
    m_addMenu = menuBar()->addMenu(QStringLiteral("加入"));
    m_addMenu->setObjectName(QStringLiteral("addMenu"));
    // The menu is hidden from the bar and used only as the popup of onAnalyseClicked.
    m_addMenu->menuAction()->setVisible(false);
    const std::pair<QString, AnalysisVariant> variants[] = {
        {QStringLiteral("分析未分析项"), AnalysisVariant::Unanalysed},
        {QStringLiteral("分析失败项"), AnalysisVariant::Failed},
        {QStringLiteral("分析选中项"), AnalysisVariant::Selected},
        {QStringLiteral("分析全部"), AnalysisVariant::All},
    };
    for (const auto &[caption, variant] : variants) {
        // The variant is copied because a structured binding cannot be captured by a lambda in
        // C++17.
        const AnalysisVariant v = variant;
        m_addMenu->addAction(caption, this, [this, v] { AnalysisRun(v); });
    }

    QMenu *browse = menuBar()->addMenu(QStringLiteral("浏览(&B)"));
    browse->addAction(QStringLiteral("打开Nature首页"), this,
                      [this] { m_browser->Navigate(config::JournalHomePage()); });
    browse->addAction(QStringLiteral("打开指定网址..."), this, &fWebSearch::OpenAddress);
    browse->addAction(m_backAction);
    browse->addAction(m_forwardAction);
    browse->addSeparator();
    browse->addAction(QStringLiteral("关闭本窗口"), this, &QWidget::close);

    m_clearMenu = menuBar()->addMenu(QStringLiteral("清除(&C)"));
    m_clearMenu->setObjectName(QStringLiteral("clearMenu"));
    m_clearMenu->addAction(QStringLiteral("清除选中项"), this,
                           [this] { ClearRows(ClearSelected); });
    m_clearMenu->addAction(QStringLiteral("清除分析成功项"), this,
                           [this] { ClearRows(ClearSucceeded); });
    m_clearMenu->addAction(QStringLiteral("清除标题含指定字符项"), this,
                           [this] { ClearRows(ClearTitleContains); });
    m_clearMenu->addAction(QStringLiteral("清除标题不含指定字符项"), this,
                           [this] { ClearRows(ClearTitleLacks); });
    m_clearMenu->addSeparator();
    m_clearMenu->addAction(QStringLiteral("清空全部"), this, &fWebSearch::clearAll);

    QMenu *tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    tools->addAction(QStringLiteral("设置"), this, [this] {
        fOption dialog(this);
        dialog.exec();
    });
    tools->addAction(QStringLiteral("打开下载窗口"), this, [] {
        // DownloadListForHandOff creates the download window when missing, so LoadedDownloadWindow
        // then finds it.
        if (DownloadListForHandOff())
            if (QWidget *w = LoadedDownloadWindow()) {
                w->show();
                w->raise();
            }
    });
    tools->addAction(QStringLiteral("查看IE浏览器缓存"), this, [this] { fIEcache::Open(this); });
    tools->addAction(QStringLiteral("清空IE浏览器缓存"), this,
                     [this] { fIEcache::ClearBrowserCache(true, this); });

    QMenu *help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(QStringLiteral("关于(&A)"), this, [this] { frmAbout::Open(this); });
    help->addAction(QStringLiteral("最新版本"), this,
                    [] { OpenInBrowser(config::UpdatePageAddress(), false); });
    QMenu *sites = help->addMenu(QStringLiteral("作者网站"));
    for (const QString &key : {config::kBrandSiteVirelle, config::kBrandSiteOstrana})
        sites->addAction(key, this, [key] { OpenInBrowser(config::MakerPage(key), true); });
    help->addAction(QStringLiteral("软件定制"), this,
                    [] { OpenInBrowser(config::MakerPage(config::kCustomSoftwarePage), true); });
    help->addAction(QStringLiteral("给软件作者建议"), this, [] { SendSuggestionMail(); });
}

void fWebSearch::loadWindow()
{
    setWindowTitle(kCaption + QLatin1Char('-') + kAppTitle);
    setWindowIcon(AppIcon());
    // 30 seconds unless a stored value is one of the listed choices.
    m_timeoutCombo->setCurrentText(QStringLiteral("30"));
    const QString stored =
        SettingsStore::Read(keys::kSearchWindow, keys::kSearchTimeout, keys::kSearchTimeoutDefault);
    if (kTimeouts.contains(stored))
        m_timeoutCombo->setCurrentText(stored);
    // m_stopAnalysis true marks that no run is active, which clearing rows requires.
    m_stopAnalysis = true;
    m_browser->setSilent(true);
    // The blank page comes first; the real start page is opened only after the window is shown,
    // the split restored and pending events processed, so it loads into a laid-out window.
    m_browser->Navigate(QStringLiteral("about:blank"));
    showMaximized();
    restoreSplit();
    m_loaded = true;
    QCoreApplication::processEvents();
    m_browser->Navigate(config::JournalHomePage());
}

void fWebSearch::closeEvent(QCloseEvent *event)
{
    // Closing ends a collection loop, the automatic timer and any run. m_stoppedByUser keeps
    // endAnalysis from starting a new run for deferred rows.
    m_stopCollecting = true;
    m_autoAnalyseTimer->stop();
    m_stoppedByUser = true;
    stopAnalysis();
    SettingsStore::Write(keys::kSearchWindow, keys::kSearchTimeout, m_timeoutCombo->currentText());
    // The split is stored only when the user chose it or one was restored; otherwise the default
    // applies next time.
    if (m_splitChosen)
        SettingsStore::Write(keys::kSearchWindow, kSplitterStateKey,
                             QString::fromLatin1(m_splitter->saveState().toBase64()));
    MarkUnloaded(this);
    event->accept();
    // The list is kept for the next search window.
    if (ListStore *store = ApplicationLists())
        store->detachPending();
    QCoreApplication::processEvents();
    MainWindowClosed(QStringLiteral("fFileDownload"));
}

// ---- layout --------------------------------------------------------------

void fWebSearch::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Until the user moves the split (or a stored one is restored), the page
    // keeps four fifths of the height the window has now: maximising settles
    // the size only after the window is shown.
    if (!m_splitChosen && isVisible())
        applyInitialSplit();
    // The row stripes are redone for the new size.
    StripeListRows(m_listView, 13);
}

void fWebSearch::applyInitialSplit()
{
    // Example: a splitter 608 pixels high with an 8-pixel handle leaves 600 for the panes.
    const int total = m_splitter->height() - m_splitter->handleWidth();
    if (total <= 0)
        return;
    // The page takes four fifths, unless the list would then show fewer
    // than kRowsInView rows; the page keeps its minimum in any case.
    const int list = qMin(std::max({kMinListHeight, total / 5, listHeightForRows(kRowsInView)}),
                          total - kMinWebHeight);
    const int web = qMax(kMinWebHeight, total - list);
    m_splitter->setSizes({web, qMax(kMinListHeight, total - web)});
}

int fWebSearch::listHeightForRows(int rows) const
{
    // The controls above the list wrap at the panel's width; below them the
    // list's header, the rows and the frame.
    const int width = m_splitter->width() > 0 ? m_splitter->width() : m_listPanel->width();
    const QMargins margins = m_controlsLayout->contentsMargins();
    const int controls = m_controlsLayout->hasHeightForWidth()
                             ? m_controlsLayout->heightForWidth(width)
                             : m_controlsLayout->sizeHint().height();
    // The first row's height is used; an empty list gives 0 or less, so the font height plus 4 is
    // used instead.
    int row = static_cast<const QAbstractItemView *>(m_listView)->sizeHintForRow(0);
    if (row <= 0)
        row = m_listView->fontMetrics().height() + 4;
    const int header = m_listView->header()->sizeHint().height();
    const int frame = 2 * m_listView->frameWidth();
    // The panel's spacing, the list area's bottom margin, and a little slack.
    const int gaps = 4 + 3 + 4;
    return controls + margins.bottom() + header + rows * row + frame + gaps;
}

void fWebSearch::restoreSplit()
{
    const QByteArray state = QByteArray::fromBase64(
        SettingsStore::Read(keys::kSearchWindow, kSplitterStateKey, QString()).toLatin1());
    // With nothing stored, or a state the splitter rejects, the default split is used.
    if (!state.isEmpty() && m_splitter->restoreState(state))
        m_splitChosen = true;
    else
        applyInitialSplit();
}

// ---- extraction and collection ---------------------------------------------

void fWebSearch::yield()
{
    // Lets the page, timers and stop clicks run; callers check their QPointer after each call.
    QCoreApplication::processEvents();
}

void fWebSearch::waitForEvents(const QDeadlineTimer &until)
{
    // Sleeps in the event loop until something happens, at most a short
    // while, so that stop requests and time-outs are still seen in time and
    // a wait costs no processor time while the browser works. The last sleep
    // ends at the deadline, not a millisecond or two after it.
    const qint64 leftMs = (until.remainingTimeNSecs() + 999999) / 1000000;
    WaitForEvents(int(std::clamp<qint64>(leftMs, 1, 50)));
}

QString fWebSearch::extractionFolder() const
{
    // A folder is given only when prompting for it is on; otherwise the rows carry an empty
    // folder.
    return preferences().promptSaveFolder() ? preferences().saveFolder() : QString();
}

void fWebSearch::showRowCount()
{
    m_rowCountLabel->setText(QString::number(m_list->count()));
    m_rowCountLabel->adjustSize();
}

const QString fWebSearch::kNoRowsOnPage = QStringLiteral("本页没有找到可加入列表的文章");

int fWebSearch::ExtractCurrentPage(const QString &folder)
{
    QPointer<fWebSearch> self(this);
    // The window can be deleted while the page is read, hence the check right after.
    const Document doc = m_browser->Document(ResultPageSelection());
    if (!self)
        return 0;
    return extractFrom(doc, folder);
}

int fWebSearch::extractFrom(const Document &doc, const QString &folder)
{
    // Qualified so the free reader is called, not this class's member of the same name.
    const int found = quorvex::ExtractCurrentPage(
        doc, *m_list, folder, m_openOnlyCheck->isChecked(), config::JournalHost());
    showRowCount();
    // Otherwise a page of another kind, or one the site changed, would add
    // nothing without a word.
    if (found == 0)
        m_activityStatus->setText(kNoRowsOnPage);
    return found;
}

void fWebSearch::onAddPageClicked()
{
    QPointer<fWebSearch> self(this);
    QString folder;
    // The folder is asked for only when prompting is on; a deleted window ends the call.
    if (preferences().promptSaveFolder()) {
        fSeleFileSavePath::Ask(this);
        if (!self)
            return;
        folder = preferences().saveFolder();
    }
    const int found = ExtractCurrentPage(folder);
    if (!self)
        return;
    // A page that gave no rows is tried as a single article page.
    if (found == 0)
        addArticlePage(folder);
    if (self)
        autoSizeList();
}

bool fWebSearch::addArticlePage(const QString &folder)
{
    // An article page (no result rows) is added as itself when it names its
    // title and its PDF, the way the analysis would read it.
    QPointer<fWebSearch> self(this);
    // The page is read as the live document's HTML, so content added by scripts is included.
    const QString page =
        m_browser->RunScript(QStringLiteral("document.documentElement.outerHTML")).toString();
    if (!self || page.isEmpty())
        return false;
    const QString address = m_browser->LocationURL();
    const Citation citation = CitationFromPage(page);
    // A page is added only when it names a title and has a citation PDF address or PDF links.
    if (citation.title.isEmpty())
        return false;
    if (CitationPdfUrl(page).isEmpty() && PdfLinksInPage(page).isEmpty())
        return false;
    PendingArticle row;
    row.title = StripLineBreaks(citation.title).trimmed();
    // Both the key and the tag are the page's own address.
    row.key = address;
    row.type = QStringLiteral("pdf");
    row.folder = folder;
    row.tag = address;
    row.citation = citation;
    // When the list refuses the row nothing else happens and false is returned.
    if (!m_list->add(row))
        return false;
    showRowCount();
    m_activityStatus->setText(QStringLiteral("已加入本页文章：") + row.title);
    // A PDF address found in the page is handed straight to the download list and the row marked
    // successful; otherwise the row stays for analysis.
    const QString pdf = PdfAddressInPage(page, address);
    if (pdf.isEmpty())
        return true;
    // Handed on as the analysis hands on a row whose PDF it found.
    addToDownloadList(pdf, row.title, row.type, row.folder, address);
    m_list->setStateOfKey(address, analysisstate::Success);
    showDownloadWindow(false);
    return true;
}

// Three outcomes: nullopt when the window was deleted during the dialog, false when no folder is
// set, true when one is. The dialog appears only when no folder is stored yet.
std::optional<bool> fWebSearch::saveFolderChosen()
{
    QPointer<fWebSearch> self(this);
    if (preferences().saveFolder().isEmpty()) {
        fSeleFileSavePath::Ask(this);
        if (!self)
            return std::nullopt;
    }
    return !preferences().saveFolder().isEmpty();
}

void fWebSearch::onDownloadOffered(const OfferedDownload &offer)
{
    // A file the page asks for (a clicked PDF link) goes to the download
    // list under the usual save folder; the browser itself saved nothing.
    const std::optional<bool> chosen = saveFolderChosen();
    if (!chosen)
        return;
    if (!*chosen) {
        m_activityStatus->setText(QStringLiteral("没有选择保存路径，文件未加入下载列表"));
        return;
    }
    // Title fallbacks in order: link text, page title, file name from the address path. Example:
    // ".../files/report.v2.pdf" gives "report.v2".
    QString title = offer.linkText.trimmed();
    if (title.isEmpty())
        title = offer.pageTitle.trimmed();
    if (title.isEmpty())
        title = QFileInfo(QUrl(offer.url).path()).completeBaseName();
    // Type from the suggested file name, e.g. "Paper.PDF" gives "pdf"; failing that a PDF MIME
    // type gives "pdf", else it stays empty.
    QString type = QFileInfo(offer.suggestedName).suffix().toLower();
    if (type.isEmpty() && offer.mimeType == QLatin1String("application/pdf"))
        type = QStringLiteral("pdf");
    addToDownloadList(offer.url, title, type, QString(), offer.pageUrl);
    m_activityStatus->setText(QStringLiteral("已加入下载列表：") +
                              StripLineBreaks(title).trimmed());
    // The download window comes into view without covering the page.
    if (QWidget *w = LoadedDownloadWindow(); w && w->isHidden()) {
        // The window is shown without taking focus, and then this window is raised again.
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        showDownloadWindow(false);
        w->setAttribute(Qt::WA_ShowWithoutActivating, false);
        raise();
        activateWindow();
    } else {
        showDownloadWindow(false);
    }
}

bool fWebSearch::openNextResultPage()
{
    QPointer<fWebSearch> self(this);
    // One read serves the extraction and the next-page search.
    const Document doc = m_browser->Document(ResultPageSelection());
    if (!self)
        return false;
    // The page's rows are taken even when it has no next link; a null document then ends the run.
    extractFrom(doc, extractionFolder());
    if (doc.isNull())
        return false;
    const Element next = FindNextPageLink(doc);
    if (next.isNull())
        return false;

    // Example: "30" in the box gives a 30000 ms deadline for the load.
    const qint64 timeoutMs = m_timeoutCombo->currentText().toInt() * 1000LL;
    const QDeadlineTimer loadDeadline(timeoutMs, Qt::PreciseTimer);
    m_pageLoadCount = 0;
    m_activityStatus->setText(kOpeningNextPage);
    statusBar()->repaint();
    // The wait ends when the top-level load the click starts has completed:
    // this browser reports one completed load per navigation, redirects
    // included, and none for frames.
    const int loadsBefore = m_browser->LoadsStarted();
    next.click();
    yield();
    if (!self)
        return false;
    // A load that does not complete by the deadline still leaves the loop and true is returned, so
    // the caller reads whatever page is shown.
    while (!m_stopCollecting) {
        if (m_browser->LastCompletedLoad() > loadsBefore)
            break;
        waitForEvents(loadDeadline);
        if (!self)
            return false;
        if (loadDeadline.hasExpired())
            break;
    }
    m_activityStatus->setText(kAwaitingNextPage);
    // A fixed one-second pause follows each load; a stop cuts it short.
    const QDeadlineTimer pause(1000, Qt::PreciseTimer);
    while (!m_stopCollecting) {
        waitForEvents(pause);
        if (!self)
            return false;
        if (pause.hasExpired())
            break;
    }
    return true;
}

void fWebSearch::onCollectAllClicked()
{
    QPointer<fWebSearch> self(this);
    // The button's text tells whether a run is going; a click during a run only asks it to stop.
    if (m_collectAllButton->text() != kAddAll) {
        m_stopCollecting = true;
        autoSizeList();
        return;
    }
    m_collectAllButton->setText(kStopAddAll);
    const QPalette normal = m_collectAllButton->palette();
    QPalette red = normal;
    red.setColor(QPalette::Button, QColor(255, 0, 0));
    m_collectAllButton->setPalette(red);
    // The page is locked for the run, so no click can move it between reads.
    m_webPanel->setEnabled(false);
    m_stopCollecting = false;
    m_collecting = true;
    showNavigationState();
    if (preferences().promptSaveFolder()) {
        fSeleFileSavePath::Ask(this);
        if (!self)
            return;
    }
    // The folder is read once and used for every page of the run.
    const QString folder = extractionFolder();
    // Each pass yields, then openNextResultPage reads the current page and clicks its next link;
    // the loop ends when it returns false or a stop arrives.
    for (;;) {
        yield();
        if (!self)
            return;
        // Each turn reads the page it reached once: that read gives its rows
        // and its next-page link. A run that ends there has read its last page.
        if (!openNextResultPage() || !self)
            break;
        yield();
        if (!self)
            return;
        if (m_stopCollecting) {
            // A stop cut the wait short: the page that came is still read.
            ExtractCurrentPage(folder);
            break;
        }
    }
    // The button, the page and the navigation are restored only while the window still exists.
    if (!self)
        return;
    m_collecting = false;
    // The page-turning texts end with the run.
    if (m_activityStatus->text() == kOpeningNextPage ||
        m_activityStatus->text() == kAwaitingNextPage)
        m_activityStatus->clear();
    showNavigationState();
    m_collectAllButton->setPalette(normal);
    m_collectAllButton->setText(kAddAll);
    m_webPanel->setEnabled(true);
    autoSizeList();
}

void fWebSearch::OpenAddress()
{
    bool ok = false;
    const QString address = dialogs()
                                .input(QStringLiteral("请输入需要打开的网址："),
                                       QStringLiteral("请输入..."), QString(), &ok)
                                .trimmed();
    if (ok && !address.isEmpty())
        m_browser->Navigate(address);
}

// ---- analysis --------------------------------------------------------------

bool fWebSearch::isSelected(int row) const
{
    // The view may have no selection model; then no row counts as selected.
    return m_listView->selectionModel() &&
           m_listView->selectionModel()->isRowSelected(row, QModelIndex());
}

bool fWebSearch::addToDownloadList(const QString &url, const QString &articleTitle,
                                   const QString &articleType, const QString &saveFolder,
                                   const QString &reference)
{
    // The row is appended when the download list exists; true is returned either way.
    if (DownloadList *list = DownloadListForHandOff())
        list->append(HandOffRow(url, articleTitle, articleType, saveFolder, reference));
    return true;
}

void fWebSearch::AnalysisRun(AnalysisVariant variant)
{
    // One run at a time: the rows of a second one would interleave with the
    // first one's and its stop would end both.
    if (m_analysisRunning)
        return;
    QPointer<fWebSearch> self(this);
    m_analysisRunning = true;
    m_stoppedByUser = false;
    m_rowsArrivedDuringRun = false;
    m_analyseButton->setEnabled(false);
    m_stopAnalysis = false;
    m_progressLabel->setText(QStringLiteral("正在分析,请稍候..."));
    m_progressBar->setRange(0, 0);
    m_progressBar->setFormat(QStringLiteral("分析中"));
    m_progressPanel->show();
    emit analysisStarted();
    if (!self)
        return;
    // The download window is shown at the end unless this is an All run with automatic analysis
    // on.
    const bool showAtEnd = !(variant == AnalysisVariant::All && m_autoAnalyseCheck->isChecked());
    // An empty list ends the run at once with a summary of 0.
    if (m_list->isEmpty()) {
        endAnalysis(0, showAtEnd, true);
        return;
    }
    const Preferences &p = preferences();
    // Folder handling: with prompting on nothing is asked here; an automatic run of unanalysed
    // rows with no folder ends silently, with no summary; any other run asks, and a cancel ends it
    // with a summary of 0.
    if (p.promptSaveFolder()) {
    } else if (variant == AnalysisVariant::Unanalysed && m_autoAnalyseCheck->isChecked()) {
        if (p.saveFolder().isEmpty()) {
            endAnalysis(0, false, false);
            return;
        }
    } else {
        const bool cancelled = !fSeleFileSavePath::Ask(this);
        if (!self)
            return;
        if (cancelled) {
            endAnalysis(0, showAtEnd, true);
            return;
        }
    }

    AnalysisLimits limits;
    limits.pageFetchTimeoutSec = durations().pageFetchTimeoutSec;
    // The run is a child of this window; endAnalysis schedules its deletion.
    auto *run = new quorvex::AnalysisRun(*m_list, variant, limits, this);
    run->setObjectName(QStringLiteral("analysisRun"));
    // The run asks about the selection as it reaches each row, so it sees the selection as it is
    // then.
    run->setSelection([this](int row) { return isSelected(row); });
    connect(run, &quorvex::AnalysisRun::progress, this, &fWebSearch::showAnalysisProgress);
    connect(run, &quorvex::AnalysisRun::handOff, this, &fWebSearch::addToDownloadList);
    connect(run, &quorvex::AnalysisRun::rowDone, this, [this] { fitStateColumn(); });
    connect(run, &quorvex::AnalysisRun::finished, this,
            [this, showAtEnd](int successes) { endAnalysis(successes, showAtEnd, true); });
    m_run = run;
    run->start();
    // A stop pressed while the save folder was asked ends the run after its first row.
    if (m_stopAnalysis)
        run->stop();
}

void fWebSearch::showAnalysisProgress(int index, int count, const QString &title)
{
    // A real range replaces the busy indicator set by AnalysisRun, e.g. index 3 of 10 shows 3/10.
    m_progressBar->setRange(0, count);
    m_progressBar->setValue(index);
    m_progressBar->setFormat(QStringLiteral("分析中 %1/%2").arg(index).arg(count));
    m_progressLabel->setText(AnalysisProgressText(index, count, title));
    m_progressLabel->setToolTip(title);
}

void fWebSearch::endAnalysis(int successes, bool showDownloads, bool summary)
{
    m_progressPanel->hide();
    // Marks that no run is active, which lets rows be cleared again.
    m_stopAnalysis = true;
    if (summary) {
        m_summary = QStringLiteral("本次分析成功：%1条").arg(successes);
        m_resultStatus->setText(m_summary);
    }
    if (showDownloads)
        showDownloadWindow(false);
    // deleteLater because this is often called from the run's own finished signal.
    if (m_run)
        m_run->deleteLater();
    m_run = nullptr;
    m_analysisRunning = false;
    m_analyseButton->setEnabled(true);
    fitStateColumn();
    emit analysisFinished(successes);
    // Rows that came while the run went are taken now, unless the user stopped it.
    if (m_rowsArrivedDuringRun && !m_stoppedByUser) {
        m_rowsArrivedDuringRun = false;
        onRowsArrived();
    }
}

void fWebSearch::stopAnalysis()
{
    m_stopAnalysis = true;
    if (m_run)
        m_run->stop();
}

void fWebSearch::onRowsArrived()
{
    // Rows start an analysis only while automatic analysis is on.
    if (!m_autoAnalyseCheck->isChecked())
        return;
    if (m_analysisRunning) {
        m_rowsArrivedDuringRun = true;
        return;
    }
    queueAutomaticAnalysis();
}

void fWebSearch::queueAutomaticAnalysis()
{
    // Rows come one at a time while a page is read: they are taken together
    // on the next pass of the event loop.
    if (m_autoStartQueued)
        return;
    m_autoStartQueued = true;
    // Queued so the many insertions of one page start a single run; the flag is reset when it
    // runs.
    QMetaObject::invokeMethod(this, &fWebSearch::startAutomaticAnalysis, Qt::QueuedConnection);
}

void fWebSearch::startAutomaticAnalysis()
{
    m_autoStartQueued = false;
    // Checked again, since the box or a run may have changed while the call waited in the queue.
    if (m_autoAnalyseCheck->isChecked() && !m_analysisRunning)
        AnalysisRun(AnalysisVariant::Unanalysed);
}

void fWebSearch::fitStateColumn()
{
    // The state column is as wide as its caption and its longest state, so
    // that a run's outcome is never cut off.
    const QFontMetrics metrics(m_listView->font());
    // The focus frame margin on each side plus a little room, so the text is not elided.
    const int padding =
        2 * (m_listView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 8;
    int width = m_listView->header()->sectionSizeHint(PendingList::ColState);
    for (const QString &state : {analysisstate::Success, analysisstate::Failed})
        width = qMax(width, metrics.horizontalAdvance(state) + padding);
    width = qMax(width, static_cast<const QAbstractItemView *>(m_listView)
                            ->sizeHintForColumn(PendingList::ColState));
    // The column is only widened, never narrowed, so a width the user set that is larger stays.
    if (m_listView->columnWidth(PendingList::ColState) < width)
        m_listView->setColumnWidth(PendingList::ColState, width);
}

void fWebSearch::autoSizeList()
{
    AutoSizeColumns(m_listView, -2);
    fitStateColumn();
}

void fWebSearch::showSelectedRowReason()
{
    const QModelIndex current = m_listView->currentIndex();
    // The current row is used when selected; otherwise the first selected row; otherwise none, and
    // the status shows the run summary.
    int row = current.isValid() && isSelected(current.row()) ? current.row() : -1;
    if (row < 0 && m_listView->selectionModel()) {
        const QModelIndexList rows = m_listView->selectionModel()->selectedRows();
        if (!rows.isEmpty())
            row = rows.first().row();
    }
    // Out-of-range rows give no reason, so the summary is shown instead.
    const QString reason = row >= 0 && row < m_list->count() ? m_list->at(row).reason : QString();
    m_resultStatus->setText(reason.isEmpty() ? m_summary : reason);
}

void fWebSearch::showDownloadWindow(bool restore)
{
    QWidget *w = LoadedDownloadWindow();
    if (!w)
        return;
    w->update();
    if (w->isHidden())
        w->show();
    // Only a restoring caller brings a minimised window back.
    if (restore && w->isMinimized())
        w->showNormal();
}

void fWebSearch::onAnalyseClicked()
{
    if (m_analysisRunning)
        return;
    QPointer<fWebSearch> self(this);
    // The button is off while the popup is open; afterwards it comes back unless a run began.
    m_analyseButton->setEnabled(false);
    if (m_list->isEmpty()) {
        ShowMessage(QStringLiteral("列表没有数据哦！"), MessageIcon::Information);
    } else if (!m_listView->selectionModel()->hasSelection()) {
        AnalysisRun(AnalysisVariant::All);
    } else {
        m_addMenu->exec(QCursor::pos());
    }
    if (self)
        m_analyseButton->setEnabled(!m_analysisRunning);
}

void fWebSearch::onAutoAnalyseClicked()
{
    if (!m_autoAnalyseCheck->isChecked()) {
        m_autoAnalyseTimer->stop();
        return;
    }
    // Turning automatic analysis on needs a save folder; without one the box is cleared again.
    const std::optional<bool> chosen = saveFolderChosen();
    if (!chosen)
        return;
    if (!*chosen) {
        m_autoAnalyseCheck->setChecked(false);
        m_autoAnalyseTimer->stop();
        return;
    }
    // Example: an interval of 60 seconds gives a timer tick every 60000 ms.
    m_autoAnalyseTimer->start(durations().autoAnalysisSec * 1000);
    // Rows already waiting are taken now, as rows that arrive later are.
    for (int i = 0; i < m_list->count(); ++i) {
        // One queued start is enough as soon as any row would be taken.
        if (VariantTakes(AnalysisVariant::Unanalysed, m_list->at(i), false)) {
            queueAutomaticAnalysis();
            break;
        }
    }
}

void fWebSearch::onStopClicked()
{
    // A user stop keeps endAnalysis from starting a new run for rows that arrived meanwhile.
    m_stoppedByUser = true;
    stopAnalysis();
}

// ---- maintenance and export --------------------------------------------------

void fWebSearch::ClearRows(int rule)
{
    // m_stopAnalysis is false only while a run is active.
    if (!m_stopAnalysis) {
        ShowMessage(kBusyClearing, MessageIcon::Error);
        return;
    }
    QString text;
    if (rule == ClearTitleContains || rule == ClearTitleLacks) {
        bool ok = false;
        text = dialogs().input(QStringLiteral("请输入指定字符："), kAppTitle, QString(), &ok);
        // A cancelled or empty entry clears nothing.
        if (!ok || text.isEmpty())
            return;
    }
    if (m_list->isEmpty())
        return;
    // Repainting is paused while many rows may be removed.
    m_listView->setUpdatesEnabled(false);
    m_list->removeWhere([&](int row, const PendingArticle &r) {
        switch (rule) {
        case ClearSelected:
            return isSelected(row);
        case ClearSucceeded:
            return r.state == analysisstate::Success;
        case ClearTitleContains:
            return r.title.contains(text, Qt::CaseInsensitive);
        case ClearTitleLacks:
            return !r.title.contains(text, Qt::CaseInsensitive);
        default:
            return false;
        }
    });
    m_listView->setUpdatesEnabled(true);
    showRowCount();
}

void fWebSearch::clearAll()
{
    if (!m_stopAnalysis) {
        ShowMessage(kBusyClearing, MessageIcon::Error);
        return;
    }
    // Everything is cleared only after the user confirms.
    if (!AskYesNo(QStringLiteral("您确定要清空辛辛苦苦搜索的列表数据吗？")))
        return;
    m_list->clear();
    showRowCount();
}

void fWebSearch::ExportList()
{
    if (m_list->isEmpty())
        return;
    QString chosenFilter;
    QString file = dialogs().saveFileName(QStringLiteral("导出数据"), DialogStartFolder(),
                                          ExportFilter(), &chosenFilter);
    if (file.isEmpty())
        return;
    // The format comes from the name and the chosen filter; a name without a suffix gets that
    // format's extension.
    const ExportFormat format = ExportFormatFor(file, chosenFilter);
    if (QFileInfo(file).suffix().isEmpty())
        file += ExportExtension(format);
    QByteArray bytes;
    switch (format) {
    case ExportFormat::Text:
        bytes = PendingExportBytes(*m_list);
        break;
    case ExportFormat::Ris:
        // DownloadedPdfOf lets the export include the PDF the download list holds for each
        // article.
        bytes = RisExportBytes(*m_list, DownloadedPdfOf);
        break;
    case ExportFormat::BibTeX:
        bytes = BibTeXExportBytes(*m_list, DownloadedPdfOf);
        break;
    case ExportFormat::Csv:
        bytes = CsvExportBytes(*m_list, DownloadedPdfOf);
        break;
    }
    // A folder that is gone or cannot be written is said, in the download
    // rows' words for the same faults.
    QString error;
    if (!WriteExportFile(file, bytes, &error)) {
        ShowMessage(error, MessageIcon::Error);
        return;
    }
    // The message reports the size of the file as written.
    ShowMessage(ExportDoneMessage(QFileInfo(file).size()), MessageIcon::Information);
}

} // namespace quorvex
