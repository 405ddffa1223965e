#pragma once

#include <QString>

namespace quorvex
{

// What the search window's address box opens for the text typed in it: an
// address with a scheme as written; a bare host, or a host with a path,
// over https; any other text (words, a phrase) as a search of the journal
// site. Empty for empty text.
QString AddressForInput(const QString &text);

// Whether the text starts with a host name (a dotted name, "localhost" or
// an IPv4 address), with an optional port, and holds no blank.
bool LooksLikeHostAddress(const QString &text);

} // namespace quorvex
