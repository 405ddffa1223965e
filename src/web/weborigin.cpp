/*
 * Builds the browser-style origin of an http(s) address; other schemes and addresses without a
 * host give an empty string.
 */
#include "web/weborigin.h"

namespace quorvex
{

QString WebOrigin(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    int defaultPort = 0;
    if (scheme == QLatin1String("http"))
        defaultPort = 80;
    else if (scheme == QLatin1String("https"))
        defaultPort = 443;
    else
        return {};
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return {};
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const int port = url.port(defaultPort);
    QString origin = scheme + QLatin1String("://") + host;
    if (port != defaultPort)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

} // namespace quorvex
