#pragma once

#include "support/localserver.h"
#include "support/testenv.h"
#include "support/tinyproxy.h"

#include <QString>

#include <memory>

namespace quorvex::test
{

// Transfer tests: short waits, the test CA trusted, a first-run state.
class WebTest : public AppTest
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// A file of tests/fixtures/tls.
QString TlsFile(const QString &name);
// An HTTPS server with the test certificate (trusted) or the untrusted one.
std::unique_ptr<LocalServer> MakeTlsServer(bool trusted = true);

// Resident set size of this process in KiB, from /proc.
qint64 ResidentKiB();

} // namespace quorvex::test

#include "support/rawserver.h"

#include <QList>
#include <vector>

namespace quorvex::test
{

// Bodies served by the standard site.
QByteArray LenBody();     // 10 000 bytes, with Content-Length
QByteArray ChunkedBody(); // sent in three chunks
QByteArray BigBody();     // 5 MiB, with Content-Length
QByteArray CloseBody();   // 3 000 bytes, neither length nor chunks: ends with the connection
QByteArray GbkBytes();    // "中文网页" in GBK

// The standard HTTP site of the transfer tests:
//   /len /chunked /big  bodies above     /status/<code>  that status, body "status <code>"
//   /redirect -> /len   /loop -> /loop   /echo/<header>  the request header's value
//   /setcookie  /text?b=<body>&type=<content type>  /gbk  a GBK page
void AddSiteRoutes(httplib::Server &server);

// A broken server and the outcome the transfer must reach.
struct Fault {
    QString name;
    QString url;
    bool headArrives = false; // a head is readable before the failure
};

// Every broken server of the tests, started on 127.0.0.1: silence, closing
// without answer, no status line, garbage or oversized head lines, truncated
// body, reset before and after the head, a redirect loop, an invalid
// certificate.
class FaultSite
{
public:
    FaultSite();
    ~FaultSite();
    const QList<Fault> &faults() const { return m_faults; }
    // A server that streams body bytes for as long as the client reads.
    QString endlessUrl() const { return m_endless->url(); }
    // A server that sends a head announcing 1 000 bytes, then 10 bytes, then silence.
    QString stallUrl() const { return m_stall->url(); }
    // A server that accepts and never answers.
    QString silentUrl() const { return m_raw.front()->url(); }
    // Close-delimited body (CloseBody()).
    QString closeDelimitedUrl() const { return m_close->url(); }

private:
    std::vector<std::unique_ptr<RawServer>> m_raw;
    std::unique_ptr<RawServer> m_endless, m_stall, m_close;
    std::unique_ptr<LocalServer> m_loop, m_untrusted;
    QList<Fault> m_faults;
};

} // namespace quorvex::test
