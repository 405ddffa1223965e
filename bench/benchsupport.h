#pragma once
// Helpers the benchmarks share: CPU and memory readings of this process, test
// files of random bytes, byte comparison, and a file server for a child process.

#include <httplib.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace bench
{

inline double CpuSeconds(const rusage &r)
{
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
inline long StatusKiB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(strlen(key))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Resets the peak resident size so that VmHWM tells the peak of what follows.
inline void ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// A file of pseudo-random bytes (xorshift), different for each seed.
inline void MakeFile(const QString &path, qint64 size, quint32 seed = 0)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 x = 2463534242u ^ seed;
    for (qint64 written = 0; written < size; written += block.size()) {
        for (qsizetype i = 0; i + 4 <= block.size(); i += 4) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            memcpy(block.data() + i, &x, 4);
        }
        f.write(block.constData(), qMin<qint64>(block.size(), size - written));
    }
}

inline bool SameFiles(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

// Child process: serves every file of the folder at /<name> with its length,
// reporting its port through the pipe.
[[noreturn]] inline void ServeFolder(const std::string &folder, int portPipe)
{
    httplib::Server server;
    server.Get(R"(/([A-Za-z0-9_.]+))",
               [&folder](const httplib::Request &req, httplib::Response &res) {
                   const std::string path = folder + "/" + std::string(req.matches[1]);
                   const int fd = ::open(path.c_str(), O_RDONLY);
                   if (fd < 0) {
                       res.status = 404;
                       return;
                   }
                   const off_t size = ::lseek(fd, 0, SEEK_END);
                   res.set_content_provider(
                       size_t(size), "application/octet-stream",
                       [fd](size_t offset, size_t length, httplib::DataSink &sink) {
                           static thread_local std::vector<char> buf(256 * 1024);
                           const ssize_t n =
                               ::pread(fd, buf.data(), std::min(length, buf.size()), off_t(offset));
                           if (n <= 0)
                               return false;
                           sink.write(buf.data(), size_t(n));
                           return true;
                       },
                       [fd](bool) { ::close(fd); });
               });
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // A head and a small body go out at once: without it a reused connection
    // waits for the client's delayed acknowledgement, whoever the client is.
    server.set_tcp_nodelay(true);
    const int port = server.bind_to_any_port("127.0.0.1");
    if (::write(portPipe, &port, sizeof port) != sizeof port)
        _exit(1);
    ::close(portPipe);
    server.listen_after_bind();
    _exit(0);
}

} // namespace bench
