#pragma once

#include "web/document.h"

#include <QString>
#include <QUrl>

namespace quorvex
{

// What the account login found on a page: how many inputs it filled and the
// submit input that follows the filled ones, if any.
struct LoginFormFill {
    int filled = 0;
    Element submit; // null when no submit input came after two fills
};

// Walks the page's INPUT elements in document order: inputs named "userid",
// "user", "username" or "useruid" get the account, inputs named "pass",
// "password" or "passwd" the password (names in any letter case); once more
// than one input is filled, the next input of type "submit" is the login
// button and the walk ends. Values are written to the live page.
LoginFormFill FillLoginForm(const Document &page, const QString &account, const QString &password);

// True when an http(s) page is on the login address's own host: credentials
// and clicks go nowhere else, also after a redirect (http to https on the
// same host stays the same site).
bool IsLoginSite(const QUrl &page, const QUrl &loginAddress);

} // namespace quorvex
