#include "search/fwebsearch.h"

#include "app/appconfig.h"
#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/durations.h"
#include "app/foption.h"
#include "app/fselefilesavepath.h"
#include "app/listviewhelpers.h"
#include "app/pathhelpers.h"
#include "app/settingsstore.h"
#include "app/sharedvalues.h"
#include "app/windows.h"
#include "download/downloaditem.h"
#include "download/downloadlist.h"
#include "download/eventwait.h"
#include "search/downloadhandoff.h"
#include "search/extraction.h"
#include "search/pendingexport.h"
#include "search/pendinglist.h"
#include "web/inet.h"
#include "web/pagefetch.h"
#include "web/webbrowser.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace quorvex
{

namespace
{
const QString kCaption = QStringLiteral("Nature网页数据检索分析");
const QString kAddAll = QStringLiteral("加入全部到列表");
const QString kStopAddAll = QStringLiteral("停止加入全部");
const QString kBusyClearing = QStringLiteral("正在分析，不能清除！");
const QStringList kTimeouts = {"5", "10", "15", "20", "30", "40", "50", "60", "90", "120"};
constexpr int kBarHeight = 120 / 15;
constexpr int kMinWidth = 9000 / 15;
constexpr int kMinHeight = 5000 / 15;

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
    if (!g_instance) {
        g_instance = new fWebSearch;
        g_instance->setAttribute(Qt::WA_DeleteOnClose);
        g_instance->Form_Load();
    }
    return g_instance;
}

fWebSearch::fWebSearch(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("fWebSearch"));
    setWindowTitle(kCaption);
    setMinimumSize(kMinWidth, kMinHeight);
    m_list = new PendingList(this);

    auto *central = new QWidget(this);
    setCentralWidget(central);

    PicPanWeb = new QWidget(central);
    PicPanWeb->setObjectName(QStringLiteral("PicPanWeb"));
    WebBrowser1 = new WebBrowser(PicPanWeb);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));

    PicBar = new QFrame(central);
    PicBar->setObjectName(QStringLiteral("PicBar"));
    PicBar->setAutoFillBackground(true);
    QPalette barPalette = PicBar->palette();
    barPalette.setColor(QPalette::Window, QColor(255, 200, 140));
    PicBar->setPalette(barPalette);
    PicBar->setCursor(Qt::SizeVerCursor);
    PicBar->installEventFilter(this);

    PicPanList = new QWidget(central);
    PicPanList->setObjectName(QStringLiteral("PicPanList"));
    buildListPanel();

    StatusPanel1 = new QLabel(QStringLiteral("Virelle软件"), this);
    StatusPanel2 = new QLabel(this);
    StatusPanel3 = new QLabel(this);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(StatusPanel1);
    statusBar()->addWidget(StatusPanel2, 1);
    statusBar()->addPermanentWidget(StatusPanel3);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Inet1 = new Inet(this);
    Inet1->setObjectName(QStringLiteral("Inet1"));

    buildMenus();

    connect(WebBrowser1, &WebBrowser::StatusTextChange, StatusPanel2, &QLabel::setText);
    connect(WebBrowser1, &WebBrowser::DocumentComplete, this, [this] { ++PageLoadCount; });
    connect(Timer1, &QTimer::timeout, this, [this] {
        // A run in progress takes the unanalysed rows anyway; a tick meanwhile is skipped.
        if (StopAnalysis)
            AnalysisRun(AnalysisVariant::Unanalysed);
    });
}

fWebSearch::~fWebSearch() = default;

void fWebSearch::buildListPanel()
{
    auto *listLabel = label(PicPanList, QStringLiteral("待下载列表："));
    Label1 = label(PicPanList, QStringLiteral("0"));
    Label1->setObjectName(QStringLiteral("Label1"));
    auto *timeoutLabel = label(PicPanList, QStringLiteral("网页打开超时设置："));
    Combo1 = new QComboBox(PicPanList);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->addItems(kTimeouts);
    auto *seconds = label(PicPanList, QStringLiteral("秒"));
    Check1 = new QCheckBox(QStringLiteral("只提取OPEN项（其他项可能没有PDF文件！）"), PicPanList);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setChecked(true);
    auto *note = label(PicPanList, QStringLiteral("（推荐使用下载方式二）"));
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, QColor(128, 0, 0));
    note->setPalette(notePalette);
    Command9 = button(PicPanList, "Command9", QStringLiteral("加入本页到列表"));
    Command4 = button(PicPanList, "Command4", kAddAll);
    Command7 = button(PicPanList, "Command7", QStringLiteral("导出数据..."));
    Command2 = button(PicPanList, "Command2", QStringLiteral("分析下载"));
    Check2 = new QCheckBox(QStringLiteral("自动分析未分析项"), PicPanList);
    Check2->setObjectName(QStringLiteral("Check2"));

    // One row of controls above the list, in the order of the designed layout.
    int x = 4;
    for (QWidget *w :
         std::initializer_list<QWidget *>{listLabel, Label1, timeoutLabel, Combo1, seconds, Check1,
                                          note, Command9, Command4, Command7, Command2, Check2}) {
        w->adjustSize();
        w->move(x, 4);
        x += w->width() + (w == listLabel || w == timeoutLabel || w == Combo1 ? 2 : 10);
    }
    Label1->setMinimumWidth(40);

    ListView1 = new QTreeView(PicPanList);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setModel(m_list);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1->move(4, 36);
    StripeListRows(ListView1, 13);

    PicPanPrograss = new QFrame(PicPanList);
    PicPanPrograss->setObjectName(QStringLiteral("PicPanPrograss"));
    PicPanPrograss->setAutoFillBackground(true);
    QPalette red = PicPanPrograss->palette();
    red.setColor(QPalette::Window, QColor(255, 0, 0));
    red.setColor(QPalette::WindowText, Qt::white);
    PicPanPrograss->setPalette(red);
    PicPanPrograss->resize(520, 70);
    Label11 = new QLabel(PicPanPrograss);
    Label11->setObjectName(QStringLiteral("Label11"));
    Label11->setGeometry(10, 8, 500, 24);
    Command5 = button(PicPanPrograss, "Command5", QStringLiteral("停止"));
    Command5->setGeometry(220, 38, 80, 26);
    PicPanPrograss->hide();

    connect(Command9, &QPushButton::clicked, this, &fWebSearch::Command9_Click);
    connect(Command4, &QPushButton::clicked, this, &fWebSearch::Command4_Click);
    connect(Command7, &QPushButton::clicked, this, &fWebSearch::ExportList);
    connect(Command2, &QPushButton::clicked, this, &fWebSearch::Command2_Click);
    connect(Check2, &QCheckBox::clicked, this, &fWebSearch::Check2_Click);
    connect(Command5, &QPushButton::clicked, this, &fWebSearch::Command5_Click);
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this] { menu清除->exec(QCursor::pos()); });
}

void fWebSearch::buildMenus()
{
    menu加入 = menuBar()->addMenu(QStringLiteral("加入"));
    menu加入->menuAction()->setVisible(false);
    const std::pair<QString, AnalysisVariant> variants[] = {
        {QStringLiteral("分析未分析项"), AnalysisVariant::Unanalysed},
        {QStringLiteral("分析失败项"), AnalysisVariant::Failed},
        {QStringLiteral("分析选中项"), AnalysisVariant::Selected},
        {QStringLiteral("分析全部"), AnalysisVariant::All},
    };
    for (const auto &[caption, variant] : variants) {
        const AnalysisVariant v = variant;
        menu加入->addAction(caption, this, [this, v] { AnalysisRun(v); });
    }

    QMenu *browse = menuBar()->addMenu(QStringLiteral("浏览(&B)"));
    browse->addAction(QStringLiteral("打开Nature首页"), this,
                      [this] { WebBrowser1->Navigate(config::JournalHomePage()); });
    browse->addAction(QStringLiteral("打开指定网址..."), this, &fWebSearch::OpenAddress);
    browse->addAction(QStringLiteral("后退"), this, [this] { WebBrowser1->GoBack(); });
    browse->addAction(QStringLiteral("前进"), this, [this] { WebBrowser1->GoForward(); });
    browse->addSeparator();
    browse->addAction(QStringLiteral("关闭本窗口"), this, &QWidget::close);

    menu清除 = menuBar()->addMenu(QStringLiteral("清除(&C)"));
    menu清除->addAction(QStringLiteral("清除选中项"), this, [this] { ClearRows(ClearSelected); });
    menu清除->addAction(QStringLiteral("清除分析成功项"), this,
                        [this] { ClearRows(ClearSucceeded); });
    menu清除->addAction(QStringLiteral("清除标题含指定字符项"), this,
                        [this] { ClearRows(ClearTitleContains); });
    menu清除->addAction(QStringLiteral("清除标题不含指定字符项"), this,
                        [this] { ClearRows(ClearTitleLacks); });
    menu清除->addSeparator();
    menu清除->addAction(QStringLiteral("清空全部"), this, &fWebSearch::清空全部);

    QMenu *tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    tools->addAction(QStringLiteral("设置"), this, [this] {
        fOption dialog(this);
        dialog.exec();
    });
    tools->addAction(QStringLiteral("打开下载窗口"), this, [] {
        if (DownloadListForHandOff())
            if (QWidget *w = LoadedDownloadWindow()) {
                w->show();
                w->raise();
            }
    });
    tools->addAction(QStringLiteral("查看IE浏览器缓存"));
    tools->addAction(QStringLiteral("清空IE浏览器缓存"));

    QMenu *help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(QStringLiteral("关于(&A)"));
    help->addAction(QStringLiteral("最新版本"), this,
                    [] { OpenInBrowser(config::UpdatePageAddress(), false); });
    QMenu *sites = help->addMenu(QStringLiteral("作者网站"));
    for (const QString &key : {config::kBrandSiteVirelle, config::kBrandSiteOstrana})
        sites->addAction(key, this, [key] { OpenInBrowser(config::MakerPage(key), true); });
    help->addAction(QStringLiteral("软件定制"), this,
                    [] { OpenInBrowser(config::MakerPage(config::kCustomSoftwarePage), true); });
    help->addAction(QStringLiteral("给软件作者建议"), this, [] { SendSuggestionMail(); });
}

void fWebSearch::Form_Load()
{
    setWindowTitle(kCaption + QLatin1Char('-') + kAppTitle);
    setWindowIcon(AppIcon());
    Combo1->setCurrentText(QStringLiteral("30"));
    const QString stored =
        SettingsStore::Read(keys::kSearchWindow, keys::kSearchTimeout, keys::kSearchTimeoutDefault);
    if (kTimeouts.contains(stored))
        Combo1->setCurrentText(stored);
    StopAnalysis = true;
    shared().PromptSaveFolder = SettingsStore::ReadInt(keys::kSettings, keys::kPromptSaveFolder, 1);
    WebBrowser1->setSilent(true);
    WebBrowser1->Navigate(QStringLiteral("about:blank"));
    showMaximized();
    m_loaded = true;
    QCoreApplication::processEvents();
    WebBrowser1->Navigate(config::JournalHomePage());
}

void fWebSearch::closeEvent(QCloseEvent *event)
{
    StopCollecting = true;
    StopAnalysis = true;
    Timer1->stop();
    Inet1->Cancel();
    SettingsStore::Write(keys::kSearchWindow, keys::kSearchTimeout, Combo1->currentText());
    MarkUnloaded(this);
    event->accept();
    QCoreApplication::processEvents();
    MainWindowClosed(QStringLiteral("fFileDownload"));
}

// ---- layout --------------------------------------------------------------

void fWebSearch::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    LayoutWindow();
}

void fWebSearch::LayoutWindow()
{
    if (isMinimized())
        return;
    const int h = centralWidget()->height();
    const int w = centralWidget()->width();
    if (m_barTop > h - 80 || m_barTop < 0)
        m_barTop = h * 4 / 5;
    const int left = 1;
    const int width = qMax(0, w - 20);
    PicBar->setGeometry(left, m_barTop, width, kBarHeight);
    PicPanWeb->setGeometry(left, 0, width, m_barTop);
    PicPanList->setGeometry(left, m_barTop + kBarHeight, width, qMax(0, h - m_barTop - kBarHeight));
    LayoutWebPanel();
    LayoutListPanel();
    StripeListRows(ListView1, 13);
}

void fWebSearch::LayoutWebPanel()
{
    WebBrowser1->setGeometry(0, 0, qMax(0, PicPanWeb->width() - 1),
                             qMax(0, PicPanWeb->height() - 1));
}

void fWebSearch::LayoutListPanel()
{
    const QPoint topLeft = ListView1->pos();
    ListView1->resize(qMax(0, PicPanList->width() - topLeft.x() - 3),
                      qMax(0, PicPanList->height() - topLeft.y() - 3));
    PicPanPrograss->move((PicPanList->width() - PicPanPrograss->width()) / 2,
                         (PicPanList->height() - PicPanPrograss->height()) / 2);
}

bool fWebSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PicBar) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            PicBar->raise();
            return true;
        case QEvent::MouseMove:
            if (mouse->buttons() & Qt::LeftButton)
                PicBar->move(PicBar->x(), PicBar->y() + int(mouse->position().y()));
            return true;
        case QEvent::MouseButtonRelease:
            m_barTop = PicBar->y();
            LayoutWindow();
            return true;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- extraction and collection ---------------------------------------------

void fWebSearch::yield()
{
    QCoreApplication::processEvents();
}

void fWebSearch::waitForEvents(qint64 remainingMs)
{
    // Sleeps in the event loop until something happens, at most a short
    // while, so that stop requests and time-outs are still seen in time and
    // a wait costs no processor time while the browser works.
    WaitForEvents(int(std::clamp<qint64>(remainingMs + 1, 1, 50)));
}

QString fWebSearch::extractionFolder() const
{
    return shared().PromptSaveFolder == 1 ? shared().SaveFolder : QString();
}

void fWebSearch::showRowCount()
{
    Label1->setText(QString::number(m_list->count()));
    Label1->adjustSize();
}

int fWebSearch::ExtractCurrentPage(const QString &folder)
{
    QPointer<fWebSearch> self(this);
    const Document doc = WebBrowser1->Document(ResultPageSelection());
    if (!self)
        return 0;
    return extractFrom(doc, folder);
}

int fWebSearch::extractFrom(const Document &doc, const QString &folder)
{
    const int found = quorvex::ExtractCurrentPage(doc, *m_list, folder, Check1->isChecked(),
                                                  config::JournalHost());
    showRowCount();
    return found;
}

void fWebSearch::Command9_Click()
{
    QPointer<fWebSearch> self(this);
    QString folder;
    if (shared().PromptSaveFolder == 1) {
        fSeleFileSavePath::Ask(this);
        if (!self)
            return;
        folder = shared().SaveFolder;
    }
    ExtractCurrentPage(folder);
    if (self)
        AutoSizeColumns(ListView1, -2);
}

bool fWebSearch::下一页()
{
    QPointer<fWebSearch> self(this);
    // One read serves the extraction and the next-page search.
    const Document doc = WebBrowser1->Document(ResultPageSelection());
    if (!self)
        return false;
    extractFrom(doc, extractionFolder());
    if (doc.isNull())
        return false;
    const Element next = FindNextPageLink(doc);
    if (next.isNull())
        return false;

    QElapsedTimer t0;
    t0.start();
    PageLoadCount = 0;
    StatusPanel2->setText(QStringLiteral("正在打开下一页网页.."));
    statusBar()->repaint();
    // The wait ends when the top-level load the click starts has completed:
    // this browser reports one completed load per navigation, redirects
    // included, and none for frames.
    const int loadsBefore = WebBrowser1->LoadsStarted();
    next.click();
    yield();
    if (!self)
        return false;
    const qint64 timeoutMs = Combo1->currentText().toInt() * 1000LL;
    while (!StopCollecting) {
        if (WebBrowser1->LastCompletedLoad() > loadsBefore)
            break;
        waitForEvents(timeoutMs - t0.elapsed());
        if (!self)
            return false;
        if (t0.elapsed() > timeoutMs)
            break;
    }
    StatusPanel2->setText(QStringLiteral("等候打开下一页.."));
    QElapsedTimer t1;
    t1.start();
    while (!StopCollecting) {
        waitForEvents(1000 - t1.elapsed());
        if (!self)
            return false;
        if (t1.elapsed() >= 1000)
            break;
    }
    return true;
}

void fWebSearch::Command4_Click()
{
    QPointer<fWebSearch> self(this);
    if (Command4->text() != kAddAll) {
        StopCollecting = true;
        AutoSizeColumns(ListView1, -2);
        return;
    }
    Command4->setText(kStopAddAll);
    const QPalette normal = Command4->palette();
    QPalette red = normal;
    red.setColor(QPalette::Button, QColor(255, 0, 0));
    Command4->setPalette(red);
    PicPanWeb->setEnabled(false);
    StopCollecting = false;
    if (shared().PromptSaveFolder == 1) {
        fSeleFileSavePath::Ask(this);
        if (!self)
            return;
    }
    const QString folder = extractionFolder();
    for (;;) {
        yield();
        if (!self)
            return;
        if (!下一页() || !self)
            break;
        yield();
        if (!self)
            return;
        if (StopCollecting)
            break;
        ExtractCurrentPage(folder);
        if (!self)
            return;
    }
    if (!self)
        return;
    ExtractCurrentPage(folder);
    if (!self)
        return;
    Command4->setPalette(normal);
    Command4->setText(kAddAll);
    PicPanWeb->setEnabled(true);
    AutoSizeColumns(ListView1, -2);
}

void fWebSearch::OpenAddress()
{
    bool ok = false;
    const QString address = dialogs()
                                .input(QStringLiteral("请输入需要打开的网址："),
                                       QStringLiteral("请输入..."), QString(), &ok)
                                .trimmed();
    if (ok && !address.isEmpty())
        WebBrowser1->Navigate(address);
}

// ---- analysis --------------------------------------------------------------

bool fWebSearch::isSelected(int row) const
{
    return ListView1->selectionModel() &&
           ListView1->selectionModel()->isRowSelected(row, QModelIndex());
}

bool fWebSearch::加入下载列表(const QString &url, const QString &标题, const QString &文章类型,
                              const QString &保存路径, const QString &引用)
{
    const QString title = StripLineBreaks(标题).trimmed();
    const QString folder = 保存路径.isEmpty() ? shared().SaveFolder : 保存路径;
    DownloadItem item;
    item.key = url;
    item.name = SafeFileName(title);
    item.type = 文章类型;
    item.folder = folder;
    item.tag = 引用;
    item.state = itemstate::Waiting;
    if (DownloadList *list = DownloadListForHandOff())
        list->append(item);
    return true;
}

bool fWebSearch::AnalyseArticle(int row)
{
    const PendingArticle r = m_list->at(row);
    if (r.key.toLower().endsWith(QStringLiteral(".pdf")))
        return 加入下载列表(r.key, r.title, r.type, r.folder, r.tag);
    QPointer<fWebSearch> self(this);
    const QString page = FetchPageText(r.key, QStringLiteral("utf-8"), *Inet1);
    if (!self)
        return false;
    const QString pdf = PdfAddressInPage(page, r.key);
    if (pdf.isEmpty())
        return false;
    return 加入下载列表(pdf, r.title, r.type, r.folder, r.key);
}

void fWebSearch::AnalysisRun(AnalysisVariant variant)
{
    // One run at a time: a second one would share Inet1 and cancel the
    // first one's page fetch.
    if (m_analysisRunning)
        return;
    QPointer<fWebSearch> self(this);
    m_analysisRunning = true;
    Command2->setEnabled(false);
    const auto running = qScopeGuard([self] {
        if (self) {
            self->m_analysisRunning = false;
            self->Command2->setEnabled(true);
        }
    });
    StopAnalysis = false;
    Label11->setText(QStringLiteral("正在分析,请稍候..."));
    PicPanPrograss->raise();
    PicPanPrograss->show();
    yield();
    if (!self)
        return;
    int successes = 0;
    auto finish = [&](bool showDownloads) {
        PicPanPrograss->hide();
        StopAnalysis = true;
        StatusPanel3->setText(QStringLiteral("本次分析成功：%1条").arg(successes));
        if (showDownloads)
            显示下载窗口(false);
    };
    const bool showAtEnd = !(variant == AnalysisVariant::All && Check2->isChecked());
    if (m_list->isEmpty()) {
        finish(showAtEnd);
        return;
    }
    SharedValues &v = shared();
    if (v.PromptSaveFolder == 1) {
        v.SaveFolderCancelled = false;
    } else if (variant == AnalysisVariant::Unanalysed && Check2->isChecked()) {
        if (v.SaveFolder.isEmpty()) {
            PicPanPrograss->hide();
            StopAnalysis = true;
            return;
        }
        v.SaveFolderCancelled = false;
    } else {
        v.SaveFolderCancelled = false;
        fSeleFileSavePath::Ask(this);
        if (!self)
            return;
    }

    if (!v.SaveFolderCancelled) {
        const int n = m_list->count();
        for (int i = 0; i < n && i < m_list->count(); ++i) {
            Label11->setText(AnalysisProgressText(i + 1, n, m_list->at(i).title));
            Label11->repaint();
            if (!VariantTakes(variant, m_list->at(i), isSelected(i))) {
                if (VariantYieldsOnSkip(variant)) {
                    yield();
                    if (!self)
                        return;
                    if (StopAnalysis)
                        break;
                }
                continue;
            }
            if (VariantClearsState(variant))
                m_list->setState(i, QString());
            // The row may move or go while its page is fetched: its state is
            // written to the row that holds its key.
            const QString key = m_list->at(i).key;
            const bool ok = AnalyseArticle(i);
            if (!self)
                return;
            m_list->setStateOfKey(key, ok ? analysisstate::Success : analysisstate::Failed);
            if (ok)
                ++successes;
            yield();
            if (!self)
                return;
            if (StopAnalysis)
                break;
        }
    }
    finish(showAtEnd);
}

void fWebSearch::显示下载窗口(bool restore)
{
    QWidget *w = LoadedDownloadWindow();
    if (!w)
        return;
    w->update();
    if (w->isHidden())
        w->show();
    if (restore && w->isMinimized())
        w->showNormal();
}

void fWebSearch::Command2_Click()
{
    if (m_analysisRunning)
        return;
    QPointer<fWebSearch> self(this);
    Command2->setEnabled(false);
    if (m_list->isEmpty()) {
        ShowMessage(QStringLiteral("列表没有数据哦！"), MessageIcon::Information);
    } else if (!ListView1->selectionModel()->hasSelection()) {
        AnalysisRun(AnalysisVariant::All);
    } else {
        menu加入->exec(QCursor::pos());
    }
    if (self)
        Command2->setEnabled(!m_analysisRunning);
}

void fWebSearch::Check2_Click()
{
    if (!Check2->isChecked()) {
        Timer1->stop();
        return;
    }
    QPointer<fWebSearch> self(this);
    if (shared().SaveFolder.isEmpty()) {
        fSeleFileSavePath::Ask(this);
        if (!self)
            return;
    }
    if (shared().SaveFolder.isEmpty()) {
        Check2->setChecked(false);
        Timer1->stop();
        return;
    }
    Timer1->start(durations().autoAnalysisSec * 1000);
}

void fWebSearch::Command5_Click()
{
    StopAnalysis = true;
    Inet1->Cancel();
}

// ---- maintenance and export --------------------------------------------------

void fWebSearch::ClearRows(int rule)
{
    if (!StopAnalysis) {
        ShowMessage(kBusyClearing, MessageIcon::Error);
        return;
    }
    QString text;
    if (rule == ClearTitleContains || rule == ClearTitleLacks) {
        bool ok = false;
        text = dialogs().input(QStringLiteral("请输入指定字符："), kAppTitle, QString(), &ok);
        if (!ok || text.isEmpty())
            return;
    }
    if (m_list->isEmpty())
        return;
    ListView1->setUpdatesEnabled(false);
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
    ListView1->setUpdatesEnabled(true);
    showRowCount();
}

void fWebSearch::清空全部()
{
    if (!StopAnalysis) {
        ShowMessage(kBusyClearing, MessageIcon::Error);
        return;
    }
    if (!AskYesNo(QStringLiteral("您确定要清空辛辛苦苦搜索的列表数据吗？")))
        return;
    m_list->clear();
    showRowCount();
}

void fWebSearch::ExportList()
{
    if (m_list->isEmpty())
        return;
    QString file =
        dialogs().saveFileName(QStringLiteral("导出数据"), QString(), QStringLiteral("*.txt"));
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".txt");
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return;
    const QByteArray bytes = PendingExportBytes(*m_list);
    if (out.write(bytes) != bytes.size() || !out.commit())
        return;
    ShowMessage(ExportDoneMessage(QFileInfo(file).size()), MessageIcon::Information);
}

} // namespace quorvex
