#include "testenv.h"

#include "app/appfolder.h"
#include "app/dialogs.h"
#include "app/preferences.h"
#include "app/registry.h"
#include "app/settingsstore.h"
#include "download/core/applicationqueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QThread>

namespace quorvex::test
{

QString TempRoot()
{
    return QString::fromLocal8Bit(qgetenv("QUORVEX_TEST_ROOT"));
}

void ResetAppState()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tessavane"),
                       QStringLiteral("Tessavane"));
    settings.clear();
    settings.sync();
    QSettings registry(RegistryFilePath(), QSettings::IniFormat);
    registry.clear();
    registry.sync();
    // The store keeps one QSettings for the run; writing through it again
    // after clearing the file keeps both views in step.
    QDir(AppFolder()).removeRecursively();
    QDir().mkpath(AppFolder());
    preferences().restoreDefaults();
}

QString Fixture(const QString &relative)
{
    return QStringLiteral(QUORVEX_FIXTURES) + QLatin1Char('/') + relative;
}

void AppTest::SetUp()
{
    ResetAppState();
    setDialogs(&dialogs);
}

void AppTest::TearDown()
{
    // Every test starts with an empty queue of its own durations.
    EndApplicationQueue();
    setDialogs(nullptr);
}

bool WaitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace quorvex::test
