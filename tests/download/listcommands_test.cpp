// The list commands of the download window, through its menu entries: rows,
// counts, files on disk and the texts shown, on a list of rows in every
// state. No command may remove a file that its row did not write.
#include "enginetest.h"

#include "app/appconfig.h"
#include "app/desktop.h"
#include "download/core/downloadlist.h"
#include "download/core/failurereason.h"
#include "download/core/listcommands.h"
#include "download/window/ffiledownload.h"
#include "download/window/urlreplace.h"
#include "downloadtestutil.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <cerrno>
#include <map>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
// These are the refusal texts of the guarded commands. Shuffling and the four clear commands show
// kStopFirst, and cancelling the selection shows kStopToSet.
const QString kStopFirst = QStringLiteral("停止下载以后，才能执行此操作！");
const QString kStopToSet = QStringLiteral("停止下载后方可设置！");

// Stands in for the desktop: records what would open or start.
class RecordingLauncher final : public Launcher
{
public:
    // The launcher registers itself on construction and unregisters on destruction. Calls are
    // recorded only while an instance is in scope, and it must outlive every command that uses it.
    RecordingLauncher() { setLauncher(this); }
    ~RecordingLauncher() override { setLauncher(nullptr); }
    // Each open is recorded and reported as a success, so no real program is started.
    bool openUrl(const QUrl &url) override
    {
        urls << url;
        return true;
    }
    bool startProgram(const QString &program, const QStringList &arguments) override
    {
        programs << (QStringList{program} + arguments);
        return true;
    }
    // The path is always recorded, but the result comes from revealWorks. Setting that to false
    // makes the window take the failure path.
    bool showInFolder(const QString &filePath) override
    {
        revealed << filePath;
        return revealWorks;
    }
    bool startApplication(const QString &desktopId, const QString &filePath) override
    {
        applications << QStringList{desktopId, filePath};
        return true;
    }
    QList<QUrl> urls;
    QList<QStringList> programs;
    QList<QStringList> applications; // desktop entry id, file
    QStringList revealed;
    bool revealWorks = true;
};

// "name.type state percent", "-" for an empty percent.
QString Describe(const DownloadItem &item)
{
    // The state is printed as its number. Going by the initial list, Waiting is 1, Downloading 2,
    // Done 3 and Failed 4, so the running row reads "Run.pdf 2 37%".
    return item.name + QLatin1Char('.') + item.type + QLatin1Char(' ') +
           QString::number(int(item.state)) + QLatin1Char(' ') +
           (item.column(ColPercent).isEmpty() ? QStringLiteral("-") : item.column(ColPercent));
}
} // namespace

class ListCommands : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Each test gets a new DownloadSite in place of the one EngineTest holds.
        site = std::make_unique<DownloadSite>();
    }

    // The list of every state. The failed twin has Done's name and never
    // wrote a file, so Done.pdf is not its; Skip.pdf is the user's own file,
    // found there under "跳过". Rows Wait, Done and Skip are selected.
    fFileDownload *openWithEveryState()
    {
        fFileDownload *w = open(2);
        struct Expectation {
            const char *name, *type;
            ItemState state;
            const char *size, *received, *percent, *key;
            bool written;
        };
        // The second "Done" row is Failed and has written false. It shares Done.pdf's path, but
        // that file is never recorded against it.
        const Expectation expectations[] = {
            {"Wait", "pdf", ItemState::Waiting, "", "", "", "k/wait", false},
            {"Run", "pdf", ItemState::Downloading, "9000", "3330", "37%", "k/run", false},
            {"Done", "pdf", ItemState::Done, "1234", "1234", "100%", "k/done1|k/done2", true},
            {"Fail", "html", ItemState::Failed, "下载失败", "", "下载失败", "k/f1|k/f2|k/f3", true},
            {"Skip", "pdf", ItemState::Done, "500", "500", "已存在，跳过", "k/skip", false},
            {"Page", "htm", ItemState::Done, "800", "800", "100%", "k/page", true},
            {"Done", "pdf", ItemState::Failed, "下载失败", "", "下载失败", "k/twin", false},
            {"Xml", "xml", ItemState::Done, "300", "300", "100%", "k/xml", true},
        };
        for (const Expectation &s : expectations) {
            DownloadItem item = Row(QString::fromUtf8(s.name), QString::fromUtf8(s.type), folder,
                                    QString::fromUtf8(s.key), s.state);
            ShowProgress(item, QString::fromUtf8(s.size), QString::fromUtf8(s.received),
                         QString::fromUtf8(s.percent));
            const QString path = ItemFilePath(item);
            // Skip's file is put on disk but not recorded as written, so it counts as the user's
            // file, which no command may remove.
            if (s.written || item.name == QLatin1String("Skip"))
                EXPECT_TRUE(WriteBytes(path, item.name.toUtf8()));
            // RecordWrittenFile links the path to the row. The delete commands go by this link,
            // not by the path alone.
            if (s.written)
                RecordWrittenFile(item, path);
            w->queue()->list()->append(item);
        }
        // Rows 0, 2 and 4 are Wait, the first Done and Skip. The selection is added up, not
        // replaced.
        for (int r : {0, 2, 4})
            select(r, QItemSelectionModel::Select);
        // The row-count label is refreshed once after the appends, because each case compares it
        // against the row count after its command.
        w->ShowRowCount();
        return w;
    }

    void select(int r, QItemSelectionModel::SelectionFlags how)
    {
        // setCurrentIndex with the Rows flag makes whole rows current and selected. Select adds to
        // the selection, and ClearAndSelect replaces it.
        Child<QTreeView>(window, "listView")
            ->selectionModel()
            ->setCurrentIndex(window->queue()->list()->index(r, 0),
                              how | QItemSelectionModel::Rows);
    }

    QStringList rows() const
    {
        QStringList out;
        for (int r = 0; r < window->queue()->list()->count(); ++r)
            out << Describe(window->queue()->list()->at(r));
        return out;
    }

    int selectedCount() const
    {
        return Child<QTreeView>(window, "listView")->selectionModel()->selectedRows().size();
    }

    // Actions are looked up by object name, so a renamed action makes Child fail instead of
    // silently doing nothing.
    void trigger(const char *action) { Child<QAction>(window, action)->trigger(); }
};

// Every entry of the list menu (and "检查文件是否存在") on the same list.
TEST_F(ListCommands, EveryCommandOnRowsOfEveryState)
{
    const QStringList initial = {
        "Wait.pdf 1 -",         "Run.pdf 2 37%",           "Done.pdf 3 100%",
        "Fail.html 4 下载失败", "Skip.pdf 3 已存在，跳过", "Page.htm 3 100%",
        "Done.pdf 4 下载失败",  "Xml.xml 3 100%"};
    // These are the five files that openWithEveryState leaves on disk. The twin has none of its
    // own.
    const QStringList allFiles = {"Done.pdf", "Fail.html", "Page.htm", "Skip.pdf", "Xml.xml"};
    struct Case {
        const char *action;
        QStringList inputs;    // input box answers
        QList<bool> answers;   // question answers
        QStringList rows;      // empty: as initial
        QStringList files;     // left in the folder
        QStringList texts;     // boxes shown
        // A value of -1 leaves the selection unchecked. 8 and 0 follow select all and select none,
        // and 3 is the selection from setup kept by the column-width command.
        int selected = -1;     // rows selected afterwards, when checked
        bool anyOrder = false; // the rows as a set
    };
    // In the expected rows, a type of xxx marks a row whose type was reset on requeue. The failed
    // pdf twin keeps pdf. A small-files limit of 1000 takes Skip (500), Page (800) and Xml (300)
    // but not Done (1234), and 1e4 also takes Done. Input that is not a number changes nothing,
    // but the prompt was still shown. The delete commands clear the percent of the rows they
    // concern and remove only files those rows wrote, so Done.pdf survives
    // deleteFailedFilesAction.
    const std::vector<Case> cases = {
        {"selectAllAction", {}, {}, {}, allFiles, {}, 8},
        {"selectNoneAction", {}, {}, {}, allFiles, {}, 0},
        {"autoColumnWidthAction", {}, {}, {}, allFiles, {}, 3},
        {"retrySelectedAction",
         {},
         {}, // every file stays until a new one replaces it
         {"Wait.pdf 1 -", "Run.pdf 2 37%", "Done.pdf 1 -", "Fail.html 4 下载失败", "Skip.pdf 1 -",
          "Page.htm 3 100%", "Done.pdf 4 下载失败", "Xml.xml 3 100%"},
         allFiles,
         {}},
        {"retryFailedAction",
         {},
         {}, // no file goes before a new one replaces it
         {"Wait.pdf 1 -", "Run.pdf 2 37%", "Done.pdf 3 100%", "Fail.xxx 1 -",
          "Skip.pdf 3 已存在，跳过", "Page.htm 3 100%", "Done.pdf 1 -", "Xml.xml 3 100%"},
         allFiles,
         {}},
        {"retryWebPagesAction",
         {},
         {},
         {"Wait.pdf 1 -", "Run.pdf 2 37%", "Done.pdf 3 100%", "Fail.xxx 1 -",
          "Skip.pdf 3 已存在，跳过", "Page.xxx 1 -", "Done.pdf 4 下载失败", "Xml.xxx 1 -"},
         allFiles,
         {}},
        {"retryFailedAndWebPagesAction",
         {},
         {}, // a done xml is not taken
         {"Wait.pdf 1 -", "Run.pdf 2 37%", "Done.pdf 3 100%", "Fail.xxx 1 -",
          "Skip.pdf 3 已存在，跳过", "Page.xxx 1 -", "Done.pdf 1 -", "Xml.xml 3 100%"},
         allFiles,
         {}},
        {"retrySmallFilesAction",
         {" 1000 "},
         {}, // 1,234 is not below 1000
         {"Wait.pdf 1 -", "Run.pdf 2 37%", "Done.pdf 3 100%", "Fail.html 4 下载失败",
          "Skip.pdf 1 -", "Page.xxx 1 -", "Done.pdf 4 下载失败", "Xml.xml 1 -"},
         allFiles,
         {"请输入数字："}},
        {"retrySmallFilesAction",
         {"1e4"},
         {},
         {"Wait.pdf 1 -", "Run.pdf 2 37%", "Done.pdf 1 -", "Fail.html 4 下载失败", "Skip.pdf 1 -",
          "Page.xxx 1 -", "Done.pdf 4 下载失败", "Xml.xml 1 -"},
         allFiles,
         {"请输入数字："}},
        {"retrySmallFilesAction", {"abc"}, {}, {}, allFiles, {"请输入数字："}},
        {"retrySmallFilesAction", {QString()}, {}, {}, allFiles, {"请输入数字："}},
        {"clearSelectedAction",
         {},
         {},
         {"Run.pdf 2 37%", "Fail.html 4 下载失败", "Page.htm 3 100%", "Done.pdf 4 下载失败",
          "Xml.xml 3 100%"},
         allFiles,
         {}},
        {"clearFailedAction",
         {},
         {},
         {"Wait.pdf 1 -", "Run.pdf 2 37%", "Done.pdf 3 100%", "Skip.pdf 3 已存在，跳过",
          "Page.htm 3 100%", "Xml.xml 3 100%"},
         allFiles,
         {}},
        {"clearFinishedAction",
         {},
         {},
         {"Wait.pdf 1 -", "Run.pdf 2 37%", "Fail.html 4 下载失败", "Done.pdf 4 下载失败"},
         allFiles,
         {}},
        {"clearAllAction", {}, {false}, {}, allFiles, {"您确定要清空列表的所有信息吗？"}},
        {"clearAllAction", {}, {true}, {"<none>"}, allFiles, {"您确定要清空列表的所有信息吗？"}},
        {"deleteWebPageFilesAction",
         {},
         {},
         {"Wait.pdf 1 -", "Run.pdf 2 37%", "Done.pdf 3 100%", "Fail.html 4 -",
          "Skip.pdf 3 已存在，跳过", "Page.htm 3 -", "Done.pdf 4 下载失败", "Xml.xml 3 -"},
         {"Done.pdf", "Skip.pdf"},
         {}},
        {"deleteFailedFilesAction",
         {},
         {},
         {"Wait.pdf 1 -", "Run.pdf 2 37%", "Done.pdf 3 100%", "Fail.html 4 -",
          "Skip.pdf 3 已存在，跳过", "Page.htm 3 100%", "Done.pdf 4 -", "Xml.xml 3 100%"},
         {"Done.pdf", "Page.htm", "Skip.pdf", "Xml.xml"},
         {}},
        {"cancelSelectedAction",
         {},
         {},
         {"Wait.pdf 4 -", "Run.pdf 2 37%", "Done.pdf 3 100%", "Fail.html 4 下载失败",
          "Skip.pdf 3 已存在，跳过", "Page.htm 3 100%", "Done.pdf 4 下载失败", "Xml.xml 3 100%"},
         allFiles,
         {}},
        {"shuffleAction", {}, {}, {}, allFiles, {"随机排序完成！"}, 0, true},
        {"checkFilesExistAction",
         {},
         {}, // the twin's name is on disk: it exists
         {"Wait.pdf 1 不存在", "Run.pdf 2 不存在", "Done.pdf 3 100%", "Fail.html 4 下载失败",
          "Skip.pdf 3 已存在，跳过", "Page.htm 3 100%", "Done.pdf 4 下载失败", "Xml.xml 3 100%"},
         allFiles,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.inputs.join(u',').toStdString());
        // The folder is emptied before each case, so every command starts from the same five
        // files.
        for (const QString &f : filesInFolder())
            QFile::remove(folder + f);
        fFileDownload *w = openWithEveryState();
        ASSERT_EQ(rows(), initial);
        // Boxes shown while the window opened are dropped, so texts() holds only what the command
        // showed.
        dialogs.shown.clear();
        for (const QString &in : c.inputs)
            dialogs.inputs.enqueue(in);
        for (bool a : c.answers)
            dialogs.answers.enqueue(a);

        trigger(c.action);

        QStringList expected = c.rows.isEmpty() ? initial : c.rows;
        if (expected == QStringList{"<none>"})
            expected.clear();
        QStringList actual = rows();
        // Shuffle results are random, so for that case only the set of rows is compared, by
        // sorting both sides.
        if (c.anyOrder) {
            expected.sort();
            actual.sort();
        }
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(filesInFolder(), c.files);
        EXPECT_EQ(dialogs.texts(), c.texts);
        // The label is the row count followed by the unit character, for example "8条" when nothing
        // was removed.
        EXPECT_EQ(Child<QLabel>(w, "rowCountLabel")->text(),
                  QString::number(expected.size()) + QStringLiteral("条"));
        if (c.selected >= 0)
            EXPECT_EQ(selectedCount(), c.selected);

        // The list is emptied, and scripted answers or inputs the case did not use are dropped, so
        // they cannot reach the next case's close or command.
        w->queue()->list()->clear();
        dialogs.answers.clear();
        dialogs.inputs.clear();
        w->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
}

// Queueing again rotates the addresses and empties the counters; a key that
// another row already holds is not taken.
TEST_F(ListCommands, RequeueRotatesTheAddresses)
{
    fFileDownload *w = openWithEveryState();
    trigger("retryFailedAction");
    // Requeueing moves the last address to the front: k/f1|k/f2|k/f3 becomes k/f3|k/f1|k/f2.
    EXPECT_EQ(row(3).key, QStringLiteral("k/f3|k/f1|k/f2"));
    EXPECT_EQ(row(3).column(ColSize), QString());
    EXPECT_EQ(row(3).column(ColReceived), QString());
    // The twin has a single address, so rotating it leaves it unchanged.
    EXPECT_EQ(row(6).key, QStringLiteral("k/twin"));
    trigger("retrySelectedAction");
    EXPECT_EQ(row(2).key, QStringLiteral("k/done2|k/done1"));
    // Five rows are waiting. Wait, Fail and the twin come from retryFailed, and Done and Skip come
    // from retrySelected on the selection made in setup.
    EXPECT_EQ(w->queue()->list()->stateCount(ItemState::Waiting), 5);
}

TEST_F(ListCommands, ReplaceAddressesThroughTheDialog)
{
    fFileDownload *w = open(2);
    const struct {
        const char *key, *tag;
    } start[] = {{"http://old.example/a", "http://OLD.example/p"},
                 {"http://new.example/a", "http://other.example/"},
                 {"http://Old.example/b|http://OLD.example/b2", "http://old.example/q"}};
    for (const auto &s : start) {
        DownloadItem item =
            Row(QStringLiteral("R"), QStringLiteral("pdf"), folder, QString::fromUtf8(s.key));
        item.tag = QString::fromUtf8(s.tag);
        w->queue()->list()->append(item);
    }

    // Scripted steps, each run once the dialog is up.
    std::vector<std::function<void(QDialog *)>> steps;
    // The timer fires inside the modal loop that trigger() enters. Each tick runs the next step
    // only if the active modal dialog is the one named UrlReplace. runDialog returns how many
    // steps ran, so 1 shows the dialog was up and scripted.
    auto runDialog = [&] {
        QTimer poll;
        poll.setInterval(10);
        size_t next = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // Once every step has run, later ticks do nothing, so a step never runs twice.
            if (!d || d->objectName() != QLatin1String("UrlReplace") || next >= steps.size())
                return;
            steps[next++](d);
        });
        poll.start();
        trigger("replaceAddressesAction");
        return next;
    };
    auto type = [](QDialog *d, const QString &search, const QString &replacement) {
        Child<QLineEdit>(d, "searchEdit")->setText(search);
        Child<QLineEdit>(d, "replacementEdit")->setText(replacement);
    };

    // An empty or all-space text is refused and the dialog stays; cancel
    // changes nothing.
    steps = {[&](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("网址批量替换"));
        // A search text of spaces only is refused like an empty one: a message appears and the
        // dialog stays open.
        type(d, QStringLiteral("   "), QStringLiteral("x"));
        Child<QPushButton>(d, "replaceButton")->click();
        EXPECT_TRUE(d->isVisible());
        Child<QPushButton>(d, "cancelButton")->click();
    }};
    EXPECT_EQ(runDialog(), 1u);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("请输入字符串！")});
    EXPECT_EQ(row(0).key, QStringLiteral("http://old.example/a"));

    // Row 1 would take row 2's key: it keeps its address (and tag).
    dialogs.shown.clear();
    // Matching ignores case, so "Old" and "OLD" are replaced as well. Row 0 would become row 1's
    // key, so it keeps both its key and its tag. Row 2 has both addresses and its tag rewritten.
    steps = {[&](QDialog *d) {
        type(d, QStringLiteral("old"), QStringLiteral("new"));
        Child<QPushButton>(d, "replaceButton")->click();
    }};
    EXPECT_EQ(runDialog(), 1u);
    EXPECT_EQ(row(0).key, QStringLiteral("http://old.example/a"));
    EXPECT_EQ(row(0).tag, QStringLiteral("http://OLD.example/p"));
    EXPECT_EQ(row(1).key, QStringLiteral("http://new.example/a"));
    EXPECT_EQ(row(2).key, QStringLiteral("http://new.example/b|http://new.example/b2"));
    EXPECT_EQ(row(2).tag, QStringLiteral("http://new.example/q"));
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral(
                  "全部网址替换完成！\n有1项替换后的网址与列表中其他项相同，保留了原网址。")});
    // A refused replacement keeps the row; the list still has three rows.
    EXPECT_EQ(w->queue()->list()->count(), 3);
}

TEST_F(ListCommands, ReplaceCountsOnlyCollisions)
{
    DownloadList list;
    // The keys differ in case, which the replacement ignores when it matches.
    for (const char *key : {"A1", "a2", "B3"})
        list.append(Row(QStringLiteral("R"), QString(), folder, QString::fromUtf8(key)));
    // "a" as typed, spaces included: " a" occurs nowhere.
    EXPECT_EQ(ReplaceInAddresses(list, QStringLiteral(" a"), QStringLiteral("z")).changed, 0);
    // A1 and a2 both match "a" and become b1 and b2. The replacement is written as typed, lower
    // case. B3 has no "a".
    const ReplaceOutcome outcome =
        ReplaceInAddresses(list, QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(outcome.changed, 2);
    EXPECT_EQ(outcome.refused, 0);
    EXPECT_EQ(list.at(0).key, QStringLiteral("b1"));
    EXPECT_EQ(list.at(1).key, QStringLiteral("b2"));
    // Replacing "1" with "2" would turn b1 into b2, which row 1 already holds. The change is
    // refused, counted in refused, and row 0 stays b1.
    const ReplaceOutcome clash = ReplaceInAddresses(list, QStringLiteral("1"), QStringLiteral("2"));
    EXPECT_EQ(clash.refused, 1);
    EXPECT_EQ(list.at(0).key, QStringLiteral("b1"));
}

// The exact bytes of both exports; a failure says in Chinese what went
// wrong, in the download rows' words, and a cancelled dialog writes nothing.
TEST_F(ListCommands, ExportWritesTheNamesAsUtf8Lines)
{
    fFileDownload *w = open(2);
    for (auto [name, state] : {std::pair{"论文 One", ItemState::Done},
                               {"Two", ItemState::Waiting},
                               {"Three", ItemState::Failed}})
        w->queue()->list()->append(Row(QString::fromUtf8(name), QStringLiteral("pdf"), folder,
                                       QString::fromUtf8(name), state));
    const QString all = folder + QStringLiteral("all.txt");
    // The existing file is longer than the export, so the exact bytes expected below also show it
    // was truncated, not overwritten in place.
    ASSERT_TRUE(WriteBytes(all, "earlier content that is longer than the names"));
    // dialogs.files supplies the path that the save-file prompt returns.
    dialogs.files.enqueue(all);
    trigger("exportAllNamesAction");
    // Every name is written as UTF-8 and followed by CRLF, the last one included.
    EXPECT_EQ(ReadBytes(all), QByteArray("\xe8\xae\xba\xe6\x96\x87 One\r\nTwo\r\nThree\r\n"));

    const QString unfinished = folder + QStringLiteral("unfinished.txt");
    dialogs.files.enqueue(unfinished);
    // The unfinished export takes the Waiting and Failed rows and leaves out the Done row.
    trigger("exportUnfinishedNamesAction");
    EXPECT_EQ(ReadBytes(unfinished), QByteArray("Two\r\nThree\r\n"));
    auto messages = [&] {
        QList<ScriptedDialogs::Shown> m;
        for (const ScriptedDialogs::Shown &s : dialogs.shown)
            if (s.kind == QLatin1String("message"))
                m << s;
        return m;
    };
    EXPECT_TRUE(messages().isEmpty());
    // The two entries are the two save prompts. Successful exports show no message box.
    EXPECT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("导出名称"));

    // Nothing is queued in dialogs.files, so the prompt is cancelled. No file is written and no
    // message is shown.
    trigger("exportAllNamesAction"); // cancelled
    dialogs.files.enqueue(folder + QStringLiteral("no-such-folder/names.txt"));
    trigger("exportAllNamesAction");
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0].icon, MessageIcon::Error);
    EXPECT_EQ(messages()[0].text, QStringLiteral("导出失败！\n保存文件夹不存在"));
    // The export error uses the same failure::Write text for ENOENT that download rows use.
    EXPECT_EQ(messages()[0].text, QStringLiteral("导出失败！\n") + failure::Write(ENOENT));

    // A folder that cannot be written, and a file where the folder should be.
    const QString locked = folder + QStringLiteral("locked/");
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
    dialogs.files.enqueue(locked + QStringLiteral("names.txt"));
    {
        // The export runs inside an UnprivilegedFiles scope, so the locked folder's missing write
        // bit applies.
        UnprivilegedFiles asUser;
        trigger("exportAllNamesAction");
    }
    // A path beneath all.txt, which is a file, is reported like a missing folder.
    dialogs.files.enqueue(all + QStringLiteral("/names.txt"));
    trigger("exportAllNamesAction");
    ASSERT_EQ(messages().size(), 3);
    EXPECT_EQ(messages()[1].text, QStringLiteral("导出失败！\n保存文件夹不可写"));
    EXPECT_EQ(messages()[2].text, QStringLiteral("导出失败！\n保存文件夹不存在"));
    EXPECT_TRUE(QDir(locked).isEmpty());
    // The failed exports left all.txt unchanged.
    EXPECT_EQ(ReadBytes(all), QByteArray("\xe8\xae\xba\xe6\x96\x87 One\r\nTwo\r\nThree\r\n"));
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(locked).removeRecursively();
    EXPECT_EQ(filesInFolder(), (QStringList{"all.txt", "unfinished.txt"}));
}

// Open, reveal and the text editor go to the desktop through the launcher.
TEST_F(ListCommands, OpenRevealAndEditTheCurrentRowsFile)
{
    RecordingLauncher desktop;
    // The desktop's text editor, as a user's mimeapps.list names it.
    const QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    QDir().mkpath(data + QStringLiteral("/applications"));
    QDir().mkpath(config);
    ASSERT_TRUE(WriteBytes(data + QStringLiteral("/applications/quorvex-editor.desktop"),
                           "[Desktop Entry]\nType=Application\nName=Editor\n"
                           "Exec=true --new-window %F\n"));
    ASSERT_TRUE(WriteBytes(config + QStringLiteral("/mimeapps.list"),
                           "[Default Applications]\ntext/plain=quorvex-editor.desktop;\n"));
    // GIO notices new entries through its own file watch.
    ASSERT_TRUE(
        WaitFor([] { return TextEditorEntry() == QLatin1String("quorvex-editor.desktop"); }));

    fFileDownload *w = open(2);
    w->queue()->list()->append(
        Row(QStringLiteral("Notes"), QString(), folder, QStringLiteral("k/notes")));
    w->queue()->list()->append(
        Row(QStringLiteral("Big"), QStringLiteral("txt"), folder, QStringLiteral("k/big")));
    w->queue()->list()->append(
        Row(QStringLiteral("Gone"), QStringLiteral("pdf"), folder, QStringLiteral("k/gone")));
    w->queue()->list()->append(Row(QStringLiteral("Lost"), QStringLiteral("pdf"),
                                   folder + QStringLiteral("nowhere/"), QStringLiteral("k/lost")));
    // The Notes row has no type, so its file has no extension.
    const QString notes = folder + QStringLiteral("Notes");
    const QString big = folder + QStringLiteral("Big.txt");
    ASSERT_TRUE(WriteBytes(notes, "notes"));

    // No current row: nothing happens.
    for (const char *a :
         {"openFileAction", "openFolderAction", "openInEditorAction", "copyNameAction"})
        trigger(a);
    // With no current row, none of the four actions shows a box or calls the launcher.
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_TRUE(desktop.urls.isEmpty() && desktop.programs.isEmpty());

    // A row without a type finds its file without a dot.
    select(0, QItemSelectionModel::ClearAndSelect);
    trigger("openFileAction");
    EXPECT_EQ(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(notes)});
    // A file that exists is revealed through showInFolder with its full path.
    trigger("openFolderAction");
    EXPECT_EQ(desktop.revealed, QStringList{notes});
    desktop.revealWorks = false;
    trigger("openFolderAction");
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("打开失败！")});
    // The editor is started through startApplication with the desktop entry id and the file, not
    // through startProgram.
    trigger("openInEditorAction");
    const QStringList editorStart = {QStringLiteral("quorvex-editor.desktop"), notes};
    EXPECT_EQ(desktop.applications, QList<QStringList>{editorStart});
    EXPECT_TRUE(desktop.programs.isEmpty());
    trigger("copyNameAction");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Notes"));

    // 2048 KB opens, one byte more does not.
    select(1, QItemSelectionModel::ClearAndSelect);
    // 2048 * 1024 = 2097152 bytes is the largest size that still opens in the editor. 2097153 is
    // refused with a message, and the application list stays at one entry.
    ASSERT_TRUE(WriteBytes(big, QByteArray(2048 * 1024, 'a')));
    desktop.applications.clear();
    dialogs.shown.clear();
    trigger("openInEditorAction");
    EXPECT_EQ(desktop.applications, (QList<QStringList>{{"quorvex-editor.desktop", big}}));
    ASSERT_TRUE(WriteBytes(big, QByteArray(2048 * 1024 + 1, 'a')));
    trigger("openInEditorAction");
    EXPECT_EQ(desktop.applications.size(), 1);
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("该文件太大，超过了2M，不便于用记事本打开！")});

    // A missing file: the messages, and the folder itself opens.
    select(2, QItemSelectionModel::ClearAndSelect);
    desktop.urls.clear();
    dialogs.shown.clear();
    // For a missing file, open and edit each show the file-missing message, while reveal falls
    // back to opening the folder itself through openUrl.
    trigger("openFileAction");
    trigger("openInEditorAction");
    trigger("openFolderAction");
    EXPECT_EQ(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
    select(3, QItemSelectionModel::ClearAndSelect);
    // The Lost row's folder does not exist, so even the folder cannot be opened.
    trigger("openFolderAction");
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("该文件不存在！"), QStringLiteral("该文件不存在！"),
                           QStringLiteral("文件夹不存在！")}));
}

// The Help entries open the maker's pages; the shop page in the default
// browser program itself.
TEST_F(ListCommands, HelpEntriesOpenTheMakersPages)
{
    RecordingLauncher desktop;
    open(2);
    trigger("latestVersionAction");
    trigger("suggestionAction");
    // Update and suggestion go through openUrl. The update page is the address from
    // config::UpdatePageAddress, and the suggestion address is a mailto link.
    ASSERT_EQ(desktop.urls.size(), 2);
    EXPECT_EQ(desktop.urls[0], QUrl::fromUserInput(config::UpdatePageAddress()));
    EXPECT_EQ(desktop.urls[1].scheme(), QStringLiteral("mailto"));
    for (const char *a : {"tutorialAction", "customisationAction", "makerShopAction",
                          "makerSiteOneAction", "makerSiteTwoAction"})
        trigger(a);
    // The other five entries start xdg-open with the maker page address.
    const QList<QStringList> expected = {
        {"xdg-open", config::MakerPage(config::kTutorialPage)},
        {"xdg-open", config::MakerPage(config::kCustomSoftwarePage)},
        {"xdg-open", config::MakerPage(config::kShopPage)},
        {"xdg-open", config::MakerPage(config::kBrandSiteVirelle)},
        {"xdg-open", config::MakerPage(config::kBrandSiteOstrana)}};
    EXPECT_EQ(desktop.programs, expected);
}

// The guarded commands refuse while a download runs by method one (with the
// scheduler already off) and while a slot of method two runs.
TEST_F(ListCommands, GuardsHoldWhileEitherMethodDownloads)
{
    for (int method : {1, 2}) {
        SCOPED_TRACE(method);
        fFileDownload *w = open(method);
        // The window is new, so the slow row is row 0 and Later, appended third after it, is row
        // 3.
        const int slow =
            add(site->url(QStringLiteral("/files/slow%1?size=200000&pace=40").arg(method)),
                QStringLiteral("Slow"));
        w->queue()->list()->append(Row(QStringLiteral("Done"), QStringLiteral("pdf"), folder,
                                       QStringLiteral("k/done"), ItemState::Done));
        w->queue()->list()->append(Row(QStringLiteral("Failed"), QStringLiteral("pdf"), folder,
                                       QStringLiteral("k/failed"), ItemState::Failed));
        w->queue()->list()->append(Row(QStringLiteral("Later"), QStringLiteral("pdf"), folder,
                                       QStringLiteral("k/later"), ItemState::Waiting));
        QStringList shown;
        QStringList rowsDuring;
        bool ran = false;
        when([&] { return row(slow).receivedBytes > 0; },
             [&] {
                 // The scheduler timer is stopped so no other row starts, yet DownloadsRunning
                 // stays true while the slow row runs. The guards are tested in exactly that
                 // state.
                 w->queue()->downloadTimer()->stop();
                 EXPECT_TRUE(w->queue()->DownloadsRunning());
                 select(3, QItemSelectionModel::ClearAndSelect);
                 const QStringList before = rows();
                 dialogs.shown.clear();
                 // Every guarded command, and the column click after them, is triggered while the
                 // slow row is running. Each one must refuse with a message, and the rows must
                 // stay as before.
                 for (const char *a :
                      {"shuffleAction", "clearSelectedAction", "clearFailedAction",
                       "clearFinishedAction", "clearAllAction", "cancelSelectedAction"})
                     trigger(a);
                 w->onColumnClicked(ColName);
                 shown = dialogs.texts();
                 rowsDuring = rows();
                 EXPECT_EQ(rowsDuring, before);
                 ran = true;
             });
        Child<QPushButton>(w, "startButton")->click();
        ASSERT_TRUE(WaitFor([&] { return ran; }, 10000));
        // Seven messages in trigger order: the five list commands, then cancel, then the column
        // sort.
        EXPECT_EQ(shown, (QStringList{kStopFirst, kStopFirst, kStopFirst, kStopFirst, kStopFirst,
                                      kStopToSet, QStringLiteral("停止下载后方可排序！")}));
        ASSERT_TRUE(WaitFor([&] { return !w->queue()->DownloadsRunning(); }, 15000));
        EXPECT_EQ(row(slow).state, ItemState::Done);
        // Later is still waiting, because the scheduler was stopped and cancelling it was refused.
        EXPECT_EQ(row(3).state, ItemState::Waiting);

        // Once it has ended, they run.
        dialogs.shown.clear();
        // With nothing running, cancel fails Later and clearFailed removes it together with
        // Failed. Slow and Done remain, so the count is 2.
        trigger("cancelSelectedAction");
        EXPECT_EQ(row(3).state, ItemState::Failed);
        trigger("clearFailedAction");
        EXPECT_EQ(w->queue()->list()->count(), 2);
        EXPECT_TRUE(dialogs.texts().isEmpty());

        dialogs.answers.enqueue(true);
        w->close();
        ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));
    }
}

// One uniform permutation: every row once, every position equally likely.
TEST(ListRules, ShuffleIsAUniformPermutation)
{
    // The generator has a fixed seed, so the counts checked below come out the same on every run.
    QRandomGenerator generator(12345);
    constexpr int kRows = 5;
    constexpr int kRounds = 50000;
    std::map<std::vector<int>, int> seen;
    for (int i = 0; i < kRounds; ++i) {
        std::vector<int> order = ShuffledOrder(kRows, generator);
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        // Every order must hold each of the five indices exactly once.
        ASSERT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4}));
        ++seen[order];
    }
    // 120 orders, about 417 each; far outside chance below 300 or above 540.
    ASSERT_EQ(seen.size(), 120u);
    for (const auto &[order, n] : seen) {
        EXPECT_GT(n, 300);
        EXPECT_LT(n, 540);
    }

    DownloadList list;
    // 1 + i % 4 cycles the states Waiting, Downloading, Done and Failed, 250 rows each.
    for (int i = 0; i < 1000; ++i)
        list.append(Row(QString::number(i), QString(), QStringLiteral("/f/"), QString::number(i),
                        ItemState(1 + i % 4)));
    const int done = list.stateCount(ItemState::Done);
    // Shuffling must keep the row count, the number of Done rows and every key.
    ShuffleRows(list, generator);
    EXPECT_EQ(list.count(), 1000);
    EXPECT_EQ(list.stateCount(ItemState::Done), done);
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(list.containsKey(QString::number(i)));
    // An order with a repeated index, whose length also differs from the list's, is refused with
    // false.
    EXPECT_FALSE(list.reorder({0, 0}));
}

TEST(ListRules, NumbersAndCompleteSizes)
{
    // Surrounding spaces are ignored and decimals are accepted.
    EXPECT_EQ(ParseNumber(QStringLiteral(" 100000 ")), 100000.0);
    EXPECT_EQ(ParseNumber(QStringLiteral("2.5")), 2.5);
    // Empty or blank text, letters, trailing letters, inf and nan all give no number.
    for (const char *bad : {"", "  ", "abc", "12abc", "inf", "nan"})
        EXPECT_FALSE(ParseNumber(QString::fromUtf8(bad))) << bad;
    auto item = [](const char *size, const char *received) {
        DownloadItem i;
        ShowProgress(i, QString::fromUtf8(size), QString::fromUtf8(received), QString());
        i.state = ItemState::Done;
        return i;
    };
    // A size is complete only when both columns hold the same number. A short download, unknown
    // sizes, empty columns and a failure text give no size.
    EXPECT_EQ(CompleteFileSize(item("1234", "1234")), 1234.0);
    EXPECT_FALSE(CompleteFileSize(item("1234", "1000")));
    EXPECT_FALSE(CompleteFileSize(item("未知", "未知")));
    EXPECT_FALSE(CompleteFileSize(item("", "")));
    EXPECT_FALSE(CompleteFileSize(item("下载失败", "")));
    // With a limit of 100000, a complete 1234-byte file is taken for retry, but the same row with
    // only 1000 bytes received is not.
    EXPECT_TRUE(TakenForRetry(RetryChoice::SmallFiles, item("1234", "1234"), false, 100000));
    EXPECT_FALSE(TakenForRetry(RetryChoice::SmallFiles, item("1234", "1000"), false, 100000));
}
