/*
 * Builds the start window and runs the start-up steps. The constructor lays out the cover picture,
 * the version, the two buttons and the notes, and wires up the update check. startUp then shows
 * the window centred, reports any storage problem, loads preferences, and arms a short timer that
 * starts the update check. A version found by the check reveals a clickable notice and opens the
 * update page. The search button hides this window in favour of the search window, and closing
 * this window ends the process.
 */
#include "app/fcover.h"

#include "app/appconfig.h"
#include "app/appfolder.h"
#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/folderaccess.h"
#include "app/osdescription.h"
#include "app/preferences.h"
#include "app/registry.h"
#include "app/settingsstore.h"
#include "app/windows.h"
#include "web/updatecheck.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <version.h>

namespace quorvex
{

namespace
{
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text)
{
    // A transparent background lets the picture show through labels placed over it; the object
    // name makes each label findable with findChild.
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

void setColour(QLabel *l, const QColor &c)
{
    // The label's palette is changed on a copy and set back; only WindowText, the role a QLabel
    // draws its text in, is changed.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}
} // namespace

// CustomizeWindowHint turns off the default title-bar buttons, so only the title bar asked for by
// WindowTitleHint is shown.
fCover::fCover(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("fCover"));
    setWindowIcon(AppIcon());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("picture"));
    m_picture->setFixedSize(Px(9030), Px(5055));
    m_picture->setPixmap(QPixmap(QStringLiteral(":/images/cover.png")));
    m_picture->setScaledContents(true);

    // Parented to the picture rather than the window, so that the picture's own layout below can
    // place it over the image.
    m_versionLabel = makeLabel(m_picture, "versionLabel", QStringLiteral("版本："));
    m_versionLabel->setFont(UiFont(10.5));
    setColour(m_versionLabel, Qt::white);

    const QColor orange(255, 128, 0);
    m_loadingLabel = makeLabel(this, "loadingLabel", QStringLiteral("正在加载组件，请稍候..."));
    m_loadingLabel->setFont(UiFont(9, false, true));
    setColour(m_loadingLabel, orange);

    m_newVersionLabel = makeLabel(this, "newVersionLabel", QStringLiteral("有最新版本："));
    m_newVersionLabel->setFont(UiFont(9));
    setColour(m_newVersionLabel, orange);
    m_newVersionLabel->setCursor(Qt::PointingHandCursor);
    m_newVersionLabel->installEventFilter(this);
    // Stays hidden until the update check reports a version. A QLabel has no clicked signal, so
    // clicks on it reach this window's eventFilter instead.
    m_newVersionLabel->hide();

    m_noticeLabel =
        makeLabel(this, "noticeLabel",
                  QStringLiteral("(该软件仅用于科研人员辅助少量下载；请不要恶意下载和大量下载！)"));
    m_noticeLabel->setFont(UiFont(9));
    setColour(m_noticeLabel, QColor(128, 128, 128));

    m_searchDownloadButton = new QPushButton(QStringLiteral("文献检索下载"), this);
    m_searchDownloadButton->setObjectName(QStringLiteral("searchDownloadButton"));
    m_searchDownloadButton->setFixedSize(Px(1845), Px(480));
    m_searchDownloadButton->setFont(UiFont(9));
    // Enabled only at the end of startUp, after the settings and preferences have been loaded.
    m_searchDownloadButton->setEnabled(false);

    m_quitButton = new QPushButton(QStringLiteral("退出软件"), this);
    m_quitButton->setObjectName(QStringLiteral("quitButton"));
    m_quitButton->setFixedSize(Px(1845), Px(480));
    m_quitButton->setFont(UiFont(9));

    // The version sits on the picture, near its foot; below it the two
    // commands with the loading and new-version notes between them, and the
    // notice at the bottom.
    auto *onPicture = new QVBoxLayout(m_picture);
    // The bottom margin lifts the version off the picture's lower edge, and the stretch above it
    // pushes it down.
    onPicture->setContentsMargins(0, 0, 0, Px(240));
    onPicture->addStretch(1);
    onPicture->addWidget(m_versionLabel, 0, Qt::AlignHCenter);

    auto *notes = new QVBoxLayout;
    notes->setSpacing(0);
    notes->addWidget(m_newVersionLabel, 0, Qt::AlignHCenter);
    notes->addWidget(m_loadingLabel, 0, Qt::AlignHCenter);
    auto *commands = new QHBoxLayout;
    // The two stretches share the space between the buttons, so the notes sit midway between them.
    commands->setContentsMargins(Px(1305), 0, Px(1080), 0);
    commands->addWidget(m_searchDownloadButton);
    commands->addStretch(1);
    commands->addLayout(notes);
    commands->addStretch(1);
    commands->addWidget(m_quitButton);

    auto *layout = new QVBoxLayout(this);
    // SetFixedSize makes the window take exactly its layout's size hint and keeps the user from
    // resizing it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(Px(30), Px(30), Px(30), Px(120));
    layout->setSpacing(Px(120));
    layout->addWidget(m_picture);
    layout->addLayout(commands);
    layout->addWidget(m_noticeLabel, 0, Qt::AlignHCenter);

    m_startTimer = new QTimer(this);
    m_startTimer->setObjectName(QStringLiteral("startTimer"));
    // The timer is single-shot and 100 ms long, so the update check starts only after startUp has
    // returned to the event loop.
    m_startTimer->setInterval(100);
    m_startTimer->setSingleShot(true);

    m_updateCheck = new UpdateCheck(this);
    m_updateCheck->setObjectName(QStringLiteral("updateCheck"));

    connect(m_startTimer, &QTimer::timeout, this, &fCover::onStartTimer);
    connect(m_searchDownloadButton, &QPushButton::clicked, this, &fCover::onSearchDownloadClicked);
    connect(m_quitButton, &QPushButton::clicked, this, &fCover::close);
    // Shows the notice resized to its new text and also opens the update page straight away.
    connect(m_updateCheck, &UpdateCheck::newVersionFound, this, [this](const QString &version) {
        m_newVersionLabel->setText(QStringLiteral("有最新版本：V") + version +
                                   QStringLiteral("可以下载升级。"));
        m_newVersionLabel->adjustSize();
        m_newVersionLabel->show();
        OpenInBrowser(config::UpdatePageAddress(), false);
    });
    RegisterCoverWindow(this);
}

fCover::~fCover() = default;

QString fCover::VersionLabelText()
{
    // With major 3, minor 1 and patch 4, the text reads "版本:3.1.4".
    return QStringLiteral("版本:%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionPatch);
}

void fCover::startUp()
{
    setWindowTitle(kAppTitle);
    m_versionLabel->setText(VersionLabelText());
    m_versionLabel->adjustSize();

    // Centred on the screen, as a dialog of the desktop would be; the window
    // manager would otherwise put it wherever it places new windows.
    adjustSize();
    // The size is read after adjustSize, so centring uses the final size. QRect::center of a
    // 1920×1040 area at the origin is (959, 519); a 600×400 window therefore moves to (659, 319).
    // Without a screen, the window stays where it was placed.
    if (const QScreen *s = screen()) {
        const QRect available = s->availableGeometry();
        move(available.center() - QPoint(width() / 2, height() / 2));
    }
    // Paint the picture, the version and the loading notice before the slower steps.
    show();
    // Lets the show and its painting happen now; without this, nothing would appear until the
    // slower steps below had finished.
    QCoreApplication::processEvents();

    // Settings and lists that cannot be saved are said so now, not lost
    // silently later.
    const QString storageProblem = StorageProblemMessage(SettingsStore::FilePath(), AppFolder());
    // An empty text means there is nothing to report.
    if (!storageProblem.isEmpty())
        ShowMessage(storageProblem, MessageIcon::Warning);

    SetBrowserEmulation();
    preferences().load();

    // The timer is armed here instead of starting the check directly, so the request begins only
    // once control is back in the event loop.
    m_startTimer->start();
    m_loadingLabel->hide();
    m_searchDownloadButton->setEnabled(true);
}

void fCover::onStartTimer()
{
    m_startTimer->stop();
    m_updateCheck->start(config::UpdateFileAddress());
}

void fCover::onSearchDownloadClicked()
{
    // The window hides instead of closing, because closing it ends the process.
    hide();
    ShowSearchWindow();
}

void fCover::onNewVersionClicked()
{
    OpenInBrowser(config::UpdatePageAddress(), false);
}

bool fCover::eventFilter(QObject *watched, QEvent *event)
{
    // Only a mouse release on the notice counts as a click, and returning true consumes it; every
    // other event goes to the base filter.
    if (watched == m_newVersionLabel && event->type() == QEvent::MouseButtonRelease) {
        onNewVersionClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void fCover::closeEvent(QCloseEvent *event)
{
    // Unloading the start window ends the application at once; every
    // setting was synced when it was written.
    event->accept();
    MarkUnloaded(this);
    ExitProcessNow();
}

} // namespace quorvex
