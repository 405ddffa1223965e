#pragma once

#include <httplib.h>

#include <QString>
#include <memory>
#include <thread>

namespace quorvex::test
{

// An HTTP (or HTTPS) server on 127.0.0.1 at a free port, running on its own
// thread for the life of the object. Routes are added on server() before
// start().
class LocalServer
{
public:
    LocalServer();
    // HTTPS with the given certificate and key files.
    LocalServer(const QString &certFile, const QString &keyFile);
    ~LocalServer();

    httplib::Server &server() { return *m_server; }
    void start();
    void stop();
    int port() const { return m_port; }
    // "http://127.0.0.1:port" + path
    QString url(const QString &path = QStringLiteral("/")) const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_tls = false;
};

} // namespace quorvex::test
