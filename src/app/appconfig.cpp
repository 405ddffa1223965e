#include "app/appconfig.h"

#include "app/settingsstore.h"

#include <QCoreApplication>
#include <QFileInfo>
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
    return base.isEmpty() ? QStringLiteral("tessavane") : base;
}
} // namespace

QString JournalSite()
{
    return withSlash(SettingsStore::Read(kSection, kJournalSiteKey, kJournalSiteDefault));
}

QString JournalHost()
{
    const QUrl u(JournalSite());
    QString host = u.host();
    if (u.port() > 0)
        host += QLatin1Char(':') + QString::number(u.port());
    return host;
}

QString MakerSite()
{
    return withSlash(SettingsStore::Read(kSection, kMakerSiteKey, kMakerSiteDefault));
}

QString SupportMail()
{
    return SettingsStore::Read(kSection, kSupportMailKey, kSupportMailDefault).trimmed();
}

QString UpdatePageAddress()
{
    return MakerSite() + executableBaseName() + QLatin1Char('/');
}

QString UpdateFileAddress()
{
    return UpdatePageAddress() + QStringLiteral("newver.txt");
}

} // namespace quorvex::config
