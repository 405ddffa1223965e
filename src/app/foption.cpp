/*
 * Builds a fixed-size tool dialog of download options, fills it from the shared preferences and
 * the config store, and writes the values back when OK is pressed. The constructor creates and
 * lays out every control, gathers the proxy controls into one list and connects the signals. Only
 * then does it call loadSettings, whose radio changes drive updateProxyControls. onOkClicked
 * stores the method, proxy and check boxes before it validates the size limit and the journal
 * host; a bad value shows a message, focuses its field and keeps the dialog open.
 */
#include "app/foption.h"

#include "app/appconfig.h"
#include "app/dialogs.h"
#include "app/preferences.h"
#include "app/settingsstore.h"
#include "app/windows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quorvex
{

namespace
{
// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in one expression.
template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A named label in mid-gray, used for the example text beside a field.
QLabel *hint(QWidget *parent, const QString &text, const char *name)
{
    auto *l = named(new QLabel(text, parent), name);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(128, 128, 128));
    l->setPalette(p);
    return l;
}
} // namespace

fOption::fOption(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("fOption"));
    setWindowTitle(QStringLiteral("设置"));
    setFont(UiFont(9));

    m_methodLabel = named(new QLabel(QStringLiteral("下载方式："), this), "methodLabel");
    m_methodLabel->setFont(UiFont(9, true));

    // The two methods, with the proxy of method one indented under it.
    m_methodPanel = named(new QWidget(this), "methodPanel");
    QWidget *p = m_methodPanel;
    m_methodOneRadio =
        named(new QRadioButton(QStringLiteral("下载方式一 (支持HTTP，单线程，代理服务器下载)"), p),
              "methodOneRadio");
    // This is checked before the toggled connection exists, so it cannot call updateProxyControls
    // while m_proxyControls is still empty; loadSettings sets the stored choice later.
    m_methodOneRadio->setChecked(true);
    m_proxyCheck = named(new QCheckBox(QStringLiteral("下载使用代理服务器"), p), "proxyCheck");
    auto *proxyAddressLabel = named(new QLabel(QStringLiteral("地址："), p), "proxyAddressLabel");
    m_proxyAddressEdit = named(new QLineEdit(p), "proxyAddressEdit");
    m_proxyAddressEdit->setMinimumWidth(Px(2400));
    auto *proxyAddressHint =
        hint(p, QStringLiteral("(如：proxy.example.com 或者 192.168.0.1)"), "proxyAddressHint");
    auto *proxyPortLabel = named(new QLabel(QStringLiteral("端口："), p), "proxyPortLabel");
    m_proxyPortEdit = named(new QLineEdit(p), "proxyPortEdit");
    m_proxyPortEdit->setMinimumWidth(Px(1200));
    auto *proxyPortHint = hint(p, QStringLiteral("(如：3128 或者 80 等等)"), "proxyPortHint");
    m_methodTwoRadio = named(
        new QRadioButton(QStringLiteral("下载方式二 (支持HTTP，多线程下载)"), p), "methodTwoRadio");

    // The check box spans all three columns; each of the address and port rows then holds a label,
    // a field and a gray example. Column 2 stretches so the fields stay on the left.
    auto *proxy = new QGridLayout;
    // The left margin indents the proxy block under method one's radio button.
    proxy->setContentsMargins(Px(360), 0, 0, 0);
    proxy->addWidget(m_proxyCheck, 0, 0, 1, 3);
    proxy->addWidget(proxyAddressLabel, 1, 0);
    proxy->addWidget(m_proxyAddressEdit, 1, 1);
    proxy->addWidget(proxyAddressHint, 1, 2);
    proxy->addWidget(proxyPortLabel, 2, 0);
    proxy->addWidget(m_proxyPortEdit, 2, 1, Qt::AlignLeft);
    proxy->addWidget(proxyPortHint, 2, 2);
    proxy->setColumnStretch(2, 1);
    // Being parented to the panel, this layout becomes the panel's own layout.
    auto *methods = new QVBoxLayout(p);
    methods->setContentsMargins(Px(120), 0, 0, 0);
    methods->addWidget(m_methodOneRadio);
    methods->addLayout(proxy);
    methods->addWidget(m_methodTwoRadio);

    m_promptSaveFolderCheck =
        named(new QCheckBox(QStringLiteral("提取网页信息时，提示下载保存路径"), this),
              "promptSaveFolderCheck");
    // "下载文件大小不超过：[box]MB": the box sits between the two halves of the caption.
    m_notifyWhenDoneCheck =
        named(new QCheckBox(QStringLiteral("下载完成时通知"), this), "notifyWhenDoneCheck");
    m_notifyWhenDoneCheck->setToolTip(QStringLiteral("下载列表完成时，在桌面上显示通知"));
    m_restoreListsCheck =
        named(new QCheckBox(QStringLiteral("启动时恢复上次的列表"), this), "restoreListsCheck");
    m_restoreListsCheck->setToolTip(
        QStringLiteral("下载列表和待分析列表保存在数据文件夹中，下次启动时恢复；"
                       "不选则每次启动时列表为空，也不保存"));
    auto *sizeLimitLabel =
        named(new QLabel(QStringLiteral("下载文件大小不超过："), this), "sizeLimitLabel");
    // "10" shows only until loadSettings puts the stored limit in its place.
    m_sizeLimitEdit = named(new QLineEdit(QStringLiteral("10"), this), "sizeLimitEdit");
    m_sizeLimitEdit->setFixedWidth(Px(900));
    auto *sizeLimitUnit = named(new QLabel(QStringLiteral("MB"), this), "sizeLimitUnit");
    auto *sizeLimit = new QHBoxLayout;
    sizeLimit->setContentsMargins(Px(120), 0, 0, 0);
    sizeLimit->addWidget(sizeLimitLabel);
    sizeLimit->addWidget(m_sizeLimitEdit);
    sizeLimit->addWidget(sizeLimitUnit);
    sizeLimit->addStretch(1);

    // The journal site's host; by hand it is hard to change, since the
    // settings file stores its Chinese key percent-encoded.
    auto *journalSiteLabel =
        named(new QLabel(QStringLiteral("期刊网站地址："), this), "journalSiteLabel");
    m_journalSiteEdit = named(new QLineEdit(this), "journalSiteEdit");
    m_journalSiteEdit->setMinimumWidth(Px(3600));
    auto *journalSiteHint =
        hint(this, QStringLiteral("(如：") + config::kJournalHostDefault + QStringLiteral(")"),
             "journalSiteHint");
    // How many downloads the journal site gets at once, whatever the threads.
    auto *hostConnectionsLabel =
        named(new QLabel(QStringLiteral("每站点连接数："), this), "hostConnectionsLabel");
    m_hostConnectionsBox = named(new QSpinBox(this), "hostConnectionsBox");
    // A value outside 1 to 6 given to setValue is clamped into the range.
    m_hostConnectionsBox->setRange(1, 6);
    m_hostConnectionsBox->setToolTip(QStringLiteral("期刊网站同时下载的文件数最多为此数"));
    hostConnectionsLabel->setBuddy(m_hostConnectionsBox);
    auto *journalSite = new QHBoxLayout;
    journalSite->setContentsMargins(Px(120), 0, 0, 0);
    journalSite->addWidget(journalSiteLabel);
    journalSite->addWidget(m_journalSiteEdit);
    journalSite->addWidget(journalSiteHint);
    journalSite->addSpacing(Px(240));
    journalSite->addWidget(hostConnectionsLabel);
    journalSite->addWidget(m_hostConnectionsBox);
    journalSite->addStretch(1);

    m_okButton = named(new QPushButton(QStringLiteral("确定"), this), "okButton");
    m_closeButton = named(new QPushButton(QStringLiteral("关闭"), this), "closeButton");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Both buttons share one minimum size and sit to the right of the stretch.
    for (QPushButton *b : {m_okButton, m_closeButton}) {
        b->setMinimumSize(Px(1455), Px(450));
        buttons->addWidget(b);
    }

    auto *layout = new QVBoxLayout(this);
    // SetFixedSize holds the dialog at its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(Px(240), Px(180), Px(240), Px(180));
    layout->addWidget(m_methodLabel);
    layout->addWidget(m_methodPanel);
    auto *promptRow = new QHBoxLayout;
    promptRow->setContentsMargins(Px(120), Px(120), 0, 0);
    promptRow->addWidget(m_promptSaveFolderCheck);
    promptRow->addSpacing(Px(240));
    promptRow->addWidget(m_notifyWhenDoneCheck);
    promptRow->addSpacing(Px(240));
    promptRow->addWidget(m_restoreListsCheck);
    promptRow->addStretch(1);
    layout->addLayout(promptRow);
    layout->addLayout(sizeLimit);
    layout->addLayout(journalSite);
    layout->addSpacing(Px(120));
    layout->addLayout(buttons);

    // Must be filled before the connections and loadSettings below, since updateProxyControls
    // walks this list.
    m_proxyControls = {m_proxyCheck,   proxyAddressLabel, m_proxyAddressEdit, proxyAddressHint,
                       proxyPortLabel, m_proxyPortEdit,   proxyPortHint};
    connect(m_methodOneRadio, &QRadioButton::toggled, this, &fOption::updateProxyControls);
    connect(m_okButton, &QPushButton::clicked, this, &fOption::onOkClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // Runs last, once every control it touches exists.
    loadSettings();
}

void fOption::loadSettings()
{
    setWindowIcon(AppIcon());
    const Preferences &p = preferences();
    m_proxyCheck->setChecked(p.proxyEnabled());
    m_proxyAddressEdit->setText(p.proxyAddress());
    m_proxyPortEdit->setText(p.proxyPort());
    // A radio button emits toggled only when its state changes, so if method one was already
    // checked, the explicit call at the end is what sets the proxy controls.
    if (p.downloadMethod() == DownloadMethod::OneAtATime)
        m_methodOneRadio->setChecked(true);
    else
        m_methodTwoRadio->setChecked(true);
    m_promptSaveFolderCheck->setChecked(p.promptSaveFolder());
    m_notifyWhenDoneCheck->setChecked(p.notifyWhenDone());
    m_restoreListsCheck->setChecked(p.restoreLists());
    // SizeLimitText turns the stored megabytes into text, and ParseSizeLimit in onOkClicked reads
    // that text back.
    m_sizeLimitEdit->setText(SizeLimitText(p.maxFileSizeMB()));
    // Host and connection count come from config, and onOkClicked writes them back through
    // SettingsStore.
    m_journalSiteEdit->setText(config::JournalHost());
    m_hostConnectionsBox->setValue(config::HostConnections());
    updateProxyControls();
}

void fOption::updateProxyControls()
{
    // The proxy serves method one only; under method two its fields would
    // suggest a proxy that is never used.
    const bool methodOne = m_methodOneRadio->isChecked();
    // std::as_const keeps the range loop from detaching the shared list.
    for (QWidget *w : std::as_const(m_proxyControls))
        w->setEnabled(methodOne);
}

void fOption::onOkClicked()
{
    Preferences &p = preferences();
    // An open download window follows the preferences by itself.
    if (m_methodOneRadio->isChecked())
        p.setDownloadMethod(DownloadMethod::OneAtATime);
    else if (m_methodTwoRadio->isChecked())
        p.setDownloadMethod(DownloadMethod::Parallel);
    // Address and port are stored as trimmed text.
    p.setProxy(m_proxyCheck->isChecked(), m_proxyAddressEdit->text().trimmed(),
               m_proxyPortEdit->text().trimmed());
    // Only an enabled proxy is checked. An empty address, a port that toInt rejects (e.g. "80a")
    // or a negative port shows the message, and saving then goes on.
    bool portOk = false;
    const int port = p.proxyPort().toInt(&portOk);
    if (p.proxyEnabled() && (p.proxyAddress().isEmpty() || !portOk || port < 0))
        ShowMessage(QStringLiteral("代理服务器网址或者端口格式不对！"), MessageIcon::Error);

    p.setPromptSaveFolder(m_promptSaveFolderCheck->isChecked());
    p.setNotifyWhenDone(m_notifyWhenDoneCheck->isChecked());
    p.setRestoreLists(m_restoreListsCheck->isChecked());

    double size = 0;
    if (!ParseSizeLimit(m_sizeLimitEdit->text(), &size)) {
        // The earlier values are stored; the limit keeps its value until a
        // usable number (1 MB to 10 TB, no "nan" or "inf") is entered.
        ShowMessage(QStringLiteral("文件大小必须是数字！"), MessageIcon::Error);
        m_sizeLimitEdit->setFocus();
        return;
    }
    // The limit is stored only after ParseSizeLimit accepted it.
    p.setMaxFileSizeMB(size);

    QString host;
    // ParseJournalHost puts the usable host in host and returns false otherwise; the message then
    // gives kJournalHostDefault as an example.
    if (!config::ParseJournalHost(m_journalSiteEdit->text(), &host)) {
        ShowMessage(QStringLiteral("期刊网站地址格式不对！请输入网站的主机名，如：") +
                        config::kJournalHostDefault,
                    MessageIcon::Error);
        m_journalSiteEdit->setFocus();
        return;
    }
    // Written only when changed, so that an untouched default stays a default.
    if (host != config::JournalHost())
        SettingsStore::Write(config::kSection, config::kJournalHostKey, host);
    // The same rule holds for the connection count: an unchanged value writes nothing.
    if (m_hostConnectionsBox->value() != config::HostConnections())
        SettingsStore::Write(config::kSection, config::kHostConnectionsKey,
                             QString::number(m_hostConnectionsBox->value()));
    // Reached only when every value passed; each early return leaves the dialog open for
    // correction.
    accept();
}

} // namespace quorvex
