/*
 * Shows the embedded browser's on-disk cache in a tool dialog and deletes or copies out the chosen
 * rows. Each show method clears and refills the file list and records its view in m_shownView.
 * deleteRows reads that view to decide how rows are deleted, then refills the same view through
 * refillShownView. Column 0 of each entry row carries the body's offset and length, which
 * copySelected hands to Form_Copy_Move so that only the content is copied. ClearBrowserCache
 * drives the same dialog without showing it: it fills and wholly deletes both views, then waits
 * until the entry files seen beforehand are gone.
 */
#include "tools/fiecache.h"

#include "app/appconfig.h"
#include "app/dialogs.h"
#include "app/durations.h"
#include "app/eventwait.h"
#include "app/windows.h"
#include "tools/cacheentries.h"
#include "tools/form_copy_move.h"
#include "web/browserprofile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWebEngineProfile>

#include <algorithm>

namespace quorvex
{

namespace
{

// View names kept in m_shownView. refillShownView and deleteRows compare against them, so while
// m_shownView is still empty a refill does nothing.
const QString kMyCacheView = QStringLiteral("我的缓存");
const QString kAllUsersView = QStringLiteral("所有缓存");
// Marks every row of the all-users view in the address column; deleteRows uses it to tell those
// rows from entry and cookie rows.
const QString kUserPrefix = QStringLiteral("用户:");

// Same order as the header labels set in the constructor.
enum Column { AddressColumn, TypeColumn, SizeColumn, PathColumn };
// Where the body lies in the entry file (column 0's data).
constexpr int kBodyOffsetRole = Qt::UserRole;
constexpr int kBodyLengthRole = Qt::UserRole + 1;

// Sizes sort by their number; a row without a size comes before every size.
class CacheRow final : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        // An item not yet in a tree compares as column 0 does, by plain text.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column != SizeColumn)
            return QTreeWidgetItem::operator<(other);
        const QString a = text(SizeColumn), b = other.text(SizeColumn);
        // Cookie rows leave the size empty. "" < "12" is true and "12" < "" is false, so they come
        // first in ascending order, and two empty sizes are equal.
        if (a.isEmpty() || b.isEmpty())
            return a.isEmpty() && !b.isEmpty();
        // Numeric compare: "9" < "10" holds here, where a text compare would put "10" first.
        return a.toLongLong() < b.toLongLong();
    }
};

QPushButton *MakeButton(QWidget *parent, const char *objectName, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    // Not auto-default, so giving a button focus does not make Enter press it.
    button->setAutoDefault(false);
    return button;
}

QString CacheRoot()
{
    return InternetCacheFolder();
}

// Waits in the event loop, at most the configured time, for the browser to
// take the entries it held off the disk. Entries a page stores meanwhile are
// new content, not a clearing that failed.
bool WaitForClearedCache(const QHash<QString, QDateTime> &before)
{
    // Polls every 100 ms while events keep running, and gives up once cacheClearWaitMs has passed.
    QElapsedTimer waited;
    waited.start();
    while (!CacheEntryFilesGone(before)) {
        if (waited.elapsed() >= durations().cacheClearWaitMs)
            return false;
        WaitForEvents(100);
    }
    return true;
}

} // namespace

// All widgets are children of the dialog and are deleted with it. Sorting is done by
// onHeaderClicked, not by the tree's own sorting.
fIEcache::fIEcache(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("fIEcache"));
    setWindowIcon(AppIcon());
    setWindowTitle(QStringLiteral("IE浏览器Cookie 缓存和历史列表") + QLatin1Char('-') + kAppTitle);

    m_showMyCacheButton = MakeButton(this, "showMyCacheButton", QStringLiteral("查看我的缓存"));
    m_showAllUsersCacheButton =
        MakeButton(this, "showAllUsersCacheButton", QStringLiteral("查看所有用户缓存"));
    m_deleteSelectedButton =
        MakeButton(this, "deleteSelectedButton", QStringLiteral("删除所选文件"));
    m_deleteAllButton = MakeButton(this, "deleteAllButton", QStringLiteral("全部删除"));
    m_copySelectedButton = MakeButton(this, "copySelectedButton", QStringLiteral("复制选中..."));
    m_closeButton = MakeButton(this, "closeButton", QStringLiteral("关闭"));

    m_countLabel = new QLabel(QStringLiteral("000"), this);
    m_countLabel->setObjectName(QStringLiteral("countLabel"));

    m_folderList = new QTreeWidget(this);
    m_folderList->setObjectName(QStringLiteral("folderList"));
    m_folderList->setHeaderHidden(true);
    m_folderList->setRootIsDecorated(false);
    m_folderList->setColumnCount(1);

    m_fileList = new QTreeWidget(this);
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_fileList->setRootIsDecorated(false);
    m_fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileList->setHeaderLabels({QStringLiteral("URL"), QStringLiteral("TYPE"),
                                 QStringLiteral("SIZE(Byte)"), QStringLiteral("FilePath")});
    m_fileList->header()->setSectionsClickable(true);
    m_fileList->header()->setSortIndicatorShown(true);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_showMyCacheButton, m_showAllUsersCacheButton, m_deleteSelectedButton,
                           m_deleteAllButton, m_copySelectedButton, m_closeButton})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_countLabel);
    layout->addWidget(m_folderList, 1);
    layout->addWidget(m_fileList, 4);
    setFixedSize(800, 560);

    connect(m_showMyCacheButton, &QPushButton::clicked, this, &fIEcache::showMyCache);
    connect(m_showAllUsersCacheButton, &QPushButton::clicked, this, &fIEcache::showAllUsersCache);
    connect(m_deleteSelectedButton, &QPushButton::clicked, this, &fIEcache::deleteSelected);
    connect(m_deleteAllButton, &QPushButton::clicked, this, &fIEcache::deleteAll);
    connect(m_copySelectedButton, &QPushButton::clicked, this, &fIEcache::copySelected);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_fileList->header(), &QHeaderView::sectionClicked, this, &fIEcache::onHeaderClicked);
}

void fIEcache::Open(QWidget *parent)
{
    // Built on the stack. exec blocks until the dialog is closed, and the dialog is destroyed on
    // return.
    fIEcache viewer(parent);
    viewer.exec();
}

bool fIEcache::ClearBrowserCache(bool showMessage, QWidget *parent)
{
    bool emptied = false;
    {
        // Snapshot taken before any deletion, so the wait only covers entries that existed at the
        // start.
        const QHash<QString, QDateTime> before = CacheEntryFiles(CacheRoot());
        // The viewer is scoped to this block, so it is gone before the message box appears.
        fIEcache viewer(parent);
        // My-cache first, so the browser clears its own entries. The all-users pass then deletes
        // the remaining files and empty folders.
        viewer.showMyCache();
        viewer.deleteAll();
        viewer.showAllUsersCache();
        viewer.deleteAll();
        emptied = WaitForClearedCache(before);
    }
    // Announcing an end while entries are still on the disk would mislead.
    if (showMessage && emptied)
        ShowMessage(QStringLiteral("IE缓存清空完毕！"), MessageIcon::Information);
    return emptied;
}

void fIEcache::showMyCache()
{
    // clear() deletes the old items, so rows from the previous view never mix in.
    m_fileList->clear();
    QList<QTreeWidgetItem *> rows;
    for (const CacheEntry &entry : ReadCacheEntries(CacheRoot())) {
        auto *row = new CacheRow;
        row->setText(AddressColumn, entry.address);
        // The type comes from the address here, and from the file path in the all-users view.
        row->setText(TypeColumn, UrlFileType(entry.address));
        row->setText(SizeColumn, QString::number(entry.size));
        row->setText(PathColumn, entry.filePath);
        row->setData(AddressColumn, kBodyOffsetRole, entry.bodyOffset);
        row->setData(AddressColumn, kBodyLengthRole, entry.bodyLength);
        rows.append(row);
    }
    // Cookies are shown for reference; no deletion here touches them.
    for (const QNetworkCookie &cookie : BrowserCookies()) {
        auto *row = new CacheRow;
        row->setText(AddressColumn, QStringLiteral("Cookie:") + QString::fromUtf8(cookie.name()) +
                                        QLatin1Char('@') + cookie.domain() + cookie.path());
        rows.append(row);
    }
    // Added in one batch rather than row by row.
    m_fileList->addTopLevelItems(rows);
    updateCount();
    for (int c = 0; c < m_fileList->columnCount(); ++c)
        m_fileList->resizeColumnToContents(c);
    // Set after filling, so a refill after deletion returns to this view.
    m_shownView = kMyCacheView;
}

void fIEcache::showAllUsersCache()
{
    m_fileList->clear();
    // Only this view fills the folder list; showMyCache leaves it as the last all-users view left
    // it.
    m_folderList->clear();
    const QString root = CacheRoot();
    // Only the current user's own cache: other users' homes are theirs.
    const QString user = QDir::home().dirName();
    // Replaced on every all-users view; deleteRows removes these folders after a deletion.
    m_cacheFolders = CacheSubfolders(root);
    for (const QString &folder : std::as_const(m_cacheFolders))
        m_folderList->addTopLevelItem(new QTreeWidgetItem(QStringList{folder}));
    QList<QTreeWidgetItem *> rows;
    for (const CacheEntry &entry : ReadCacheEntries(root, false)) {
        auto *row = new CacheRow;
        row->setText(AddressColumn, kUserPrefix + user);
        row->setText(TypeColumn, UrlFileType(entry.filePath));
        row->setText(SizeColumn, QString::number(entry.size));
        row->setText(PathColumn, entry.filePath);
        row->setData(AddressColumn, kBodyOffsetRole, entry.bodyOffset);
        row->setData(AddressColumn, kBodyLengthRole, entry.bodyLength);
        rows.append(row);
    }
    m_fileList->addTopLevelItems(rows);
    updateCount();
    for (int c = 0; c < m_fileList->columnCount(); ++c)
        m_fileList->resizeColumnToContents(c);
    m_folderList->resizeColumnToContents(0);
    m_shownView = kAllUsersView;
}

void fIEcache::deleteSelected()
{
    // Only selected top-level rows are deleted, and with wholeCache false the browser is not asked
    // to clear its cache.
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < m_fileList->topLevelItemCount(); ++i)
        if (m_fileList->topLevelItem(i)->isSelected())
            rows.append(m_fileList->topLevelItem(i));
    deleteRows(rows, false);
}

void fIEcache::deleteAll()
{
    // Every row, including cookie rows, which deleteRows then skips.
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < m_fileList->topLevelItemCount(); ++i)
        rows.append(m_fileList->topLevelItem(i));
    deleteRows(rows, true);
}

void fIEcache::deleteRows(const QList<QTreeWidgetItem *> &rows, bool wholeCache)
{
    const QString root = CacheRoot();
    // The wait below runs the event loop, during which the dialog may be destroyed; self tells
    // whether it still exists.
    QPointer<fIEcache> self(this);
    // Only a whole deletion in the my-cache view goes through the browser. Selected rows and the
    // all-users view are deleted file by file.
    if (wholeCache && m_shownView == kMyCacheView) {
        // The browser empties its own cache; its entry files go as it gets
        // to them. Files it does not know are deleted below.
        QStringList entryFiles;
        for (QTreeWidgetItem *row : rows)
            if (row->data(AddressColumn, kBodyLengthRole).toLongLong() >= 0)
                entryFiles << row->text(PathColumn);
        BrowserProfile()->clearHttpCache();
        QElapsedTimer waited;
        waited.start();
        // Ends when no listed file exists or the wait runs out. Files still present after a
        // timeout are deleted by the loop below.
        while (std::any_of(entryFiles.cbegin(), entryFiles.cend(),
                           [](const QString &f) { return QFileInfo::exists(f); }) &&
               waited.elapsed() < durations().cacheClearWaitMs)
            WaitForEvents(100);
        if (!self)
            return;
    }
    for (QTreeWidgetItem *row : rows) {
        const QString address = row->text(AddressColumn);
        const QString path = row->text(PathColumn);
        // All-users rows are recognised by their prefix.
        if (address.startsWith(kUserPrefix)) {
            // Cookie files (.txt) stay, and so do the cache's index files,
            // without which the running browser could store nothing more.
            const QFileInfo info(path);
            if (path.isEmpty() || row->text(TypeColumn).toLower() == QLatin1String("txt") ||
                info.fileName() == QLatin1String("index") ||
                info.path().endsWith(QLatin1String("/index-dir")))
                continue;
            DeleteCacheFile(root, path);
        } else {
            // In the my-cache view, rows with an empty address or any address containing "cookie"
            // are left alone.
            if (address.isEmpty() || address.contains(QLatin1String("cookie"), Qt::CaseInsensitive))
                continue;
            if (!path.isEmpty())
                DeleteCacheFile(root, path);
        }
    }
    // Folders from the inside out; one that still holds something stays.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // Reverse order puts inner folders before their parents. rmdir fails on a folder that is not
    // empty, so such a folder stays.
    for (auto it = m_cacheFolders.crbegin(); it != m_cacheFolders.crend(); ++it) {
        const QFileInfo info(*it);
        if (!info.isSymLink() && info.isDir() &&
            info.canonicalFilePath().startsWith(canonicalRoot + QLatin1Char('/')))
            QDir().rmdir(info.filePath());
    }
    // Refilled from the disk, so the list shows what really remains.
    refillShownView();
}

void fIEcache::refillShownView()
{
    if (m_shownView == kMyCacheView)
        showMyCache();
    else if (m_shownView == kAllUsersView)
        showAllUsersCache();
}

void fIEcache::copySelected()
{
    // Deletes itself once closed. exec blocks until then.
    QPointer<Form_Copy_Move> copier = new Form_Copy_Move(this);
    copier->setAttribute(Qt::WA_DeleteOnClose);
    for (int i = 0; i < m_fileList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = m_fileList->topLevelItem(i);
        const QString path = row->text(PathColumn);
        // Cookie rows have no path and are skipped.
        if (!row->isSelected() || path.isEmpty())
            continue;
        // A cache entry wraps the body in a record of its own: copy the body
        // where its place is known, else the file as it is.
        const qint64 length = row->data(AddressColumn, kBodyLengthRole).toLongLong();
        if (length >= 0)
            copier->addSource(
                CopySource{path, row->data(AddressColumn, kBodyOffsetRole).toLongLong(), length});
        else
            copier->addFile(path);
    }
    copier->setMoveFiles(false);
    // Built after the loop, so the count is the number of selected rows that have a path.
    copier->setWindowTitle(QStringLiteral("复制文件：") + QString::number(copier->fileCount()) +
                           QStringLiteral(" 个文件..."));
    copier->exec();
}

void fIEcache::onHeaderClicked(int column)
{
    // Flips on every click, even when another column is clicked. A click on a new column therefore
    // reverses the last order rather than starting ascending.
    m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_fileList->header()->setSortIndicator(column, m_sortOrder);
    m_fileList->sortItems(column, m_sortOrder);
}

void fIEcache::updateCount()
{
    // The count includes cookie rows.
    m_countLabel->setText(QStringLiteral("共有") +
                          QString::number(m_fileList->topLevelItemCount()) +
                          QStringLiteral(" 个文件"));
}

} // namespace quorvex
