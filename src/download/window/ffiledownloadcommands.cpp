// The list commands of the download window: its menus "列表操作(&D)",
// "工具(&T)" and "帮助(&H)". The rules live in listcommands; this file
// wires them to the controls and the message boxes.
#include "download/window/ffiledownload.h"

#include "app/appconfig.h"
#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/listviewhelpers.h"
#include "app/pathhelpers.h"
#include "download/core/contenttype.h"
#include "download/core/downloadlist.h"
#include "download/core/downloadqueue.h"
#include "download/core/failurereason.h"
#include "download/window/urlreplace.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTreeView>
#include <QUrl>

namespace quorvex
{

namespace
{
// Row height passed to StripeListRows when the columns are resized automatically.
constexpr int kListRowHeight = 17;
// Shared captions: one for commands refused while downloads run, one for a row whose file is
// missing.
const QString kStopFirst = QStringLiteral("停止下载以后，才能执行此操作！");
const QString kFileMissing = QStringLiteral("该文件不存在！");

// Hides the list while a command changes many rows, so that it is redrawn
// once at the end.
class ListFrozen
{
public:
    // Scoped guard: updates stay off for its lifetime. The QPointer becomes null if the view is
    // deleted first, so the destructor does not touch a deleted widget. Copying is deleted because
    // a second guard would turn updates back on too early.
    explicit ListFrozen(QWidget *view) : m_view(view) { m_view->setUpdatesEnabled(false); }
    ~ListFrozen()
    {
        if (m_view)
            m_view->setUpdatesEnabled(true);
    }
    ListFrozen(const ListFrozen &) = delete;
    ListFrozen &operator=(const ListFrozen &) = delete;

private:
    QPointer<QWidget> m_view;
};
} // namespace

void fFileDownload::connectListCommands()
{
    // Every connection uses this window as its context, so the connections end when the window is
    // deleted.
    auto on = [this](QAction *action, auto handler) {
        connect(action, &QAction::triggered, this, handler);
    };
    on(m_selectAllAction, [this] { selectAllItems(); });
    on(m_selectNoneAction, [this] { selectNoItems(); });
    on(m_shuffleAction, [this] { ShuffleList(true); });
    on(m_autoColumnWidthAction, [this] { autoSizeColumns(); });
    on(m_retrySelectedAction, [this] { retryItems(RetryChoice::Selected); });
    on(m_retryFailedAction, [this] { retryItems(RetryChoice::Failed); });
    on(m_retryWebPagesAction, [this] { retryItems(RetryChoice::WebPages); });
    on(m_retryFailedAndWebPagesAction, [this] { retryItems(RetryChoice::FailedAndWebPages); });
    on(m_retrySmallFilesAction, [this] { retrySmallFileItems(); });
    on(m_clearSelectedAction, [this] { clearSelectedItems(); });
    on(m_clearFailedAction, [this] { clearFailedItems(); });
    on(m_clearFinishedAction, [this] { clearFinishedItems(); });
    on(m_clearAllAction, [this] { clearAllItems(); });
    on(m_deleteWebPageFilesAction, [this] { deleteFiles(DeleteChoice::WebPages); });
    on(m_deleteFailedFilesAction, [this] { deleteFiles(DeleteChoice::Failed); });
    on(m_cancelSelectedAction, [this] { cancelSelectedItems(); });
    on(m_openFileAction, [this] { openCurrentFile(); });
    on(m_openFolderAction, [this] { openCurrentFolder(); });
    on(m_openInEditorAction, [this] { openCurrentInEditor(); });
    on(m_copyNameAction, [this] { copyCurrentName(); });
    on(m_replaceAddressesAction, [this] { showUrlReplace(); });
    on(m_exportAllNamesAction, [this] { exportNames(false); });
    on(m_exportUnfinishedNamesAction, [this] { exportNames(true); });
    on(m_checkFilesExistAction, [this] { checkFilesExist(); });

    // These entries do not capture this; they only open pages or start programs.
    on(m_latestVersionAction, [] { OpenInBrowser(config::UpdatePageAddress(), false); });
    on(m_tutorialAction, [] { OpenInBrowser(config::MakerPage(config::kTutorialPage), true); });
    on(m_customisationAction,
       [] { OpenInBrowser(config::MakerPage(config::kCustomSoftwarePage), true); });
    // The shop page opens in the default browser program itself.
    on(m_makerShopAction,
       [] { StartProgram(QStringLiteral("xdg-open"), {config::MakerPage(config::kShopPage)}); });
    on(m_suggestionAction, [] { SendSuggestionMail(); });
}

int fFileDownload::currentRow() const
{
    const QModelIndex current = m_listView->currentIndex();
    // Returns -1 when there is no current index, no list, or a current row that is out of range,
    // for example after rows were removed.
    return current.isValid() && m_list && m_list->isValidRow(current.row()) ? current.row() : -1;
}

int fFileDownload::selectedRow() const
{
    const int row = currentRow();
    // A focused but unselected row counts as none, e.g. after selectNoItems.
    return row >= 0 && isRowSelected(row) ? row : -1;
}

bool fFileDownload::isRowSelected(int row) const
{
    // An empty QModelIndex as parent means the top level of the flat list.
    return m_listView->selectionModel()->isRowSelected(row, {});
}

bool fFileDownload::refuseWhileDownloading()
{
    // Returns false without any message when nothing is running, so callers go on only then.
    if (!m_queue->DownloadsRunning())
        return false;
    ShowMessage(kStopFirst, MessageIcon::Information);
    return true;
}

// --- selection, order, columns ---

void fFileDownload::selectAllItems()
{
    m_listView->selectAll();
}

void fFileDownload::selectNoItems()
{
    m_listView->clearSelection();
}

void fFileDownload::ShuffleList(bool announce)
{
    if (refuseWhileDownloading())
        return;
    {
        ListFrozen frozen(m_listView);
        // The inner block ends the freeze before the message box opens, so the shuffled list is
        // already drawn behind it.
        ShuffleRows(*m_list, *QRandomGenerator::global());
    }
    if (announce)
        ShowMessage(QStringLiteral("随机排序完成！"), MessageIcon::Information);
}

void fFileDownload::autoSizeColumns()
{
    AutoSizeColumns(m_listView, -2);
    // Resizing the columns can change the striped background, so the rows are striped again
    // afterwards.
    StripeListRows(m_listView, kListRowHeight);
}

// --- re-download ---

void fFileDownload::retryItems(RetryChoice choice)
{
    // SmallFiles needs a number from the user, so it goes through its own dialog.
    if (choice == RetryChoice::SmallFiles) {
        retrySmallFileItems();
        return;
    }
    // processEvents can run a close that deletes this window (WA_DeleteOnClose); the QPointer
    // shows that, and the method returns before touching any member.
    QPointer<fFileDownload> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    ListFrozen frozen(m_listView);
    // The predicate tells the queue which rows are selected, for choices that depend on the
    // selection.
    m_queue->requeue(choice, [this](int row) { return isRowSelected(row); });
}

void fFileDownload::retrySmallFileItems()
{
    QPointer<fFileDownload> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    bool ok = false;
    const QString answer =
        dialogs().input(QStringLiteral("请输入数字："), kAppTitle, QString(), &ok);
    // The input dialog runs its own event loop, so the window is checked again; Cancel leaves ok
    // false.
    if (!self || !ok)
        return;
    const std::optional<double> limit = ParseNumber(answer);
    // Input that does not parse as a number does nothing.
    if (!limit)
        return;
    ListFrozen frozen(m_listView);
    for (int row = 0; row < m_list->count(); ++row) {
        if (TakenForRetry(RetryChoice::SmallFiles, m_list->at(row), false, *limit))
            m_queue->RequeueItem(row);
    }
}

// --- clear, delete files, cancel ---

void fFileDownload::clearItems(const std::function<bool(const DownloadItem &)> &take)
{
    // On an empty list it returns before ShowRowCount, so the count label is not rewritten.
    if (refuseWhileDownloading() || m_list->isEmpty())
        return;
    {
        ListFrozen frozen(m_listView);
        m_list->removeWhere(take);
    }
    ShowRowCount();
}

void fFileDownload::clearSelectedItems()
{
    // Keys are unique, so they name the selected rows through the removals.
    QSet<QString> selectedKeys;
    for (int row = 0; row < m_list->count(); ++row) {
        if (isRowSelected(row))
            selectedKeys.insert(m_list->at(row).key);
    }
    // Captures by reference; selectedKeys lives until clearItems returns.
    clearItems([&](const DownloadItem &item) { return selectedKeys.contains(item.key); });
}

void fFileDownload::clearFailedItems()
{
    clearItems([](const DownloadItem &item) { return item.state == ItemState::Failed; });
}

void fFileDownload::clearFinishedItems()
{
    clearItems([](const DownloadItem &item) { return item.state == ItemState::Done; });
}

void fFileDownload::clearAllItems()
{
    if (refuseWhileDownloading())
        return;
    if (!AskYesNo(QStringLiteral("您确定要清空列表的所有信息吗？")))
        return;
    // Runs only after the user says yes; the whole list is cleared without a freeze.
    m_list->clear();
    ShowRowCount();
}

void fFileDownload::deleteFiles(DeleteChoice choice)
{
    QPointer<fFileDownload> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    ListFrozen frozen(m_listView);
    for (int row = 0; row < m_list->count(); ++row) {
        // Rows are never removed here, so the row indexes stay valid throughout the loop; the
        // progress is reset before the file is deleted.
        if (!TakenForFileDeletion(choice, m_list->at(row)))
            continue;
        m_list->clearProgress(row);
        DeleteItemFile(row);
    }
}

void fFileDownload::cancelSelectedItems()
{
    QPointer<fFileDownload> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return;
    // A download of either method counts, not only method one's loop.
    if (m_queue->isDownloadBusy() || m_queue->DownloadsRunning()) {
        ShowMessage(QStringLiteral("停止下载后方可设置！"), MessageIcon::Error);
        return;
    }
    ListFrozen frozen(m_listView);
    for (int row = 0; row < m_list->count(); ++row) {
        // Only waiting rows are cancelled. They become Failed with the cancel reason, so "全部出错项"
        // and the retry of failed rows also take them.
        if (isRowSelected(row) && m_list->at(row).state == ItemState::Waiting) {
            m_list->modify(row, [](DownloadItem &item) {
                item.state = ItemState::Failed;
                item.failureReason = failure::Cancelled();
            });
        }
    }
}

// --- the current row's file ---

QString fFileDownload::currentExistingFile()
{
    // Returns empty both when there is no current row (without a message) and when the file is
    // missing (after the message).
    const int row = currentRow();
    if (row < 0)
        return {};
    // "." and the type only when the row has a type: the name it was saved under.
    const QString path = ItemFilePath(m_list->at(row));
    if (!FileExists(path)) {
        ShowMessage(kFileMissing, MessageIcon::Error);
        return {};
    }
    return path;
}

void fFileDownload::openCurrentFile()
{
    const QString path = currentExistingFile();
    if (!path.isEmpty())
        openRowFile(m_list->at(currentRow()), path);
}

void fFileDownload::openRowFile(const DownloadItem &item, const QString &path)
{
    // Only runnable types ask first; refusing leaves the file unopened.
    if (IsRunnableType(item.type) &&
        !AskYesNo(QStringLiteral("此文件可能是程序或脚本，打开它会运行其中的代码。确定要打开吗？")))
        return;
    OpenWithAssociatedProgram(path);
}

void fFileDownload::openCurrentFolder()
{
    const int row = currentRow();
    if (row < 0)
        return;
    const DownloadItem &item = m_list->at(row);
    const QString folder = ItemFolder(item);
    // An empty or missing folder is reported. If the file exists, it is shown selected in its
    // folder; otherwise the folder itself is opened.
    if (folder.isEmpty() || !FolderExists(folder)) {
        ShowMessage(QStringLiteral("文件夹不存在！"), MessageIcon::Error);
        return;
    }
    const QString path = ItemFilePath(item);
    if (FileExists(path)) {
        if (!RevealInFolder(path))
            ShowMessage(QStringLiteral("打开失败！"), MessageIcon::Error);
        return;
    }
    launcher().openUrl(QUrl::fromLocalFile(folder));
}

void fFileDownload::openCurrentInEditor()
{
    const QString path = currentExistingFile();
    if (path.isEmpty())
        return;
    // The size in bytes is compared with kEditorSizeLimit; a larger file is refused with a
    // message.
    if (QFileInfo(path).size() > kEditorSizeLimit) {
        ShowMessage(QStringLiteral("该文件太大，超过了2M，不便于用记事本打开！"),
                    MessageIcon::Error);
        return;
    }
    OpenInTextEditor(path);
}

void fFileDownload::copyCurrentName()
{
    const int row = currentRow();
    if (row < 0)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Clears the clipboard first, then puts only the row's name on it.
    clipboard->clear();
    clipboard->setText(m_list->at(row).name);
}

// --- addresses, names, files ---

void fFileDownload::showUrlReplace()
{
    // A modal dialog that works on the list directly; the method returns when it closes.
    UrlReplace dialog(*m_list, this);
    dialog.exec();
}

void fFileDownload::exportNames(bool unfinishedOnly)
{
    // With an empty list no save dialog is shown.
    if (m_list->isEmpty())
        return;
    QPointer<fFileDownload> self(this);
    const QString path = dialogs().saveFileName(QStringLiteral("导出名称"), DialogStartFolder(),
                                                QStringLiteral("*.txt (*.txt)"));
    // The save dialog runs an event loop, so the window may be gone; an empty path means the user
    // cancelled.
    if (!self || path.isEmpty())
        return;
    QString error;
    // WriteExportFile fills error when the write fails, and that text is shown.
    if (!WriteExportFile(path, ExportNamesText(*m_list, unfinishedOnly), &error))
        ShowMessage(error, MessageIcon::Error);
}

void fFileDownload::checkFilesExist()
{
    // Marks the rows whose files are missing while updates are frozen, so the list is drawn once
    // at the end.
    ListFrozen frozen(m_listView);
    MarkMissingFiles(*m_list);
}

} // namespace quorvex
