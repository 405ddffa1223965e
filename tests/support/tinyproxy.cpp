/*
 * Starts a real tinyproxy process for proxy tests, with a configuration file and a log file in a
 * temporary folder owned by the object. start() picks a free port, writes the configuration,
 * launches tinyproxy in the foreground and then probes the port until it accepts. The destructor
 * ends the process, first politely and then by force.
 */
#include "support/tinyproxy.h"

#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace quorvex::test
{

int ClosedPort()
{
    // Listening on port 0 makes the system pick a free port. Closing the probe leaves the port
    // free with nothing behind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

bool TinyProxy::Available()
{
    // Looks only on the executable search path, so start() returns false where tinyproxy is not
    // installed.
    return !QStandardPaths::findExecutable(QStringLiteral("tinyproxy")).isEmpty();
}

TinyProxy::~TinyProxy()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Waits up to 3 s after terminate and another 3 s after kill.
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

bool TinyProxy::start()
{
    if (!Available() || !m_dir.isValid())
        return false;
    m_port = ClosedPort();
    const QString conf = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("Port %1\n"
                              "Listen 127.0.0.1\n"
                              "Timeout 30\n"
                              "LogFile \"%2\"\n"
                              "LogLevel Info\n"
                              "MaxClients 20\n"
                              "Allow 127.0.0.1\n"
                              "ViaProxyName \"%3\"\n")
                   .arg(m_port)
                   .arg(m_dir.filePath(QStringLiteral("tinyproxy.log")))
                   .arg(QLatin1String(kViaName))
                   .toUtf8());
    file.close();
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -d keeps tinyproxy in the foreground, so QProcess tracks the proxy itself rather than a
    // launcher that exits at once.
    m_process.start(QStringLiteral("tinyproxy"),
                    {QStringLiteral("-d"), QStringLiteral("-c"), conf});
    if (!m_process.waitForStarted(5000))
        return false;
    // Up to 100 tries, each a connect of up to 100 ms plus a 50 ms pause, so about 15 s at most.
    // It stops early if the process has exited.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (probe.waitForConnected(100))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return false;
}

QString TinyProxy::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString TinyProxy::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("tinyproxy.log")));
    // Returns an empty string until tinyproxy has created its log file.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace quorvex::test
