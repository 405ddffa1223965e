#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quorvex::test
{

// One accepted connection of a RawServer, handled on its own thread.
class RawConnection
{
public:
    RawConnection(int fd, const std::atomic<bool> &stopping) : m_fd(fd), m_stopping(stopping) {}

    // Reads the request head (up to the blank line, at most 64 KiB).
    std::string readRequest();
    // Sends all bytes; false once the peer is gone or the server stops.
    bool send(std::string_view bytes);
    // Keeps the connection open, silent, until the peer closes or the server stops.
    void holdOpen();
    // Closes with a TCP reset instead of an orderly close.
    void reset();
    bool stopping() const { return m_stopping.load(); }
    int fd() const { return m_fd; }

private:
    int m_fd;
    const std::atomic<bool> &m_stopping;
};

// A TCP server on 127.0.0.1 that answers every connection with a handler
// written byte by byte: for the broken servers that an HTTP library will
// not play (no head, garbage head, reset, endless body).
class RawServer
{
public:
    using Handler = std::function<void(RawConnection &)>;
    explicit RawServer(Handler handler);
    ~RawServer();

    int port() const { return m_port; }
    QString url(const QString &path = QStringLiteral("/")) const;
    int connections() const { return m_connections.load(); }

private:
    void acceptLoop();

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::list<std::thread> m_workers;
};

} // namespace quorvex::test
