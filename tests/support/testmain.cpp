// Every test process gets its own temporary home: settings, data folder and
// home folder, so tests never touch the user's files or each other's.
#include "app/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char *argv[])
{
    // The directory and everything the tests wrote in it are removed when root goes out of scope
    // at the end of main.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/quorvex-test-XXXXXX"));
    const QByteArray path = root.path().toLocal8Bit();
    setenv("QUORVEX_TEST_ROOT", path.constData(), 1);
    // HOME and the XDG folders all point into the temporary root, so settings and data paths
    // resolve there.
    setenv("HOME", path.constData(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (path + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (path + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (path + "/run").constData(), 1);
    QDir().mkpath(root.path() + QStringLiteral("/run"));
    // Qt expects the runtime folder to be private to its owner and complains about wider
    // permissions.
    QFile::setPermissions(root.path() + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A platform chosen by the caller is kept; otherwise widgets run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        setenv("QTWEBENGINE_CHROMIUM_FLAGS",
               "--disable-gpu --no-sandbox --disable-background-networking "
               "--disable-component-update",
               1);

    // Qt requires this attribute to be set before the application object is created when web
    // engine views are used.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessavane"));
    // Without this, closing a test's last window would quit the application while later tests
    // still need the event loop.
    QApplication::setQuitOnLastWindowClosed(false);

    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // Clears the global dialog pointer before the application and temporary folder are destroyed.
    quorvex::setDialogs(nullptr);
    return rc;
}
