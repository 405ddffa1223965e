#pragma once

#include <QString>

namespace quorvex
{

class DownloadList;

// The type word of a file judged from its bytes ("pdf", "htm", "doc", ...), or
// empty when it cannot tell or the file cannot be read. Reads at most the
// first 10241 bytes and the last 128; only files under 3 KB are read whole.
QString detectFileType(const QString &filePath);

// The extension for the media type of a Content-Type header (text/html gives
// "html"): at most five letters or digits, or empty.
QString ExtensionForContentType(const QString &text);

// Judges the row's file and, when its real type differs from the row's type,
// renames the file to the real extension (the next free numbered name when
// that is taken) and updates the row's name and type. True when renamed.
bool CorrectFileType(DownloadList &list, int row);

} // namespace quorvex
