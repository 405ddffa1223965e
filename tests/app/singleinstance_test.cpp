// One running copy per user: a second start asks the first to show its
// windows and ends; a socket left by a copy that crashed does not stop a start.
#include "app/appconfig.h"
#include "app/settingsstore.h"
#include "app/singleinstance.h"
#include "app/windows.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace quorvex;
using quorvex::test::WaitFor;

namespace
{

// claim() of a later start, made on its own thread, as another process would
// make it, while this thread's event loop serves the running copy.
bool ClaimFromAnotherStart(const QString &socketPath)
{
    std::atomic<int> result{-1};
    std::thread start([&] {
        SingleInstance later(socketPath);
        result = later.claim() ? 1 : 0;
    });
    WaitFor([&] { return result >= 0; }, 15000);
    start.join();
    return result == 1;
}

// A socket file nobody listens on, as a copy that was killed leaves it.
void LeaveStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    ASSERT_LT(size_t(name.size()), sizeof(address.sun_path));
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
}

} // namespace

TEST(SingleInstanceTest, SecondStartAsksTheRunningCopyToShowItself)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/tessavane.socket";
    SingleInstance running(path);
    QSignalSpy asked(&running, &SingleInstance::activationRequested);
    ASSERT_TRUE(running.claim());

    EXPECT_FALSE(ClaimFromAnotherStart(path));
    EXPECT_TRUE(WaitFor([&] { return asked.count() == 1; }));
    EXPECT_FALSE(ClaimFromAnotherStart(path));
    EXPECT_TRUE(WaitFor([&] { return asked.count() == 2; }));
}

TEST(SingleInstanceTest, LeftOverSocketOrFileDoesNotStopAStart)
{
    QTemporaryDir tmp;
    const QString socketPath = tmp.path() + "/stale.socket";
    LeaveStaleSocket(socketPath);
    const QString filePath = tmp.path() + "/file.socket";
    QFile file(filePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a socket");
    file.close();

    for (const QString &path : {socketPath, filePath}) {
        SCOPED_TRACE(path.toStdString());
        SingleInstance start(path);
        QSignalSpy asked(&start, &SingleInstance::activationRequested);
        ASSERT_TRUE(start.claim());
        // It took the place over: the next start finds it.
        EXPECT_FALSE(ClaimFromAnotherStart(path));
        EXPECT_TRUE(WaitFor([&] { return asked.count() == 1; }));
    }
}

TEST(SingleInstanceTest, SocketLivesInTheUsersRuntimeFolder)
{
    EXPECT_EQ(SingleInstance::DefaultSocketPath(),
              qEnvironmentVariable("XDG_RUNTIME_DIR") + "/tessavane.socket");
}

TEST(SingleInstanceTest, RaisingShowsTheWindowsRestoredOrTheStartWindow)
{
    QWidget cover;
    cover.setObjectName(QStringLiteral("fCover"));
    RegisterCoverWindow(&cover);
    // Nothing shown (between two windows): the start window comes back.
    RaiseApplicationWindows();
    EXPECT_TRUE(cover.isVisible());
    cover.hide();

    QWidget search;
    search.setObjectName(QStringLiteral("fWebSearch"));
    search.show();
    search.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(WaitFor([&] { return search.isMinimized(); }, 2000));
    RaiseApplicationWindows();
    EXPECT_FALSE(search.isMinimized());
    EXPECT_TRUE(search.isVisible());
    EXPECT_FALSE(cover.isVisible()); // hidden while a main window is in use
    RegisterCoverWindow(nullptr);
}

// The application itself, started three times, as the desktop starts it.
TEST(SingleInstanceTest, ApplicationStartedTwiceRunsOnceAndSurvivesAKilledCopy)
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socketPath = runtime.path() + "/tessavane.socket";
    // The update check goes to a port where nothing listens, never outside.
    SettingsStore::Write(config::kSection, config::kMakerSiteKey,
                         QStringLiteral("http://127.0.0.1:9/"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const auto start = [&](QProcess &p) {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(QUORVEX_APP_BINARY), {});
        return p.waitForStarted(10000);
    };
    const auto listening = [&] {
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        const bool up = probe.waitForConnected(200);
        probe.abort();
        return up;
    };

    QProcess first;
    ASSERT_TRUE(start(first));
    ASSERT_TRUE(WaitFor(listening, 20000));

    QProcess second;
    ASSERT_TRUE(start(second));
    EXPECT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // A copy killed outright leaves its socket behind; the next start runs.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_TRUE(QFileInfo::exists(socketPath));
    EXPECT_FALSE(listening());
    QProcess third;
    ASSERT_TRUE(start(third));
    EXPECT_TRUE(WaitFor(listening, 20000));
    EXPECT_EQ(third.state(), QProcess::Running);
    third.kill();
    third.waitForFinished(10000);
}
