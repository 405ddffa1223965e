/*
 * Reads configuration values from the settings store's configuration section and builds the
 * journal and maker addresses from them. Each getter reads the store again on every call, so a
 * changed value takes effect at once. Values that are empty or out of range fall back to the
 * defaults declared in the header. ParseJournalHost turns a typed address into the bare,
 * lower-case host form that JournalHost returns. The update page and the help-menu pages all hang
 * off the maker site, and the update page also uses the executable's name.
 */
#include "app/appconfig.h"

#include "app/settingsstore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

namespace quorvex::config
{

namespace
{
QString withSlash(QString s)
{
    s = s.trimmed();
    if (!s.endsWith(QLatin1Char('/')))
        s += QLatin1Char('/');
    return s;
}

QString executableBaseName()
{
    const QString exe = QCoreApplication::applicationFilePath();
    const QString base = QFileInfo(exe).completeBaseName();
    // An empty base name falls back to "tessavane", so the update addresses always have a path
    // segment.
    return base.isEmpty() ? QStringLiteral("tessavane") : base;
}
} // namespace

QString JournalHost()
{
    QString host = SettingsStore::Read(kSection, kJournalHostKey, kJournalHostDefault).trimmed();
    return host.isEmpty() ? kJournalHostDefault : host;
}

int HostConnections()
{
    bool ok = false;
    const int limit =
        SettingsStore::Read(kSection, kHostConnectionsKey, QString::number(kHostConnectionsDefault))
            .trimmed()
            .toInt(&ok);
    // Anything that is not a whole number from 1 to 6 gives the default: "0", "7" and "two" all
    // give 2.
    return ok && limit >= 1 && limit <= 6 ? limit : kHostConnectionsDefault;
}

bool ParseJournalHost(const QString &text, QString *host)
{
    QString t = text.trimmed();
    for (const QString &scheme : {QStringLiteral("http://"), QStringLiteral("https://")}) {
        if (t.startsWith(scheme, Qt::CaseInsensitive)) {
            t = t.mid(scheme.size());
            break;
        }
    }
    if (t.endsWith(QLatin1Char('/')))
        t.chop(1);
    if (t.isEmpty() || t.contains(QLatin1Char('/')) || t.contains(QLatin1Char('@')) ||
        t.contains(QLatin1Char('\\')) || t.contains(QLatin1Char('?')) ||
        t.contains(QLatin1Char('#')))
        return false;
    for (const QChar c : t) {
        if (c.isSpace())
            return false;
    }
    const QUrl url(QStringLiteral("http://") + t + QLatin1Char('/'), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    // A colon counts as a port separator unless the text ends in "]", which leaves a bare
    // bracketed IPv6 address such as "[::1]" alone; "host:8080" passes, while "host:", "host:0"
    // and "host:x" fail.
    if (colon >= 0 && !t.endsWith(QLatin1Char(']'))) {
        bool ok = false;
        const int port = t.mid(colon + 1).toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return false;
    }
    *host = t.toLower();
    return true;
}

QString JournalHomePage()
{
    return QStringLiteral("http://") + JournalHost() + QLatin1Char('/');
}

QString JournalSearchPage(const QString &query)
{
    // Every character but the unreserved ones is encoded, so a "+" or "&"
    // in the text stays part of the query.
    return JournalHomePage() + QStringLiteral("search?q=") +
           QString::fromLatin1(QUrl::toPercentEncoding(query));
}

QString MakerSite()
{
    return withSlash(SettingsStore::Read(kSection, kMakerSiteKey, kMakerSiteDefault));
}

QString SupportMail()
{
    return SettingsStore::Read(kSection, kSupportMailKey, kSupportMailDefault).trimmed();
}

QString MakerQq()
{
    const QString value = SettingsStore::Read(kSection, kMakerQqKey, kMakerQqDefault).trimmed();
    return value.isEmpty() ? kMakerQqDefault : value;
}

QString UpdatePageAddress()
{
    return MakerSite() + executableBaseName() + QLatin1Char('/');
}

QString MakerPage(const QString &key)
{
    static const QHash<QString, QString> defaults = {
        {kBrandSiteVirelle, QStringLiteral("https://virelle.quorvex.org/")},
        {kBrandSiteOstrana, QStringLiteral("https://ostrana.quorvex.org/")},
        {kCustomSoftwarePage, QStringLiteral("custom/")},
        {kTutorialPage, QStringLiteral("help/")},
        {kShopPage, QStringLiteral("shop/")},
    };
    // A default that does not start with "http" is relative to the maker site, so "help/" becomes
    // MakerSite() + "help/". An unknown key has an empty default, so its fallback is the maker
    // site itself.
    QString fallback = defaults.value(key);
    if (!fallback.startsWith(QStringLiteral("http")))
        fallback = MakerSite() + fallback;
    const QString value = SettingsStore::Read(kSection, key, fallback).trimmed();
    return value.isEmpty() ? fallback : value;
}

QString UpdateFileAddress()
{
    return UpdatePageAddress() + QStringLiteral("newver.txt");
}

} // namespace quorvex::config
