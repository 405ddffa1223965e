// Construction of the download window: controls, menus, status bar.
#include "download/window/ffiledownload.h"

#include "app/appconfig.h"
#include "app/controlrows.h"
#include "app/desktop.h"
#include "app/durations.h"
#include "app/flowlayout.h"
#include "app/windows.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/window/loginpanel.h"
#include "download/window/progressdelegate.h"
#include "tools/fiecache.h"
#include "tools/frmabout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace quorvex
{

namespace
{

// Adds an entry with the caption to the menu and sets its object name, so the entry can be reached
// by name through findChild or a style sheet; returns the action so the caller can keep it and
// connect it.
QAction *menuEntry(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromUtf8(name));
    return a;
}

// Same as menuEntry, for a submenu under parent; entries added to the returned menu appear inside
// it.
QMenu *subMenu(QMenu *parent, const char *name, const QString &caption)
{
    QMenu *m = parent->addMenu(caption);
    m->setObjectName(QString::fromUtf8(name));
    return m;
}
} // namespace

// The queue is dereferenced in the initializer list, so it must not be null; m_list is the queue's
// own list and becomes the view's model in buildList. The order of the steps below matters: the
// builders create every widget and action that the layout and the connect calls use, so they must
// run first.
fFileDownload::fFileDownload(DownloadQueue *queue, QWidget *parent)
    : QMainWindow(parent), m_queue(queue), m_list(queue->list())
{
    setObjectName(QStringLiteral("fFileDownload"));
    // Closing the window deletes it. The queue is not a child of the window, so it lives on;
    // m_queue is a QPointer and turns null if the queue is deleted first.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(UiFont(9));
    resize(Px(15600), Px(9000));

    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("central"));
    setCentralWidget(m_central);

    // Builds the tool bar and the list before the layout below adds m_toolBar and m_listView; the
    // login panel is created after the list, so as the later sibling it is drawn on top of it.
    buildToolBar(m_central);
    buildList(m_central);
    m_loginPanel = new LoginPanel(m_central);

    // The tool bar above, the list filling the rest; the login panel, when
    // shown, covers the list.
    auto *listArea = new QGridLayout;
    // The list and the login panel share cell 0,0, so they overlap exactly; the panel hides the
    // list whenever it is visible.
    listArea->addWidget(m_listView, 0, 0);
    listArea->addWidget(m_loginPanel, 0, 0);
    auto *layout = new QVBoxLayout(m_central);
    layout->setContentsMargins(Px(20), Px(20), Px(20), Px(60));
    layout->setSpacing(Px(20));
    layout->addWidget(m_toolBar);
    // Stretch 1 gives all spare height to the list area; the tool bar keeps its own height.
    layout->addLayout(listArea, 1);
    // The status bar and the menus must exist before connectCommands, because connecting from a
    // null action or timer would fail.
    buildStatusBar();
    buildMenus();

    connectCommands();
    // Settings are loaded before connectQueue, so the controls already hold their saved values
    // when their changes start to reach the queue; watchListStore comes last.
    loadSettings();
    connectQueue();
    watchListStore();
}

void fFileDownload::buildToolBar(QWidget *central)
{
    // A quiet band behind two rows of controls; each row wraps when the window
    // is too narrow for it.
    m_toolBar = new QWidget(central);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    // A plain QWidget paints no background unless autoFillBackground is on; without it the Window
    // colour set below would not show.
    m_toolBar->setAutoFillBackground(true);
    QPalette pal = m_toolBar->palette();
    pal.setColor(QPalette::Window, QColor(236, 244, 250));
    m_toolBar->setPalette(pal);

    QWidget *p = m_toolBar;
    // The caption starts at method two; showMethod rewrites it to match the method that is chosen.
    m_methodLabel = Named(new QLabel(QStringLiteral("下载方式：2"), p), "methodLabel");
    m_switchMethodButton = Named(new QPushButton(QStringLiteral("切换"), p), "switchMethodButton");
    m_switchMethodButton->setToolTip(QStringLiteral("更改下载方式"));
    m_switchMethodButton->setMinimumWidth(Px(600));

    m_sameNameLabel = Named(new QLabel(QStringLiteral("同名文件："), p), "sameNameLabel");
    // All three radios end up in the same ControlGroup, so they stay siblings and Qt's
    // auto-exclusivity keeps exactly one checked; "重命名" is the default until loadSettings changes
    // it.
    m_skipRadio = Named(new QRadioButton(QStringLiteral("跳过"), p), "skipRadio");
    m_overwriteRadio = Named(new QRadioButton(QStringLiteral("覆盖"), p), "overwriteRadio");
    m_renameRadio = Named(new QRadioButton(QStringLiteral("重命名"), p), "renameRadio");
    m_renameRadio->setChecked(true);

    m_listLabel = Named(new QLabel(QStringLiteral("下载列表："), p), "listLabel");
    // The minimum width stops the row from reflowing each time the count grows by a digit.
    m_rowCountLabel = Named(new QLabel(QStringLiteral("0条"), p), "rowCountLabel");
    m_rowCountLabel->setMinimumWidth(Px(900));

    // "两个文件下载间隔：[box]秒": the box sits between the two halves of the caption.
    m_intervalLabel = Named(new QLabel(QStringLiteral("两个文件下载间隔："), p), "intervalLabel");
    m_intervalCombo = Named(new QComboBox(p), "intervalCombo");
    m_intervalCombo->setMinimumWidth(Px(780));
    auto *secondsLabel = Named(new QLabel(QStringLiteral("秒"), p), "intervalSecondsLabel");

    m_threadLabel = Named(new QLabel(QStringLiteral("线程数："), p), "threadLabel");
    m_threadCombo = Named(new QComboBox(p), "threadCombo");
    m_threadCombo->setMinimumWidth(Px(600));
    // Items "1" to "6", so item index i-1 holds thread count i.
    for (int i = 1; i <= 6; ++i)
        m_threadCombo->addItem(QString::number(i));

    // The light is a fixed square painted red with rounded corners by the style sheet. It is
    // hidden at start and keeps its place while hidden.
    m_runningLight = Named(new QWidget(p), "runningLight");
    m_runningLight->setFixedSize(Px(240), Px(240));
    m_runningLight->setStyleSheet(
        QStringLiteral("background-color: rgb(255, 0, 0); border-radius: 8px;"));
    QSizePolicy lightPolicy = m_runningLight->sizePolicy();
    lightPolicy.setRetainSizeWhenHidden(true); // the row does not jump when it lights up
    m_runningLight->setSizePolicy(lightPolicy);
    m_runningLight->hide();

    m_promptSoundCheck = Named(new QCheckBox(QStringLiteral("声音提示"), p), "promptSoundCheck");

    m_startButton = Named(new QPushButton(QStringLiteral("开始下载"), p), "startButton");
    m_stopButton = Named(new QPushButton(QStringLiteral("停止下载"), p), "stopButton");
    m_stopButton->setToolTip(QStringLiteral("停止下载"));
    m_loginButton = Named(new QPushButton(QStringLiteral("网页登录"), p), "loginButton");
    // All three command buttons get one minimum width, so they line up and stay the same size.
    for (QPushButton *b : {m_startButton, m_stopButton, m_loginButton})
        b->setMinimumWidth(Px(1100));

    m_autoRetryCheck = Named(new QCheckBox(QStringLiteral("自动重新下载："), p), "autoRetryCheck");
    m_autoRetryCombo = Named(new QComboBox(p), "autoRetryCombo");
    m_autoRetryCombo->setMinimumWidth(Px(2000));
    // The order of these three captions follows the three cases: failed rows, HTM/HTML rows, or
    // both.
    m_autoRetryCombo->addItems({QStringLiteral("出错项"), QStringLiteral("文件类型为HTM和HTML项"),
                                QStringLiteral("出错项和文件类型为HTM和HTML项")});
    m_stopRuleCheck =
        Named(new QCheckBox(QStringLiteral("有5个以上下载出错或者网页文件，就停止下载"), p),
              "stopRuleCheck");
    m_autoStartCheck =
        Named(new QCheckBox(QStringLiteral("当有待下载项时，自动启动下载"), p), "autoStartCheck");

    auto *settingsRow = new FlowLayout(0, Px(180), Px(60));
    // Each ControlGroup is added as a single widget, so a caption and its control wrap together as
    // one item and never land on different lines.
    settingsRow->addWidget(ControlGroup(p, {m_methodLabel, m_switchMethodButton}));
    settingsRow->addWidget(
        ControlGroup(p, {m_sameNameLabel, m_skipRadio, m_overwriteRadio, m_renameRadio}));
    settingsRow->addWidget(ControlGroup(p, {m_listLabel, m_rowCountLabel}));
    settingsRow->addWidget(ControlGroup(p, {m_intervalLabel, m_intervalCombo, secondsLabel}));
    settingsRow->addWidget(ControlGroup(p, {m_threadLabel, m_threadCombo}));
    settingsRow->addWidget(m_runningLight);
    settingsRow->addWidget(m_promptSoundCheck);

    auto *commandRow = new FlowLayout(0, Px(180), Px(60));
    for (QWidget *w : std::initializer_list<QWidget *>{m_startButton, m_stopButton, m_loginButton})
        commandRow->addWidget(w);
    commandRow->addWidget(ControlGroup(p, {m_autoRetryCheck, m_autoRetryCombo}));
    commandRow->addWidget(m_stopRuleCheck);
    commandRow->addWidget(m_autoStartCheck);

    // The two flow rows are stacked vertically inside the tool bar band; the margins keep the
    // controls off the edges of the coloured background.
    auto *rows = new QVBoxLayout(m_toolBar);
    rows->setContentsMargins(Px(120), Px(45), Px(120), Px(45));
    rows->setSpacing(Px(60));
    rows->addLayout(settingsRow);
    rows->addLayout(commandRow);
}

void fFileDownload::buildList(QWidget *central)
{
    m_listView = new QTreeView(central);
    m_listView->setObjectName(QStringLiteral("listView"));
    // The view shows the queue's list directly, so every change the queue makes to a row appears
    // at once.
    m_listView->setModel(m_list);
    // No root decoration and no expanding: the tree view serves as a flat table with one line per
    // download.
    m_listView->setRootIsDecorated(false);
    m_listView->setItemsExpandable(false);
    m_listView->setAllColumnsShowFocus(true);
    // Whole rows are selected, and Shift and Ctrl extend the selection; the list commands read it
    // row by row through isRowSelected.
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Uniform row heights let the view skip measuring each row, which keeps long lists fast.
    m_listView->setUniformRowHeights(true);
    // The delegate is owned by the view and draws its cells.
    m_listView->setItemDelegate(new ProgressDelegate(m_listView));
    m_listView->setToolTip(QStringLiteral("双击鼠标：下载当前项或者打开文件"));
    // A right click emits customContextMenuRequested, which is connected to onRightMouseDown
    // below.
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_listView->viewport()->installEventFilter(this); // stripes follow the height
    m_listView->header()->setSectionsClickable(true);
    // Header sections stay clickable for onColumnClicked, but no sort arrow is drawn.
    m_listView->header()->setSortIndicatorShown(false);
    m_listView->header()->setStretchLastSection(true);
    // "百分比" is wide enough for its bar to be read.
    const int widths[DownloadColumnCount] = {320, 50, 80, 80, 90, 260};
    for (int c = 0; c < DownloadColumnCount; ++c)
        m_listView->setColumnWidth(c, widths[c]);

    // Only the clicked row number is passed on; the column is dropped.
    connect(m_listView, &QTreeView::clicked, this,
            [this](const QModelIndex &index) { onRowClicked(index.row()); });
    connect(m_listView, &QTreeView::doubleClicked, this, [this] { onRowDoubleClicked(); });
    connect(m_listView, &QWidget::customContextMenuRequested, this,
            &fFileDownload::onRightMouseDown);
    connect(m_listView->header(), &QHeaderView::sectionClicked, this,
            &fFileDownload::onColumnClicked);
    // Both a selection change and a current-row change refresh panel 3, so moving the focus with
    // the keyboard also updates the reason.
    connect(m_listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &fFileDownload::showSelectedRowReason);
    connect(m_listView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &fFileDownload::showSelectedRowReason);
    // A selected row that fails now says why at once.
    connect(m_list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                // selectedRow returns -1 when nothing is selected, and -1 never falls in a changed
                // range. For example, if rows 3 to 5 change and row 4 is selected with a new
                // failure reason, panel 3 is refreshed; if the reason is unchanged it is left as
                // is.
                const int row = selectedRow();
                if (row >= from.row() && row <= to.row() &&
                    m_list->at(row).failureReason != m_shownReason)
                    showSelectedRowReason();
            });

    // Drawing surface of the striped background; the view paints its own.
    m_listBackground = new QLabel(central);
    m_listBackground->setObjectName(QStringLiteral("listBackground"));
    m_listBackground->hide();
}

void fFileDownload::buildStatusBar()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(m_statusBar);
    // Spare width is shared 3:2 between panels 2 and 3. With 500 spare pixels, panel 2 gets about
    // 300 and panel 3 about 200; panels 1 and 4 only take their minimum width.
    const int stretch[4] = {0, 3, 2, 0};
    for (int i = 0; i < 4; ++i) {
        auto *label = new QLabel(m_statusBar);
        label->setObjectName(QStringLiteral("statusPanel%1").arg(i + 1));
        label->setMinimumWidth(Px(1500));
        // Each panel's events pass through this window's eventFilter.
        label->installEventFilter(this);
        // Panel i+1 is stored at index i, so m_statusPanels[0] is panel 1.
        m_statusPanels[static_cast<size_t>(i)] = label;
        // Permanent widgets sit at the right end in the order they are added, so the rate panel
        // lands just left of panel 4 and neither is covered by temporary messages.
        if (i == 3) {
            // The rates sit beside the counts, in a panel of their own.
            m_ratePanel = new QLabel(m_statusBar);
            m_ratePanel->setObjectName(QStringLiteral("ratePanel"));
            m_ratePanel->setMinimumWidth(Px(1500));
            m_statusBar->addPermanentWidget(m_ratePanel);
            m_statusBar->addPermanentWidget(label);
        } else {
            m_statusBar->addWidget(label, stretch[i]);
        }
    }
    // The clock starts before the timer, so the first updateRates already has a measured elapsed
    // time.
    m_rateClock.start();
    m_rateTimer = new QTimer(this);
    m_rateTimer->setObjectName(QStringLiteral("rateTimer"));
    // The rate tick uses the shared scheduler interval from durations().
    m_rateTimer->setInterval(durations().schedulerTickMs);
    connect(m_rateTimer, &QTimer::timeout, this, &fFileDownload::updateRates);
    m_rateTimer->start();
    m_statusPanels[0]->setText(QStringLiteral("Virelle软件与网络技术同步！"));
    // Panels 1 and 2 show a hand cursor to mark them as clickable.
    m_statusPanels[0]->setCursor(Qt::PointingHandCursor);
    m_statusPanels[1]->setCursor(Qt::PointingHandCursor);
}

void fFileDownload::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));

    // "&D" makes Alt+D open this menu; the other top menus use W, T and H the same way.
    m_listMenu = bar->addMenu(QStringLiteral("列表操作(&D)"));
    m_listMenu->setObjectName(QStringLiteral("listMenu"));
    QMenu *m = m_listMenu;
    m_selectAllAction = menuEntry(m, "selectAllAction", QStringLiteral("全选"));
    m_selectNoneAction = menuEntry(m, "selectNoneAction", QStringLiteral("全不选"));
    m_shuffleAction = menuEntry(m, "shuffleAction", QStringLiteral("随机排序列表(打乱)"));
    m_autoColumnWidthAction = menuEntry(m, "autoColumnWidthAction", QStringLiteral("自动调整列宽"));
    m->addSeparator();
    m_retryMenu = subMenu(m, "retryMenu", QStringLiteral("重新下载"));
    m_retrySelectedAction = menuEntry(m_retryMenu, "retrySelectedAction", QStringLiteral("选中项"));
    m_retryFailedAction = menuEntry(m_retryMenu, "retryFailedAction", QStringLiteral("出错项"));
    m_retryWebPagesAction = menuEntry(m_retryMenu, "retryWebPagesAction",
                                      QStringLiteral("网页类型文件(HTM/HTML/xml)项"));
    m_retryFailedAndWebPagesAction = menuEntry(m_retryMenu, "retryFailedAndWebPagesAction",
                                               QStringLiteral("重新下载出错项和网页类型文件项"));
    m_retrySmallFilesAction =
        menuEntry(m_retryMenu, "retrySmallFilesAction", QStringLiteral("文件大小小于指定数字的项"));
    m_clearMenu = subMenu(m, "clearMenu", QStringLiteral("清除"));
    m_clearSelectedAction = menuEntry(m_clearMenu, "clearSelectedAction", QStringLiteral("选中项"));
    m_clearFailedAction = menuEntry(m_clearMenu, "clearFailedAction", QStringLiteral("全部出错项"));
    m_clearFinishedAction = menuEntry(m_clearMenu, "clearFinishedAction", QStringLiteral("完成项"));
    m_clearAllAction = menuEntry(m, "clearAllAction", QStringLiteral("清空"));
    m_deleteFilesMenu = subMenu(m, "deleteFilesMenu", QStringLiteral("删除文件"));
    m_deleteWebPageFilesAction = menuEntry(m_deleteFilesMenu, "deleteWebPageFilesAction",
                                           QStringLiteral("网页类型文件(HTM/HTML/xml)项"));
    m_deleteFailedFilesAction =
        menuEntry(m_deleteFilesMenu, "deleteFailedFilesAction", QStringLiteral("出错项"));
    m->addSeparator();
    m_startAction = menuEntry(m, "startAction", QStringLiteral("开始下载"));
    m_stopAction = menuEntry(m, "stopAction", QStringLiteral("停止下载"));
    m_cancelSelectedAction = menuEntry(m, "cancelSelectedAction", QStringLiteral("取消下载选中项"));
    m->addSeparator();
    m_openFileAction = menuEntry(m, "openFileAction", QStringLiteral("打开下载文件"));
    m_openFolderAction = menuEntry(m, "openFolderAction", QStringLiteral("打开所在文件夹"));
    m_openInEditorAction = menuEntry(m, "openInEditorAction", QStringLiteral("用记事本打开文件"));
    m_copyNameAction = menuEntry(m, "copyNameAction", QStringLiteral("复制名称"));
    m_replaceAddressesAction =
        menuEntry(m, "replaceAddressesAction", QStringLiteral("批量替换网址"));
    m_openAddressAction = menuEntry(m, "openAddressAction", QStringLiteral("打开网址"));
    // The entry is created but stays hidden and disabled.
    m_openAddressAction->setVisible(false);
    m_openAddressAction->setEnabled(false);
    m_exportNamesMenu = subMenu(m, "exportNamesMenu", QStringLiteral("导出名称"));
    m_exportAllNamesAction =
        menuEntry(m_exportNamesMenu, "exportAllNamesAction", QStringLiteral("全部"));
    m_exportUnfinishedNamesAction =
        menuEntry(m_exportNamesMenu, "exportUnfinishedNamesAction", QStringLiteral("未完成项"));
    m->addSeparator();
    m_closeWindowAction = menuEntry(m, "closeWindowAction", QStringLiteral("关闭本下载窗口"));

    m_windowMenu = bar->addMenu(QStringLiteral("窗口(&W)"));
    m_windowMenu->setObjectName(QStringLiteral("windowMenu"));
    m_searchWindowAction =
        menuEntry(m_windowMenu, "searchWindowAction", QStringLiteral("资料检索分析窗口"));

    m_toolsMenu = bar->addMenu(QStringLiteral("工具(&T)"));
    m_toolsMenu->setObjectName(QStringLiteral("toolsMenu"));
    m_optionsAction = menuEntry(m_toolsMenu, "optionsAction", QStringLiteral("设置"));
    m_autoLocateAction =
        menuEntry(m_toolsMenu, "autoLocateAction", QStringLiteral("自动定位到下载项"));
    // A checkable entry: each trigger toggles its check mark.
    m_autoLocateAction->setCheckable(true);
    m_toolsMenu->addSeparator();
    m_checkFilesExistAction =
        menuEntry(m_toolsMenu, "checkFilesExistAction", QStringLiteral("检查文件是否存在"));
    m_correctFileTypesAction =
        menuEntry(m_toolsMenu, "correctFileTypesAction", QStringLiteral("检查并纠正磁盘文件类型"));
    m_clearBrowserCacheAction =
        menuEntry(m_toolsMenu, "clearBrowserCacheAction", QStringLiteral("清空IE浏览器缓存"));
    m_detectFileTypeAction =
        menuEntry(m_toolsMenu, "detectFileTypeAction", QStringLiteral("打开文件判断类型"));

    m_helpMenu = bar->addMenu(QStringLiteral("帮助(&H)"));
    m_helpMenu->setObjectName(QStringLiteral("helpMenu"));
    m_aboutAction = menuEntry(m_helpMenu, "aboutAction", QStringLiteral("关于"));
    // Only the cache, about and site entries are connected here; the list and other help entries
    // are connected in connectListCommands.
    connect(m_clearBrowserCacheAction, &QAction::triggered, this,
            [this] { fIEcache::ClearBrowserCache(true, this); });
    connect(m_aboutAction, &QAction::triggered, this, [this] { frmAbout::Open(this); });
    m_latestVersionAction =
        menuEntry(m_helpMenu, "latestVersionAction", QStringLiteral("最新版本"));
    m_helpMenu->addSeparator();
    m_makerShopAction = menuEntry(m_helpMenu, "makerShopAction", QStringLiteral("作者网店"));
    m_makerSitesMenu = subMenu(m_helpMenu, "makerSitesMenu", QStringLiteral("作者网站"));
    // The same two brand sites as the search window's Help menu.
    m_makerSiteOneAction =
        menuEntry(m_makerSitesMenu, "makerSiteOneAction", config::kBrandSiteVirelle);
    m_makerSiteTwoAction =
        menuEntry(m_makerSitesMenu, "makerSiteTwoAction", config::kBrandSiteOstrana);
    connect(m_makerSiteOneAction, &QAction::triggered, this,
            [] { OpenInBrowser(config::MakerPage(config::kBrandSiteVirelle), true); });
    connect(m_makerSiteTwoAction, &QAction::triggered, this,
            [] { OpenInBrowser(config::MakerPage(config::kBrandSiteOstrana), true); });
    // The tutorial, customisation and suggestion entries are connected in connectListCommands.
    m_tutorialAction = menuEntry(m_helpMenu, "tutorialAction", QStringLiteral("软件教程和问答"));
    m_customisationAction =
        menuEntry(m_helpMenu, "customisationAction", QStringLiteral("软件定制"));
    m_suggestionAction =
        menuEntry(m_helpMenu, "suggestionAction", QStringLiteral("给软件作者建议"));
}

} // namespace quorvex
