#include "web/browserprofile.h"

#include "app/translations.h"

#include "web/cookiestore.h"

#include <QCoreApplication>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace quorvex
{

namespace
{

QWebEngineProfile *g_profile = nullptr;
QList<QNetworkCookie> g_browserCookies;

void RememberCookie(const QNetworkCookie &cookie, bool added)
{
    g_browserCookies.removeIf([&](const QNetworkCookie &c) { return c.hasSameIdentifier(cookie); });
    if (added)
        g_browserCookies.append(cookie);
}

// Runs when the application object goes away, before the web engine shuts
// down (cleanup routines run last-added first), so the profile writes its
// cookies and closes its files while the engine still runs.
void DestroyProfile()
{
    delete g_profile;
    g_profile = nullptr;
}

} // namespace

QWebEngineProfile *BrowserProfile()
{
    if (g_profile)
        return g_profile;

    QDir().mkpath(BrowserStorageFolder());
    QDir().mkpath(InternetCacheFolder());
    auto *profile = new QWebEngineProfile(QStringLiteral("Tessavane"));
    profile->setPersistentStoragePath(BrowserStorageFolder());
    profile->setCachePath(InternetCacheFolder());
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    if (!BrowserAcceptLanguages().isEmpty())
        profile->setHttpAcceptLanguage(BrowserAcceptLanguages());

    QWebEngineCookieStore *cookies = profile->cookieStore();
    QObject::connect(cookies, &QWebEngineCookieStore::cookieAdded, cookies,
                     [](const QNetworkCookie &cookie) {
                         RememberCookie(cookie, true);
                         CookieStore::instance().setCookie(cookie);
                     });
    QObject::connect(cookies, &QWebEngineCookieStore::cookieRemoved, cookies,
                     [](const QNetworkCookie &cookie) {
                         RememberCookie(cookie, false);
                         CookieStore::instance().removeCookie(cookie);
                     });
    // Cookies kept from earlier runs arrive through cookieAdded too.
    cookies->loadAllCookies();

    g_profile = profile;
    qAddPostRoutine(DestroyProfile);
    return g_profile;
}

QList<QNetworkCookie> BrowserCookies()
{
    return g_browserCookies;
}

} // namespace quorvex
