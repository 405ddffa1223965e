/*
 * Serves loopback TCP connections with a caller-supplied handler, one worker thread per
 * connection. Each blocking step in RawConnection polls in 50 ms slices and checks the shared
 * stopping flag, so a handler can always be ended by the server's destructor. The destructor sets
 * that flag, joins the accept thread, then joins every worker.
 */
#include "support/rawserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex::test
{

std::string RawConnection::readRequest()
{
    std::string head;
    char buf[4096];
    // The size test runs before each read, so the head can pass 64 KiB by up to one 4096-byte
    // buffer. On peer close, stop or the size limit, what was read so far is returned, even
    // without the blank line.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024 && !stopping()) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        head.append(buf, size_t(n));
    }
    return head;
}

bool RawConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (stopping())
            return false;
        pollfd p{m_fd, POLLOUT, 0};
        const int r = poll(&p, 1, 50);
        if (r < 0)
            return false;
        if (r == 0)
            continue;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;
        // Partial writes are handled by dropping the sent prefix and looping. MSG_NOSIGNAL turns a
        // write to a closed peer into an error return instead of SIGPIPE.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

void RawConnection::holdOpen()
{
    char buf[4096];
    while (!stopping()) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        if (::recv(m_fd, buf, sizeof buf, 0) <= 0)
            return;
    }
}

void RawConnection::reset()
{
    // A linger of zero seconds makes close() send a reset. The descriptor is set to -1 so that the
    // worker does not close it a second time.
    linger l{1, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(m_fd);
    m_fd = -1;
}

RawServer::RawServer(Handler handler) : m_handler(std::move(handler))
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose, and getsockname then reads the chosen port back.
    addr.sin_port = 0;
    ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(m_listen, 16);
    socklen_t len = sizeof addr;
    getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer()
{
    m_stopping = true;
    m_acceptThread.join();
    ::close(m_listen);
    // The accept thread is already joined, so the list no longer grows while it is being joined
    // here.
    std::lock_guard lock(m_mutex);
    for (std::thread &t : m_workers)
        t.join();
}

QString RawServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void RawServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        // The count is raised before the handler runs, so it includes connections that are reset
        // or never answered.
        ++m_connections;
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd] {
            RawConnection c(fd, m_stopping);
            m_handler(c);
            if (c.fd() >= 0)
                ::close(c.fd());
        });
    }
}

} // namespace quorvex::test
