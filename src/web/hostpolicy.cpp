/*
 * Keeps process-wide, per-host state for fetching, held by the single HostPolicy from instance().
 * noteAnswer turns 429 and 503 answers into timed pauses per host key, and noteRoute remembers
 * when an address was answered by another host. Lease objects count the connections open per host.
 * pauseLeftMs, connectionLimit and openConnections combine this state in mayConnect, and
 * waitReason explains a refusal with the same tests. reset clears all three maps.
 */
#include "web/hostpolicy.h"

#include "app/appconfig.h"
#include "app/settingsstore.h"
#include "web/curltransfer.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <climits>

namespace quorvex
{

namespace
{
// A 429 without Retry-After still asks for a pause: a minute.
constexpr qint64 kDefaultPauseSec = 60;
// A pause longer than a day is taken as a day.
constexpr qint64 kLongestPauseSec = 24 * 3600;
// Routes kept before those to hosts without a pause are dropped.
constexpr qsizetype kRoutesKept = 512;

int MonthNumber(const QString &name)
{
    static const QStringList months{
        QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"), QStringLiteral("apr"),
        QStringLiteral("may"), QStringLiteral("jun"), QStringLiteral("jul"), QStringLiteral("aug"),
        QStringLiteral("sep"), QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    // Lower-cases the name before the lookup, so an unknown name gives 0, which makes the date
    // invalid later on.
    return int(months.indexOf(name.toLower())) + 1;
}

// The three date forms HTTP accepts: "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994"; the
// day name is not checked.
QDateTime ParseHttpDate(const QByteArray &value)
{
    static const QRegularExpression dayFirst(
        QStringLiteral("^[A-Za-z]+, (\\d{1,2})[ -]([A-Za-z]{3})[ -](\\d{2}|\\d{4}) "
                       "(\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    static const QRegularExpression asctime(QStringLiteral(
        "^[A-Za-z]{3} ([A-Za-z]{3}) (\\d{1,2}) (\\d{2}):(\\d{2}):(\\d{2}) (\\d{4})$"));
    // simplified() collapses the double space of asctime ("Nov  6") to one space, which is the
    // form the patterns expect.
    const QString text = QString::fromLatin1(value.simplified());
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (const auto m = dayFirst.match(text); m.hasMatch()) {
        day = m.captured(1).toInt();
        month = MonthNumber(m.captured(2));
        year = m.captured(3).toInt();
        // Two-digit years below 70 become 20xx, and the rest become 19xx. For example, "06-Nov-94"
        // gives 1994.
        if (m.captured(3).size() == 2)
            year += year < 70 ? 2000 : 1900;
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        second = m.captured(6).toInt();
    } else if (const auto a = asctime.match(text); a.hasMatch()) {
        month = MonthNumber(a.captured(1));
        day = a.captured(2).toInt();
        hour = a.captured(3).toInt();
        minute = a.captured(4).toInt();
        second = a.captured(5).toInt();
        year = a.captured(6).toInt();
    } else {
        return {};
    }
    // Impossible values such as month 0, 31 Feb or 25:00:00 make the result an invalid QDateTime.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}
} // namespace

QDateTime HostPolicy::HttpDate(const QByteArray &value)
{
    return ParseHttpDate(value);
}

HostPolicy &HostPolicy::instance()
{
    static HostPolicy policy;
    return policy;
}

QString HostPolicy::HostKey(const QString &address)
{
    const QUrl url(address.trimmed());
    if (url.host().isEmpty())
        return {};
    const int port = url.port();
    const int standard =
        url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    QString key = url.host().toLower();
    // "journal.example." names the same host as "journal.example".
    if (key.endsWith(QLatin1Char('.')))
        key.chop(1);
    if (key.isEmpty())
        return {};
    // url.port() is -1 when the address names no port.
    if (port > 0 && port != standard)
        key += QLatin1Char(':') + QString::number(port);
    return key;
}

// Returns -1 when the value is empty or unreadable, otherwise seconds from 0 up to a day. The
// value may be either a number of seconds or an HTTP date.
qint64 HostPolicy::RetryAfterSeconds(const QByteArray &value, const QDateTime &nowUtc)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return -1;
    bool digits = true;
    for (const char c : text)
        digits = digits && c >= '0' && c <= '9';
    if (digits) {
        // A number of more digits than a day could need is a day, not no
        // pause at all.
        qsizetype first = 0;
        // Leading zeros are skipped but at least one digit is kept, so "000120" gives 120 and "0"
        // gives 0.
        while (first < text.size() - 1 && text.at(first) == '0')
            ++first;
        // More than 12 significant digits could overflow toLongLong, so such a value becomes a
        // day: "99999999999999999999" gives 86400.
        const qint64 seconds =
            text.size() - first <= 12 ? text.mid(first).toLongLong() : kLongestPauseSec;
        return qMin(seconds, kLongestPauseSec);
    }
    const QDateTime when = ParseHttpDate(text);
    if (!when.isValid())
        return -1;
    // Rounded up: a pause cut to whole seconds would end before the date.
    const qint64 ms = nowUtc.msecsTo(when);
    // A date in the past gives 0. Being 1500 ms away gives 2 seconds.
    return ms <= 0 ? 0 : (ms + 999) / 1000;
}

QString HostPolicy::PauseReason(qint64 seconds)
{
    return QStringLiteral("网站要求暂停，%1秒后重试").arg(qMax<qint64>(1, seconds));
}

// Returns the pause in seconds, or 0 when the answer asks for none. A 429 without a readable
// Retry-After pauses for 60 seconds.
qint64 HostPolicy::noteAnswer(const QString &address, int status, const QByteArray &rawHead)
{
    if (status != 429 && status != 503)
        return 0;
    qint64 seconds = RetryAfterSeconds(CurlTransfer::HeaderValue(rawHead, "Retry-After"),
                                       QDateTime::currentDateTimeUtc());
    if (seconds < 0) {
        // A 503 without Retry-After is an ordinary failure.
        if (status == 503)
            return 0;
        seconds = kDefaultPauseSec;
    }
    // A Retry-After of 0 or a date in the past still pauses for 1 second.
    seconds = qBound<qint64>(1, seconds, kLongestPauseSec);
    const QString host = HostKey(address);
    if (host.isEmpty())
        return 0;
    QDeadlineTimer &pause = m_pauses[host];
    // A pause is only ever lengthened, never shortened. The returned value is the pause this
    // answer asked for, even if a longer pause is kept.
    if (pause.remainingTime() < seconds * 1000)
        pause = QDeadlineTimer(seconds * 1000);
    return seconds;
}

// Maps the trimmed requested address to the host key of the address that answered. If the answer
// came from the same host or has no host, the mapping is removed.
void HostPolicy::noteRoute(const QString &requested, const QString &answered)
{
    const QString address = requested.trimmed();
    const QString host = HostKey(answered);
    if (host.isEmpty() || host == HostKey(address)) {
        m_routes.remove(address);
        return;
    }
    // Pruning keeps routes whose host is still paused. The next prune happens at twice the routes
    // kept, but not before 512: with 10 routes kept it comes at 512, with 300 kept at 600.
    if (m_routes.size() >= m_routesPruneAt) {
        for (auto it = m_routes.begin(); it != m_routes.end();)
            it = hostPauseLeftMs(it.value()) == 0 ? m_routes.erase(it) : std::next(it);
        // Routes to paused hosts stay; the next look comes once as many again arrived.
        m_routesPruneAt = qMax(kRoutesKept, m_routes.size() * 2);
    }
    m_routes.insert(address, host);
}

qint64 HostPolicy::hostPauseLeftMs(const QString &host) const
{
    const auto it = m_pauses.constFind(host);
    if (it == m_pauses.constEnd() || it->hasExpired())
        return 0;
    // Any time left counts as at least 1 ms, so 0 always means no pause.
    return qMax<qint64>(1, it->remainingTime());
}

qint64 HostPolicy::pauseLeftMs(const QString &address) const
{
    const qint64 own = hostPauseLeftMs(HostKey(address));
    const auto route = m_routes.constFind(address.trimmed());
    // An address waits for the longer of its own host's pause and the pause of the host that last
    // answered for it.
    return route == m_routes.constEnd() ? own : qMax(own, hostPauseLeftMs(*route));
}

int HostPolicy::connectionLimit(const QString &address) const
{
    const QString host = HostKey(address);
    // Only the host key built from config::JournalHost has a limit; every other host is unlimited.
    if (host.isEmpty() || host != HostKey(QStringLiteral("http://") + config::JournalHost()))
        return INT_MAX;
    return config::HostConnections();
}

int HostPolicy::openConnections(const QString &address) const
{
    return m_open.value(HostKey(address));
}

// Agrees with waitReason: waitReason gives an empty string exactly when this returns true.
bool HostPolicy::mayConnect(const QString &address) const
{
    return pauseLeftMs(address) == 0 && openConnections(address) < connectionLimit(address);
}

QString HostPolicy::LimitReason(int limit)
{
    return QStringLiteral("等待：期刊网站最多同时%1个连接").arg(limit);
}

// The pause is rounded up to whole seconds, so 1 ms left is reported as 1 second.
QString HostPolicy::waitReason(const QString &address) const
{
    if (const qint64 left = pauseLeftMs(address); left > 0)
        return PauseReason((left + 999) / 1000);
    // Only the journal site has a limit of its own.
    if (const int limit = connectionLimit(address); openConnections(address) >= limit)
        return LimitReason(limit);
    return {};
}

// Counts one open connection for the address's host key in the shared instance. An address without
// a host counts nothing.
HostPolicy::Lease::Lease(const QString &address) : m_host(HostKey(address))
{
    if (!m_host.isEmpty())
        ++instance().m_open[m_host];
}

HostPolicy::Lease::~Lease()
{
    release();
}

HostPolicy::Lease &HostPolicy::Lease::operator=(Lease &&other) noexcept
{
    if (this != &other) {
        release();
        // The moved-from lease is left with an empty host, so its destructor does not decrement
        // the count a second time.
        m_host = std::exchange(other.m_host, QString());
    }
    return *this;
}

void HostPolicy::Lease::release()
{
    if (m_host.isEmpty())
        return;
    auto &open = instance().m_open;
    // The entry is removed at zero, so openConnections goes back to reporting 0 for that host.
    if (--open[m_host] <= 0)
        open.remove(m_host);
    m_host.clear();
}

void HostPolicy::reset()
{
    m_pauses.clear();
    m_open.clear();
    m_routes.clear();
    // Also restores the prune threshold so that route pruning starts over.
    m_routesPruneAt = kRoutesKept;
}

} // namespace quorvex
