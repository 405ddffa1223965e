#include "app/foption.h"

#include "app/dialogs.h"
#include "app/downloadwindowlink.h"
#include "app/settingsstore.h"
#include "app/sharedvalues.h"
#include "app/windows.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace quorvex
{

namespace
{
template <typename T>
T *place(QWidget *parent, T *w, const char *name, int left, int top, int width = 0, int height = 0)
{
    w->setObjectName(QString::fromLatin1(name));
    if (width > 0)
        w->setGeometry(Px(left), Px(top), Px(width), Px(height));
    else {
        w->move(Px(left), Px(top));
        w->adjustSize();
    }
    Q_UNUSED(parent);
    return w;
}

QLabel *hint(QWidget *parent, const QString &text, int left, int top)
{
    auto *l = new QLabel(text, parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(128, 128, 128));
    l->setPalette(p);
    l->move(Px(left), Px(top));
    l->adjustSize();
    return l;
}
} // namespace

fOption::fOption(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("fOption"));
    setWindowTitle(QStringLiteral("设置"));
    setFixedSize(Px(9450), Px(4590));
    setFont(UiFont(9));

    Label1 = place(this, new QLabel(QStringLiteral("下载方式："), this), "Label1", 240, 180);
    Label1->setFont(UiFont(9, true));

    Picture3 = new QWidget(this);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    Picture3->setGeometry(Px(240), Px(480), Px(9000), Px(1900));

    Option1 = place(
        Picture3,
        new QRadioButton(QStringLiteral("下载方式一 (支持HTTP，单线程，代理服务器下载)"), Picture3),
        "Option1", 120, 0);
    Option1->setChecked(true);
    Check1 = place(Picture3, new QCheckBox(QStringLiteral("下载使用代理服务器"), Picture3),
                   "Check1", 480, 360);
    auto *label14 =
        place(Picture3, new QLabel(QStringLiteral("地址："), Picture3), "Label14", 480, 780);
    Text6 = place(Picture3, new QLineEdit(Picture3), "Text6", 1080, 720, 2400, 330);
    hint(Picture3, QStringLiteral("(如：proxy.example.com 或者 192.168.0.1)"), 3600, 780)
        ->setObjectName(QStringLiteral("Label6"));
    auto *label15 =
        place(Picture3, new QLabel(QStringLiteral("端口："), Picture3), "Label15", 480, 1200);
    Text8 = place(Picture3, new QLineEdit(Picture3), "Text8", 1080, 1140, 1200, 330);
    hint(Picture3, QStringLiteral("(如：3128 或者 80 等等)"), 2400, 1200)
        ->setObjectName(QStringLiteral("Label10"));
    Option2 = place(Picture3,
                    new QRadioButton(QStringLiteral("下载方式二 (支持HTTP，多线程下载)"), Picture3),
                    "Option2", 120, 1560);
    Q_UNUSED(label14);
    Q_UNUSED(label15);

    Check2 = place(this, new QCheckBox(QStringLiteral("提取网页信息时，提示下载保存路径"), this),
                   "Check2", 360, 2520);
    auto *label2 = place(this, new QLabel(QStringLiteral("下载文件大小不超过：       MB"), this),
                         "Label2", 360, 3000);
    const int gapLeft =
        360 + label2->fontMetrics().horizontalAdvance(QStringLiteral("下载文件大小不超过：")) * 15;
    Text1 =
        place(this, new QLineEdit(QStringLiteral("10"), this), "Text1", gapLeft, 2950, 900, 330);

    Command1 = place(this, new QPushButton(QStringLiteral("确定"), this), "Command1", 5640, 3600,
                     1455, 450);
    Command2 = place(this, new QPushButton(QStringLiteral("关闭"), this), "Command2", 7440, 3600,
                     1455, 450);

    connect(Command1, &QPushButton::clicked, this, &fOption::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    Form_Load();
}

void fOption::Form_Load()
{
    setWindowIcon(AppIcon());
    const SharedValues &v = shared();
    Check1->setChecked(v.ProxyEnabled == 1);
    Text6->setText(v.ProxyAddress);
    Text8->setText(v.ProxyPort);
    if (v.DownloadMethod == 1)
        Option1->setChecked(true);
    else if (v.DownloadMethod == 2)
        Option2->setChecked(true);
    Check2->setChecked(v.PromptSaveFolder == 1);
    Text1->setText(SizeLimitText(v.MaxFileSizeMB));
}

void fOption::Command1_Click()
{
    SharedValues &v = shared();
    DownloadWindowLink *download = OpenDownloadWindow();
    if (Option1->isChecked()) {
        v.DownloadMethod = 1;
        if (download) {
            download->setMethodLabel(QStringLiteral("下载方式：1"));
            download->setThreadBoxEnabled(false);
        }
    } else if (Option2->isChecked()) {
        v.DownloadMethod = 2;
        if (download) {
            download->setMethodLabel(QStringLiteral("下载方式：2"));
            download->setThreadBoxEnabled(true);
            download->setThreadBoxText(QStringLiteral("1"));
        }
    }
    SettingsStore::Write(keys::kSettings, keys::kDownloadMethod, QString::number(v.DownloadMethod));

    v.ProxyEnabled = Check1->isChecked() ? 1 : 0;
    SettingsStore::Write(keys::kSettings, keys::kProxyEnabled, QString::number(v.ProxyEnabled));
    v.ProxyAddress = Text6->text().trimmed();
    SettingsStore::Write(keys::kSettings, keys::kProxyAddress, v.ProxyAddress);
    v.ProxyPort = Text8->text().trimmed();
    SettingsStore::Write(keys::kSettings, keys::kProxyPort, v.ProxyPort);

    bool portOk = false;
    const int port = v.ProxyPort.toInt(&portOk);
    if (v.ProxyEnabled == 1 && (v.ProxyAddress.isEmpty() || !portOk || port < 0))
        ShowMessage(QStringLiteral("代理服务器网址或者端口格式不对！"), MessageIcon::Error);

    v.PromptSaveFolder = Check2->isChecked() ? 1 : 0;
    SettingsStore::Write(keys::kSettings, keys::kPromptSaveFolder,
                         QString::number(v.PromptSaveFolder));

    bool sizeOk = false;
    const double size = Text1->text().trimmed().toDouble(&sizeOk);
    if (!sizeOk || size < 0) {
        // The earlier values are stored; the limit keeps its value until a
        // number is entered.
        ShowMessage(QStringLiteral("文件大小必须是数字！"), MessageIcon::Error);
        Text1->setFocus();
        return;
    }
    v.MaxFileSizeMB = size;
    SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, SizeLimitText(size));
    accept();
}

} // namespace quorvex
