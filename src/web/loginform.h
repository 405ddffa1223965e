#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

namespace quorvex
{

// The origins a login may send credentials to (as WebOrigin writes them):
// the login address's own origin and, for an http address, https on the
// same host, where the default port follows the scheme (80 to 443) and an
// explicit port stays the same. Empty for an address that is not http(s).
QStringList LoginOrigins(const QUrl &loginAddress);

// True when the page is on one of LoginOrigins(loginAddress): credentials
// and clicks go nowhere else, also after a redirect.
bool IsLoginSite(const QUrl &page, const QUrl &loginAddress);

// What the account login's fill did on the page: how many inputs it filled
// and whether it found the login button that follows them.
struct LoginFormFill {
    int filled = 0;
    bool submit = false;
};

// A script for the live page, run in the application's own script world,
// that fills one login form. It walks the page's INPUT elements in document
// order: inputs named "userid", "user", "username" or "useruid" take the
// account, "pass", "password" or "passwd" the password (names in any letter
// case); once more than one is filled, the next input of type "submit" is
// the login button. Only the inputs of one form are filled: the first form
// holding such an input that sends by POST to one of the origins (its
// action, and the button's formaction and formmethod when it names them),
// on a page that is itself on one of them. The page's own input and change
// events follow each value, as after typing.
QString AccountFillScript(const QString &account, const QString &password,
                          const QStringList &origins);
// Reads the fill script's answer; nothing filled when it is unreadable.
LoginFormFill LoginFormFillFromResult(const QVariant &result);

// A script that clicks the login button the fill found, after checking in
// the same turn that its form still sends by POST to the origins (a page
// script may have moved the action meanwhile). Its answer is true when it
// clicked.
QString LoginClickScript();

} // namespace quorvex
