#pragma once

#include <QHash>
#include <QObject>
#include <QSet>

#include <curl/curl.h>

class QSocketNotifier;
class QTimer;

namespace quorvex
{

class CurlTransfer;

// libcurl's multi interface driven by the Qt event loop of the user-interface
// thread: curl tells which sockets to watch (socket notifiers) and when to
// call back (one single-shot timer); completions are collected after each
// call into curl. No threads are involved.
class CurlMulti : public QObject
{
    Q_OBJECT
public:
    // The multi handle of the run, created on first use and owned by the
    // application object.
    static CurlMulti &instance();

    ~CurlMulti() override;

    CURLM *handle() const { return m_multi; }

    // Adds a transfer's easy handle; false when curl refuses it.
    bool add(CurlTransfer *transfer);
    // Removes it again; harmless for a transfer that is not attached.
    void remove(CurlTransfer *transfer);

    int activeCount() const { return int(m_active.size()); }

private:
    CurlMulti();

    struct SocketWatch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    static int socketCallback(CURL *easy, curl_socket_t s, int what, void *userp, void *socketp);
    static int timerCallback(CURLM *multi, long timeoutMs, void *userp);

    void watchSocket(curl_socket_t s, int what, SocketWatch *watch);
    void dropWatch(SocketWatch *watch);
    void socketAction(curl_socket_t s, int events);
    void collectDone();

    CURLM *m_multi = nullptr;
    QTimer *m_timer = nullptr;
    QSet<CurlTransfer *> m_active;
    QSet<SocketWatch *> m_watches;
    bool m_inAction = false;
};

} // namespace quorvex
