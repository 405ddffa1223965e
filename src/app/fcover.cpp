#include "app/fcover.h"

#include "app/appconfig.h"
#include "app/desktop.h"
#include "app/osdescription.h"
#include "app/registry.h"
#include "app/settingsstore.h"
#include "app/sharedvalues.h"
#include "app/windows.h"
#include "web/updatecheck.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <version.h>

namespace quorvex
{

namespace
{
QLabel *makeLabel(QWidget *parent, const char *name, int left, int top, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(Px(left), Px(top));
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->adjustSize();
    return l;
}

void setColour(QLabel *l, const QColor &c)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}
} // namespace

fCover::fCover(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("fCover"));
    setWindowIcon(AppIcon());
    setFixedSize(Px(9105), Px(6525));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(Px(30), Px(30), Px(9030), Px(5055));
    Image1->setPixmap(QPixmap(QStringLiteral(":/images/cover.png")));
    Image1->setScaledContents(true);

    Label1 = makeLabel(this, "Label1", 4170, 4515, QStringLiteral("版本："));
    Label1->setFont(UiFont(10.5));
    setColour(Label1, Qt::white);

    const QColor orange(255, 128, 0);
    Label3 = makeLabel(this, "Label3", 3600, 5520, QStringLiteral("正在加载组件，请稍候..."));
    Label3->setFont(UiFont(9, false, true));
    setColour(Label3, orange);
    Label3->adjustSize();

    Label2 = makeLabel(this, "Label2", 3960, 5160, QStringLiteral("有最新版本："));
    Label2->setFont(UiFont(9));
    setColour(Label2, orange);
    Label2->setCursor(Qt::PointingHandCursor);
    Label2->installEventFilter(this);
    Label2->hide();

    Label4 =
        makeLabel(this, "Label4", 1695, 6120,
                  QStringLiteral("(该软件仅用于科研人员辅助少量下载；请不要恶意下载和大量下载！)"));
    Label4->setFont(UiFont(9));
    setColour(Label4, QColor(128, 128, 128));
    Label4->adjustSize();

    Command1 = new QPushButton(QStringLiteral("文献检索下载"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Px(1335), Px(5355), Px(1845), Px(480));
    Command1->setFont(UiFont(9));
    Command1->setEnabled(false);

    Command3 = new QPushButton(QStringLiteral("退出软件"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setGeometry(Px(6150), Px(5355), Px(1845), Px(480));
    Command3->setFont(UiFont(9));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    Timer1->setSingleShot(true);

    uXMLHTTP2 = new UpdateCheck(this);
    uXMLHTTP2->setObjectName(QStringLiteral("uXMLHTTP2"));

    connect(Timer1, &QTimer::timeout, this, &fCover::Timer1_Timer);
    connect(Command1, &QPushButton::clicked, this, &fCover::Command1_Click);
    connect(Command3, &QPushButton::clicked, this, &fCover::close);
    connect(uXMLHTTP2, &UpdateCheck::newVersionFound, this, [this](const QString &version) {
        Label2->setText(QStringLiteral("有最新版本：V") + version +
                        QStringLiteral("可以下载升级。"));
        Label2->adjustSize();
        Label2->show();
        OpenInBrowser(config::UpdatePageAddress(), false);
    });
    RegisterCoverWindow(this);
}

fCover::~fCover() = default;

QString fCover::VersionLabelText()
{
    return QStringLiteral("版本:%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionPatch);
}

void fCover::Form_Load()
{
    setWindowTitle(kAppTitle);
    Label1->setText(VersionLabelText());
    Label1->adjustSize();

    // Paint the picture, the version and the loading notice before the slower steps.
    show();
    QCoreApplication::processEvents();

    shared().OsDescription = BuildOsDescription();
    SetBrowserEmulation();
    LoadSharedValues();

    Timer1->start();
    Label3->hide();
    Command1->setEnabled(true);
}

void fCover::Timer1_Timer()
{
    Timer1->stop();
    uXMLHTTP2->start(config::UpdateFileAddress());
}

void fCover::Command1_Click()
{
    hide();
    ShowSearchWindow();
}

void fCover::Label2_Click()
{
    OpenInBrowser(config::UpdatePageAddress(), false);
}

bool fCover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
        Label2_Click();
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
