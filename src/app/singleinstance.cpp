#include "app/singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace quorvex
{

namespace
{
const QByteArray kShowRequest = "show\n";
const QByteArray kShownReply = "ok\n";
constexpr int kAnswerWaitMs = 2000;
} // namespace

SingleInstance::SingleInstance(const QString &socketPath, QObject *parent)
    : QObject(parent), m_socketPath(socketPath)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::DefaultSocketPath()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/tessavane.socket");
    const QString user = qEnvironmentVariable("USER", QStringLiteral("user"));
    return QDir::tempPath() + QStringLiteral("/tessavane-") + user + QStringLiteral(".socket");
}

bool SingleInstance::askRunningCopy()
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kAnswerWaitMs))
        return false;
    // A connection means a live copy (a left-over socket refuses it). When
    // that copy is busy and answers late, it still shows its windows once
    // its event loop runs; a second copy must not start meanwhile.
    socket.write(kShowRequest);
    socket.waitForBytesWritten(kAnswerWaitMs);
    while (!socket.canReadLine() && socket.waitForReadyRead(kAnswerWaitMs)) {
    }
    return true;
}

bool SingleInstance::claim()
{
    if (askRunningCopy())
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        // Nobody answered, so the socket is left over from a copy that
        // ended without removing it: take it over.
        QLocalServer::removeServer(m_socketPath);
        if (!m_server->listen(m_socketPath)) {
            // Another start may have won the race a moment ago.
            if (askRunningCopy())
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
