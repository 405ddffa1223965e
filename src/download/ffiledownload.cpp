// Construction of the download window: controls, menus, status bar.
#include "download/ffiledownload.h"

#include "app/appconfig.h"
#include "app/desktop.h"
#include "app/durations.h"
#include "app/windows.h"
#include "download/downloadlist.h"
#include "web/webbrowser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

namespace quorvex
{

namespace
{
// Places a control with a fixed size when a width is given, else at its natural size after
// adjustSize, and gives it its object name; every coordinate goes through Px. Height counts only
// with a width, so place(label, "x", 120, 105) leaves the label its own size at Px(120), Px(105).
// The control is returned so the caller can keep it in a member in the same expression.
template <typename T>
T *place(T *w, const char *name, int left, int top, int width = 0, int height = 0)
{
    w->setObjectName(QString::fromUtf8(name));
    if (width > 0) {
        w->setGeometry(Px(left), Px(top), Px(width), Px(height));
    } else {
        w->adjustSize();
        w->move(Px(left), Px(top));
    }
    return w;
}

// Adds an action with its caption and object name and returns it, so each menu command can be kept
// in a member and connected to its handler later.
QAction *menuEntry(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromUtf8(name));
    return a;
}

// Adds a submenu under parent and names it, returning it so entries can be added to it with
// menuEntry.
QMenu *subMenu(QMenu *parent, const char *name, const QString &caption)
{
    QMenu *m = parent->addMenu(caption);
    m->setObjectName(QString::fromUtf8(name));
    return m;
}
} // namespace

// The DownloadEngine base is built, with this window as owner, before this body runs, so the
// engine's members, Items among them, are already in place when buildList hands Items to the view.
fFileDownload::fFileDownload(QWidget *parent) : QMainWindow(parent), DownloadEngine(this)
{
    setObjectName(QStringLiteral("fFileDownload"));
    // Closing the window deletes it. This is why the engine checks its owner after each wait
    // before touching anything.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(UiFont(9));
    resize(Px(15600), Px(9000));

    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("central"));
    setCentralWidget(m_central);
    // Events of the central widget pass through this window's eventFilter before the widget sees
    // them.
    m_central->installEventFilter(this);

    buildToolBar(m_central);
    buildList(m_central);
    buildLoginPanel(m_central);
    buildStatusBar();
    buildMenus();

    // Commands are connected only after every control and action above exists, and settings are
    // loaded last so that the values they carry land on controls that are already built.
    connectCommands();
    loadSettings();
}

void fFileDownload::buildToolBar(QWidget *central)
{
    m_toolBar = new QWidget(central);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setGeometry(Px(20), Px(20), Px(15000), Px(675));

    // Background picture: a quiet band behind the tool bar.
    m_toolBarImage = new QLabel(m_toolBar);
    // The band has no geometry of its own set here. lower() keeps it beneath every sibling created
    // after it, so the buttons and combos stay clickable above it.
    m_toolBarImage->setObjectName(QStringLiteral("toolBarImage"));
    m_toolBarImage->setAutoFillBackground(true);
    QPalette pal = m_toolBarImage->palette();
    pal.setColor(QPalette::Window, QColor(236, 244, 250));
    m_toolBarImage->setPalette(pal);
    m_toolBarImage->lower();

    QWidget *p = m_toolBar;
    m_methodLabel = place(new QLabel(QStringLiteral("下载方式：2"), p), "methodLabel", 120, 105);
    m_switchMethodButton =
        place(new QPushButton(QStringLiteral("切换"), p), "switchMethodButton", 1260, 45, 600, 300);
    m_switchMethodButton->setToolTip(QStringLiteral("更改下载方式"));

    // The three radios share the parent p, so Qt's auto-exclusive behaviour makes them one group:
    // checking one unchecks the other two. Together they give the same-name rule the engine reads
    // through SelectedSameName.
    m_sameNameLabel =
        place(new QLabel(QStringLiteral("同名文件："), p), "sameNameLabel", 2040, 105);
    m_skipRadio = place(new QRadioButton(QStringLiteral("跳过"), p), "skipRadio", 2940, 75);
    m_overwriteRadio =
        place(new QRadioButton(QStringLiteral("覆盖"), p), "overwriteRadio", 3660, 75);
    m_renameRadio = place(new QRadioButton(QStringLiteral("重命名"), p), "renameRadio", 4380, 75);
    // "重命名" is the rule in force until another radio is chosen.
    m_renameRadio->setChecked(true);

    m_listLabel = place(new QLabel(QStringLiteral("下载列表："), p), "listLabel", 5400, 105);
    m_rowCountLabel =
        place(new QLabel(QStringLiteral("0条"), p), "rowCountLabel", 6300, 105, 900, 240);

    m_intervalLabel = place(new QLabel(QStringLiteral("两个文件下载间隔：        秒"), p),
                            "intervalLabel", 7260, 105);
    // The label's text keeps blank space before "秒", and the combo is laid over that space. The
    // pixel width of the text before the blanks is multiplied by 15, as the other measured widths
    // in this file are, before place passes it through Px with the left edge.
    const int gap =
        m_intervalLabel->fontMetrics().horizontalAdvance(QStringLiteral("两个文件下载间隔：")) * 15;
    m_intervalCombo = place(new QComboBox(p), "intervalCombo", 7260 + gap, 45, 780, 300);
    // The label spans the combo's area, so the combo is raised above it to stay visible and
    // clickable.
    m_intervalCombo->raise();

    m_threadLabel = place(new QLabel(QStringLiteral("线程数："), p), "threadLabel", 9840, 105);
    m_threadCombo = place(new QComboBox(p), "threadCombo", 10560, 45, 600, 300);
    // Six choices, one for each of the engine's kSlots slots of method two; a row's text is the
    // thread count.
    for (int i = 1; i <= 6; ++i)
        m_threadCombo->addItem(QString::number(i));

    // A round red light, hidden at start; its rounded corners come from the style sheet, not from
    // a shape.
    m_runningLight = place(new QWidget(p), "runningLight", 11280, 75, 240, 240);
    m_runningLight->setStyleSheet(
        QStringLiteral("background-color: rgb(255, 0, 0); border-radius: 8px;"));
    m_runningLight->hide();

    m_promptSoundCheck =
        place(new QCheckBox(QStringLiteral("声音提示"), p), "promptSoundCheck", 11700, 90);

    m_startButton =
        place(new QPushButton(QStringLiteral("开始下载"), p), "startButton", 120, 360, 1100, 285);
    m_stopButton =
        place(new QPushButton(QStringLiteral("停止下载"), p), "stopButton", 1290, 360, 1100, 285);
    m_stopButton->setToolTip(QStringLiteral("停止下载"));
    m_loginButton =
        place(new QPushButton(QStringLiteral("网页登录"), p), "loginButton", 2460, 360, 1100, 285);

    m_autoRetryCheck =
        place(new QCheckBox(QStringLiteral("自动重新下载："), p), "autoRetryCheck", 3720, 390);
    m_autoRetryCombo = place(new QComboBox(p), "autoRetryCombo", 5280, 360, 2000, 300);
    // The order of these entries is the number AutoRequeueChoice answers: 0 failed rows, 1
    // web-page rows, 2 both.
    m_autoRetryCombo->addItems({QStringLiteral("出错项"), QStringLiteral("文件类型为HTM和HTML项"),
                                QStringLiteral("出错项和文件类型为HTM和HTML项")});
    m_stopRuleCheck =
        place(new QCheckBox(QStringLiteral("有5个以上下载出错或者网页文件，就停止下载"), p),
              "stopRuleCheck", 7440, 390);
    // Placed after the stop-rule box's natural width, which is known only because that box was
    // adjusted by place just before, plus a gap of 180. Moving these two lines apart or reordering
    // them shifts this box.
    m_autoStartCheck = place(new QCheckBox(QStringLiteral("当有待下载项时，自动启动下载"), p),
                             "autoStartCheck", 7440 + m_stopRuleCheck->width() * 15 + 180, 390);
}

void fFileDownload::buildList(QWidget *central)
{
    m_listView = new QTreeView(central);
    m_listView->setObjectName(QStringLiteral("listView"));
    // The view shows the engine's download list directly; rows of Items are rows here.
    m_listView->setModel(Items);
    m_listView->setRootIsDecorated(false);
    m_listView->setItemsExpandable(false);
    m_listView->setAllColumnsShowFocus(true);
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setUniformRowHeights(true);
    m_listView->setToolTip(QStringLiteral("双击鼠标：下载当前项或者打开文件"));
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_listView->header()->setSectionsClickable(true);
    m_listView->header()->setSortIndicatorShown(false);
    m_listView->header()->setStretchLastSection(true);
    // Column widths here are plain pixels and do not pass through Px. Six values are given; any
    // column beyond them would start at width 0.
    const int widths[DownloadColumnCount] = {320, 50, 80, 80, 60, 260};
    for (int c = 0; c < DownloadColumnCount; ++c)
        m_listView->setColumnWidth(c, widths[c]);

    // A click hands over the row number only. The double-click handler gets no row and works from
    // the view's own state.
    connect(m_listView, &QTreeView::clicked, this,
            [this](const QModelIndex &index) { onRowClicked(index.row()); });
    connect(m_listView, &QTreeView::doubleClicked, this, [this] { onRowDoubleClicked(); });
    connect(m_listView, &QWidget::customContextMenuRequested, this,
            &fFileDownload::onRightMouseDown);
    // Header clicks go to onColumnClicked, while the sort indicator stays hidden.
    connect(m_listView->header(), &QHeaderView::sectionClicked, this,
            &fFileDownload::onColumnClicked);

    // Drawing surface of the striped background; the view paints its own.
    m_listBackground = new QLabel(central);
    // Kept hidden: it serves only as the surface the striped background is drawn on.
    m_listBackground->setObjectName(QStringLiteral("listBackground"));
    m_listBackground->hide();
}

void fFileDownload::buildLoginPanel(QWidget *central)
{
    m_loginPanel = new QWidget(central);
    m_loginPanel->setObjectName(QStringLiteral("loginPanel"));
    m_loginPanel->setAutoFillBackground(true);
    // The login panel starts hidden and holds the automatic-login condition and an embedded
    // browser.
    m_loginPanel->hide();

    auto *autoLoginLabel = place(new QLabel(QStringLiteral("自动登录条件："), m_loginPanel),
                                 "autoLoginLabel", 120, 525);
    m_autoLoginCombo = place(new QComboBox(m_loginPanel), "autoLoginCombo",
                             120 + autoLoginLabel->width() * 15 + 60, 465, 3600, 300);
    m_autoLoginCombo->addItem(QStringLiteral("下载到网页文件(htm/html/asp)文件"));

    m_loginBrowser = new WebBrowser(m_loginPanel);
    m_loginBrowser->setObjectName(QStringLiteral("loginBrowser"));
    m_loginBrowser->setGeometry(0, Px(900), Px(9000), Px(4000));

    // The refresh timer is owned by the window and is not started here; its interval is
    // loginRefreshSec converted to milliseconds.
    m_loginTimer = new QTimer(this);
    m_loginTimer->setObjectName(QStringLiteral("loginTimer"));
    m_loginTimer->setInterval(durations().loginRefreshSec * 1000);
}

void fFileDownload::buildStatusBar()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(m_statusBar);
    // Stretch factors share the spare width of the bar: panels 2 and 3 grow in the ratio 3:2,
    // panel 1 keeps its size, and panel 4 is added as a permanent widget at the right edge.
    const int stretch[4] = {0, 3, 2, 0};
    for (int i = 0; i < 4; ++i) {
        auto *label = new QLabel(m_statusBar);
        label->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        label->setMinimumWidth(Px(1500));
        // Clicks on the panels reach this window's eventFilter. This is how a click on panel 2 can
        // find the file of the row named in it.
        label->installEventFilter(this);
        // Panel[0] to Panel[3] are panels 1 to 4, the numbers the engine passes to SetPanelText,
        // and each object name carries the 1-based number.
        Panel[static_cast<size_t>(i)] = label;
        if (i == 3)
            m_statusBar->addPermanentWidget(label);
        else
            m_statusBar->addWidget(label, stretch[i]);
    }
    Panel[0]->setText(QStringLiteral("Virelle软件与网络技术同步！"));
    Panel[0]->setCursor(Qt::PointingHandCursor);
    // Panels 1 and 2 show a hand cursor because they answer clicks.
    Panel[1]->setCursor(Qt::PointingHandCursor);
}

void fFileDownload::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));

    // The "&D" in the caption makes Alt+D open this menu; the other menus use the same scheme.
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
    // The entry exists but is both hidden and disabled, so it can never be triggered from the
    // menu.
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
    // Checkable, so the action itself holds the state that the engine asks for through
    // AutoLocateChecked.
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
    // The lambdas capture nothing and use this window as the connection's context, so the
    // connections end when the window is deleted.
    connect(m_makerSiteOneAction, &QAction::triggered, this,
            [] { OpenInBrowser(config::MakerPage(config::kBrandSiteVirelle), true); });
    connect(m_makerSiteTwoAction, &QAction::triggered, this,
            [] { OpenInBrowser(config::MakerPage(config::kBrandSiteOstrana), true); });
    m_tutorialAction = menuEntry(m_helpMenu, "tutorialAction", QStringLiteral("软件教程和问答"));
    m_customisationAction =
        menuEntry(m_helpMenu, "customisationAction", QStringLiteral("软件定制"));
    m_suggestionAction =
        menuEntry(m_helpMenu, "suggestionAction", QStringLiteral("给软件作者建议"));
}

} // namespace quorvex
