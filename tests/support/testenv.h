#pragma once

#include <QObject>
#include <QString>
#include <gtest/gtest.h>

#include "scripteddialogs.h"

namespace quorvex::test
{

// The temporary home of this test process: settings, data and the home
// folder all live below it.
QString TempRoot();

// Clears the settings store, the registry file, the data folder and the
// shared values, so that each test starts from a first run.
void ResetAppState();

// Path of a fixture file.
QString Fixture(const QString &relative);

// Base fixture: a first-run state and a scripted dialog interface.
class AppTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    ScriptedDialogs dialogs;
};

// Runs the event loop until pred() holds or the time runs out.
bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 10000);

// The control of a window with this object name; a missing one ends the test
// program with its name, since every use would fail anyway.
template <typename T> T *Child(const QObject *window, const char *name)
{
    T *child = window->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qFatal("%s has no %s named %s", qPrintable(window->objectName()),
               T::staticMetaObject.className(), name);
    return child;
}

} // namespace quorvex::test
