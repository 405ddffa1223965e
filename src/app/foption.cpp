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

    m_methodLabel =
        place(this, new QLabel(QStringLiteral("下载方式："), this), "methodLabel", 240, 180);
    m_methodLabel->setFont(UiFont(9, true));

    m_methodPanel = new QWidget(this);
    m_methodPanel->setObjectName(QStringLiteral("methodPanel"));
    m_methodPanel->setGeometry(Px(240), Px(480), Px(9000), Px(1900));

    m_methodOneRadio =
        place(m_methodPanel,
              new QRadioButton(QStringLiteral("下载方式一 (支持HTTP，单线程，代理服务器下载)"),
                               m_methodPanel),
              "methodOneRadio", 120, 0);
    m_methodOneRadio->setChecked(true);
    m_proxyCheck =
        place(m_methodPanel, new QCheckBox(QStringLiteral("下载使用代理服务器"), m_methodPanel),
              "proxyCheck", 480, 360);
    auto *proxyAddressLabel =
        place(m_methodPanel, new QLabel(QStringLiteral("地址："), m_methodPanel),
              "proxyAddressLabel", 480, 780);
    m_proxyAddressEdit = place(m_methodPanel, new QLineEdit(m_methodPanel), "proxyAddressEdit",
                               1080, 720, 2400, 330);
    hint(m_methodPanel, QStringLiteral("(如：proxy.example.com 或者 192.168.0.1)"), 3600, 780)
        ->setObjectName(QStringLiteral("proxyAddressHint"));
    auto *proxyPortLabel = place(m_methodPanel, new QLabel(QStringLiteral("端口："), m_methodPanel),
                                 "proxyPortLabel", 480, 1200);
    m_proxyPortEdit =
        place(m_methodPanel, new QLineEdit(m_methodPanel), "proxyPortEdit", 1080, 1140, 1200, 330);
    hint(m_methodPanel, QStringLiteral("(如：3128 或者 80 等等)"), 2400, 1200)
        ->setObjectName(QStringLiteral("proxyPortHint"));
    m_methodTwoRadio =
        place(m_methodPanel,
              new QRadioButton(QStringLiteral("下载方式二 (支持HTTP，多线程下载)"), m_methodPanel),
              "methodTwoRadio", 120, 1560);
    Q_UNUSED(proxyAddressLabel);
    Q_UNUSED(proxyPortLabel);

    m_promptSaveFolderCheck =
        place(this, new QCheckBox(QStringLiteral("提取网页信息时，提示下载保存路径"), this),
              "promptSaveFolderCheck", 360, 2520);
    auto *sizeLimitLabel =
        place(this, new QLabel(QStringLiteral("下载文件大小不超过：       MB"), this),
              "sizeLimitLabel", 360, 3000);
    const int gapLeft = 360 + sizeLimitLabel->fontMetrics().horizontalAdvance(
                                  QStringLiteral("下载文件大小不超过：")) *
                                  15;
    m_sizeLimitEdit = place(this, new QLineEdit(QStringLiteral("10"), this), "sizeLimitEdit",
                            gapLeft, 2950, 900, 330);

    m_okButton = place(this, new QPushButton(QStringLiteral("确定"), this), "okButton", 5640, 3600,
                       1455, 450);
    m_closeButton = place(this, new QPushButton(QStringLiteral("关闭"), this), "closeButton", 7440,
                          3600, 1455, 450);

    connect(m_okButton, &QPushButton::clicked, this, &fOption::onOkClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    loadSettings();
}

void fOption::loadSettings()
{
    setWindowIcon(AppIcon());
    const SharedValues &v = shared();
    m_proxyCheck->setChecked(v.ProxyEnabled == 1);
    m_proxyAddressEdit->setText(v.ProxyAddress);
    m_proxyPortEdit->setText(v.ProxyPort);
    if (v.DownloadMethod == 1)
        m_methodOneRadio->setChecked(true);
    else if (v.DownloadMethod == 2)
        m_methodTwoRadio->setChecked(true);
    m_promptSaveFolderCheck->setChecked(v.PromptSaveFolder == 1);
    m_sizeLimitEdit->setText(SizeLimitText(v.MaxFileSizeMB));
}

void fOption::onOkClicked()
{
    SharedValues &v = shared();
    DownloadWindowLink *download = OpenDownloadWindow();
    if (m_methodOneRadio->isChecked()) {
        v.DownloadMethod = 1;
        if (download) {
            download->setMethodLabel(QStringLiteral("下载方式：1"));
            download->setThreadBoxEnabled(false);
        }
    } else if (m_methodTwoRadio->isChecked()) {
        v.DownloadMethod = 2;
        if (download) {
            download->setMethodLabel(QStringLiteral("下载方式：2"));
            download->setThreadBoxEnabled(true);
            download->setThreadBoxText(QStringLiteral("1"));
        }
    }
    SettingsStore::Write(keys::kSettings, keys::kDownloadMethod, QString::number(v.DownloadMethod));

    v.ProxyEnabled = m_proxyCheck->isChecked() ? 1 : 0;
    SettingsStore::Write(keys::kSettings, keys::kProxyEnabled, QString::number(v.ProxyEnabled));
    v.ProxyAddress = m_proxyAddressEdit->text().trimmed();
    SettingsStore::Write(keys::kSettings, keys::kProxyAddress, v.ProxyAddress);
    v.ProxyPort = m_proxyPortEdit->text().trimmed();
    SettingsStore::Write(keys::kSettings, keys::kProxyPort, v.ProxyPort);

    bool portOk = false;
    const int port = v.ProxyPort.toInt(&portOk);
    if (v.ProxyEnabled == 1 && (v.ProxyAddress.isEmpty() || !portOk || port < 0))
        ShowMessage(QStringLiteral("代理服务器网址或者端口格式不对！"), MessageIcon::Error);

    v.PromptSaveFolder = m_promptSaveFolderCheck->isChecked() ? 1 : 0;
    SettingsStore::Write(keys::kSettings, keys::kPromptSaveFolder,
                         QString::number(v.PromptSaveFolder));

    bool sizeOk = false;
    const double size = m_sizeLimitEdit->text().trimmed().toDouble(&sizeOk);
    if (!sizeOk || size < 0) {
        // The earlier values are stored; the limit keeps its value until a
        // number is entered.
        ShowMessage(QStringLiteral("文件大小必须是数字！"), MessageIcon::Error);
        m_sizeLimitEdit->setFocus();
        return;
    }
    v.MaxFileSizeMB = size;
    SettingsStore::Write(keys::kSettings, keys::kMaxFileSize, SizeLimitText(size));
    accept();
}

} // namespace quorvex
