/*
 * Holds the login address, account, password and automatic-login choices in a panel that starts
 * hidden, and shows the site in an embedded browser. webLogin checks the settings, disables the
 * test button as its running flag and emits loginRunningChanged, then opens the address and fills
 * the account form or clicks the IP button, but only while the browser is still on the login site.
 * It then waits a settle time and enables the button again. Every wait turns the event loop, so
 * each step rechecks a QPointer guard and m_stopped. stop() sets m_stopped for good, which ends
 * any wait and refuses later logins.
 */
#include "download/window/loginpanel.h"

#include "app/controlrows.h"
#include "app/dialogs.h"
#include "app/durations.h"
#include "app/eventwait.h"
#include "app/flowlayout.h"
#include "app/windows.h"
#include "web/loginform.h"
#include "web/webbrowser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvex
{

namespace
{

const QString kNoAddress = QStringLiteral("必须先设置登录网址！");
const QString kNoAccount = QStringLiteral("帐号登录,必须先设置登录帐号和登录密码！");
} // namespace

LoginPanel::LoginPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loginPanel"));
    setAutoFillBackground(true);
    // Stays hidden until showPanel; hidePanel hides it again.
    hide();

    auto *addressLabel = Named(new QLabel(QStringLiteral("网址："), this), "loginAddressLabel");
    m_addressEdit = Named(new QLineEdit(this), "loginAddressEdit");
    m_addressEdit->setMinimumWidth(Px(4000));
    m_browseButton = Named(new QPushButton(QStringLiteral("浏览"), this), "browseButton");
    m_autoRefreshCheck =
        Named(new QCheckBox(QStringLiteral("自动刷新(每分钟)"), this), "autoRefreshCheck");
    m_closeButton = Named(new QPushButton(QStringLiteral("关闭(隐藏)"), this), "closePanelButton");

    m_accountLoginRadio =
        Named(new QRadioButton(QStringLiteral("帐号登录："), this), "accountLoginRadio");
    m_accountLoginRadio->setChecked(true);
    m_accountEdit = Named(new QLineEdit(this), "accountEdit");
    m_accountEdit->setMinimumWidth(Px(1800));
    auto *passwordLabel = Named(new QLabel(QStringLiteral("密码："), this), "passwordLabel");
    m_passwordEdit = Named(new QLineEdit(this), "passwordEdit");
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setMinimumWidth(Px(1800));
    m_ipLoginRadio = Named(new QRadioButton(QStringLiteral("IP登录"), this), "ipLoginRadio");

    auto *conditionLabel =
        Named(new QLabel(QStringLiteral("自动登录条件："), this), "autoLoginLabel");
    m_autoLoginCombo = Named(new QComboBox(this), "autoLoginCombo");
    m_autoLoginCombo->setMinimumWidth(Px(3600));
    m_autoLoginCombo->addItem(QStringLiteral("下载到网页文件(htm/html/asp)文件"));
    m_testLoginButton = Named(new QPushButton(QStringLiteral("测试登录"), this), "testLoginButton");
    m_autoLoginCheck = Named(new QCheckBox(QStringLiteral("自动登录"), this), "autoLoginCheck");

    m_browser = new WebBrowser(this);
    m_browser->setObjectName(QStringLiteral("loginBrowser"));

    auto *addressRow = new FlowLayout(0, Px(180), Px(60));
    addressRow->addWidget(ControlGroup(this, {addressLabel, m_addressEdit}));
    addressRow->addWidget(m_browseButton);
    addressRow->addWidget(m_autoRefreshCheck);
    addressRow->addWidget(m_closeButton);
    auto *accountRow = new FlowLayout(0, Px(180), Px(60));
    accountRow->addWidget(ControlGroup(this, {m_accountLoginRadio, m_accountEdit}));
    accountRow->addWidget(ControlGroup(this, {passwordLabel, m_passwordEdit}));
    accountRow->addWidget(m_ipLoginRadio);
    auto *conditionRow = new FlowLayout(0, Px(180), Px(60));
    conditionRow->addWidget(ControlGroup(this, {conditionLabel, m_autoLoginCombo}));
    conditionRow->addWidget(m_testLoginButton);
    conditionRow->addWidget(m_autoLoginCheck);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Px(120), Px(120), Px(40), Px(40));
    layout->setSpacing(Px(60));
    layout->addLayout(addressRow);
    layout->addLayout(accountRow);
    layout->addLayout(conditionRow);
    layout->addWidget(m_browser, 1);

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setObjectName(QStringLiteral("loginRefreshTimer"));
    // The setting is in seconds, so 60 gives a timer of 60000 ms.
    m_refreshTimer->setInterval(durations().loginRefreshSec * 1000);

    connect(m_browseButton, &QPushButton::clicked, this, &LoginPanel::openLoginPage);
    connect(m_closeButton, &QPushButton::clicked, this, &LoginPanel::hidePanel);
    connect(m_testLoginButton, &QPushButton::clicked, this, [this] { webLogin(true); });
    connect(m_autoLoginCheck, &QCheckBox::toggled, this, &LoginPanel::onAutoLoginToggled);
    // Connected after onAutoLoginToggled, so the box is still re-announced when that slot unchecks
    // it; a listener that reads autoLoginChecked() sees the final state.
    connect(m_autoLoginCheck, &QCheckBox::toggled, this, &LoginPanel::autoLoginChanged);
    connect(m_autoRefreshCheck, &QCheckBox::toggled, this, &LoginPanel::onAutoRefreshToggled);
    connect(m_refreshTimer, &QTimer::timeout, m_browser, &WebBrowser::Refresh);
    connect(m_browser, &WebBrowser::DocumentComplete, this, [this] { m_loginPageLoading = false; });
    connect(m_browser, &WebBrowser::TitleChange, this, [this](const QString &title) {
        // The blank page is the panel's idle page, so its title is never passed on.
        if (title.trimmed().toLower() != QLatin1String("about:blank"))
            emit pageTitleChanged(title);
    });
}

void LoginPanel::load()
{
    m_autoLoginCombo->setCurrentIndex(0);
    m_browser->setSilent(true);
    // Starts on the same blank page that hidePanel returns to.
    m_browser->Navigate(QStringLiteral("about:blank"));
}

void LoginPanel::showPanel(const QString &currentAddress)
{
    show();
    raise();
    // A page kept for refresh or automatic login is not replaced by the row's address, and an
    // empty address leaves the page as it is.
    if (!m_autoRefreshCheck->isChecked() && !m_autoLoginCheck->isChecked() &&
        !currentAddress.isEmpty())
        m_browser->Navigate(currentAddress);
}

void LoginPanel::hidePanel()
{
    hide();
    // With auto refresh on, the page stays loaded so the timer keeps refreshing it while the panel
    // is hidden.
    if (!m_autoRefreshCheck->isChecked())
        m_browser->Navigate(QStringLiteral("about:blank"));
}

bool LoginPanel::waitForLoginPage()
{
    QPointer<LoginPanel> alive(this);
    QElapsedTimer since;
    since.start();
    // Pending events get one pass before the first check. The loop then polls in 50 ms steps until
    // the browser is idle and DocumentComplete has lowered the loading flag; a 3000 ms limit
    // allows about 60 polls. Running out of time still returns true; only a destroyed or stopped
    // panel gives false.
    YieldToEvents();
    while (alive && !m_stopped && (m_browser->Busy() || m_loginPageLoading) &&
           since.elapsed() <= durations().loginPageWaitMs)
        WaitForEvents(50);
    return alive && !m_stopped;
}

void LoginPanel::openLoginPage()
{
    const QString address = m_addressEdit->text().trimmed();
    if (address.isEmpty())
        return;
    // The button comes back only when the wait returns true, so it stays disabled after stop() and
    // is not touched once the panel is gone.
    m_browseButton->setEnabled(false);
    m_loginPageLoading = true;
    m_browser->Navigate(address);
    if (waitForLoginPage())
        m_browseButton->setEnabled(true);
}

bool LoginPanel::autoLoginChecked() const
{
    return m_autoLoginCheck->isChecked();
}

bool LoginPanel::isLoginRunning() const
{
    // The test button doubles as the running flag, since webLogin keeps it disabled for the whole
    // login.
    return !m_testLoginButton->isEnabled();
}

bool LoginPanel::loginSettingsComplete(bool interactive)
{
    QString problem;
    // IP login needs only the address; account login also needs a non-blank account and password
    // after trimming.
    if (m_addressEdit->text().trimmed().isEmpty())
        problem = kNoAddress;
    else if (m_accountLoginRadio->isChecked() && (m_accountEdit->text().trimmed().isEmpty() ||
                                                  m_passwordEdit->text().trimmed().isEmpty()))
        problem = kNoAccount;
    if (problem.isEmpty())
        return true;
    if (interactive)
        ShowMessage(problem, MessageIcon::Error);
    // Incomplete settings uncheck automatic login even when called without a message.
    m_autoLoginCheck->setChecked(false);
    return false;
}

void LoginPanel::onAutoLoginToggled(bool checked)
{
    // Checking the box with incomplete settings shows the problem and unchecks it, which re-enters
    // this slot with false.
    if (checked && loginSettingsComplete(true))
        emit autoLoginEnabled();
}

void LoginPanel::onAutoRefreshToggled(bool checked)
{
    if (checked)
        m_refreshTimer->start();
    else
        m_refreshTimer->stop();
}

void LoginPanel::clickAndWait(const Element &button)
{
    // The flag is raised before the click, so the wait cannot finish before the page change
    // begins.
    m_loginPageLoading = true;
    button.click();
    waitForLoginPage();
}

void LoginPanel::accountLogin(const QStringList &origins)
{
    QPointer<LoginPanel> alive(this);
    const LoginFormFill fill = LoginFormFillFromResult(m_browser->RunScript(AccountFillScript(
        m_accountEdit->text().trimmed(), m_passwordEdit->text().trimmed(), origins)));
    // The guard is checked after the script because the panel can end while it runs; a fill that
    // found nothing to submit gets no click.
    if (!alive || m_stopped || !fill.submit)
        return;
    m_loginPageLoading = true;
    const bool clicked = m_browser->RunScript(LoginClickScript()).toBool();
    if (!alive)
        return;
    // Without a click no page change comes, so the flag is lowered instead of waiting the full
    // limit.
    if (clicked)
        waitForLoginPage();
    else
        m_loginPageLoading = false;
}

void LoginPanel::webLogin(bool interactive)
{
    if (!loginSettingsComplete(interactive))
        return;
    // One login at a time; none once the window is closing.
    if (isLoginRunning() || m_stopped)
        return;
    // This is the state isLoginRunning reads, and it blocks a second login.
    m_testLoginButton->setEnabled(false);
    emit loginRunningChanged(true);
    QPointer<LoginPanel> alive(this);

    openLoginPage();
    // Credentials and clicks only for the login address's own origin: a page
    // that redirected elsewhere gets nothing. The account goes only into a
    // form that posts there, and while the login runs no form is submitted
    // anywhere else, whatever a page script does to it after the click.
    const QUrl loginAddress = WebBrowser::UrlFromAddress(m_addressEdit->text());
    const QStringList origins = LoginOrigins(loginAddress);
    // A redirect away from the login site skips both the account fill and the IP button.
    if (alive && !m_stopped && IsLoginSite(QUrl(m_browser->LocationURL()), loginAddress)) {
        if (m_accountLoginRadio->isChecked()) {
            m_browser->setFormOrigins(origins);
            accountLogin(origins);
        } else {
            const Document page = m_browser->Document();
            if (alive && !m_stopped && IsLoginSite(QUrl(page.URL()), loginAddress)) {
                // IP login only clicks the page's "submitip" element; a page without one gets no
                // click.
                const Element button = page.getElementById(QStringLiteral("submitip"));
                if (!button.isNull())
                    clickAndWait(button);
            }
        }
    }

    // The site gets a few seconds to finish the login.
    QElapsedTimer settle;
    settle.start();
    // The full settle time is always waited unless the panel stops or ends first.
    while (alive && !m_stopped && settle.elapsed() <= durations().loginSettleMs)
        WaitForEvents(50);
    // A destroyed panel touches nothing; the download window clears the running flag in its
    // destructor.
    if (alive) {
        m_browser->setFormOrigins({});
        m_testLoginButton->setEnabled(true);
        emit loginRunningChanged(false);
    }
}

QString LoginPanel::loginAddress() const
{
    return m_addressEdit->text().trimmed();
}

void LoginPanel::uncheckAutoLogin()
{
    m_autoLoginCheck->setChecked(false);
}

void LoginPanel::stop()
{
    m_refreshTimer->stop();
    // m_stopped is never reset, so after this no login starts and every wait returns false.
    m_stopped = true;
}

} // namespace quorvex
