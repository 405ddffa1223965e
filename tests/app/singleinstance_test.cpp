// One running copy per user: a second start asks the first to show its
// windows and ends; a socket left by a copy that crashed, or one another user
// listens on, does not stop a start.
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
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

// The user id a stranger's files and programs run as.
constexpr uid_t kStranger = 65534;

void OwnFolder(const QString &path, uid_t owner, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(path));
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chown(name.constData(), owner, owner), 0);
    ASSERT_EQ(::chmod(name.constData(), mode), 0);
}

// A program of another user listening at path and answering every
// connection as a running copy would. It is bound while still privileged
// (so it may sit in any folder) and listens as the stranger, whose id the
// connection then reports.
class StrangersListener
{
public:
    explicit StrangersListener(const QString &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (size_t(name.size()) >= sizeof(address.sun_path))
            return;
        memcpy(address.sun_path, name.constData(), size_t(name.size()));
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
                ::setgid(kStranger) != 0 || ::setuid(kStranger) != 0 || ::listen(fd, 8) != 0)
                ::_exit(1);
            (void)!::write(ready[1], "r", 1);
            for (;;) {
                const int client = ::accept(fd, nullptr, nullptr);
                if (client < 0)
                    continue;
                char request[16];
                (void)!::read(client, request, sizeof request);
                (void)!::write(client, "ok\n", 3);
                ::close(client);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        m_listening = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~StrangersListener()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool listening() const { return m_listening; }

private:
    pid_t m_pid = -1;
    bool m_listening = false;
};

// Sets (or, with a null value, removes) an environment variable for a scope.
class EnvSetting
{
public:
    EnvSetting(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvSetting()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

bool IsPrivateFolderOfMine(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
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

// The socket's folder belongs to the user alone: a runtime folder, else one
// of the user's own beside the cache, else one in the temporary folder; a
// folder that another user owns, or that others may enter, is passed over,
// and when none is left the start has no socket (and goes on alone).
TEST(SingleInstanceTest, SocketFolderIsOneOnlyTheUserCanWriteTo)
{
    enum Folder { Mine, Strangers, OpenToOthers, Absent };
    struct Case {
        const char *name;
        Folder runtime, cache, temp;
        const char *expected; // "runtime", "cache", "temp" or "" (none)
    } cases[] = {
        {"runtime folder", Mine, Absent, Absent, "runtime"},
        {"no runtime folder", Absent, Absent, Absent, "cache"},
        {"a stranger's runtime folder", Strangers, Absent, Absent, "cache"},
        {"a runtime folder open to others", OpenToOthers, Absent, Absent, "cache"},
        {"a stranger's cache folder", Absent, Strangers, Absent, "temp"},
        {"a cache folder open to others", Absent, OpenToOthers, Mine, "temp"},
        {"every folder a stranger's", Strangers, Strangers, Strangers, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString runtime = tmp.path() + "/run";
        const QString cacheHome = tmp.path() + "/cache";
        const QString tempRoot = tmp.path() + "/tmp";
        OwnFolder(tempRoot, 0, 01777);
        const QString cache = cacheHome + "/tessavane-instance";
        const QString temp = tempRoot + QStringLiteral("/tessavane-%1").arg(::geteuid());
        const auto prepare = [](const QString &path, Folder folder) {
            if (folder == Mine)
                OwnFolder(path, ::geteuid(), 0700);
            else if (folder == Strangers)
                OwnFolder(path, kStranger, 0700);
            else if (folder == OpenToOthers)
                OwnFolder(path, ::geteuid(), 0755);
        };
        prepare(runtime, c.runtime);
        prepare(cache, c.cache);
        prepare(temp, c.temp);
        EnvSetting runtimeDir("XDG_RUNTIME_DIR",
                              c.runtime == Absent ? QByteArray() : QFile::encodeName(runtime));
        EnvSetting cacheDir("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
        EnvSetting tempDir("TMPDIR", QFile::encodeName(tempRoot));

        const QString path = SingleInstance::DefaultSocketPath();
        const QString expected = QLatin1String(c.expected) == QLatin1String("runtime") ? runtime
                                 : QLatin1String(c.expected) == QLatin1String("cache") ? cache
                                 : QLatin1String(c.expected) == QLatin1String("temp")  ? temp
                                                                                       : QString();
        EXPECT_EQ(path, expected.isEmpty() ? QString() : expected + "/tessavane.socket");
        if (!path.isEmpty()) {
            EXPECT_TRUE(IsPrivateFolderOfMine(QFileInfo(path).path()));
        }
        // Whatever the folders, a start is never stopped by a stranger.
        SingleInstance start(path);
        EXPECT_TRUE(start.claim());
    }
}

// Another user listening where a start looks for the running copy (their
// own folder, a folder open to others, or the user's own folder) is not
// the running copy: the start goes on alone, and does not listen where
// another user could take the place over.
TEST(SingleInstanceTest, AStrangersListenerIsNotTheRunningCopy)
{
    enum Place { MyFolder, StrangersFolder, OpenFolder };
    struct Case {
        const char *name;
        Place place;
        bool strangerListens;
        bool listensThere; // this start takes the place
    } cases[] = {
        {"a stranger listening in my folder", MyFolder, true, false},
        {"a stranger listening in their folder", StrangersFolder, true, false},
        {"a stranger listening in an open folder", OpenFolder, true, false},
        {"nobody in their folder", StrangersFolder, false, false},
        {"nobody in an open folder", OpenFolder, false, false},
        {"nobody in my folder", MyFolder, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString folder = tmp.path() + "/place";
        OwnFolder(folder, c.place == StrangersFolder ? kStranger : ::geteuid(),
                  c.place == OpenFolder ? 01777 : 0700);
        const QString path = folder + "/tessavane.socket";
        std::unique_ptr<StrangersListener> stranger;
        if (c.strangerListens) {
            stranger = std::make_unique<StrangersListener>(path);
            ASSERT_TRUE(stranger->listening());
        }

        SingleInstance start(path);
        EXPECT_TRUE(start.claim());
        if (c.strangerListens) {
            // The stranger's socket stays theirs.
            struct stat st;
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
            EXPECT_TRUE(S_ISSOCK(st.st_mode));
        }
        if (c.listensThere) {
            QSignalSpy asked(&start, &SingleInstance::activationRequested);
            EXPECT_FALSE(ClaimFromAnotherStart(path));
            EXPECT_TRUE(WaitFor([&] { return asked.count() == 1; }));
        } else if (!c.strangerListens) {
            EXPECT_FALSE(QFileInfo::exists(path));
        }
    }
}

// Without a runtime folder a stranger who made the temporary folder's
// runtime place their own and listens where the socket used to go does not
// hold the start back.
TEST(SingleInstanceTest, WithoutARuntimeFolderAStrangerCannotHoldTheStartBack)
{
    QTemporaryDir tmp;
    const QString tempRoot = tmp.path() + "/tmp";
    OwnFolder(tempRoot, 0, 01777);
    EnvSetting runtimeDir("XDG_RUNTIME_DIR", QByteArray());
    EnvSetting tempDir("TMPDIR", QFile::encodeName(tempRoot));
    EnvSetting user("USER", "tester");
    EnvSetting cacheDir("XDG_CACHE_HOME", QFile::encodeName(tmp.path() + "/cache"));
    const QString userName = QString::fromLocal8Bit(qgetenv("LOGNAME"));
    // The places a start looked at: the runtime folder Qt makes in the
    // temporary folder, and the socket named after the user there.
    for (const QString &name : {QStringLiteral("root"), QStringLiteral("tester"), userName}) {
        if (!name.isEmpty())
            OwnFolder(tempRoot + "/runtime-" + name, kStranger, 0777);
    }
    StrangersListener stranger(tempRoot + "/tessavane-tester.socket");
    ASSERT_TRUE(stranger.listening());

    SingleInstance start;
    EXPECT_TRUE(start.claim());
    EXPECT_FALSE(ClaimFromAnotherStart(SingleInstance::DefaultSocketPath()));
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
