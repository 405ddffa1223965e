#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>

namespace quorvex
{

// What every transfer to a site owes it: a pause the site asked for
// (429 Too Many Requests, or 503 with Retry-After) holds every request to
// that host until it has passed, and at most a few connections to one host
// are open at once. One clock per host, shared by both download methods and
// the analysis page fetches; all of it lives on the user-interface thread.
class HostPolicy
{
public:
    static HostPolicy &instance();

    // "host" or "host:port" (lower case, without the dot that may end a
    // fully qualified name) of an address; empty for none.
    static QString HostKey(const QString &address);
    // Seconds a Retry-After value asks for: a number of seconds (a day at
    // most, however many digits) or an HTTP date (up to the next whole
    // second; past dates give 0); -1 when it is neither.
    static qint64 RetryAfterSeconds(const QByteArray &value, const QDateTime &nowUtc);
    // An HTTP date in any of its three forms, in UTC; invalid when it is none.
    static QDateTime HttpDate(const QByteArray &value);
    // The row's reason while its host has asked for a pause.
    static QString PauseReason(qint64 seconds);

    // Judges a response head: a 429, or a 503 that names a Retry-After,
    // starts (or lengthens) the pause of the host that answered (address is
    // where the answer came from, after redirects). Returns the pause in
    // seconds (at least 1), or 0 when the answer asks for none.
    qint64 noteAnswer(const QString &address, int status, const QByteArray &rawHead);
    // A request for requested was answered from answered after redirects:
    // until the answering host's pause has passed, requested waits too, so a
    // new attempt does not go straight back to a host that asked for quiet.
    // Transfers note this as their final head arrives.
    void noteRoute(const QString &requested, const QString &answered);
    // Milliseconds until the host may be asked again (0: now); for an
    // address last answered from another host, that host's pause counts too.
    qint64 pauseLeftMs(const QString &address) const;

    // Parallel connections allowed to the host: "每站点连接数" of the options
    // dialog for the journal host (2 by default), else no limit of its own
    // (the download thread count bounds it).
    int connectionLimit(const QString &address) const;
    int openConnections(const QString &address) const;
    // Neither paused nor at its connection limit.
    bool mayConnect(const QString &address) const;
    // Why a transfer to the address must wait now: "网站要求暂停，N秒后重试"
    // or "等待：期刊网站最多同时N个连接"; empty when it may connect.
    QString waitReason(const QString &address) const;
    // "等待：期刊网站最多同时N个连接"
    static QString LimitReason(int limit);

    // Counts one open connection to a host for its lifetime.
    class Lease
    {
    public:
        Lease() = default;
        explicit Lease(const QString &address);
        ~Lease();
        Lease(Lease &&other) noexcept : m_host(std::exchange(other.m_host, QString())) {}
        Lease &operator=(Lease &&other) noexcept;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        void release();

    private:
        QString m_host;
    };

    // Forgets every pause and count (tests).
    void reset();

private:
    qint64 hostPauseLeftMs(const QString &host) const;

    QHash<QString, QDeadlineTimer> m_pauses;
    QHash<QString, int> m_open;
    QHash<QString, QString> m_routes; // requested address -> answering host
    qsizetype m_routesPruneAt = 512;
};

} // namespace quorvex
