// Behaviour of the download window: load, activate, resize, close, the list
// events, the status bar and the type commands.
#include "download/ffiledownload.h"

#include "app/appconfig.h"
#include "app/combohelpers.h"
#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/foption.h"
#include "app/formplacement.h"
#include "app/listviewhelpers.h"
#include "app/pathhelpers.h"
#include "app/settingsstore.h"
#include "app/sharedvalues.h"
#include "app/windows.h"
#include "download/contenttype.h"
#include "download/downloadlist.h"
#include "web/inet.h"
#include "web/webbrowser.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

namespace quorvex
{

namespace
{
const QString kSearchWindowName = QStringLiteral("fWebSearch");
constexpr int kListRowHeight = 17;
} // namespace

// Returns the window registered with OpenDownloadWindow when there is one, so calls with create
// return that same window while it stays registered; with nothing registered it returns nullptr
// unless create is set.
fFileDownload *fFileDownload::Instance(bool create)
{
    // The loaded window is the one registered for the options dialog.
    if (auto *loaded = dynamic_cast<fFileDownload *>(OpenDownloadWindow()))
        return loaded;
    // The new window is not shown by this line, and this function does not register it.
    return create ? new fFileDownload : nullptr;
}

fFileDownload::~fFileDownload()
{
    // Clears the registration only while it still names this window, so destroying an older window
    // never unregisters a newer one.
    if (OpenDownloadWindow() == this)
        RegisterDownloadWindow(nullptr);
}

void fFileDownload::connectCommands()
{
    // Start and stop each have a button and a menu action, and both routes call the same engine
    // method.
    connect(Command4, &QPushButton::clicked, this, [this] { StartDownloads(); });
    connect(menu开始下载, &QAction::triggered, this, [this] { StartDownloads(); });
    connect(Command31, &QPushButton::clicked, this, [this] { StopDownloads(); });
    connect(menu停止下载, &QAction::triggered, this, [this] { StopDownloads(); });
    connect(Command26, &QPushButton::clicked, this, &fFileDownload::Command26_Click);
    connect(menu重新下载出错项, &QAction::triggered, this,
            &fFileDownload::menu重新下载出错项_Click);
    connect(menu重新下载文件类型为HTM和HTML项, &QAction::triggered, this,
            &fFileDownload::menu重新下载文件类型为HTM和HTML项_Click);
    connect(menu关闭本下载窗口, &QAction::triggered, this, &QWidget::close);
    connect(menu资料检索分析窗口, &QAction::triggered, this, [] { ShowSearchWindow(); });
    // The options dialog runs modally with this window as parent; what it changes reaches the
    // window through setMethodLabel, setThreadBoxEnabled and setThreadBoxText.
    connect(设置, &QAction::triggered, this, [this] {
        fOption dialog(this);
        dialog.exec();
    });
    connect(menu打开文件判断类型, &QAction::triggered, this,
            &fFileDownload::menu打开文件判断类型_Click);
    connect(menu检查并纠正磁盘文件类型, &QAction::triggered, this,
            &fFileDownload::menu检查并纠正磁盘文件类型_Click);
}

void fFileDownload::Form_Load()
{
    setWindowTitle(QStringLiteral("文件下载-") + kAppTitle);
    setWindowIcon(AppIcon());

    Combo3->setCurrentIndex(0);
    FitComboDropWidth(Combo4);
    Combo4->setCurrentIndex(0);

    // LastDownloadEnd starts counting from load time.
    LastDownloadEnd.start();
    ResetDownloadList();

    // Shared values must be loaded before DownloadMethod is read just below.
    LoadSharedValues();
    const SharedValues &v = shared();
    Label7->setText(QStringLiteral("下载方式：") + QString::number(v.DownloadMethod));
    Label7->adjustSize();
    Combo1->setCurrentIndex(0);
    // With method 1 the thread box stays disabled at index 0. Otherwise the saved index is
    // restored only when it parses and fits: a saved "3" in a ten-entry box selects index 3, while
    // "abc" or "12" leaves index 0.
    if (v.DownloadMethod == 1) {
        Combo1->setEnabled(false);
    } else {
        Combo1->setEnabled(true);
        bool ok = false;
        const int position =
            SettingsStore::Read(keys::kDownload, keys::kThreads, keys::kThreadsDefault)
                .trimmed()
                .toInt(&ok);
        if (ok && position >= 0 && position < Combo1->count())
            Combo1->setCurrentIndex(position);
    }

    SameNamePolicy =
        SettingsStore::Read(keys::kSameNameSection, keys::kSameName, keys::kSameNameDefault);
    const QString policy = SameNamePolicy.trimmed();
    // Captions are compared trimmed, and any saved value matching neither Option1 nor Option2
    // checks Option3.
    if (Option1->text().trimmed() == policy)
        Option1->setChecked(true);
    else if (Option2->text().trimmed() == policy)
        Option2->setChecked(true);
    else
        Option3->setChecked(true);

    RestoreFormPlacement(this);

    // Entries 0 to 600 make 601 items, so index i holds i seconds; IntervalSeconds reads the
    // number back from the text.
    Combo2->clear();
    QStringList seconds;
    seconds.reserve(601);
    for (int i = 0; i <= 600; ++i)
        seconds << QString::number(i);
    Combo2->addItems(seconds);
    Combo2->setCurrentIndex(0);

    Web1->setSilent(true);
    Web1->Navigate(QStringLiteral("about:blank"));

    Timer1->start();
    // Registration comes after every control is set up, so Instance and the options dialog only
    // find a window that is ready.
    RegisterDownloadWindow(this);
}

bool fFileDownload::event(QEvent *event)
{
    // Runs on every activation, before the base class handles the event, so the row count is
    // refreshed each time the window comes to the front.
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    return QMainWindow::event(event);
}

void fFileDownload::Form_Activate()
{
    ShowRowCount();
}

void fFileDownload::ShowRowCount()
{
    Label1->setText(QString::number(Items->count()) + QStringLiteral("条"));
}

void fFileDownload::Form_Resize()
{
    // Nothing is laid out while minimized; the next resize lays the window out again.
    if (isMinimized())
        return;
    // Twips of the window as laid out: the tool bar spans the width less a
    // margin, the list fills the rest above the status bar.
    const int width = m_central->width();
    Picture3->setGeometry(Px(20), Px(20), qMax(0, width - Px(300)), Px(675));
    Image1->setGeometry(0, 0, Picture3->width(), Picture3->height());
    // QRect::bottom() is top + height - 1, so adding 1 puts the list on the first pixel row below
    // the tool bar.
    const int top = Picture3->geometry().bottom() + 1;
    const int height = qMax(0, m_central->height() - top - Px(140));
    ListView3->setGeometry(Px(20), top, Picture3->width(), height);
    // Row stripes are redrawn after each change of the list's size.
    StripeListRows(ListView3, kListRowHeight);

    // The login panel covers exactly the list's rectangle. Web1 keeps its current y and leaves a
    // Px(40) margin at the right and bottom, never going below zero size.
    PicWebBK->setGeometry(ListView3->geometry());
    const int webTop = Web1->y();
    Web1->setGeometry(0, webTop, qMax(0, PicWebBK->width() - Px(40)),
                      qMax(0, PicWebBK->height() - webTop - Px(40)));
}

bool fFileDownload::eventFilter(QObject *watched, QEvent *event)
{
    // Handles only resizes of the central widget and mouse releases on the panel labels. Events
    // are passed on to the base filter, whose result is returned.
    if (watched == m_central && event->type() == QEvent::Resize) {
        Form_Resize();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        for (int i = 0; i < 4; ++i) {
            // Label index i is panel i + 1, so a click on Panel[1] is panel 2.
            if (watched == Panel[static_cast<size_t>(i)]) {
                StatusBar1_PanelClick(i + 1);
                break;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void fFileDownload::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open; the steps below run only after an accepted close.
    if (!Form_QueryUnload()) {
        event->ignore();
        return;
    }
    event->accept();
    MarkUnloaded(this);
    if (OpenDownloadWindow() == this)
        RegisterDownloadWindow(nullptr);
    MainWindowClosed(kSearchWindowName);
}

bool fFileDownload::Form_QueryUnload()
{
    // The choices are kept even when the user then keeps the window open.
    SameNamePolicy = SameNameCaption(SelectedSameName());
    SettingsStore::Write(keys::kSameNameSection, keys::kSameName, SameNamePolicy);
    SettingsStore::Write(keys::kSettings, keys::kDownloadMethod,
                         QString::number(shared().DownloadMethod));

    // The window counts as busy if any of these holds: Inet1 is executing, more than one
    // downloader is loaded, the list is not finished, or the scheduler timer runs. The question is
    // asked only then.
    const bool busy = Inet1->StillExecuting() || LoadedDownloaderCount() > 1 ||
                      !检测是否下载列表完毕() || Timer_Down->isActive();
    if (busy && !AskYesNo(QStringLiteral("正在下载文件或者下载没有完成，要强制关闭窗口吗？")))
        return false;

    // All three timers stop first; then the downloads stop and the Inet1 request is cancelled.
    Timer1->stop();
    Timer_Down->stop();
    Timer2->stop();
    StopDownloads();
    Inet1->Cancel();

    SaveFormPlacement(this);
    // The index saved here is the position that Form_Load restores.
    SettingsStore::Write(keys::kDownload, keys::kThreads, QString::number(Combo1->currentIndex()));
    return true;
}

// --- the list ---

void fFileDownload::ResetDownloadList()
{
    Items->clear();
    ListView3->setIconSize(QSize(16, 16));
}

void fFileDownload::DeleteItemFile(int row)
{
    // Only the file this row wrote itself: a file found already there under
    // "跳过", or one another row of the same name wrote, is left alone.
    if (!Items->isValidRow(row) || Items->at(row).writtenPath.isEmpty())
        return;
    Items->modify(row, [](DownloadItem &item) { DeleteWrittenFile(item); });
}

SameName fFileDownload::SelectedSameName() const
{
    // Option1 is tested first, then Option2; Option3 is the fallback even when none is checked.
    // The captions must be ones that SameNameFromCaption understands.
    if (Option1->isChecked())
        return SameNameFromCaption(Option1->text());
    if (Option2->isChecked())
        return SameNameFromCaption(Option2->text());
    return SameNameFromCaption(Option3->text());
}

bool fFileDownload::确定是需要下载(int row)
{
    // Binds the radio choice in force at the time of the call.
    return quorvex::确定是需要下载(*Items, row, SelectedSameName());
}

QString fFileDownload::重命名保存路径(const QString &保存文件路径, const QString &纯文件名,
                                      const QString &文件类型, QString *新的文件名)
{
    return quorvex::重命名保存路径(保存文件路径, 纯文件名, 文件类型, SelectedSameName(),
                                   新的文件名);
}

QString fFileDownload::PanelText(int panel) const
{
    // Panels outside 1 to 4 give an empty string.
    if (panel < 1 || panel > 4)
        return {};
    return Panel[static_cast<size_t>(panel - 1)]->text();
}

void fFileDownload::SetPanelText(int panel, const QString &text)
{
    if (panel >= 1 && panel <= 4)
        Panel[static_cast<size_t>(panel - 1)]->setText(text);
}

void fFileDownload::setMethodLabel(const QString &text)
{
    Label7->setText(text);
    Label7->adjustSize();
}

void fFileDownload::setThreadBoxEnabled(bool enabled)
{
    Combo1->setEnabled(enabled);
}

void fFileDownload::setThreadBoxText(const QString &text)
{
    const int i = Combo1->findText(text);
    // Text that is not in the list leaves the current selection as it is.
    if (i >= 0)
        Combo1->setCurrentIndex(i);
}

void fFileDownload::ListView3_ItemClick(int row)
{
    if (!Items->isValidRow(row))
        return;
    const QString path = ItemFilePath(Items->at(row));
    // Clearing the activity row makes a later click on panel 2 open the path shown here. If the
    // file is missing, the panel is emptied.
    ClearActivityRow();
    SetPanelText(2, FileExists(path) ? path : QString());
}

void fFileDownload::ListView3_DblClick()
{
    const QModelIndex current = ListView3->currentIndex();
    // Acts only when the current row is also selected.
    if (!current.isValid() || !ListView3->selectionModel()->isRowSelected(current.row(), {}))
        return;
    const int row = current.row();
    const DownloadItem &item = Items->at(row);
    if (item.state == itemstate::Done) {
        // OpenWithAssociatedProgram tells "文件不存在！" for a missing file.
        OpenWithAssociatedProgram(ItemFilePath(item));
    } else if (item.state == itemstate::Failed) {
        // A failed row goes back to Waiting with its counters cleared. Unlike RequeueItem, its
        // type and key stay as they are. Rows in other states are left alone.
        DeleteItemFile(row);
        Items->modify(row, [](DownloadItem &changed) {
            changed.state = itemstate::Waiting;
            changed.size.clear();
            changed.received.clear();
            changed.percent.clear();
        });
    }
}

void fFileDownload::ListView3_ColumnClick(int column)
{
    // Running slots find their rows by position: no reordering under them,
    // also once the scheduler is off and the busy flag has been cleared.
    if (Timer_Down->isActive() || DownloadBusy || LoadedDownloaderCount() > 1) {
        ShowMessage(QStringLiteral("停止下载后方可排序！"), MessageIcon::Information);
        return;
    }
    Items->sortByColumn(column);
    ListView3->header()->setSortIndicatorShown(true);
    // The indicator shows whatever direction Items reports after sorting.
    ListView3->header()->setSortIndicator(
        column, Items->sortState() == DownloadList::SortState::Ascending ? Qt::AscendingOrder
                                                                         : Qt::DescendingOrder);
}

void fFileDownload::UpdatePopupMenu()
{
    // While running, clearing, emptying and select-all are disabled, and stop is enabled only
    // then.
    const bool running = DownloadBusy || Timer_Down->isActive();
    menu清除->setEnabled(!running);
    menu清空->setEnabled(!running);
    menu全选专利列表->setEnabled(!running);
    menu停止下载->setEnabled(running);
}

void fFileDownload::ListView3_MouseDownRight(const QPoint &pos)
{
    UpdatePopupMenu();
    // pos is in viewport coordinates, hence the mapping to screen coordinates.
    menu下载->popup(ListView3->viewport()->mapToGlobal(pos));
}

void fFileDownload::StatusBar1_PanelClick(int panel)
{
    // Panels 3 and 4 do nothing when clicked.
    if (panel == 1) {
        OpenInBrowser(config::MakerSite(), false);
    } else if (panel == 2) {
        // The panel shows either a row's file or what a row is doing: either
        // way it is that row's file that opens, never the words.
        QString path = PanelText(2);
        // A non-empty activity key overrides the shown text. If no row has that key, path stays
        // empty and nothing opens.
        if (!ActivityRowKey().isEmpty()) {
            path.clear();
            for (int row = 0; row < Items->count(); ++row) {
                if (Items->at(row).key == ActivityRowKey()) {
                    path = ItemFilePath(Items->at(row));
                    break;
                }
            }
        }
        if (FileExists(path))
            OpenInBrowser(QUrl::fromLocalFile(path).toString(), false);
    }
}

// --- what the engine asks of the controls ---

bool fFileDownload::PromptSoundsChecked() const
{
    return Check6->isChecked();
}

bool fFileDownload::AutoLocateChecked() const
{
    return menu自动定位到下载项->isChecked();
}

void fFileDownload::ScrollRowIntoView(int row)
{
    if (Items->isValidRow(row))
        ListView3->scrollTo(Items->index(row, 0));
}

int fFileDownload::IntervalSeconds() const
{
    bool ok = false;
    const int seconds = Combo2->currentText().trimmed().toInt(&ok);
    // Text that is not a number gives 0; ThreadCount below does the same.
    return ok ? seconds : 0;
}

int fFileDownload::ThreadCount() const
{
    bool ok = false;
    const int threads = Combo1->currentText().trimmed().toInt(&ok);
    return ok ? threads : 0;
}

bool fFileDownload::AutoStartChecked() const
{
    return Check4->isChecked();
}

bool fFileDownload::AutoRequeueChecked() const
{
    return Check3->isChecked();
}

int fFileDownload::AutoRequeueChoice() const
{
    // The choice is read by position, not by caption.
    return Combo4->currentIndex();
}

bool fFileDownload::StopRuleChecked() const
{
    return Check5->isChecked();
}

void fFileDownload::UncheckAutomatics()
{
    Check4->setChecked(false);
    Check3->setChecked(false);
}

void fFileDownload::SetStartEnabled(bool enabled)
{
    menu开始下载->setEnabled(enabled);
}

void fFileDownload::ShowSchedulerRunning(bool running)
{
    Shape1->setVisible(running);
}

void fFileDownload::RequeueFailedItems()
{
    // The engine's requests run the same code as the menu commands.
    menu重新下载出错项_Click();
}

void fFileDownload::RequeueWebPageItems()
{
    menu重新下载文件类型为HTM和HTML项_Click();
}

void fFileDownload::Command26_Click()
{
    SharedValues &v = shared();
    // Method 2 becomes 1 and any other value becomes 2: 1 gives 2, 2 gives 1, 0 gives 2.
    v.DownloadMethod = v.DownloadMethod == 2 ? 1 : 2;
    setMethodLabel(QStringLiteral("下载方式：") + QString::number(v.DownloadMethod));
    Combo1->setCurrentIndex(0);
    // As in Form_Load, the thread box is enabled only for method 2, at index 0.
    Combo1->setEnabled(v.DownloadMethod == 2);
}

// --- re-download ---

void fFileDownload::RequeueItem(int row)
{
    if (!Items->isValidRow(row))
        return;
    // The file is deleted first, while the row still holds writtenPath.
    DeleteItemFile(row);
    Items->modify(row, [](DownloadItem &item) {
        item.state = itemstate::Waiting;
        if (IsWebPageType(item.type))
            item.type = QStringLiteral("xxx");
        item.size.clear();
        item.received.clear();
        item.percent.clear();
    });
    // The key is set after modify and derived from the row's current key, so each requeue applies
    // 对调url once more.
    Items->setKey(row, 对调url(Items->at(row).key));
}

namespace
{
bool IsWebOrXmlType(const QString &type)
{
    // The comparison ignores case, so "XML" and "Xml" also match.
    return IsWebPageType(type) || type.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0;
}
} // namespace

void fFileDownload::menu重新下载出错项_Click()
{
    QPointer<fFileDownload> self(this);
    // Pending events may destroy this window; the QPointer is then null, and nothing more is
    // touched.
    QCoreApplication::processEvents();
    if (!self)
        return;
    // Redraws are off during the loop. The row count is read again on each pass.
    ListView3->setUpdatesEnabled(false);
    for (int row = 0; row < Items->count(); ++row) {
        if (Items->at(row).state == itemstate::Failed)
            RequeueItem(row);
    }
    ListView3->setUpdatesEnabled(true);
}

void fFileDownload::menu重新下载文件类型为HTM和HTML项_Click()
{
    QPointer<fFileDownload> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    ListView3->setUpdatesEnabled(false);
    for (int row = 0; row < Items->count(); ++row) {
        const DownloadItem &item = Items->at(row);
        // Only finished or failed rows are requeued; waiting web rows are left alone.
        if ((item.state == itemstate::Done || item.state == itemstate::Failed) &&
            IsWebOrXmlType(item.type)) {
            RequeueItem(row);
            // The type column is set again, so xml rows also show "xxx", which RequeueItem gives
            // only to web page types.
            Items->setColumn(row, ColType, QStringLiteral("xxx"));
        }
    }
    ListView3->setUpdatesEnabled(true);
}

// --- type commands ---

void fFileDownload::menu打开文件判断类型_Click()
{
    const QString path = dialogs().openFileName(QStringLiteral("打开文件判断类型"), QString(),
                                                QStringLiteral("*.* (*)"));
    // A cancelled dialog gives an empty path and does nothing.
    if (path.isEmpty())
        return;
    const QString type = 打开文件判断文件类型(path);
    ShowMessage(type.isEmpty() ? QStringLiteral("目前还无法判断。")
                               : QStringLiteral("文件类型为：") + type,
                MessageIcon::Information);
}

void fFileDownload::menu检查并纠正磁盘文件类型_Click()
{
    if (DownloadsRunning()) {
        ShowMessage(QStringLiteral("停止下载以后，才能执行此操作！"), MessageIcon::Information);
        return;
    }
    // An empty list returns without a message.
    if (Items->isEmpty())
        return;
    int corrected = 0;
    ListView3->setUpdatesEnabled(false);
    for (int row = 0; row < Items->count(); ++row)
        corrected += CorrectFileType(*Items, row) ? 1 : 0;
    ListView3->setUpdatesEnabled(true);
    ShowMessage(QStringLiteral("纠正文件类型：") + QString::number(corrected) +
                    QStringLiteral("个."),
                MessageIcon::Information);
}

} // namespace quorvex
