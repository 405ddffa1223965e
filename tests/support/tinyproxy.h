#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace quorvex::test
{

// A port on 127.0.0.1 with nothing listening on it.
int ClosedPort();

// tinyproxy started from the test with its own configuration on a free
// port; it adds "Via: 1.1 <ViaName>" to what it forwards and logs each
// request to its own log file.
class TinyProxy
{
public:
    static constexpr const char *kViaName = "quorvex-test-proxy";
    static bool Available();
    TinyProxy() = default;
    ~TinyProxy();
    TinyProxy(const TinyProxy &) = delete;
    TinyProxy &operator=(const TinyProxy &) = delete;

    bool start();
    QString address() const; // "127.0.0.1:port"
    int port() const { return m_port; }
    QString log() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace quorvex::test
