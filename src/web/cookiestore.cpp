/*
 * Keeps the run's cookies in one libcurl share handle that shares cookie data, so every easy
 * handle attached to it reads and writes one cookie jar. Changes go in as cookie-list commands
 * through a short-lived easy handle attached to the share. Reading asks such a handle for the
 * cookie list and parses its Netscape lines back into QNetworkCookie. NetscapeLine and cookies()
 * use the same seven tab-separated fields and the HttpOnly prefix. Removal writes an expired copy
 * over the stored cookie.
 */
#include "web/cookiestore.h"

#include <QDateTime>

namespace quorvex
{

namespace
{
// The handle is cleaned up on every return path, including the early returns when curl_easy_init
// fails.
struct EasyHandle {
    CURL *h = curl_easy_init();
    ~EasyHandle() { curl_easy_cleanup(h); }
};
} // namespace

CookieStore &CookieStore::instance()
{
    // A function-local static is built on the first call and destroyed at process exit.
    static CookieStore store;
    return store;
}

CookieStore::CookieStore()
{
    // Global init runs before the share is created; CurlMulti calls instance() to get the same
    // ordering before its own handles.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

CookieStore::~CookieStore()
{
    curl_share_cleanup(m_share);
}

void CookieStore::apply(const QByteArray &command) const
{
    // Cookie commands go through an easy handle attached to the share.
    EasyHandle easy;
    if (!easy.h)
        return;
    curl_easy_setopt(easy.h, CURLOPT_SHARE, m_share);
    // An empty file name turns on the cookie engine without reading any file.
    curl_easy_setopt(easy.h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy.h, CURLOPT_COOKIELIST, command.constData());
    // Detach before cleanup so the share keeps the cookies.
    curl_easy_setopt(easy.h, CURLOPT_SHARE, nullptr);
}

QByteArray CookieStore::NetscapeLine(const QNetworkCookie &c)
{
    QByteArray domain = c.domain().toUtf8();
    if (domain.isEmpty())
        return {};
    // A leading dot marks a domain that also matches subdomains, which sets the second field to
    // TRUE; ".example.com" gives TRUE, "example.com" gives FALSE.
    const bool tailMatch = domain.startsWith('.');
    QByteArray line;
    if (c.isHttpOnly())
        line += "#HttpOnly_";
    // A session cookie is written with expiry 0, which cookies() reads back as a session cookie
    // because it only sets dates above 0.
    const qint64 expires = c.isSessionCookie() ? 0 : c.expirationDate().toSecsSinceEpoch();
    // Tabs, CR and LF would break the line format; such a cookie is unusable anyway.
    QByteArray name = c.name(), value = c.value();
    for (QByteArray *part : {&domain, &name, &value})
        part->replace('\t', "").replace('\r', "").replace('\n', "");
    // For a secure session cookie on ".example.com" with no path, named id with value 42, the line
    // is ".example.com TRUE / TRUE 0 id 42", with the fields separated by tabs.
    line += domain + '\t' + (tailMatch ? "TRUE" : "FALSE") + '\t' +
            (c.path().isEmpty() ? QByteArray("/") : c.path().toUtf8()) + '\t' +
            (c.isSecure() ? "TRUE" : "FALSE") + '\t' + QByteArray::number(expires) + '\t' + name +
            '\t' + value;
    return line;
}

void CookieStore::setCookie(const QNetworkCookie &cookie)
{
    const QByteArray line = NetscapeLine(cookie);
    if (!line.isEmpty())
        apply(line);
}

void CookieStore::removeCookie(const QNetworkCookie &cookie)
{
    // An expired copy replaces and thereby removes the stored one.
    QNetworkCookie expired = cookie;
    // Second 1 is far in the past but positive, so NetscapeLine writes it as a real date; a 0
    // would turn the copy into a live session cookie.
    expired.setExpirationDate(QDateTime::fromSecsSinceEpoch(1));
    setCookie(expired);
}

void CookieStore::clear()
{
    // "ALL" erases every cookie the share holds.
    apply("ALL");
}

QList<QNetworkCookie> CookieStore::cookies() const
{
    QList<QNetworkCookie> result;
    EasyHandle easy;
    if (!easy.h)
        return result;
    curl_easy_setopt(easy.h, CURLOPT_SHARE, m_share);
    curl_easy_setopt(easy.h, CURLOPT_COOKIEFILE, "");
    struct curl_slist *list = nullptr;
    // The list belongs to the caller and is freed below with curl_slist_free_all.
    if (curl_easy_getinfo(easy.h, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
        for (curl_slist *it = list; it; it = it->next) {
            QByteArray line(it->data);
            bool httpOnly = false;
            if (line.startsWith("#HttpOnly_")) {
                httpOnly = true;
                // Ten is the length of the "#HttpOnly_" prefix.
                line.remove(0, 10);
            }
            const QList<QByteArray> f = line.split('\t');
            // Field order is domain, subdomain flag, path, secure, expiry, name and value. The
            // subdomain flag is not read back; the domain keeps its leading dot instead.
            if (f.size() < 7)
                continue;
            QNetworkCookie c(f.at(5), f.at(6));
            c.setDomain(QString::fromUtf8(f.at(0)));
            c.setPath(QString::fromUtf8(f.at(2)));
            c.setSecure(f.at(3) == "TRUE");
            c.setHttpOnly(httpOnly);
            const qint64 expires = f.at(4).toLongLong();
            // An expiry of 0 leaves the cookie a session cookie.
            if (expires > 0)
                c.setExpirationDate(QDateTime::fromSecsSinceEpoch(expires));
            result << c;
        }
        curl_slist_free_all(list);
    }
    curl_easy_setopt(easy.h, CURLOPT_SHARE, nullptr);
    return result;
}

} // namespace quorvex
