/*
 * Builds a fixed-size modal dialog with title and version labels, contact rows, three clickable
 * link labels, a read-only system text box and three buttons. The link labels are plain labels
 * whose events the dialog filters. Hovering one moves a shared one-pixel red frame under it, and a
 * mouse move over the dialog itself hides that frame again. A left-button release opens the
 * matching site or mail. The system text starts as a loading note and is replaced once, from the
 * timer, with the OS description. The copy button puts the stored text on the clipboard.
 */
#include "tools/frmabout.h"

#include "app/appconfig.h"
#include "app/desktop.h"
#include "app/dialogs.h"
#include "app/osdescription.h"
#include "app/windows.h"
#include "tools/systeminfo.h"
#include "version.h"

#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvex
{

// The window flags give a tool window with only a title and a close button, and ask for a fixed
// size, which the layout's size constraint enforces.
frmAbout::frmAbout(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setFont(UiFont(9));
    setWindowIcon(AppIcon());
    setWindowTitle(QStringLiteral("关于『") + kAppTitle + QStringLiteral("』 "));
    // Mouse tracking delivers move events without a pressed button, so mouseMoveEvent can hide the
    // underline as soon as the pointer leaves a link.
    setMouseTracking(true);

    m_titleLabel = new QLabel(kAppTitle, this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setFont(UiFont(15.75));
    m_versionLabel = new QLabel(
        QStringLiteral("版本 %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionPatch),
        this);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_makerLabel = new QLabel(QStringLiteral("软件制作：Virelle软件"), this);
    m_makerLabel->setObjectName(QStringLiteral("makerLabel"));
    m_qqLabel = new QLabel(QStringLiteral("QQ：") + config::MakerQq(), this);
    m_qqLabel->setObjectName(QStringLiteral("qqLabel"));
    m_mailLink = makeLink("mailLink", QStringLiteral("Email：") + config::SupportMail(),
                          QStringLiteral("给软件作者写邮件"));
    m_firstSiteLink =
        makeLink("firstSiteLink",
                 QStringLiteral("Virelle软件：") + config::MakerPage(config::kBrandSiteVirelle),
                 QStringLiteral("访问支持网站"));
    m_secondSiteLink = makeLink(
        "secondSiteLink",
        QStringLiteral("Ostrana软件：") + config::MakerPage(config::kBrandSiteOstrana), QString());
    // The maker and QQ rows get the same 10.5 font that makeLink gives the three links, so all
    // five contact rows look alike.
    for (QLabel *l : {m_makerLabel, m_qqLabel})
        l->setFont(UiFont(10.5));

    m_linkUnderline = new QFrame(this);
    m_linkUnderline->setObjectName(QStringLiteral("linkUnderline"));
    m_linkUnderline->setStyleSheet(QStringLiteral("background-color: red;"));
    // The line sits just below a label, inside the next row's area, so it must not catch the move
    // and click events meant for the widget beneath it.
    m_linkUnderline->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_linkUnderline->hide();

    m_systemInfoText = new QPlainTextEdit(this);
    m_systemInfoText->setObjectName(QStringLiteral("systemInfoText"));
    m_systemInfoText->setReadOnly(true);
    m_systemInfoText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The placeholder goes through setSystemText, so pressing copy before the timer fires copies
    // this placeholder.
    setSystemText(QStringLiteral("正在加载信息，请稍候...\r\n"));
    m_systemInfoText->setMinimumSize(Px(7305), Px(2325));

    m_copyInfoButton = new QPushButton(QStringLiteral("复制信息"), this);
    m_copyInfoButton->setObjectName(QStringLiteral("copyInfoButton"));
    m_systemInfoButton = new QPushButton(QStringLiteral("系统信息(&S)..."), this);
    m_systemInfoButton->setObjectName(QStringLiteral("systemInfoButton"));
    m_okButton = new QPushButton(QStringLiteral("确定"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    // SetFixedSize makes the dialog take the layout's size hint and keeps it from being resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(Px(270), Px(150), Px(300), Px(300));
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_versionLabel);
    layout->addSpacing(Px(120));
    for (QLabel *l : {m_makerLabel, m_qqLabel, m_mailLink, m_firstSiteLink, m_secondSiteLink}) {
        // The underline is placed at the label's own bottom edge, so this minimum height sets how
        // far below the text it appears.
        l->setMinimumHeight(Px(330));
        // The label is only as wide as its text, so the underline ends where the text does.
        auto *row = new QHBoxLayout;
        row->addWidget(l);
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout->addSpacing(Px(200));
    layout->addWidget(m_systemInfoText);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_copyInfoButton, m_systemInfoButton, m_okButton})
        b->setMinimumSize(Px(1500), Px(345));
    buttons->addWidget(m_copyInfoButton);
    buttons->addStretch(1);
    buttons->addWidget(m_systemInfoButton);
    buttons->addStretch(1);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);

    // The timer runs on the event loop of exec, so the box is shown with the placeholder before
    // BuildOsDescription runs on this thread.
    m_systemLineTimer = new QTimer(this);
    m_systemLineTimer->setObjectName(QStringLiteral("systemLineTimer"));
    m_systemLineTimer->setInterval(100);
    connect(m_systemLineTimer, &QTimer::timeout, this, &frmAbout::onSystemLineTimer);
    m_systemLineTimer->start();

    connect(m_copyInfoButton, &QPushButton::clicked, this, &frmAbout::onCopyInfoClicked);
    connect(m_systemInfoButton, &QPushButton::clicked, this, &frmAbout::onSystemInfoClicked);
    // Enter and Escape both close the box through the OK button.
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
}

void frmAbout::Open(QWidget *parent)
{
    // The box lives on the stack: exec blocks until accept or reject, and the box and all its
    // child widgets are destroyed when Open returns.
    frmAbout box(parent);
    box.exec();
}

QLabel *frmAbout::makeLink(const char *objectName, const QString &text, const QString &tip)
{
    auto *link = new QLabel(text, this);
    link->setObjectName(QString::fromLatin1(objectName));
    link->setFont(UiFont(10.5));
    link->setCursor(Qt::PointingHandCursor);
    link->setToolTip(tip);
    link->setMouseTracking(true);
    // With the dialog as filter, eventFilter sees each event of the label before the label itself
    // does.
    link->installEventFilter(this);
    return link;
}

bool frmAbout::eventFilter(QObject *watched, QEvent *event)
{
    auto *link = qobject_cast<QLabel *>(watched);
    // Only the three link labels are handled here; events of any other watched object go straight
    // to the base filter.
    if (link && (link == m_mailLink || link == m_firstSiteLink || link == m_secondSiteLink)) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
            underlineLink(link);
            // A move the label ignores would reach the window and hide the line again.
            return event->type() == QEvent::MouseMove;
        }
        // A click acts on release, not on press, and the event is not consumed, so the label still
        // receives it.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            onLinkClicked(link);
    }
    return QDialog::eventFilter(watched, event);
}

void frmAbout::mouseMoveEvent(QMouseEvent *event)
{
    // Moves over a link are consumed in eventFilter and never arrive here, so only a move
    // elsewhere over the dialog hides the line.
    m_linkUnderline->hide();
    QDialog::mouseMoveEvent(event);
}

void frmAbout::underlineLink(QLabel *link)
{
    // The frame is a child of the dialog, not of the row, so the label's origin is mapped into
    // dialog coordinates. For example, a label at (18, 120) that is 22 high gets a line at y 142
    // with the label's width.
    const QPoint topLeft = link->mapTo(this, QPoint(0, 0));
    m_linkUnderline->setGeometry(topLeft.x(), topLeft.y() + link->height(), link->width(), 1);
    // Raising keeps the line above siblings, such as the text box and buttons, that were created
    // after it.
    m_linkUnderline->raise();
    m_linkUnderline->show();
}

void frmAbout::onSystemLineTimer()
{
    // Stopping first makes this slot run only once, although the timer was not set single-shot.
    m_systemLineTimer->stop();
    setSystemText(QStringLiteral("OP:") + BuildOsDescription());
}

void frmAbout::setSystemText(const QString &text)
{
    m_systemText = text;
    m_systemInfoText->setPlainText(text);
}

void frmAbout::onCopyInfoClicked()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_systemText);
}

void frmAbout::onSystemInfoClicked()
{
    if (!StartSystemInfoProgram())
        ShowMessage(QStringLiteral("此时系统信息不可用"));
}

void frmAbout::onLinkClicked(QLabel *link)
{
    // The link is dispatched by identity, so a label's text can change without affecting which
    // target it opens.
    if (link == m_firstSiteLink)
        OpenInBrowser(config::MakerPage(config::kBrandSiteVirelle), true);
    else if (link == m_secondSiteLink)
        OpenInBrowser(config::MakerPage(config::kBrandSiteOstrana), true);
    else if (link == m_mailLink)
        SendSuggestionMail();
}

} // namespace quorvex
