#pragma once

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace quorvex
{

class Element;
class WebBrowser;

// The download window's login panel: a browser on the application's shared
// profile for sites that give their files only to signed-in users. It logs
// in by hand, or fills the site's login form (account login) or presses its
// address-login button (IP login) when asked. The address, account and
// password live only in its boxes: nothing stores or logs them.
class LoginPanel : public QWidget
{
    Q_OBJECT
public:
    explicit LoginPanel(QWidget *parent = nullptr);

    WebBrowser *browser() const { return m_browser; }

    // State at the window's load: first condition entry, a silent browser on
    // "about:blank".
    void load();
    // "网页登录": shows the panel; unless a refresh or the automatic login
    // keeps a page here, the browser goes to the address given (the current
    // row's first address; empty for none).
    void showPanel(const QString &currentAddress);
    // "关闭(隐藏)".
    void hidePanel();
    // "浏览": loads the login page and waits for it.
    void openLoginPage();

    bool autoLoginChecked() const;
    // The login address as typed, trimmed.
    QString loginAddress() const;
    // The automatic login gave up: "自动登录" is unchecked.
    void uncheckAutoLogin();
    // A login runs while "测试登录" is disabled.
    bool isLoginRunning() const;
    // Logs in on the login page; see the panel's description above. A call
    // while a login runs returns at once.
    void webLogin(bool interactive);
    // Closing the window: the refresh stops, a running wait ends, and no
    // login starts any more.
    void stop();

signals:
    // The page's title, for the window's status bar ("about:blank" is not
    // sent).
    void pageTitleChanged(const QString &title);
    // The user checked "自动登录" with the settings it needs.
    void autoLoginEnabled();
    // "自动登录" was checked or unchecked, by the user or by the panel.
    void autoLoginChanged(bool checked);
    // A login starts or ends.
    void loginRunningChanged(bool running);

private:
    void onAutoLoginToggled(bool checked);
    void onAutoRefreshToggled(bool checked);
    // Waits until the browser is idle and the page it was sent to (or the
    // click) has completed, at most the page wait counted from the start of
    // the wait. False when the panel went away meanwhile.
    bool waitForLoginPage();
    // Account and password set where the account login needs them; the
    // messages only when interactive. False leaves "自动登录" unchecked.
    bool loginSettingsComplete(bool interactive);
    void clickAndWait(const Element &button);
    // Fills the login form that posts to one of the origins and clicks its
    // button if its action is still there at the click.
    void accountLogin(const QStringList &origins);

    QLineEdit *m_addressEdit = nullptr;
    QPushButton *m_browseButton = nullptr;
    QCheckBox *m_autoRefreshCheck = nullptr;
    QPushButton *m_closeButton = nullptr;
    QRadioButton *m_accountLoginRadio = nullptr;
    QLineEdit *m_accountEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    QRadioButton *m_ipLoginRadio = nullptr;
    QComboBox *m_autoLoginCombo = nullptr;
    QPushButton *m_testLoginButton = nullptr;
    QCheckBox *m_autoLoginCheck = nullptr;
    QTimer *m_refreshTimer = nullptr;
    WebBrowser *m_browser = nullptr;

    // Set when the browser is sent to a page or a login button is clicked;
    // cleared when its own top-level document completes.
    bool m_loginPageLoading = false;
    bool m_stopped = false;
};

} // namespace quorvex
