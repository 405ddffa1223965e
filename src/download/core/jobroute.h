#pragma once

#include "web/curltransfer.h"

#include <QByteArray>
#include <QString>

namespace quorvex
{

// How one download job reaches the site and how long it waits for it. The
// job is the same for both methods; only the route differs: method one goes
// through the transfer control's proxy with a Referer and a limited wait
// for the head, method two takes the system's proxy settings and nothing
// else.
struct JobRoute {
    CurlTransfer::ProxyMode proxy = CurlTransfer::ProxyMode::System;
    QString proxyHostPort; // for ProxyMode::Proxy
    QByteArray referer;    // sent as "Referer:" when not empty
    int headWaitSec = 0;   // 0: the stall limit covers the wait for the head
    int stallSec = 0;      // no progress this long ends the job; 0: the watchdog's
};

} // namespace quorvex
