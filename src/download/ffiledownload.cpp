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

QAction *menuEntry(QMenu *menu, const char *name, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromUtf8(name));
    return a;
}

QMenu *subMenu(QMenu *parent, const char *name, const QString &caption)
{
    QMenu *m = parent->addMenu(caption);
    m->setObjectName(QString::fromUtf8(name));
    return m;
}
} // namespace

fFileDownload::fFileDownload(QWidget *parent) : QMainWindow(parent), DownloadEngine(this)
{
    setObjectName(QStringLiteral("fFileDownload"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(UiFont(9));
    resize(Px(15600), Px(9000));

    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("central"));
    setCentralWidget(m_central);
    m_central->installEventFilter(this);

    buildToolBar(m_central);
    buildList(m_central);
    buildLoginPanel(m_central);
    buildStatusBar();
    buildMenus();

    connectCommands();
    Form_Load();
}

void fFileDownload::buildToolBar(QWidget *central)
{
    Picture3 = new QWidget(central);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    Picture3->setGeometry(Px(20), Px(20), Px(15000), Px(675));

    // Background picture: a quiet band behind the tool bar.
    Image1 = new QLabel(Picture3);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAutoFillBackground(true);
    QPalette pal = Image1->palette();
    pal.setColor(QPalette::Window, QColor(236, 244, 250));
    Image1->setPalette(pal);
    Image1->lower();

    QWidget *p = Picture3;
    Label7 = place(new QLabel(QStringLiteral("下载方式：2"), p), "Label7", 120, 105);
    Command26 = place(new QPushButton(QStringLiteral("切换"), p), "Command26", 1260, 45, 600, 300);
    Command26->setToolTip(QStringLiteral("更改下载方式"));

    Label8 = place(new QLabel(QStringLiteral("同名文件："), p), "Label8", 2040, 105);
    Option1 = place(new QRadioButton(QStringLiteral("跳过"), p), "Option1", 2940, 75);
    Option2 = place(new QRadioButton(QStringLiteral("覆盖"), p), "Option2", 3660, 75);
    Option3 = place(new QRadioButton(QStringLiteral("重命名"), p), "Option3", 4380, 75);
    Option3->setChecked(true);

    Label4 = place(new QLabel(QStringLiteral("下载列表："), p), "Label4", 5400, 105);
    Label1 = place(new QLabel(QStringLiteral("0条"), p), "Label1", 6300, 105, 900, 240);

    Label5 =
        place(new QLabel(QStringLiteral("两个文件下载间隔：        秒"), p), "Label5", 7260, 105);
    const int gap =
        Label5->fontMetrics().horizontalAdvance(QStringLiteral("两个文件下载间隔：")) * 15;
    Combo2 = place(new QComboBox(p), "Combo2", 7260 + gap, 45, 780, 300);
    Combo2->raise();

    Label2 = place(new QLabel(QStringLiteral("线程数："), p), "Label2", 9840, 105);
    Combo1 = place(new QComboBox(p), "Combo1", 10560, 45, 600, 300);
    for (int i = 1; i <= 6; ++i)
        Combo1->addItem(QString::number(i));

    Shape1 = place(new QWidget(p), "Shape1", 11280, 75, 240, 240);
    Shape1->setStyleSheet(QStringLiteral("background-color: rgb(255, 0, 0); border-radius: 8px;"));
    Shape1->hide();

    Check6 = place(new QCheckBox(QStringLiteral("声音提示"), p), "Check6", 11700, 90);

    Command4 =
        place(new QPushButton(QStringLiteral("开始下载"), p), "Command4", 120, 360, 1100, 285);
    Command31 =
        place(new QPushButton(QStringLiteral("停止下载"), p), "Command31", 1290, 360, 1100, 285);
    Command31->setToolTip(QStringLiteral("停止下载"));
    Command1 =
        place(new QPushButton(QStringLiteral("网页登录"), p), "Command1", 2460, 360, 1100, 285);

    Check3 = place(new QCheckBox(QStringLiteral("自动重新下载："), p), "Check3", 3720, 390);
    Combo4 = place(new QComboBox(p), "Combo4", 5280, 360, 2000, 300);
    Combo4->addItems({QStringLiteral("出错项"), QStringLiteral("文件类型为HTM和HTML项"),
                      QStringLiteral("出错项和文件类型为HTM和HTML项")});
    Check5 = place(new QCheckBox(QStringLiteral("有5个以上下载出错或者网页文件，就停止下载"), p),
                   "Check5", 7440, 390);
    Check4 = place(new QCheckBox(QStringLiteral("当有待下载项时，自动启动下载"), p), "Check4",
                   7440 + Check5->width() * 15 + 180, 390);
}

void fFileDownload::buildList(QWidget *central)
{
    ListView3 = new QTreeView(central);
    ListView3->setObjectName(QStringLiteral("ListView3"));
    ListView3->setModel(Items);
    ListView3->setRootIsDecorated(false);
    ListView3->setItemsExpandable(false);
    ListView3->setAllColumnsShowFocus(true);
    ListView3->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView3->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView3->setUniformRowHeights(true);
    ListView3->setToolTip(QStringLiteral("双击鼠标：下载当前项或者打开文件"));
    ListView3->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView3->header()->setSectionsClickable(true);
    ListView3->header()->setSortIndicatorShown(false);
    ListView3->header()->setStretchLastSection(true);
    const int widths[DownloadColumnCount] = {320, 50, 80, 80, 60, 260};
    for (int c = 0; c < DownloadColumnCount; ++c)
        ListView3->setColumnWidth(c, widths[c]);

    connect(ListView3, &QTreeView::clicked, this,
            [this](const QModelIndex &index) { ListView3_ItemClick(index.row()); });
    connect(ListView3, &QTreeView::doubleClicked, this, [this] { ListView3_DblClick(); });
    connect(ListView3, &QWidget::customContextMenuRequested, this,
            &fFileDownload::ListView3_MouseDownRight);
    connect(ListView3->header(), &QHeaderView::sectionClicked, this,
            &fFileDownload::ListView3_ColumnClick);

    // Drawing surface of the striped background; the view paints its own.
    picLVbg = new QLabel(central);
    picLVbg->setObjectName(QStringLiteral("picLVbg"));
    picLVbg->hide();
}

void fFileDownload::buildLoginPanel(QWidget *central)
{
    PicWebBK = new QWidget(central);
    PicWebBK->setObjectName(QStringLiteral("PicWebBK"));
    PicWebBK->setAutoFillBackground(true);
    PicWebBK->hide();

    auto *label11 =
        place(new QLabel(QStringLiteral("自动登录条件："), PicWebBK), "Label11", 120, 525);
    Combo3 =
        place(new QComboBox(PicWebBK), "Combo3", 120 + label11->width() * 15 + 60, 465, 3600, 300);
    Combo3->addItem(QStringLiteral("下载到网页文件(htm/html/asp)文件"));

    Web1 = new WebBrowser(PicWebBK);
    Web1->setObjectName(QStringLiteral("Web1"));
    Web1->setGeometry(0, Px(900), Px(9000), Px(4000));

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(durations().loginRefreshSec * 1000);
}

void fFileDownload::buildStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(StatusBar1);
    const int stretch[4] = {0, 3, 2, 0};
    for (int i = 0; i < 4; ++i) {
        auto *label = new QLabel(StatusBar1);
        label->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        label->setMinimumWidth(Px(1500));
        label->installEventFilter(this);
        Panel[static_cast<size_t>(i)] = label;
        if (i == 3)
            StatusBar1->addPermanentWidget(label);
        else
            StatusBar1->addWidget(label, stretch[i]);
    }
    Panel[0]->setText(QStringLiteral("Virelle软件与网络技术同步！"));
    Panel[0]->setCursor(Qt::PointingHandCursor);
    Panel[1]->setCursor(Qt::PointingHandCursor);
}

void fFileDownload::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));

    menu下载 = bar->addMenu(QStringLiteral("列表操作(&D)"));
    menu下载->setObjectName(QStringLiteral("menu下载"));
    QMenu *m = menu下载;
    menu全选专利列表 = menuEntry(m, "menu全选专利列表", QStringLiteral("全选"));
    menu全不选 = menuEntry(m, "menu全不选", QStringLiteral("全不选"));
    menu随机排序列表 = menuEntry(m, "menu随机排序列表", QStringLiteral("随机排序列表(打乱)"));
    menu自动列宽 = menuEntry(m, "menu自动列宽", QStringLiteral("自动调整列宽"));
    m->addSeparator();
    menu重新下载 = subMenu(m, "menu重新下载", QStringLiteral("重新下载"));
    menu重新下载选中项 = menuEntry(menu重新下载, "menu重新下载选中项", QStringLiteral("选中项"));
    menu重新下载出错项 = menuEntry(menu重新下载, "menu重新下载出错项", QStringLiteral("出错项"));
    menu重新下载文件类型为HTM和HTML项 = menuEntry(menu重新下载, "menu重新下载文件类型为HTM和HTML项",
                                                  QStringLiteral("网页类型文件(HTM/HTML/xml)项"));
    menu重新下载出错项和网页项 = menuEntry(menu重新下载, "menu重新下载出错项和网页项",
                                           QStringLiteral("重新下载出错项和网页类型文件项"));
    menu重新下载文件大小小于指定数字的项 =
        menuEntry(menu重新下载, "menu重新下载文件大小小于指定数字的项",
                  QStringLiteral("文件大小小于指定数字的项"));
    menu清除 = subMenu(m, "menu清除", QStringLiteral("清除"));
    menu清除选中项 = menuEntry(menu清除, "menu清除选中项", QStringLiteral("选中项"));
    menu清除全部出错项 = menuEntry(menu清除, "menu清除全部出错项", QStringLiteral("全部出错项"));
    menu清除完成项 = menuEntry(menu清除, "menu清除完成项", QStringLiteral("完成项"));
    menu清空 = menuEntry(m, "menu清空", QStringLiteral("清空"));
    menu删除文件 = subMenu(m, "menu删除文件", QStringLiteral("删除文件"));
    menu删除网页类型文件项 = menuEntry(menu删除文件, "menu删除网页类型文件项",
                                       QStringLiteral("网页类型文件(HTM/HTML/xml)项"));
    menu删除出错项 = menuEntry(menu删除文件, "menu删除出错项", QStringLiteral("出错项"));
    m->addSeparator();
    menu开始下载 = menuEntry(m, "menu开始下载", QStringLiteral("开始下载"));
    menu停止下载 = menuEntry(m, "menu停止下载", QStringLiteral("停止下载"));
    menu取消下载选中项 = menuEntry(m, "menu取消下载选中项", QStringLiteral("取消下载选中项"));
    m->addSeparator();
    menu打开下载文件 = menuEntry(m, "menu打开下载文件", QStringLiteral("打开下载文件"));
    menu打开文件所在文件夹 =
        menuEntry(m, "menu打开文件所在文件夹", QStringLiteral("打开所在文件夹"));
    menu用记事本打开文件 = menuEntry(m, "menu用记事本打开文件", QStringLiteral("用记事本打开文件"));
    menu复制名称 = menuEntry(m, "menu复制名称", QStringLiteral("复制名称"));
    menu批量替换网址 = menuEntry(m, "menu批量替换网址", QStringLiteral("批量替换网址"));
    menu打开网址 = menuEntry(m, "menu打开网址", QStringLiteral("打开网址"));
    menu打开网址->setVisible(false);
    menu打开网址->setEnabled(false);
    menu导出名称 = subMenu(m, "menu导出名称", QStringLiteral("导出名称"));
    menu导出全部名称 = menuEntry(menu导出名称, "menu导出全部名称", QStringLiteral("全部"));
    menu导出未完成项名称 =
        menuEntry(menu导出名称, "menu导出未完成项名称", QStringLiteral("未完成项"));
    m->addSeparator();
    menu关闭本下载窗口 = menuEntry(m, "menu关闭本下载窗口", QStringLiteral("关闭本下载窗口"));

    menu窗口 = bar->addMenu(QStringLiteral("窗口(&W)"));
    menu窗口->setObjectName(QStringLiteral("menu窗口"));
    menu资料检索分析窗口 =
        menuEntry(menu窗口, "menu资料检索分析窗口", QStringLiteral("资料检索分析窗口"));

    menu工具 = bar->addMenu(QStringLiteral("工具(&T)"));
    menu工具->setObjectName(QStringLiteral("menu工具"));
    设置 = menuEntry(menu工具, "设置", QStringLiteral("设置"));
    menu自动定位到下载项 =
        menuEntry(menu工具, "menu自动定位到下载项", QStringLiteral("自动定位到下载项"));
    menu自动定位到下载项->setCheckable(true);
    menu工具->addSeparator();
    menu检查文件是否存在 =
        menuEntry(menu工具, "menu检查文件是否存在", QStringLiteral("检查文件是否存在"));
    menu检查并纠正磁盘文件类型 =
        menuEntry(menu工具, "menu检查并纠正磁盘文件类型", QStringLiteral("检查并纠正磁盘文件类型"));
    menu清空IE浏览器缓存 =
        menuEntry(menu工具, "menu清空IE浏览器缓存", QStringLiteral("清空IE浏览器缓存"));
    menu打开文件判断类型 =
        menuEntry(menu工具, "menu打开文件判断类型", QStringLiteral("打开文件判断类型"));

    menu帮助 = bar->addMenu(QStringLiteral("帮助(&H)"));
    menu帮助->setObjectName(QStringLiteral("menu帮助"));
    关于 = menuEntry(menu帮助, "关于", QStringLiteral("关于"));
    menu最新版本 = menuEntry(menu帮助, "menu最新版本", QStringLiteral("最新版本"));
    menu帮助->addSeparator();
    menu作者网店 = menuEntry(menu帮助, "menu作者网店", QStringLiteral("作者网店"));
    menu作者网站 = subMenu(menu帮助, "menu作者网站", QStringLiteral("作者网站"));
    // The same two brand sites as the search window's Help menu.
    menu作者网站1 = menuEntry(menu作者网站, "menu作者网站1", config::kBrandSiteVirelle);
    menu作者网站2 = menuEntry(menu作者网站, "menu作者网站2", config::kBrandSiteOstrana);
    connect(menu作者网站1, &QAction::triggered, this,
            [] { OpenInBrowser(config::MakerPage(config::kBrandSiteVirelle), true); });
    connect(menu作者网站2, &QAction::triggered, this,
            [] { OpenInBrowser(config::MakerPage(config::kBrandSiteOstrana), true); });
    menu软件教程和问答 =
        menuEntry(menu帮助, "menu软件教程和问答", QStringLiteral("软件教程和问答"));
    menu软件定制 = menuEntry(menu帮助, "menu软件定制", QStringLiteral("软件定制"));
    menu给软件作者建议 =
        menuEntry(menu帮助, "menu给软件作者建议", QStringLiteral("给软件作者建议"));
}

} // namespace quorvex
