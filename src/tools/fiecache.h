#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvex
{

// Lists what the embedded browser keeps on disk: the entries of its cache
// with their addresses (and its cookies, read only), or every file of the
// cache folder; deletes or copies out the chosen ones.
class fIEcache final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(fIEcache)
public:
    explicit fIEcache(QWidget *parent = nullptr);

    // Opens the viewer modally.
    static void Open(QWidget *parent = nullptr);
    // Empties the browser cache without showing the viewer. With showMessage
    // the end is announced once the cache folder holds no entry; false when
    // entries were still there when the wait ran out.
    static bool ClearBrowserCache(bool showMessage, QWidget *parent = nullptr);

    // Fills the list with the cache entries and cookies of the browser.
    void showMyCache();
    // Fills the list with every file of the cache folder.
    void showAllUsersCache();
    void deleteSelected();
    void deleteAll();
    // The view last filled: "我的缓存", "所有缓存" or empty.
    QString shownView() const { return m_shownView; }

private:
    QPushButton *m_showMyCacheButton = nullptr;
    QPushButton *m_showAllUsersCacheButton = nullptr;
    QPushButton *m_deleteSelectedButton = nullptr;
    QPushButton *m_deleteAllButton = nullptr;
    QPushButton *m_copySelectedButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QLabel *m_countLabel = nullptr;
    QTreeWidget *m_folderList = nullptr;
    QTreeWidget *m_fileList = nullptr;

    QString m_shownView;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder; // the first click sorts descending
    // Sub-folders found by the last all-users view, a folder before those
    // inside it; emptied ones are removed after a deletion.
    QStringList m_cacheFolders;

    void deleteRows(const QList<QTreeWidgetItem *> &rows, bool wholeCache);
    void refillShownView();
    void copySelected();
    void onHeaderClicked(int column);
    void updateCount();
};

} // namespace quorvex
