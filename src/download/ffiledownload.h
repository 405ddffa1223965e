#pragma once

#include "app/downloadwindowlink.h"
#include "download/downloadengine.h"
#include "download/naming.h"

#include <QMainWindow>

#include <array>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;
class QTreeView;

namespace quorvex
{

class WebBrowser;

// The download window: the download list with its tool bar, menus and status
// bar. The rows of the list are the whole state of the downloads; the engine
// it derives from runs them, and the window answers the engine from its
// controls.
class fFileDownload : public QMainWindow, public DownloadWindowLink, public DownloadEngine
{
    Q_OBJECT
public:
    explicit fFileDownload(QWidget *parent = nullptr);
    ~fFileDownload() override;

    // The loaded download window; with create, a new hidden one when none is
    // loaded.
    static fFileDownload *Instance(bool create);

    // Tool bar.
    QWidget *Picture3 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label7 = nullptr;
    QPushButton *Command26 = nullptr;
    QLabel *Label8 = nullptr;
    QRadioButton *Option1 = nullptr;
    QRadioButton *Option2 = nullptr;
    QRadioButton *Option3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label5 = nullptr;
    QComboBox *Combo2 = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *Combo1 = nullptr;
    QWidget *Shape1 = nullptr;
    QPushButton *Command4 = nullptr;
    QPushButton *Command31 = nullptr;
    QPushButton *Command1 = nullptr;
    QCheckBox *Check3 = nullptr;
    QComboBox *Combo4 = nullptr;
    QCheckBox *Check5 = nullptr;
    QCheckBox *Check4 = nullptr;
    QCheckBox *Check6 = nullptr;

    // The list; its rows are the engine's Items.
    QTreeView *ListView3 = nullptr;
    QLabel *picLVbg = nullptr;

    // Status bar with its four panels (Panel[0] is panel 1).
    QStatusBar *StatusBar1 = nullptr;
    std::array<QLabel *, 4> Panel{};

    // Login panel, hidden at start.
    QWidget *PicWebBK = nullptr;
    WebBrowser *Web1 = nullptr;
    QComboBox *Combo3 = nullptr;
    QTimer *Timer2 = nullptr;

    // Menus.
    QMenu *menu下载 = nullptr;
    QAction *menu全选专利列表 = nullptr;
    QAction *menu全不选 = nullptr;
    QAction *menu随机排序列表 = nullptr;
    QAction *menu自动列宽 = nullptr;
    QMenu *menu重新下载 = nullptr;
    QAction *menu重新下载选中项 = nullptr;
    QAction *menu重新下载出错项 = nullptr;
    QAction *menu重新下载文件类型为HTM和HTML项 = nullptr;
    QAction *menu重新下载出错项和网页项 = nullptr;
    QAction *menu重新下载文件大小小于指定数字的项 = nullptr;
    QMenu *menu清除 = nullptr;
    QAction *menu清除选中项 = nullptr;
    QAction *menu清除全部出错项 = nullptr;
    QAction *menu清除完成项 = nullptr;
    QAction *menu清空 = nullptr;
    QMenu *menu删除文件 = nullptr;
    QAction *menu删除网页类型文件项 = nullptr;
    QAction *menu删除出错项 = nullptr;
    QAction *menu开始下载 = nullptr;
    QAction *menu停止下载 = nullptr;
    QAction *menu取消下载选中项 = nullptr;
    QAction *menu打开下载文件 = nullptr;
    QAction *menu打开文件所在文件夹 = nullptr;
    QAction *menu用记事本打开文件 = nullptr;
    QAction *menu复制名称 = nullptr;
    QAction *menu批量替换网址 = nullptr;
    QAction *menu打开网址 = nullptr;
    QMenu *menu导出名称 = nullptr;
    QAction *menu导出全部名称 = nullptr;
    QAction *menu导出未完成项名称 = nullptr;
    QAction *menu关闭本下载窗口 = nullptr;
    QMenu *menu窗口 = nullptr;
    QAction *menu资料检索分析窗口 = nullptr;
    QMenu *menu工具 = nullptr;
    QAction *设置 = nullptr;
    QAction *menu自动定位到下载项 = nullptr;
    QAction *menu检查文件是否存在 = nullptr;
    QAction *menu检查并纠正磁盘文件类型 = nullptr;
    QAction *menu清空IE浏览器缓存 = nullptr;
    QAction *menu打开文件判断类型 = nullptr;
    QMenu *menu帮助 = nullptr;
    QAction *关于 = nullptr;
    QAction *menu最新版本 = nullptr;
    QAction *menu作者网店 = nullptr;
    QMenu *menu作者网站 = nullptr;
    QAction *menu作者网站1 = nullptr;
    QAction *menu作者网站2 = nullptr;
    QAction *menu软件教程和问答 = nullptr;
    QAction *menu软件定制 = nullptr;
    QAction *menu给软件作者建议 = nullptr;

    // Caption of the chosen same-name option, as last read or saved.
    QString SameNamePolicy;

    // Operations on the list.
    void ResetDownloadList();
    void DeleteItemFile(int row);
    // "12条" in Label1.
    void ShowRowCount();

    // Naming with the same-name option selected now.
    SameName SelectedSameName() const override;
    bool 确定是需要下载(int row);
    QString 重命名保存路径(const QString &保存文件路径, const QString &纯文件名,
                           const QString &文件类型, QString *新的文件名 = nullptr);

    // Re-download: the common step and the two commands the supervision
    // uses. Rows are queued again with empty counters.
    void RequeueItem(int row);
    void menu重新下载出错项_Click();
    void menu重新下载文件类型为HTM和HTML项_Click();

    // "切换": method one and method two in turn.
    void Command26_Click();

    // Status bar panels, counted from 1.
    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString &text) override;

    // What the engine asks of the controls.
    bool PromptSoundsChecked() const override;
    bool AutoLocateChecked() const override;
    void ScrollRowIntoView(int row) override;
    int IntervalSeconds() const override;
    int ThreadCount() const override;
    bool AutoStartChecked() const override;
    bool AutoRequeueChecked() const override;
    int AutoRequeueChoice() const override;
    bool StopRuleChecked() const override;
    void UncheckAutomatics() override;
    void SetStartEnabled(bool enabled) override;
    void ShowSchedulerRunning(bool running) override;
    void RequeueFailedItems() override;
    void RequeueWebPageItems() override;

    // What the options dialog changes on the open window.
    void setMethodLabel(const QString &text) override;
    void setThreadBoxEnabled(bool enabled) override;
    void setThreadBoxText(const QString &text) override;

    // Handlers, callable the way the controls call them.
    void Form_Activate();
    void Form_Resize();
    void ListView3_ItemClick(int row);
    void ListView3_DblClick();
    void ListView3_ColumnClick(int column);
    void ListView3_MouseDownRight(const QPoint &pos);
    void StatusBar1_PanelClick(int panel);
    void menu打开文件判断类型_Click();
    void menu检查并纠正磁盘文件类型_Click();
    // Enables the pop-up entries for the current state (right mouse button).
    void UpdatePopupMenu();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildToolBar(QWidget *central);
    void buildList(QWidget *central);
    void buildLoginPanel(QWidget *central);
    void buildStatusBar();
    void buildMenus();
    void connectCommands();
    void Form_Load();
    // Close steps; false when the user keeps the window open.
    bool Form_QueryUnload();

    QWidget *m_central = nullptr;
};

} // namespace quorvex
