#pragma once

#include <QString>
#include <QUrl>

namespace quorvex
{

// The origin of an http(s) address as a browser writes it (URL.origin):
// "scheme://host" with the port only when it is not the scheme's default,
// the host in lower case (IPv6 in brackets). Empty for any other scheme or
// without a host: such an address matches no origin.
QString WebOrigin(const QUrl &url);

} // namespace quorvex
