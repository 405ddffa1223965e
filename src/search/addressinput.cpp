#include "search/addressinput.h"

#include "app/appconfig.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace quorvex
{

namespace
{
// Schemes the address box opens as written; "localhost:8080" and the like
// are no schemes, and other ones ("javascript:") are searched for instead.
bool knownScheme(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^(https?|ftp|file|about)\\:"),
                                           QRegularExpression::CaseInsensitiveOption);
    return scheme.match(text).hasMatch();
}
} // namespace

bool LooksLikeHostAddress(const QString &text)
{
    if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("\\s"))))
        return false;
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    QString host = end < 0 ? text : text.left(end);
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        const int port = host.mid(colon + 1).toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return false;
        host.truncate(colon);
    }
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress ip;
    if (host.count(QLatin1Char('.')) == 3 && ip.setAddress(host) &&
        ip.protocol() == QAbstractSocket::IPv4Protocol)
        return true;
    // Labels of letters, digits and hyphens, the last one a name of letters.
    static const QRegularExpression dotted(
        QStringLiteral("^([a-z0-9]([a-z0-9-]*[a-z0-9])?\\.)+[a-z]{2,63}$"),
        QRegularExpression::CaseInsensitiveOption);
    return dotted.match(host).hasMatch();
}

QString AddressForInput(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (knownScheme(t))
        return QUrl(t, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
    if (LooksLikeHostAddress(t))
        return QUrl(QStringLiteral("https://") + t, QUrl::TolerantMode)
            .toString(QUrl::FullyEncoded);
    return config::JournalSearchPage(t);
}

} // namespace quorvex
