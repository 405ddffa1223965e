#include "app/appfolder.h"

#include <QDir>
#include <QStandardPaths>

namespace quorvex
{

QString AppFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/Tessavane");
    QDir().mkpath(dir); // an unwritable folder is tolerated: later writes just fail
    return dir;
}

QString AppFile(const QString &name)
{
    return AppFolder() + QLatin1Char('/') + name;
}

} // namespace quorvex
