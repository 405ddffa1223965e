/*
 * Tests the frmAbout box: its fixed texts and layout, copying of the system line, the underline
 * that follows the pointer over the links, link opening, and the system information button.
 * Programs the box starts are caught by putting a folder first on PATH, or alone on it, for one
 * scope through PathGuard. writeRecorder puts a shell script in that folder under the program's
 * name, and the script records its arguments in a marker file that readMarker polls. Mail links
 * are caught instead by a URL handler registered with QDesktopServices, and messages by the
 * AppTest fixture's dialogs record.
 */
#include "app/appconfig.h"
#include "app/osdescription.h"
#include "app/settingsstore.h"
#include "support/layoutcheck.h"
#include "support/testenv.h"
#include "support/urlcatcher.h"
#include "tools/frmabout.h"
#include "version.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace quorvex;
using quorvex::test::AppTest;
using quorvex::test::Child;
using quorvex::test::TempRoot;
using quorvex::test::WaitFor;

namespace
{
// Puts a folder of stand-in programs first on PATH (or alone) for one test.
class PathGuard
{
public:
    // m_old is read before PATH is changed so the destructor can put it back. Example: folder
    // "/t/bin" with old PATH "/usr/bin" gives "/t/bin:/usr/bin" when alone is false, and only
    // "/t/bin" when alone is true, so no other program can be found then.
    explicit PathGuard(const QString &folder, bool alone) : m_old(qgetenv("PATH"))
    {
        // PATH holds bytes, so the folder is turned into the local file-name encoding first.
        QByteArray path = QFile::encodeName(folder);
        if (!alone)
            path += ':' + m_old;
        qputenv("PATH", path);
    }
    // The destructor also runs when an ASSERT leaves the test early, so a failing test never
    // leaves PATH changed for the next one.
    ~PathGuard() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

// A program that writes its arguments into marker.
QString writeRecorder(const QString &folder, const QString &name, const QString &marker)
{
    // mkpath makes the folder and any missing parents, so callers may pass a folder that does not
    // exist yet.
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The redirect with > empties the marker on each run, so it holds only the arguments of the
    // last call, joined by spaces.
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(marker).toUtf8());
    f.close();
    // The owner execute bit is needed for the script to be run when it is found on PATH.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A plain mouse move, as the pointer passing over the widget gives.
void moveOver(QWidget *widget, QPoint pos)
{
    // The global position is mapped from the widget so the event carries the same coordinates a
    // real pointer would. sendEvent delivers it at once, with no button held.
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

QString readMarker(const QString &marker)
{
    QFile f(marker);
    // An empty string while the script has not run yet keeps the WaitFor checks polling. trimmed
    // drops the newline echo adds.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}
} // namespace

using AboutBoxTest = AppTest;

TEST_F(AboutBoxTest, ShowsTitleVersionAndTheMakersLines)
{
    // The QQ number is stored before the box is built, so the qqLabel check sees it.
    SettingsStore::Write(config::kSection, config::kMakerQqKey, QStringLiteral("123456"));
    frmAbout box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("关于『Tessavane』 "));
    EXPECT_EQ(Child<QLabel>(&box, "titleLabel")->text(), QStringLiteral("Tessavane"));
    EXPECT_EQ(Child<QLabel>(&box, "versionLabel")->text(),
              QStringLiteral("版本 ") + QString::fromLatin1(kVersionText));
    EXPECT_EQ(Child<QLabel>(&box, "makerLabel")->text(), QStringLiteral("软件制作：Virelle软件"));
    EXPECT_EQ(Child<QLabel>(&box, "qqLabel")->text(), QStringLiteral("QQ：123456"));
    auto *mail = Child<QLabel>(&box, "mailLink");
    EXPECT_EQ(mail->text(), QStringLiteral("Email：") + config::SupportMail());
    EXPECT_EQ(mail->toolTip(), QStringLiteral("给软件作者写邮件"));
    auto *first = Child<QLabel>(&box, "firstSiteLink");
    EXPECT_EQ(first->text(),
              QStringLiteral("Virelle软件：") + config::MakerPage(config::kBrandSiteVirelle));
    EXPECT_EQ(first->toolTip(), QStringLiteral("访问支持网站"));
    EXPECT_EQ(first->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(Child<QLabel>(&box, "secondSiteLink")->text(),
              QStringLiteral("Ostrana软件：") + config::MakerPage(config::kBrandSiteOstrana));
    EXPECT_EQ(Child<QPushButton>(&box, "copyInfoButton")->text(), QStringLiteral("复制信息"));
    EXPECT_EQ(Child<QPushButton>(&box, "systemInfoButton")->text(),
              QStringLiteral("系统信息(&S)..."));
    EXPECT_TRUE(Child<QPushButton>(&box, "okButton")->isDefault());

    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // The box must fit in a 1024 by 700 area.
    EXPECT_LE(box.width(), 1024);
    EXPECT_LE(box.height(), 700);
    // UnreachableControls is called a second time only to print the names on failure.
    EXPECT_TRUE(quorvex::test::UnreachableControls(&box).isEmpty())
        << quorvex::test::UnreachableControls(&box).join(QLatin1Char('\n')).toStdString();

    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(AboutBoxTest, CopiesTheLoadingTextFirstAndTheSystemLineAfterTheTick)
{
    frmAbout box;
    auto *text = Child<QPlainTextEdit>(&box, "systemInfoText");
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard gets a known value first, so the checks below show the click really replaced
    // it.
    clipboard->setText(QStringLiteral("old"));
    Child<QPushButton>(&box, "copyInfoButton")->click();
    // The first click comes before the system line is filled in, so the loading text with its CRLF
    // ending is what gets copied.
    EXPECT_EQ(clipboard->text(), QStringLiteral("正在加载信息，请稍候...\r\n"));

    // The system line is filled in later; WaitFor polls until it starts with "OP:".
    ASSERT_TRUE(WaitFor([&] { return text->toPlainText().startsWith(QStringLiteral("OP:")); }));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("OP:") + BuildOsDescription());
    EXPECT_TRUE(text->isReadOnly());
    Child<QPushButton>(&box, "copyInfoButton")->click();
    EXPECT_EQ(clipboard->text(), QStringLiteral("OP:") + BuildOsDescription());
}

TEST_F(AboutBoxTest, UnderlineFollowsTheLinksAndLeavesOverTheBareWindow)
{
    frmAbout box;
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    auto *line = Child<QFrame>(&box, "linkUnderline");
    auto *first = Child<QLabel>(&box, "firstSiteLink");
    auto *second = Child<QLabel>(&box, "secondSiteLink");
    EXPECT_FALSE(line->isVisible());

    moveOver(first, QPoint(5, 5));
    ASSERT_TRUE(WaitFor([&] { return line->isVisible(); }));
    const QPoint firstCorner = first->mapTo(&box, QPoint(0, 0));
    // The underline is one pixel tall, exactly under the label in box coordinates. Example: a
    // label at (10, 40) that is 100 by 20 gives QRect(10, 60, 100, 1).
    EXPECT_EQ(line->geometry(),
              QRect(firstCorner.x(), firstCorner.y() + first->height(), first->width(), 1));

    moveOver(second, QPoint(5, 5));
    // The wait holds until the line lies below the first link, which assumes the second link sits
    // lower in the box.
    ASSERT_TRUE(WaitFor([&] { return line->y() > firstCorner.y() + first->height(); }));
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->width(), second->width());

    // Three pixels in from the top right corner of the box is taken to be over no link, so the
    // underline must go away.
    moveOver(&box, QPoint(box.width() - 3, 3));
    EXPECT_TRUE(WaitFor([&] { return !line->isVisible(); }));
}

TEST_F(AboutBoxTest, LinksOpenTheSitesAndTheMailDraft)
{
    const QString marker = TempRoot() + QStringLiteral("/opened.txt");
    const QString bin = TempRoot() + QStringLiteral("/bin-open");
    writeRecorder(bin, QStringLiteral("xdg-open"), marker);
    // The recorder is found first while the rest of PATH stays usable.
    PathGuard path(bin, false);
    quorvex::test::UrlCatcher catcher;
    // The catcher's open slot receives mailto addresses in place of the desktop mail program until
    // the handler is unset at the end.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");

    frmAbout box;
    QTest::mouseClick(Child<QLabel>(&box, "firstSiteLink"), Qt::LeftButton);
    EXPECT_TRUE(WaitFor(
        [&] { return readMarker(marker) == config::MakerPage(config::kBrandSiteVirelle); }));
    // With the marker gone, the next wait can only pass once the second click has written it
    // again.
    QFile::remove(marker);
    QTest::mouseClick(Child<QLabel>(&box, "secondSiteLink"), Qt::LeftButton);
    EXPECT_TRUE(WaitFor(
        [&] { return readMarker(marker) == config::MakerPage(config::kBrandSiteOstrana); }));
    QTest::mouseClick(Child<QLabel>(&box, "mailLink"), Qt::LeftButton);
    // No wait is used here, so the mailto handler is expected to be called within the click.
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].scheme(), QStringLiteral("mailto"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

TEST_F(AboutBoxTest, StartsTheDesktopSystemInformationProgramOrSaysItIsUnavailable)
{
    const QString marker = TempRoot() + QStringLiteral("/sysinfo.txt");
    const QString bin = TempRoot() + QStringLiteral("/bin-sysinfo");
    {
        writeRecorder(bin, QStringLiteral("gnome-control-center"), marker);
        // Only the recorder folder is on PATH, so the button must run the program under that exact
        // name, with the argument info-overview, and show no message.
        PathGuard path(bin, true);
        frmAbout box;
        Child<QPushButton>(&box, "systemInfoButton")->click();
        EXPECT_TRUE(WaitFor([&] { return readMarker(marker) == QStringLiteral("info-overview"); }));
        EXPECT_TRUE(dialogs.shown.isEmpty());
    }
    {
        const QString empty = TempRoot() + QStringLiteral("/bin-empty");
        QDir().mkpath(empty);
        // An empty folder alone on PATH leaves no program to start, and the box is expected to say
        // so in exactly one message.
        PathGuard path(empty, true);
        frmAbout box;
        Child<QPushButton>(&box, "systemInfoButton")->click();
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.lastText(), QStringLiteral("此时系统信息不可用"));
    }
}
