#pragma once

#include "search/analysis.h"

#include <QMainWindow>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QTreeView;

namespace quorvex
{

class Document;
class Inet;
class PendingList;
class WebBrowser;
struct PendingArticle;

// The search window: the journal site in the embedded browser above, the
// pending article list with its commands below.
class fWebSearch : public QMainWindow
{
    Q_OBJECT
public:
    explicit fWebSearch(QWidget *parent = nullptr);
    ~fWebSearch() override;

    // The one search window, created and loaded on first use.
    static fWebSearch *Instance();

    // Window state shared by the long operations.
    bool StopCollecting = false;
    bool StopAnalysis = true;
    int PageLoadCount = 0;

    // Reading result pages.
    int ExtractCurrentPage(const QString &folder);
    bool 下一页();
    // Analysis.
    bool AnalyseArticle(int row);
    bool 加入下载列表(const QString &url, const QString &标题, const QString &文章类型,
                      const QString &保存路径, const QString &引用);
    void AnalysisRun(AnalysisVariant variant);
    void 显示下载窗口(bool restore);
    // Clearing and export.
    void ClearRows(int rule);
    void 清空全部();
    void ExportList();

    PendingList *pendingList() const { return m_list; }

    // Controls.
    QWidget *PicPanWeb = nullptr;
    QFrame *PicBar = nullptr;
    QWidget *PicPanList = nullptr;
    WebBrowser *WebBrowser1 = nullptr;
    QTreeView *ListView1 = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *Combo1 = nullptr;
    QCheckBox *Check1 = nullptr;
    QCheckBox *Check2 = nullptr;
    QPushButton *Command9 = nullptr; // 加入本页到列表
    QPushButton *Command4 = nullptr; // 加入全部到列表
    QPushButton *Command7 = nullptr; // 导出数据...
    QPushButton *Command2 = nullptr; // 分析下载
    QFrame *PicPanPrograss = nullptr;
    QLabel *Label11 = nullptr;
    QPushButton *Command5 = nullptr; // 停止
    QLabel *StatusPanel1 = nullptr;
    QLabel *StatusPanel2 = nullptr;
    QLabel *StatusPanel3 = nullptr;
    QTimer *Timer1 = nullptr;
    Inet *Inet1 = nullptr;
    QMenu *menu加入 = nullptr;
    QMenu *menu清除 = nullptr;

    // Clearing rules, in menu order.
    enum ClearRule { ClearSelected, ClearSucceeded, ClearTitleContains, ClearTitleLacks };

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildListPanel();
    void Form_Load();
    void LayoutWindow();
    void LayoutWebPanel();
    void LayoutListPanel();
    void Command9_Click();
    void Command4_Click();
    void Command2_Click();
    void Check2_Click();
    void Command5_Click();
    void OpenAddress();
    QString extractionFolder() const;
    void showRowCount();
    bool isSelected(int row) const;
    void yield();
    void waitForEvents(qint64 remainingMs);
    int extractFrom(const Document &doc, const QString &folder);

    PendingList *m_list = nullptr;
    bool m_loaded = false;
    bool m_analysisRunning = false;
    int m_barTop = -1; // pixels
};

} // namespace quorvex
