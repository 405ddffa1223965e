// What the download window tells at a glance: each running row's rate and
// time left, why a waiting row is held back, the keys of the list, the
// folders its dialogs open at, and status texts that end with their work.
#include "enginetest.h"

#include "app/appconfig.h"
#include "app/desktop.h"
#include "app/settingsstore.h"
#include "download/core/downloadlist.h"
#include "download/window/ffiledownload.h"
#include "support/urlcatcher.h"
#include "web/hostpolicy.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>

using namespace quorvex;
using namespace quorvex::test;

class ListReading : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        HostPolicy::instance().reset();
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        HostPolicy::instance().reset();
    }

    QString cell(int r, int column) const
    {
        return queue()->list()->data(queue()->list()->index(r, column), Qt::DisplayRole).toString();
    }
    QVariant number(int r, int column, int role) const
    {
        return queue()->list()->data(queue()->list()->index(r, column), role);
    }
    QTreeView *listView() const { return Child<QTreeView>(window, "listView"); }
    void select(int r) { listView()->setCurrentIndex(queue()->list()->index(r, 0)); }
};

// A slow body fills "速度" and "剩余时间" while it arrives, from the same
// samples as the rate panel, and both go empty when the row ends; a body of
// unknown size has no time left to tell. Both methods.
TEST_F(ListReading, RateAndTimeLeftFillWhileARowDownloadsAndEmptyWhenItEnds)
{
    const QRegularExpression minutes(QStringLiteral("^\\d+:\\d\\d$"));
    // A busy machine must not turn the slow body into a stalled one.
    durations().stallSec = 30;
    durations().watchdogSec = 30;
    const struct {
        int method;
        const char *query;
        bool sizeKnown;
    } cases[] = {
        {1, "size=400000&pace=40", true},
        {2, "size=400000&pace=40", true},
        {2, "size=400000&pace=40&chunked=1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("method %1, %2")
                         .arg(c.method)
                         .arg(QLatin1String(c.query))
                         .toStdString());
        open(c.method);
        const int r = add(site->url(QStringLiteral("/files/slow.pdf?") + QLatin1String(c.query)),
                          QStringLiteral("Slow"));
        EXPECT_EQ(queue()->list()->headerData(ColRate, Qt::Horizontal, Qt::DisplayRole),
                  QStringLiteral("速度"));
        EXPECT_EQ(queue()->list()->headerData(ColTimeLeft, Qt::Horizontal, Qt::DisplayRole),
                  QStringLiteral("剩余时间"));
        // Nothing to tell before the row starts.
        EXPECT_EQ(cell(r, ColRate), QString());
        EXPECT_EQ(cell(r, ColTimeLeft), QString());
        select(r);
        // Read at the very moment the row is seen running with a rate, so
        // that the cells and the panel are of one sample.
        bool seen = false;
        QString rate, left, panel;
        when(
            [&] {
                if (seen || row(r).state != ItemState::Downloading ||
                    number(r, ColRate, DownloadList::BytesRole).toLongLong() <= 0)
                    return seen;
                seen = true;
                rate = cell(r, ColRate);
                left = cell(r, ColTimeLeft);
                panel = window->RatePanelText();
                return true;
            },
            [] {});
        ASSERT_TRUE(runAll(30000));
        ASSERT_TRUE(seen);
        EXPECT_EQ(row(r).state, ItemState::Done);
        EXPECT_TRUE(rate.endsWith(QStringLiteral("/s"))) << rate.toStdString();
        if (c.sizeKnown)
            EXPECT_TRUE(minutes.match(left).hasMatch()) << left.toStdString();
        else
            EXPECT_EQ(left, QStringLiteral("未知"));
        // The selected row's figures in the panel are the row's own.
        EXPECT_TRUE(
            panel.endsWith(QStringLiteral(" 当前项:") + rate + QStringLiteral(" 剩余:") + left))
            << panel.toStdString();
        // Done: both cells empty, with no number behind them.
        EXPECT_EQ(cell(r, ColRate), QString());
        EXPECT_EQ(cell(r, ColTimeLeft), QString());
        EXPECT_FALSE(number(r, ColRate, DownloadList::BytesRole).isValid());
        EXPECT_FALSE(number(r, ColTimeLeft, DownloadList::SecondsRole).isValid());
        dialogs.answers.enqueue(true);
        window->close();
        WaitFor([&] { return window.isNull(); }, 5000);
    }
}

// With three threads and the journal site allowing one connection, the
// rows after the running one wait for the site and say so, in their tooltip
// and, when selected, in status panel 3; a pause the site asked for is told
// the same way. The reason goes when the row starts or the downloads stop.
TEST_F(ListReading, AWaitingRowSaysWhatHoldsItBack)
{
    SettingsStore::Write(config::kSection, config::kJournalHostKey,
                         QStringLiteral("127.0.0.1:%1").arg(site->server.port()));
    SettingsStore::Write(config::kSection, config::kHostConnectionsKey, QStringLiteral("1"));
    SettingsStore::Write(keys::kDownload, keys::kThreads, QStringLiteral("2")); // 3 threads
    const QString limitText = QStringLiteral("等待：期刊网站最多同时1个连接");

    // The limit: the first row runs, the other two wait for it.
    open(2);
    EXPECT_EQ(Child<QComboBox>(window, "threadCombo")->currentText(), QStringLiteral("3"));
    EXPECT_EQ(Child<QComboBox>(window, "threadCombo")->toolTip(),
              QStringLiteral("期刊网站最多同时1个连接"));
    for (int i = 0; i < 3; ++i)
        add(site->url(QStringLiteral("/files/j%1.pdf?size=200000&pace=40").arg(i)),
            QStringLiteral("J%1").arg(i));
    select(2);
    QString tooltip, panel;
    ItemState heldState = ItemState::Done;
    bool seen = false;
    // Read at the moment the third row is seen held back.
    when(
        [&] {
            if (seen || row(0).state != ItemState::Downloading || row(2).waitReason.isEmpty())
                return seen;
            seen = true;
            heldState = row(2).state;
            tooltip = number(2, ColName, Qt::ToolTipRole).toString();
            panel = window->PanelText(3);
            return true;
        },
        [] {});
    ASSERT_TRUE(runAll(30000));
    EXPECT_EQ(heldState, ItemState::Waiting);
    EXPECT_EQ(tooltip, limitText);
    EXPECT_EQ(panel, limitText);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(row(i).state, ItemState::Done) << i;
        EXPECT_EQ(row(i).waitReason, QString()) << i;
    }
    EXPECT_NE(window->PanelText(3), limitText);

    // A pause: every row to the site waits with the seconds left, and
    // stopping ends the wait and its words.
    HostPolicy::instance().noteAnswer(site->url(QStringLiteral("/files/x.pdf")), 429,
                                      "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 30\r\n\r\n");
    queue()->list()->clear();
    const int paused = add(site->url(QStringLiteral("/files/p.pdf")), QStringLiteral("P"));
    select(paused);
    Child<QPushButton>(window, "startButton")->click();
    ASSERT_TRUE(WaitFor([&] { return !row(paused).waitReason.isEmpty(); }));
    const QRegularExpression pause(QStringLiteral("^网站要求暂停，(30|29)秒后重试$"));
    EXPECT_TRUE(pause.match(row(paused).waitReason).hasMatch())
        << row(paused).waitReason.toStdString();
    EXPECT_EQ(number(paused, ColSize, Qt::ToolTipRole).toString(), row(paused).waitReason);
    EXPECT_EQ(window->PanelText(3), row(paused).waitReason);
    EXPECT_EQ(row(paused).state, ItemState::Waiting);
    Child<QPushButton>(window, "stopButton")->click();
    EXPECT_EQ(row(paused).waitReason, QString());
    EXPECT_EQ(window->PanelText(3), QString());
}

// The keys of the list, while it has the focus: Delete clears the selected
// rows as "清除选中项" does, Ctrl+A selects all,
// Enter opens the selected finished file; the menu entries show them.
TEST_F(ListReading, KeysOfTheList)
{
    LauncherCatcher catcher;
    open(2);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTreeView *view = listView();
    view->setFocus();

    EXPECT_EQ(Child<QAction>(window, "clearSelectedAction")->shortcut(),
              QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(Child<QAction>(window, "selectAllAction")->shortcut(),
              QKeySequence(QKeySequence::SelectAll));
    EXPECT_EQ(Child<QAction>(window, "openFileAction")->shortcut(), QKeySequence(Qt::Key_Return));

    ASSERT_TRUE(WriteBytes(folder + QStringLiteral("Done.pdf"), PdfBody(100)));
    DownloadList *list = queue()->list();
    list->append(Row(QStringLiteral("Done"), QStringLiteral("pdf"), folder, QStringLiteral("k0"),
                     ItemState::Done));
    for (int i = 1; i < 4; ++i)
        list->append(Row(QStringLiteral("R%1").arg(i), QStringLiteral("pdf"), folder,
                         QStringLiteral("k%1").arg(i)));

    // Enter on the finished row opens its file.
    select(0);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !catcher.opened.isEmpty(); }, 2000));
    EXPECT_EQ(catcher.opened.last().toLocalFile(), folder + QStringLiteral("Done.pdf"));

    // Ctrl+A selects every row.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 4);

    // Delete with two rows selected clears just those.
    view->clearSelection();
    view->selectionModel()->select(list->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(list->index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->at(0).key, QStringLiteral("k0"));
    EXPECT_EQ(list->at(1).key, QStringLiteral("k2"));
    EXPECT_EQ(Child<QLabel>(window, "rowCountLabel")->text(), QStringLiteral("2条"));
}

// File and folder dialogs open where the user works: the save folder, the
// folder of the row at hand, or the nearest folder of those that exists.
TEST_F(ListReading, DialogsOpenInTheSaveFolder)
{
    const QString saveFolder = folder + QStringLiteral("save/");
    ASSERT_TRUE(QDir().mkpath(saveFolder));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("rows")));
    SettingsStore::Write(keys::kSettings, keys::kSaveFolder, saveFolder);
    open(2);
    DownloadList *list = queue()->list();
    list->append(Row(QStringLiteral("A"), QStringLiteral("pdf"), folder + QStringLiteral("rows/"),
                     QStringLiteral("k0")));

    const struct {
        const char *what;
        std::function<void()> act;
        QString start;
    } cases[] = {
        {"export names", [&] { window->exportNames(false); }, saveFolder},
        {"detect type, no row at hand",
         [&] {
             listView()->setCurrentIndex({});
             window->onDetectFileTypeTriggered();
         },
         saveFolder},
        {"detect type, a row at hand",
         [&] {
             select(0);
             window->onDetectFileTypeTriggered();
         },
         folder + QStringLiteral("rows/")},
        {"folder dialog for the save folder",
         [&] { BrowseForFolder(saveFolder, QStringLiteral("t")); }, saveFolder},
        {"folder dialog for a folder not made yet",
         [&] { BrowseForFolder(saveFolder + QStringLiteral("new/deeper/"), QStringLiteral("t")); },
         saveFolder},
        {"folder dialog for nothing", [&] { BrowseForFolder(QString(), QStringLiteral("t")); },
         saveFolder},
    };
    for (const auto &c : cases) {
        dialogs.lastStartFolder = QStringLiteral("unset");
        c.act();
        EXPECT_EQ(dialogs.lastStartFolder, c.start) << c.what;
    }
}

// Status texts end with their work: method one's last transfer state goes
// when the downloads end, and a failed row's reason goes with the row.
TEST_F(ListReading, StatusTextsEndWithTheirWork)
{
    open(1);
    const int failed = add(site->url(QStringLiteral("/status/404")), QStringLiteral("Gone"));
    add(site->url(QStringLiteral("/files/ok.pdf")), QStringLiteral("Ok"));
    select(failed);
    QString during;
    when([&] { return !window->PanelText(3).isEmpty(); }, [&] { during = window->PanelText(3); });
    ASSERT_TRUE(runAll(30000));
    EXPECT_FALSE(during.isEmpty());
    ASSERT_EQ(row(failed).state, ItemState::Failed);
    // The selected failed row's reason is what stays.
    ASSERT_TRUE(WaitFor([&] { return window->PanelText(3) == row(failed).failureReason; }));
    EXPECT_FALSE(row(failed).failureReason.isEmpty());
    // Clearing the list takes the reason away.
    dialogs.answers.enqueue(true);
    window->clearAllItems();
    EXPECT_EQ(window->PanelText(3), QString());
}
