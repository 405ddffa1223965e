#pragma once

#include <QList>
#include <QNetworkCookie>

#include <curl/curl.h>

namespace quorvex
{

// The one cookie store of the run. Every libcurl transfer attaches share()
// so that cookies set by any response serve every later request, and the
// embedded browser's cookies are mirrored in through setCookie, so a login
// made in the browser serves the downloads.
class CookieStore
{
public:
    static CookieStore &instance();

    CookieStore(const CookieStore &) = delete;
    CookieStore &operator=(const CookieStore &) = delete;

    // The share handle to set as CURLOPT_SHARE on every easy handle; the
    // handle must also enable the cookie engine (CURLOPT_COOKIEFILE "").
    CURLSH *share() const { return m_share; }

    // Adds or replaces a cookie; a cookie without a domain is ignored.
    void setCookie(const QNetworkCookie &cookie);
    void removeCookie(const QNetworkCookie &cookie);
    void clear();
    QList<QNetworkCookie> cookies() const;

    // Netscape cookie-file line for a cookie (exposed for tests).
    static QByteArray NetscapeLine(const QNetworkCookie &cookie);

private:
    CookieStore();
    ~CookieStore();
    void apply(const QByteArray &command) const;

    CURLSH *m_share = nullptr;
};

} // namespace quorvex
