#include "web/curlmulti.h"

#include "web/cookiestore.h"
#include "web/curltransfer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

namespace quorvex
{

namespace
{
QPointer<CurlMulti> g_instance;
} // namespace

CurlMulti &CurlMulti::instance()
{
    if (!g_instance) {
        // Parented to the application so that it is gone before the
        // event dispatcher; without an application object it simply lives
        // until process end.
        auto *multi = new CurlMulti;
        if (QCoreApplication::instance())
            multi->setParent(QCoreApplication::instance());
        g_instance = multi;
    }
    return *g_instance;
}

CurlMulti::CurlMulti()
{
    // The cookie store performs curl_global_init before any handle exists.
    CookieStore::instance();
    m_multi = curl_multi_init();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { socketAction(CURL_SOCKET_TIMEOUT, 0); });
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
}

CurlMulti::~CurlMulti()
{
    // Transfers that outlive the multi handle are detached first, so their
    // destructors find nothing left to remove.
    const auto transfers = m_active;
    for (CurlTransfer *t : transfers)
        remove(t);
    curl_multi_cleanup(m_multi);
    for (SocketWatch *w : std::as_const(m_watches))
        delete w;
    m_watches.clear();
}

bool CurlMulti::add(CurlTransfer *transfer)
{
    if (!m_multi || m_active.contains(transfer))
        return false;
    if (curl_multi_add_handle(m_multi, transfer->easy()) != CURLM_OK)
        return false;
    m_active.insert(transfer);
    return true;
}

void CurlMulti::remove(CurlTransfer *transfer)
{
    if (!m_active.remove(transfer))
        return;
    curl_multi_remove_handle(m_multi, transfer->easy());
}

int CurlMulti::socketCallback(CURL *, curl_socket_t s, int what, void *userp, void *socketp)
{
    auto *self = static_cast<CurlMulti *>(userp);
    auto *watch = static_cast<SocketWatch *>(socketp);
    if (what == CURL_POLL_REMOVE) {
        if (watch) {
            self->dropWatch(watch);
            curl_multi_assign(self->m_multi, s, nullptr);
        }
        return 0;
    }
    if (!watch) {
        watch = new SocketWatch;
        self->m_watches.insert(watch);
        curl_multi_assign(self->m_multi, s, watch);
    }
    self->watchSocket(s, what, watch);
    return 0;
}

int CurlMulti::timerCallback(CURLM *, long timeoutMs, void *userp)
{
    auto *self = static_cast<CurlMulti *>(userp);
    if (timeoutMs < 0)
        self->m_timer->stop();
    else
        self->m_timer->start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlMulti::watchSocket(curl_socket_t s, int what, SocketWatch *watch)
{
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !watch->read) {
        watch->read = new QSocketNotifier(s, QSocketNotifier::Read, this);
        connect(watch->read, &QSocketNotifier::activated, this,
                [this, s] { socketAction(s, CURL_CSELECT_IN); });
    }
    if (wantWrite && !watch->write) {
        watch->write = new QSocketNotifier(s, QSocketNotifier::Write, this);
        connect(watch->write, &QSocketNotifier::activated, this,
                [this, s] { socketAction(s, CURL_CSELECT_OUT); });
    }
    if (watch->read)
        watch->read->setEnabled(wantRead);
    if (watch->write)
        watch->write->setEnabled(wantWrite);
}

void CurlMulti::dropWatch(SocketWatch *watch)
{
    // The notifier may be the one whose signal is being handled right now,
    // so it is switched off at once and deleted later.
    for (QSocketNotifier *n : {watch->read, watch->write}) {
        if (!n)
            continue;
        n->setEnabled(false);
        n->disconnect(this);
        n->deleteLater();
    }
    m_watches.remove(watch);
    delete watch;
}

void CurlMulti::socketAction(curl_socket_t s, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi, s, events, &running);
    collectDone();
}

void CurlMulti::collectDone()
{
    int queued = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &queued)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        CURL *easy = msg->easy_handle;
        const CURLcode result = msg->data.result;
        CurlTransfer *transfer = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
        if (!transfer || !m_active.contains(transfer))
            continue;
        // Detached before the transfer hears of it; it reports on its own
        // schedule, never from inside this loop.
        remove(transfer);
        transfer->handleDone(result);
    }
}

} // namespace quorvex
