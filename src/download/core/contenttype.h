#pragma once

#include <QString>

namespace quorvex
{

class DownloadList;

// The type word of a file judged from its bytes ("pdf", "htm", "doc", ...), or
// empty when it cannot tell or the file cannot be read. Reads at most the
// first 10241 bytes and the last 128; only files under 3 KB are read whole.
QString detectFileType(const QString &filePath);

// The extension for the media type of a Content-Type header value (text/html
// gives "html"; parameters are ignored): at most five letters or digits, or
// empty; never one of the extensions DesktopSafeType replaces.
QString ExtensionForContentType(const QString &text);

// The type an answer names for its body, one rule for both download
// methods: the extension of its Content-Type, else the one of the name in
// its Content-Disposition, else "htm" for a text that declares a charset;
// DesktopSafeType applied. Empty when the answer names none.
QString AnswerFileType(const QByteArray &head);

// A downloaded body never gets an extension that the desktop would run or
// install (programs, scripts, program archives, packages, desktop entries):
// such a type becomes "bin". Other types come back as they are.
QString DesktopSafeType(const QString &type);
// True for the "bin" that DesktopSafeType gives, and for any type it would
// replace: opening such a file asks first.
bool IsRunnableType(const QString &type);

// An error answer (4xx, 5xx) is no download, except a 401 or 403 that
// brings an HTML page: that is the site's sign-in page, which the login
// panel and the automatic re-download act on.
bool IsErrorAnswer(int status, const QString &contentType);
// Why a body fetched whole, without a range, is no article: an error answer
// (IsErrorAnswer) or a slice (206); empty when it may be one.
QString RefusedWholeAnswer(int status, const QString &contentType);

// Judges the row's file and, when its real type differs from the row's type,
// renames the file to the real extension (the next free numbered name when
// that is taken; DesktopSafeType applied) and updates the row's name and
// type. True when renamed.
bool CorrectFileType(DownloadList &list, int row);

} // namespace quorvex
