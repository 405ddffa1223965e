#include "localserver.h"

#include <chrono>

namespace quorvex::test
{

LocalServer::LocalServer() : m_server(std::make_unique<httplib::Server>()) {}

LocalServer::LocalServer(const QString &certFile, const QString &keyFile)
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    : m_server(std::make_unique<httplib::SSLServer>(certFile.toLocal8Bit().constData(),
                                                    keyFile.toLocal8Bit().constData())),
      m_tls(true)
#else
    : m_server(std::make_unique<httplib::Server>())
#endif
{
    // In a build without OpenSSL both files are ignored and m_tls stays false, so url() gives
    // plain http.
    Q_UNUSED(certFile);
    Q_UNUSED(keyFile);
}

LocalServer::~LocalServer()
{
    stop();
}

void LocalServer::start()
{
    // Without it a keep-alive answer written in two pieces waits for the
    // peer's delayed acknowledgement: tens of milliseconds per request.
    m_server->set_tcp_nodelay(true);
    // The port is known as soon as the bind succeeds, before any request can arrive.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Busy-waits in 1 ms steps so that a test's first request never races the start of listening.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LocalServer::stop()
{
    // joinable is false before start() and after a first stop(), so a second call does nothing.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

QString LocalServer::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port)
        .arg(path);
}

} // namespace quorvex::test
