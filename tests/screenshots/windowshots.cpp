// Pictures of every window for the documentation, taken on a real X screen
// (scripts/screenshots runs this under Xvfb at each size): the main windows
// at each size, the dialogs and Qt's own dialogs in Chinese once, and the
// download list in the middle of real downloads from a slow local server.
// Not part of the test suite: without SHOT_DIR it does nothing.
#include "app/fcover.h"
#include "app/foption.h"
#include "app/fselefilesavepath.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "app/translations.h"
#include "download/core/downloaditem.h"
#include "download/core/downloadlist.h"
#include "download/window/ffiledownload.h"
#include "download/window/urlreplace.h"
#include "search/fwebsearch.h"
#include "support/journalsite.h"
#include "support/localserver.h"
#include "support/testenv.h"
#include "tools/fiecache.h"
#include "tools/form_copy_move.h"
#include "tools/frmabout.h"
#include "web/webbrowser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
class WindowShots : public AppTest
{
protected:
    void SetUp() override
    {
        // When SHOT_DIR is empty the test is skipped before AppTest::SetUp runs, so no application
        // environment is built and nothing is written.
        dir = qEnvironmentVariable("SHOT_DIR");
        if (dir.isEmpty())
            GTEST_SKIP() << "SHOT_DIR not set";
        AppTest::SetUp();
        // Qt's own texts in Chinese, as the application has them.
        static const int catalogues = InstallChineseTranslations();
        Q_UNUSED(catalogues);
        screen = QGuiApplication::primaryScreen()->geometry().size();
        // On a 1920x1080 screen the suffix is "-1920x1080.png", so runs at different screen sizes
        // write separate files into the same folder.
        suffix = QStringLiteral("-%1x%2.png").arg(screen.width()).arg(screen.height());
        // The prompt is turned off both in the live preferences and in the stored settings, so
        // that neither source brings up the save-folder question during a shot.
        preferences().setPromptSaveFolder(false);
        SettingsStore::Write(keys::kSettings, keys::kPromptSaveFolder, QStringLiteral("0"));
        // The Dialogs and QtDialogsInChinese tests create and use this same folder under home.
        preferences().setSaveFolder(QDir::homePath() + QStringLiteral("/12345/"));
    }

    // The whole screen with the window filling it, as a maximised window shows.
    void fill(QWidget *w)
    {
        // The geometry is set once before showing and again after the first paint, so any size the
        // window took while appearing is replaced by the full screen.
        w->setGeometry(QRect(QPoint(), screen));
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        // A condition that never holds keeps WaitFor running the event loop for the whole time
        // given.
        WaitFor([] { return false; }, 1500); // let the page paint
        w->setGeometry(QRect(QPoint(), screen));
        WaitFor([] { return false; }, 500);
    }

    // Grabs by window id, so the picture holds the window's own area and is named with the
    // screen-size suffix.
    void save(QWidget *w, const QString &name)
    {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(w->winId());
        ASSERT_TRUE(shot.save(dir + QLatin1Char('/') + name + suffix)) << name.toStdString();
    }

    // The window's area of the screen, with whatever lies over it (a tip).
    void saveArea(QWidget *w, const QString &name)
    {
        // The frame geometry includes the window decorations, so the shot covers the frame as
        // well.
        const QRect area = w->frameGeometry();
        // Window id 0 grabs from the whole screen, cut to the area, so a tooltip window lying over
        // the list is taken too.
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
            0, area.x(), area.y(), area.width(), area.height());
        ASSERT_TRUE(shot.save(dir + QLatin1Char('/') + name + suffix)) << name.toStdString();
    }

    // A dialog of one size, shown as it opens, taken once (on the larger screen).
    void shootDialog(QWidget *w, const QString &name)
    {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        WaitFor([] { return false; }, 700);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(w->winId());
        // The file gets no size suffix because each dialog is taken at one screen size only.
        ASSERT_TRUE(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")))
            << name.toStdString();
        w->hide();
    }

    // Tests that use this run only on screens at least 1600 wide, so their pictures are written
    // once rather than once per size.
    bool largeScreen() const { return screen.width() >= 1600; }

    QString dir;
    QString suffix;
    QSize screen;
};

TEST_F(WindowShots, StartWindow)
{
    // Uses the same 1600 threshold as largeScreen; the file is named cover.png with no suffix.
    if (screen.width() < 1600)
        GTEST_SKIP() << "the start window has one size; taken once";
    fCover cover;
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    WaitFor([] { return false; }, 500);
    ASSERT_TRUE(QGuiApplication::primaryScreen()
                    ->grabWindow(cover.winId())
                    .save(dir + QStringLiteral("/cover.png")));
    cover.hide();
}

TEST_F(WindowShots, SearchWindow)
{
    JournalSite site;
    // A QPointer turns null if closing deletes the window, which is what the final WaitFor waits
    // for.
    QPointer<fWebSearch> w = fWebSearch::Instance();
    fill(w);
    // The count is read before navigating, so the wait ends on the new page's load rather than on
    // an earlier one; it gives up after 20 seconds.
    const int before = w->pageLoadCount();
    w->findChild<WebBrowser *>(QStringLiteral("browser"))
        ->Navigate(site.url(QStringLiteral("/search/list-1.html")));
    ASSERT_TRUE(WaitFor([&] { return w->pageLoadCount() > before; }, 20000));
    w->findChild<QAbstractButton *>(QStringLiteral("addPageButton"))->click();
    WaitFor([] { return false; }, 1500);
    save(w, QStringLiteral("search"));
    w->close();
    WaitFor([&] { return !w; }, 5000);
}

TEST_F(WindowShots, DownloadWindow)
{
    QPointer<fFileDownload> w = fFileDownload::Instance(true);
    // Made-up rows in fixed states, shown without any network: two finished, one part way, two
    // waiting and one failed.
    const struct {
        const char *name;
        const char *size;
        const char *percent;
        ItemState state;
    } rows[] = {
        {"Structure of a bacterial photosystem", "1843212", "100%", ItemState::Done},
        {"Ocean warming and coral reef recovery", "2210876", "100%", ItemState::Done},
        {"A catalogue of human gut viruses", "913400", "37%", ItemState::Downloading},
        {"Mapping the dark matter halo of the Milky Way", "", "", ItemState::Waiting},
        {"Single-cell atlas of the developing brain", "", "", ItemState::Waiting},
        {"Quantum error correction below threshold", "下载失败", "", ItemState::Failed},
    };
    int n = 0;
    for (const auto &r : rows) {
        DownloadItem item;
        item.name = QString::fromUtf8(r.name);
        item.type = QStringLiteral("pdf");
        // A failed row shows its failure word in place of a size, and the size text of that row is
        // never parsed because of the check below.
        item.sizeWord = r.state == ItemState::Failed ? RowWord::Failed : RowWord::None;
        // An empty size leaves totalBytes at its default; "1843212" becomes 1843212.
        if (r.state != ItemState::Failed && *r.size)
            item.totalBytes = QByteArray(r.size).toLongLong();
        if (*r.percent)
            item.percent = QByteArray(r.percent).chopped(1).toLongLong();
        item.folder = preferences().saveFolder();
        // The counter makes the keys end in 1 to 6, one distinct key per row.
        item.key = QStringLiteral("https://www.nature.com/articles/s41586-024-%1.pdf").arg(++n);
        item.state = r.state;
        w->queue()->list()->append(item);
    }
    fill(w);
    save(w, QStringLiteral("download"));
    // The list is emptied before closing, so the made-up rows are not left in it.
    w->queue()->list()->clear();
    w->close();
}

TEST_F(WindowShots, Dialogs)
{
    if (!largeScreen())
        GTEST_SKIP() << "the dialogs have one size; taken once";
    {
        // Each dialog lives in its own block, so it is destroyed before the next one is made.
        fOption options;
        shootDialog(&options, QStringLiteral("options"));
    }
    {
        fSeleFileSavePath saveFolder;
        shootDialog(&saveFolder, QStringLiteral("savefolder"));
    }
    {
        frmAbout about;
        shootDialog(&about, QStringLiteral("about"));
    }
    {
        // The cache of the pages the search window loaded.
        fIEcache cache;
        // The window is shown before the button is clicked and given 1.5 seconds to fill, so the
        // shot shows entries.
        cache.show();
        cache.findChild<QAbstractButton *>(QStringLiteral("showMyCacheButton"))->click();
        WaitFor([] { return false; }, 1500);
        shootDialog(&cache, QStringLiteral("cache"));
    }
    {
        const QString file =
            QDir::homePath() + QStringLiteral("/12345/Structure of a bacterial photosystem.pdf");
        // A small file holding only a PDF header line is written first, so the copy dialog is
        // given a file that exists.
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
        f.close();
        Form_Copy_Move copy;
        copy.addFile(file);
        shootDialog(&copy, QStringLiteral("copy"));
    }
    {
        DownloadList list;
        // The replace dialog is built on an empty list of its own.
        UrlReplace replace(list);
        shootDialog(&replace, QStringLiteral("urlreplace"));
    }
}

// Qt's own dialogs speak Chinese: the folder dialog the save-folder dialog
// opens, and a question box as the download window asks it.
TEST_F(WindowShots, QtDialogsInChinese)
{
    if (!largeScreen())
        GTEST_SKIP() << "the dialogs have one size; taken once";
    // Both folders are created so that the folder and save dialogs have entries to show.
    QDir().mkpath(QDir::homePath() + QStringLiteral("/12345"));
    QDir().mkpath(QDir::homePath() + QStringLiteral("/文献"));
    QFileDialog folders(nullptr, QStringLiteral("请选择要浏览的文件夹:"), QDir::homePath());
    folders.setFileMode(QFileDialog::Directory);
    folders.setOption(QFileDialog::ShowDirsOnly);
    // The dialog is given a fixed size, since the file has no size suffix and is taken once.
    folders.resize(760, 480);
    shootDialog(&folders, QStringLiteral("qt-folderdialog"));

    QFileDialog save(nullptr, QStringLiteral("导出名称"), QDir::homePath(),
                     QStringLiteral("*.txt (*.txt)"));
    save.setAcceptMode(QFileDialog::AcceptSave);
    save.resize(760, 480);
    shootDialog(&save, QStringLiteral("qt-savedialog"));

    QMessageBox question(QMessageBox::Question, QStringLiteral("Tessavane"),
                         QStringLiteral("正在下载文件或者下载没有完成，要强制关闭窗口吗？"),
                         QMessageBox::Yes | QMessageBox::No);
    // With No as the default button, the box is taken as it opens, with No preselected.
    question.setDefaultButton(QMessageBox::No);
    shootDialog(&question, QStringLiteral("qt-messagebox"));
}

// The download list while files come in from a slow local server: progress
// bars, each running row's rate and time left, the rates of the selected
// row, a web page that came instead of a file, and a failed row telling why.
TEST_F(WindowShots, DownloadsInProgress)
{
    LocalServer server;
    auto &http = server.server();
    // The path carries the size in bytes and a pause in milliseconds: /pdf/4000000/30 sends
    // 4,000,000 bytes in 489 chunks of at most 8192 bytes, with a 30 ms sleep before each, so it
    // takes at least about 14.7 seconds.
    http.Get(R"(/pdf/(\d+)/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        const size_t size = std::stoul(req.matches[1]);
        const int pace = std::stoi(req.matches[2]);
        // The body starts with a PDF header and is padded with 'p' up to the size; it is held by a
        // shared pointer so that the provider lambda keeps it alive after the handler returns.
        auto body = std::make_shared<std::string>("%PDF-1.4\n");
        body->resize(size, 'p');
        res.set_content_provider(
            size, "application/pdf", [body, pace](size_t offset, size_t, httplib::DataSink &sink) {
                if (pace > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(pace));
                // The last chunk is shorter: at offset 3,997,696 of 4,000,000 only 2304 bytes
                // remain.
                const size_t n = std::min<size_t>(8192, body->size() - offset);
                return sink.write(body->data() + offset, n);
            });
    });
    // This row receives an HTML sign-in page where a PDF file is expected.
    http.Get("/page", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<!DOCTYPE html><html><head><title>Sign in</title></head>"
                        "<body><p>Please sign in.</p></body></html>",
                        "text/html; charset=utf-8");
    });
    // A 404 status for the row meant to fail.
    http.Get("/gone", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_header("Connection", "close");
    });
    server.start();

    // A folder per screen width keeps the runs at different sizes from finding each other's files.
    const QString folder = QDir::homePath() + QStringLiteral("/downloads-%1/").arg(screen.width());
    QDir().mkpath(folder);
    // The stored settings are written alongside the live preferences, so that both sources agree
    // on parallel downloads with two threads.
    SettingsStore::Write(keys::kSettings, keys::kDownloadMethod, QStringLiteral("2"));
    SettingsStore::Write(keys::kDownload, keys::kThreads, QStringLiteral("2"));
    preferences().setDownloadMethod(DownloadMethod::Parallel);
    preferences().setMaxFileSizeMB(100);

    QPointer<fFileDownload> w = fFileDownload::Instance(true);
    const struct {
        const char *name;
        QString path;
    } rows[] = {
        {"Structure of a bacterial photosystem", QStringLiteral("/pdf/180000/0")},
        {"Ocean warming and coral reef recovery", QStringLiteral("/page")},
        {"Quantum error correction below threshold", QStringLiteral("/gone")},
        {"A catalogue of human gut viruses", QStringLiteral("/pdf/4000000/30")},
        {"Mapping the dark matter halo of the Milky Way", QStringLiteral("/pdf/6000000/25")},
        {"Single-cell atlas of the developing brain", QStringLiteral("/pdf/3000000/45")},
        {"Climate feedbacks of Arctic permafrost", QStringLiteral("/pdf/2000000/0")},
        {"A room-temperature superconductor revisited", QStringLiteral("/pdf/2500000/0")},
    };
    // No state is set here, so each row starts in its default state and is downloaded for real.
    for (const auto &r : rows) {
        DownloadItem item;
        item.name = QString::fromUtf8(r.name);
        item.type = QStringLiteral("pdf");
        item.folder = folder;
        item.key = server.url(r.path);
        w->queue()->list()->append(item);
    }
    fill(w);
    auto *view = w->findChild<QTreeView *>(QStringLiteral("listView"));
    // Narrower name and folder columns on the small screen, so that the
    // rate and time left of each row stay in view.
    const bool small = screen.width() < 1200;
    // Example: on a 1024-wide screen the name column gets 250 pixels and the folder column 150.
    view->setColumnWidth(ColName, small ? 250 : 380);
    view->setColumnWidth(ColFolder, small ? 150 : 260);
    w->findChild<QAbstractButton *>(QStringLiteral("startButton"))->click();
    // Waits until row 2 (/gone) has failed and row 3 (4,000,000 bytes at 30 ms) has reached 45%,
    // about 1.8 MB or some 220 chunks; the wait gives up after 60 seconds.
    ASSERT_TRUE(WaitFor(
        [&] {
            const qint64 percent = w->queue()->list()->at(3).percent;
            return w->queue()->list()->at(2).state == ItemState::Failed && percent >= 45;
        },
        60000));
    // Row 4 is the 6,000,000-byte file at 25 ms per chunk, at least about 18 seconds, so it is
    // still running when selected.
    view->setCurrentIndex(w->queue()->list()->index(4, ColName));
    WaitFor([] { return false; }, 1200); // the rates of the selected row
    save(w, QStringLiteral("download-progress"));

    // The failed row, selected: its reason in the status bar and as its tip.
    view->setCurrentIndex(w->queue()->list()->index(2, ColName));
    // A tooltip event is sent straight to the viewport at the centre of the failed row's percent
    // cell, so the tip appears without moving the mouse.
    const QPoint at = view->visualRect(w->queue()->list()->index(2, ColPercent)).center();
    QHelpEvent tip(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &tip);
    WaitFor([] { return false; }, 800);
    // saveArea is used because the tip is a separate window lying over the list.
    saveArea(w, QStringLiteral("download-failure"));

    // Downloads are stopped before the list is cleared and the window is closed.
    w->findChild<QAbstractButton *>(QStringLiteral("stopButton"))->click();
    w->queue()->list()->clear();
    w->close();
    WaitFor([&] { return !w; }, 5000);
}

// The login panel over the list, on a site's sign-in page.
TEST_F(WindowShots, LoginPanel)
{
    LocalServer server;
    // The local server serves a sign-in form with username and password fields for the login panel
    // to show.
    server.server().Get("/signin", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Sign in - Journal"
                        "</title></head><body style='font-family:sans-serif;margin:40px'>"
                        "<h2>Sign in</h2><form method='post' action='/signin'>"
                        "<p>Username <input name='username'></p>"
                        "<p>Password <input name='password' type='password'></p>"
                        "<p><input type='submit' value='Sign in'></p></form></body></html>",
                        "text/html; charset=utf-8");
    });
    server.start();
    QPointer<fFileDownload> w = fFileDownload::Instance(true);
    fill(w);
    // The login button is clicked first, so the panel's address, account and password fields are
    // reachable by name before they are filled in.
    w->findChild<QAbstractButton *>(QStringLiteral("loginButton"))->click();
    w->findChild<QLineEdit *>(QStringLiteral("loginAddressEdit"))
        ->setText(server.url(QStringLiteral("/signin")));
    w->findChild<QLineEdit *>(QStringLiteral("accountEdit"))->setText(QStringLiteral("reader"));
    w->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("secret"));
    w->findChild<QAbstractButton *>(QStringLiteral("browseButton"))->click();
    WaitFor([] { return false; }, 800);
    save(w, QStringLiteral("download-login"));
    w->close();
    WaitFor([&] { return !w; }, 5000);
}
} // namespace
