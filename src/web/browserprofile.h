#pragma once

#include <QDir>
#include <QList>
#include <QNetworkCookie>
#include <QStandardPaths>
#include <QString>

class QWebEngineProfile;

namespace quorvex
{

// The browser's cache folder (its "temporary internet files"): under the
// per-user cache folder. Needs no browser, so the cache viewer can use it.
inline QString InternetCacheFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.cache/Tessavane");
    return dir + QStringLiteral("/browser");
}

// Where the browser keeps cookies, local storage and history between runs:
// under the per-user data folder.
inline QString BrowserStorageFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/Tessavane");
    return dir + QStringLiteral("/browser");
}

// The one browser profile of the application, created on first use. Every
// embedded browser uses it, so they share cookies and cache; its cookies are
// mirrored into CookieStore::instance(), so a login made in a browser serves
// the later downloads.
QWebEngineProfile *BrowserProfile();

// The cookies the browser profile holds now (as its cookie store reported
// them), without the cookies that only the downloads received.
QList<QNetworkCookie> BrowserCookies();

} // namespace quorvex
