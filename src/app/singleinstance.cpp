#include "app/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvex
{

namespace
{
const QByteArray kShowRequest = "show\n";
const QByteArray kShownReply = "ok\n";
constexpr int kAnswerWaitMs = 2000;
const QString kSocketName = QStringLiteral("tessavane.socket");

// A real folder (not a link) that the user owns and nobody else may enter:
// no other user can put a socket there or take ours away.
bool IsPrivateFolder(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The folder, made for the user alone when missing; a folder that was
// already there is taken only when it is private.
bool MakePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).path());
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    return IsPrivateFolder(path);
}

bool FitsSocketAddress(const QString &path)
{
    return size_t(QFile::encodeName(path).size()) < sizeof(sockaddr_un::sun_path);
}
} // namespace

SingleInstance::SingleInstance(const QString &socketPath, QObject *parent)
    : QObject(parent), m_socketPath(socketPath)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::DefaultSocketPath()
{
    // The runtime folder is taken only as it is: Qt's stand-in for a missing
    // one lies in the shared temporary folder, where others make names too.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (IsPrivateFolder(runtime) && FitsSocketAddress(runtime + QLatin1Char('/') + kSocketName))
        return runtime + QLatin1Char('/') + kSocketName;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QStringList folders{
        cache.isEmpty() ? QString() : cache + QStringLiteral("/tessavane-instance"),
        QDir::tempPath() + QStringLiteral("/tessavane-") + QString::number(::geteuid())};
    for (const QString &folder : folders) {
        const QString path = folder + QLatin1Char('/') + kSocketName;
        if (FitsSocketAddress(path) && MakePrivateFolder(folder))
            return path;
    }
    return {};
}

SingleInstance::Listener SingleInstance::askRunningCopy()
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kAnswerWaitMs))
        return Listener::None;
    // Only the user's own program is the running copy; a listener of
    // another user (root may reach any socket) is told nothing.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != ::geteuid())
        return Listener::Stranger;
    // A connection means a live copy (a left-over socket refuses it). When
    // that copy is busy and answers late, it still shows its windows once
    // its event loop runs; a second copy must not start meanwhile.
    socket.write(kShowRequest);
    socket.waitForBytesWritten(kAnswerWaitMs);
    while (!socket.canReadLine() && socket.waitForReadyRead(kAnswerWaitMs)) {
    }
    return Listener::RunningCopy;
}

bool SingleInstance::claim()
{
    // A socket where others may write could be theirs at any moment: the
    // start then goes on alone rather than trusting or taking that place.
    if (m_socketPath.isEmpty() || !FitsSocketAddress(m_socketPath) ||
        !IsPrivateFolder(QFileInfo(m_socketPath).absolutePath()))
        return true;
    switch (askRunningCopy()) {
    case Listener::RunningCopy:
        return false;
    case Listener::Stranger:
        return true;
    case Listener::None:
        break;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        // Nobody answered, so the socket is left over from a copy that
        // ended without removing it: take it over.
        QLocalServer::removeServer(m_socketPath);
        if (!m_server->listen(m_socketPath)) {
            // Another start may have won the race a moment ago.
            if (askRunningCopy() == Listener::RunningCopy)
                return false;
            delete m_server;
            m_server = nullptr;
            return true;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kShowRequest.size())
                    socket->disconnectFromServer();
                return;
            }
            const QByteArray request = socket->readLine();
            if (request == kShowRequest) {
                socket->write(kShownReply);
                socket->flush();
                emit activationRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace quorvex
