#pragma once

#include "web/document.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace quorvex
{

// Parses HTML into the snapshot form with gumbo. The bytes are decoded as
// the page declares (BOM or meta charset) unless utf8 says they already are
// UTF-8. Any input gives a document: the parser repairs what it must.
std::shared_ptr<const dom::DocumentData>
ParseHtmlDocument(const QByteArray &bytes, const QString &address, bool utf8 = false);

} // namespace quorvex
