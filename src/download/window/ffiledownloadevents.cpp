// Behaviour of the download window: load, activate, resize, close, the list
// events, the status bar and the type commands.
#include "download/window/ffiledownload.h"

#include "app/appconfig.h"
#include "app/combohelpers.h"
#include "app/desktop.h"
#include "app/desktopnotifier.h"
#include "app/dialogs.h"
#include "app/foption.h"
#include "app/formplacement.h"
#include "app/listviewhelpers.h"
#include "app/pathhelpers.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "app/windows.h"
#include "download/core/applicationqueue.h"
#include "download/core/contenttype.h"
#include "download/core/cutrows.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/core/naming.h"
#include "download/core/storedchoices.h"
#include "download/window/loginpanel.h"
#include "store/applicationlists.h"
#include "store/liststore.h"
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
#include <QPointer>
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
const QString kAutoLoginStopped =
    QStringLiteral("自动登录已停止：连续3次登录后仍下载到网页，请检查帐号和密码");
constexpr int kListRowHeight = 17;
} // namespace

fFileDownload *fFileDownload::Instance(bool create)
{
    // The loaded window is the one registered for the options dialog.
    if (auto *loaded = dynamic_cast<fFileDownload *>(OpenDownloadWindow()))
        return loaded;
    return create ? new fFileDownload(ApplicationQueue()) : nullptr;
}

fFileDownload::~fFileDownload()
{
    // A login cut off by the window's end never says it ended.
    if (m_queue)
        m_queue->setLoginRunning(false);
    if (OpenDownloadWindow() == this)
        RegisterDownloadWindow(nullptr);
}

void fFileDownload::connectCommands()
{
    // The count follows the list as rows come and go (the search window adds
    // them while this window may stay in the background), once per pass of
    // the event loop however many rows change.
    const auto countSoon = [this] {
        if (m_rowCountQueued)
            return;
        m_rowCountQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_rowCountQueued = false;
                ShowRowCount();
            },
            Qt::QueuedConnection);
    };
    connect(m_list, &QAbstractItemModel::rowsInserted, this, countSoon);
    connect(m_list, &QAbstractItemModel::rowsRemoved, this, countSoon);
    connect(m_list, &QAbstractItemModel::modelReset, this, countSoon);
    connect(m_startButton, &QPushButton::clicked, this, [this] { m_queue->StartDownloads(); });
    connect(m_startAction, &QAction::triggered, this, [this] { m_queue->StartDownloads(); });
    connect(m_stopButton, &QPushButton::clicked, this, [this] { m_queue->StopDownloads(); });
    connect(m_stopAction, &QAction::triggered, this, [this] { m_queue->StopDownloads(); });
    connect(m_switchMethodButton, &QPushButton::clicked, this,
            &fFileDownload::switchDownloadMethod);
    connect(m_closeWindowAction, &QAction::triggered, this, &QWidget::close);
    connect(m_searchWindowAction, &QAction::triggered, this, [] { ShowSearchWindow(); });
    connect(m_optionsAction, &QAction::triggered, this, [this] {
        fOption dialog(this);
        dialog.exec();
    });
    connect(m_detectFileTypeAction, &QAction::triggered, this,
            &fFileDownload::onDetectFileTypeTriggered);
    connect(m_correctFileTypesAction, &QAction::triggered, this,
            &fFileDownload::checkAndCorrectFileTypes);
    connect(m_loginButton, &QPushButton::clicked, this, &fFileDownload::onLoginButtonClicked);
    connect(m_loginPanel, &LoginPanel::pageTitleChanged, this,
            [this](const QString &title) { SetPanelText(3, title); });
    connect(m_loginPanel, &LoginPanel::autoLoginEnabled, this, [this] { m_autoLogins.reset(); });
    connectListCommands();
}

void fFileDownload::onLoginButtonClicked()
{
    const int row = currentRow();
    m_loginPanel->showPanel(row >= 0 ? firstAddress(m_list->at(row).key) : QString());
}

void fFileDownload::WebLogin(bool interactive)
{
    // "测试登录" and a call while a login runs (which returns at once) are
    // not counted.
    if (interactive || m_loginPanel->isLoginRunning()) {
        m_loginPanel->webLogin(interactive);
        return;
    }
    if (!m_autoLogins.begin(m_loginPanel->loginAddress(), realFileCount())) {
        stopAutomaticLogin();
        return;
    }
    QPointer<fFileDownload> alive(this);
    m_loginPanel->webLogin(false);
    if (alive)
        m_autoLogins.end(realFileCount());
}

int fFileDownload::realFileCount() const
{
    int files = 0;
    for (int row = 0; row < m_list->count(); ++row) {
        const DownloadItem &item = m_list->at(row);
        if (item.state == ItemState::Done && !IsWebPageOrXmlType(item.type))
            ++files;
    }
    return files;
}

void fFileDownload::stopAutomaticLogin()
{
    m_loginPanel->uncheckAutoLogin();
    // Re-downloading the web-page rows would only fetch the sign-in page.
    if (m_autoRetryCombo->currentIndex() != int(DownloadOptions::Requeue::Failed))
        m_autoRetryCheck->setChecked(false);
    m_autoLogins.reset();
    SetPanelText(3, kAutoLoginStopped);
}

void fFileDownload::loadSettings()
{
    setWindowTitle(QStringLiteral("文件下载-") + kAppTitle);
    setWindowIcon(AppIcon());

    m_loginPanel->load();
    FitComboDropWidth(m_autoRetryCombo);
    m_autoRetryCombo->setCurrentIndex(0);

    m_listView->setIconSize(QSize(16, 16));

    preferences().load();
    showMethod();
    connect(&preferences(), &Preferences::changed, this, &fFileDownload::showMethod);
    if (preferences().downloadMethod() == DownloadMethod::Parallel) {
        if (const std::optional<int> threads = StoredThreads())
            m_threadCombo->setCurrentIndex(*threads - 1);
    }

    SameNamePolicy =
        SettingsStore::Read(keys::kSameNameSection, keys::kSameName, keys::kSameNameDefault);
    const QString policy = SameNamePolicy.trimmed();
    if (m_skipRadio->text().trimmed() == policy)
        m_skipRadio->setChecked(true);
    else if (m_overwriteRadio->text().trimmed() == policy)
        m_overwriteRadio->setChecked(true);
    else
        m_renameRadio->setChecked(true);

    RestoreFormPlacement(this);
    restoreColumnWidths();
    showThreadTip();

    m_intervalCombo->clear();
    QStringList seconds;
    seconds.reserve(601);
    for (int i = 0; i <= 600; ++i)
        seconds << QString::number(i);
    m_intervalCombo->addItems(seconds);
    m_intervalCombo->setCurrentIndex(0);

    RegisterDownloadWindow(this);
}

bool fFileDownload::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        onActivated();
    return QMainWindow::event(event);
}

void fFileDownload::onActivated()
{
    ShowRowCount();
    // The options dialog may have changed the limit meanwhile.
    showThreadTip();
}

void fFileDownload::showThreadTip()
{
    const QString tip = QStringLiteral("期刊网站最多同时%1个连接").arg(config::HostConnections());
    m_threadLabel->setToolTip(tip);
    m_threadCombo->setToolTip(tip);
}

void fFileDownload::restoreColumnWidths()
{
    const QStringList widths =
        SettingsStore::Read(keys::kDownloadWindow, keys::kColumnWidths, QString())
            .split(QLatin1Char(','));
    // A width that is no number, or none at all, keeps the column as built.
    for (int c = 0; c < DownloadColumnCount && c < widths.size(); ++c) {
        bool ok = false;
        const int width = widths.at(c).trimmed().toInt(&ok);
        if (ok && width >= 10 && width <= 5000)
            m_listView->setColumnWidth(c, width);
    }
}

void fFileDownload::saveColumnWidths()
{
    QStringList widths;
    for (int c = 0; c < DownloadColumnCount; ++c)
        widths << QString::number(m_listView->columnWidth(c));
    SettingsStore::Write(keys::kDownloadWindow, keys::kColumnWidths, widths.join(QLatin1Char(',')));
}

void fFileDownload::ShowRowCount()
{
    // A count queued before the queue ended finds no list.
    if (!m_list)
        return;
    m_rowCountLabel->setText(QString::number(m_list->count()) + QStringLiteral("条"));
}

bool fFileDownload::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == m_listView->viewport()) {
        StripeListRows(m_listView, kListRowHeight);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        for (int i = 0; i < 4; ++i) {
            if (watched == m_statusPanels[static_cast<size_t>(i)]) {
                onStatusPanelClicked(i + 1);
                break;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void fFileDownload::closeEvent(QCloseEvent *event)
{
    // The rows the close would cut off.
    const QSet<QString> running = DownloadingKeys(*m_list);
    if (!confirmClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (preferences().restoreLists()) {
        // The list stays and is kept; the downloads the close cut off wait
        // again, and their partial bodies make the next attempt resume.
        WaitAgainWhenCut(m_queue, running);
    } else {
        // The list goes with the window, as it always has.
        m_list->clear();
    }
    MarkUnloaded(this);
    if (OpenDownloadWindow() == this)
        RegisterDownloadWindow(nullptr);
    MainWindowClosed(kSearchWindowName);
}

void fFileDownload::watchListStore()
{
    ListStore *store = ApplicationLists();
    if (!store)
        return;
    const QPointer<ListStore> alive(store);
    const auto tell = [this, alive] {
        if (!alive)
            return;
        if (const QString problem = alive->takeKeepProblem(); !problem.isEmpty())
            SetPanelText(3, problem);
    };
    connect(store, &ListStore::keepFailed, this, tell);
    tell();
}

bool fFileDownload::confirmClose()
{
    // The choices are kept even when the user then keeps the window open.
    SameNamePolicy = SameNameCaption(SelectedSameName());
    SettingsStore::Write(keys::kSameNameSection, keys::kSameName, SameNamePolicy);

    const bool busy = m_queue->LoadedDownloaderCount() > 1 || !m_queue->isListFinished() ||
                      m_queue->isSchedulerOn();
    if (busy && !AskYesNo(QStringLiteral("正在下载文件或者下载没有完成，要强制关闭窗口吗？")))
        return false;

    m_loginPanel->stop();
    m_queue->StopDownloads();

    SaveFormPlacement(this);
    saveColumnWidths();
    SettingsStore::Write(keys::kDownload, keys::kThreads,
                         QString::number(m_threadCombo->currentIndex()));
    return true;
}

// --- the list ---

void fFileDownload::DeleteItemFile(int row)
{
    // Only the file this row wrote itself: a file found already there under
    // "跳过", or one another row of the same name wrote, is left alone.
    if (!m_list->isValidRow(row) || m_list->at(row).writtenPath.isEmpty())
        return;
    m_list->modify(row, [](DownloadItem &item) { DeleteWrittenFile(item); });
}

SameName fFileDownload::SelectedSameName() const
{
    if (m_skipRadio->isChecked())
        return SameNameFromCaption(m_skipRadio->text());
    if (m_overwriteRadio->isChecked())
        return SameNameFromCaption(m_overwriteRadio->text());
    return SameNameFromCaption(m_renameRadio->text());
}

bool fFileDownload::needsDownload(int row)
{
    return quorvex::needsDownload(*m_list, row, SelectedSameName());
}

QString fFileDownload::numberedTargetPath(const QString &targetPath, const QString &baseName,
                                          const QString &fileType, QString *newFileName)
{
    return quorvex::numberedTargetPath(targetPath, baseName, fileType, SelectedSameName(),
                                       newFileName);
}

QString fFileDownload::PanelText(int panel) const
{
    if (panel < 1 || panel > 4)
        return {};
    return m_statusPanels[static_cast<size_t>(panel - 1)]->text();
}

void fFileDownload::SetPanelText(int panel, const QString &text)
{
    if (panel >= 1 && panel <= 4)
        m_statusPanels[static_cast<size_t>(panel - 1)]->setText(text);
}

QString fFileDownload::RatePanelText() const
{
    return m_ratePanel->text();
}

void fFileDownload::updateRates()
{
    if (!m_list)
        return;
    m_rates.sample(*m_list, m_rateClock.elapsed());
    m_ratePanel->setText(RateText(*m_list, m_rates, selectedRow()));
    m_list->showRates(m_rates);
}

void fFileDownload::showSelectedRowReason()
{
    if (!m_list)
        return;
    const int row = selectedRow();
    const QString reason = row >= 0 ? ShownReason(m_list->at(row)) : QString();
    if (!reason.isEmpty())
        SetPanelText(3, reason);
    else if (!m_shownReason.isEmpty() && PanelText(3) == m_shownReason)
        SetPanelText(3, QString());
    m_shownReason = reason;
}

void fFileDownload::showMethod()
{
    const int method = int(preferences().downloadMethod());
    if (method == m_shownMethod)
        return;
    m_shownMethod = method;
    m_methodLabel->setText(QStringLiteral("下载方式：") + QString::number(method));
    m_methodLabel->adjustSize();
    m_threadCombo->setCurrentIndex(0);
    m_threadCombo->setEnabled(preferences().downloadMethod() == DownloadMethod::Parallel);
}

void fFileDownload::onRowClicked(int row)
{
    if (!m_list->isValidRow(row))
        return;
    const QString path = ItemFilePath(m_list->at(row));
    m_queue->ClearActivityRow();
    SetPanelText(2, FileExists(path) ? path : QString());
}

void fFileDownload::onRowDoubleClicked()
{
    const QModelIndex current = m_listView->currentIndex();
    if (!current.isValid() || !m_listView->selectionModel()->isRowSelected(current.row(), {}))
        return;
    const int row = current.row();
    const DownloadItem &item = m_list->at(row);
    if (item.state == ItemState::Done) {
        // OpenWithAssociatedProgram tells "文件不存在！" for a missing file.
        openRowFile(item, ItemFilePath(item));
    } else if (item.state == ItemState::Failed) {
        // Queued again; whatever file the row has stays until a new one
        // replaces it.
        m_list->modify(row, [](DownloadItem &changed) {
            changed.state = ItemState::Waiting;
            changed.clearProgress();
        });
    }
}

void fFileDownload::onColumnClicked(int column)
{
    // Running downloads find their rows by position: no reordering under
    // them, also once the scheduler is off and the busy flag has been cleared
    // (method one's last download, method two's slots).
    if (m_queue->isDownloadBusy() || m_queue->DownloadsRunning()) {
        ShowMessage(QStringLiteral("停止下载后方可排序！"), MessageIcon::Information);
        return;
    }
    m_list->sortByColumn(column);
    m_listView->header()->setSortIndicatorShown(true);
    m_listView->header()->setSortIndicator(
        column, m_list->sortState() == DownloadList::SortState::Ascending ? Qt::AscendingOrder
                                                                          : Qt::DescendingOrder);
}

void fFileDownload::UpdatePopupMenu()
{
    const bool running = m_queue->isDownloadBusy() || m_queue->isSchedulerOn();
    m_clearMenu->setEnabled(!running);
    m_clearAllAction->setEnabled(!running);
    m_selectAllAction->setEnabled(!running);
    m_stopAction->setEnabled(running);
}

void fFileDownload::onRightMouseDown(const QPoint &pos)
{
    UpdatePopupMenu();
    m_listMenu->popup(m_listView->viewport()->mapToGlobal(pos));
}

void fFileDownload::onStatusPanelClicked(int panel)
{
    if (panel == 1) {
        OpenInBrowser(config::MakerSite(), false);
    } else if (panel == 2) {
        // The panel shows either a row's file or what a row is doing: either
        // way it is that row's file that opens, never the words.
        QString path = PanelText(2);
        if (!m_queue->ActivityRowKey().isEmpty()) {
            path.clear();
            for (int row = 0; row < m_list->count(); ++row) {
                if (m_list->at(row).key == m_queue->ActivityRowKey()) {
                    path = ItemFilePath(m_list->at(row));
                    break;
                }
            }
        }
        if (FileExists(path))
            OpenInBrowser(QUrl::fromLocalFile(path).toString(), false);
    }
}

// --- the queue ---

void fFileDownload::connectQueue()
{
    DownloadQueue *q = m_queue;
    // The queue ends with the application (or a test's fresh start): the
    // window goes with it and reads nothing of it any more.
    connect(q, &QObject::destroyed, this, [this] {
        m_rateTimer->stop();
        m_listView->selectionModel()->disconnect(this);
        m_list->disconnect(this);
        m_listView->setModel(nullptr);
        m_list = nullptr;
        hide();
        MarkUnloaded(this);
        if (OpenDownloadWindow() == this)
            RegisterDownloadWindow(nullptr);
        deleteLater();
    });
    connect(q, &DownloadQueue::activity, this,
            [this](const QString &text) { SetPanelText(2, text); });
    connect(q, &DownloadQueue::transferStateText, this, [this](const QString &text, bool error) {
        SetPanelText(3, text);
        // A transfer's error is its outcome and stays; the other states only
        // tell the transfer's progress.
        m_transferStateShown = error ? QString() : text;
    });
    // The transfer's last progress state goes once nothing runs any more,
    // and the selected row's reason, if any, comes back.
    connect(q, &DownloadQueue::schedulerRunning, this, [this](bool running) {
        if (running || m_transferStateShown.isEmpty())
            return;
        if (PanelText(3) == m_transferStateShown)
            SetPanelText(3, QString());
        m_transferStateShown.clear();
        m_shownReason.clear();
        showSelectedRowReason();
    });
    connect(q, &DownloadQueue::countsText, this,
            [this](const QString &text) { SetPanelText(4, text); });
    connect(q, &DownloadQueue::locateRow, this, [this](int row) {
        if (m_list->isValidRow(row))
            m_listView->scrollTo(m_list->index(row, 0));
    });
    connect(q, &DownloadQueue::startEnabledChanged, m_startAction, &QAction::setEnabled);
    connect(q, &DownloadQueue::schedulerRunning, m_runningLight, &QWidget::setVisible);
    connect(q, &DownloadQueue::automaticsUnchecked, this, [this] {
        m_autoStartCheck->setChecked(false);
        m_autoRetryCheck->setChecked(false);
    });
    connect(q, &DownloadQueue::loginWanted, this, [this] { WebLogin(false); });
    // The end of a batch is told on the desktop, since the window is often
    // behind others by then; a click on it brings the window.
    auto *notifier = new DesktopNotifier(this);
    connect(q, &DownloadQueue::listFinished, notifier, [notifier](int succeeded, int failed) {
        if (preferences().notifyWhenDone())
            notifier->notify(
                QStringLiteral("下载完成：%1个成功，%2个失败").arg(succeeded).arg(failed));
    });
    connect(notifier, &DesktopNotifier::activated, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    connect(m_loginPanel, &LoginPanel::loginRunningChanged, q, &DownloadQueue::setLoginRunning);

    for (QRadioButton *radio : {m_skipRadio, m_overwriteRadio, m_renameRadio})
        connect(radio, &QRadioButton::toggled, this, &fFileDownload::pushOptions);
    for (QCheckBox *check :
         {m_autoStartCheck, m_autoRetryCheck, m_stopRuleCheck, m_promptSoundCheck})
        connect(check, &QCheckBox::toggled, this, &fFileDownload::pushOptions);
    for (QComboBox *combo : {m_intervalCombo, m_threadCombo, m_autoRetryCombo})
        connect(combo, &QComboBox::currentIndexChanged, this, &fFileDownload::pushOptions);
    connect(m_autoLocateAction, &QAction::toggled, this, &fFileDownload::pushOptions);
    connect(m_loginPanel, &LoginPanel::autoLoginChanged, this, &fFileDownload::pushOptions);
    pushOptions();
}

void fFileDownload::pushOptions()
{
    DownloadOptions o;
    o.sameName = SelectedSameName();
    bool ok = false;
    const int seconds = m_intervalCombo->currentText().trimmed().toInt(&ok);
    o.intervalSeconds = ok ? seconds : 0;
    const int threads = m_threadCombo->currentText().trimmed().toInt(&ok);
    o.threads = ok ? threads : 0;
    o.autoStart = m_autoStartCheck->isChecked();
    o.autoRequeue = m_autoRetryCheck->isChecked();
    o.requeue = DownloadOptions::Requeue(qBound(0, m_autoRetryCombo->currentIndex(), 2));
    o.stopRule = m_stopRuleCheck->isChecked();
    o.promptSounds = m_promptSoundCheck->isChecked();
    o.autoLocate = m_autoLocateAction->isChecked();
    o.autoLogin = m_loginPanel->autoLoginChecked();
    m_queue->setOptions(o);
}

void fFileDownload::switchDownloadMethod()
{
    Preferences &p = preferences();
    // The window follows through the preferences' changed().
    p.setDownloadMethod(p.downloadMethod() == DownloadMethod::Parallel ? DownloadMethod::OneAtATime
                                                                       : DownloadMethod::Parallel);
}

// --- type commands ---

void fFileDownload::onDetectFileTypeTriggered()
{
    // The folder of the row at hand, else the save folder.
    const int row = currentRow();
    const QString start = DialogStartFolder(row >= 0 ? ItemFilePath(m_list->at(row)) : QString());
    const QString path = dialogs().openFileName(QStringLiteral("打开文件判断类型"), start,
                                                QStringLiteral("*.* (*)"));
    if (path.isEmpty())
        return;
    const QString type = detectFileType(path);
    ShowMessage(type.isEmpty() ? QStringLiteral("目前还无法判断。")
                               : QStringLiteral("文件类型为：") + type,
                MessageIcon::Information);
}

void fFileDownload::checkAndCorrectFileTypes()
{
    if (m_queue->DownloadsRunning()) {
        ShowMessage(QStringLiteral("停止下载以后，才能执行此操作！"), MessageIcon::Information);
        return;
    }
    if (m_list->isEmpty())
        return;
    int corrected = 0;
    m_listView->setUpdatesEnabled(false);
    for (int row = 0; row < m_list->count(); ++row)
        corrected += CorrectFileType(*m_list, row) ? 1 : 0;
    m_listView->setUpdatesEnabled(true);
    ShowMessage(QStringLiteral("纠正文件类型：") + QString::number(corrected) +
                    QStringLiteral("个."),
                MessageIcon::Information);
}

} // namespace quorvex
