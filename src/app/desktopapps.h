#pragma once

#include <QString>

// The desktop's applications as GIO knows them (GDesktopAppInfo, GLib's
// implementation of the Desktop Entry and MIME-applications rules): which
// application opens a type of file, and starting one on a file. Only Qt
// types here; GIO's headers stay in desktopapps.cpp, away from Qt's
// keyword macros.
namespace quorvex::desktopapps
{

// The desktop entry id ("org.gnome.TextEditor.desktop") of the application
// the desktop opens files of contentType ("text/plain") with: the default
// of mimeapps.list, else the first associated application. An entry the
// user deleted (Hidden=true), which GIO's default lookup still returns, is
// passed over. Empty when there is none.
QString ApplicationFor(const QString &contentType);

// The content type of a local file as GIO reads it ("text/plain",
// "application/pdf", "inode/directory"); empty for a missing file.
QString ContentTypeOf(const QString &filePath);

// Starts the application of a desktop entry on a local file, as its Exec
// line says: quoting, field codes (%f, %u, %%, …), a terminal for
// Terminal=true, the entry's working folder. False when the entry is
// missing or deleted, or the program did not start.
bool Launch(const QString &desktopId, const QString &filePath);

// Opens a local file or folder with the application for its type
// (ApplicationFor(ContentTypeOf(path))); false when there is none or it
// did not start.
bool OpenFile(const QString &filePath);

} // namespace quorvex::desktopapps
