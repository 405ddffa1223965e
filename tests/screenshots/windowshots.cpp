// Pictures of the search and download windows for the documentation, taken on
// a real X screen (scripts/screenshots runs this under Xvfb at each size).
// Not part of the test suite: without SHOT_DIR it does nothing.
#include "app/fcover.h"
#include "app/settingsstore.h"
#include "app/sharedvalues.h"
#include "download/downloaditem.h"
#include "download/downloadlist.h"
#include "download/ffiledownload.h"
#include "search/fwebsearch.h"
#include "support/journalsite.h"
#include "support/testenv.h"
#include "web/webbrowser.h"

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorvex;
using namespace quorvex::test;

namespace
{
class WindowShots : public AppTest
{
protected:
    void SetUp() override
    {
        dir = qEnvironmentVariable("SHOT_DIR");
        if (dir.isEmpty())
            GTEST_SKIP() << "SHOT_DIR not set";
        AppTest::SetUp();
        screen = QGuiApplication::primaryScreen()->geometry().size();
        suffix = QStringLiteral("-%1x%2.png").arg(screen.width()).arg(screen.height());
        shared().PromptSaveFolder = 0;
        SettingsStore::Write(keys::kSettings, keys::kPromptSaveFolder, QStringLiteral("0"));
        shared().SaveFolder = QDir::homePath() + QStringLiteral("/12345/");
    }

    // The whole screen with the window filling it, as a maximised window shows.
    void fill(QWidget *w)
    {
        w->setGeometry(QRect(QPoint(), screen));
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        WaitFor([] { return false; }, 1500); // let the page paint
        w->setGeometry(QRect(QPoint(), screen));
        WaitFor([] { return false; }, 500);
    }

    void save(QWidget *w, const QString &name)
    {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(w->winId());
        ASSERT_TRUE(shot.save(dir + QLatin1Char('/') + name + suffix)) << name.toStdString();
    }

    QString dir;
    QString suffix;
    QSize screen;
};

TEST_F(WindowShots, StartWindow)
{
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
    QPointer<fWebSearch> w = fWebSearch::Instance();
    fill(w);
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
    const struct {
        const char *name;
        const char *size;
        const char *percent;
        int state;
    } rows[] = {
        {"Structure of a bacterial photosystem", "1843212", "100%", itemstate::Done},
        {"Ocean warming and coral reef recovery", "2210876", "100%", itemstate::Done},
        {"A catalogue of human gut viruses", "913400", "37%", itemstate::Downloading},
        {"Mapping the dark matter halo of the Milky Way", "", "", itemstate::Waiting},
        {"Single-cell atlas of the developing brain", "", "", itemstate::Waiting},
        {"Quantum error correction below threshold", "网页", "出错", itemstate::Failed},
    };
    int n = 0;
    for (const auto &r : rows) {
        DownloadItem item;
        item.name = QString::fromUtf8(r.name);
        item.type = QStringLiteral("pdf");
        item.size = QString::fromUtf8(r.size);
        item.percent = QString::fromUtf8(r.percent);
        item.folder = shared().SaveFolder;
        item.key = QStringLiteral("https://www.nature.com/articles/s41586-024-%1.pdf").arg(++n);
        item.state = r.state;
        w->Items->append(item);
    }
    fill(w);
    save(w, QStringLiteral("download"));
    w->Items->clear();
    w->close();
}
} // namespace
