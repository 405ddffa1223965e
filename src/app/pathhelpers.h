#pragma once

#include <QString>

namespace quorvex
{

// Paths use "/" as separator; the root "/" plays the part of a drive. Byte
// limits count UTF-8 bytes, which keeps names inside the 255-byte limit of
// Linux file systems.

bool FileExists(const QString &path);
bool FolderExists(const QString &path);

// Cleans a text into a file or folder name of at most 200 bytes: path and
// wildcard characters, line breaks and NULs removed, leading and trailing
// dots dropped. An empty result means the text held no usable name.
QString SafeFileName(const QString &text);

// Leading part of text whose UTF-8 form fits into maxBytes; a character cut
// by the limit is dropped whole.
QString LeftAnsiBytes(const QString &text, int maxBytes);

// Creates every missing folder of an absolute path. Folders that exist are
// taken exactly as they are; the name of each folder to be made is cleaned
// first. "." and ".." are refused. Returns the existing folder without a
// trailing "/", or empty; when a name cleans to nothing the user is told,
// unless badName is given, which then reports it instead.
QString EnsureFolderPath(const QString &path, bool *badName = nullptr);

// The path itself when free, else the first free "name[0001].ext" variant.
QString NextNumberedName(const QString &fullPath);

// Extension without the dot (at most 6 characters), or empty; baseName gets
// the rest of the file name.
QString SplitNameAndExtension(const QString &path, QString *baseName);

// "scheme://host" of an address.
QString SiteRootOf(const QString &address);

// Text without CR, LF or NUL characters.
QString StripLineBreaks(const QString &text);

} // namespace quorvex
