#pragma once

#include <QString>
#include <QStringList>

class QUrl;

namespace quorvex
{

// What the helpers below ask of the desktop: open an address with its
// handler, start a program with an argument list (never through a shell),
// show a file selected in the file manager, start an installed application
// on a file. The desktop's own one is installed by default; tests install a
// recording one.
class Launcher
{
public:
    virtual ~Launcher() = default;
    virtual bool openUrl(const QUrl &url) = 0;
    virtual bool startProgram(const QString &program, const QStringList &arguments) = 0;
    virtual bool showInFolder(const QString &filePath) = 0;
    // Starts the application of a desktop entry ("org.gnome.TextEditor.desktop")
    // on a file, as the entry says. This base starts nothing and says false,
    // so with a stand-in that does not take it the file opens with its
    // associated program instead.
    virtual bool startApplication(const QString &desktopId, const QString &filePath);
};

Launcher &launcher();
// Installs a launcher; the caller keeps ownership. nullptr restores the
// desktop's own.
void setLauncher(Launcher *l);

// Opens an address in a browser. The default-handler way asks the desktop's
// URL handler; the reuse way (or a failed default way) starts the default
// browser program directly.
void OpenInBrowser(const QString &address, bool reuse);

// Opens a file with the program registered for its type (the desktop's own
// launcher asks GIO, see desktopapps.h); a missing file is reported with
// "文件不存在！".
void OpenWithAssociatedProgram(const QString &filePath);

// Asks the file manager to show the file selected (without waiting for its
// answer; the folder opens when it has none); false for a missing file.
bool RevealInFolder(const QString &filePath);

// Asks for a folder; the result ends with "/". Cancelling keeps the start
// folder as given.
QString BrowseForFolder(const QString &startFolder, const QString &title);
// Folder the dialog opens at for a given start folder: DialogStartFolder.
QString BrowseStartFolderFor(const QString &startFolder);
// The folder a file or folder dialog opens at, ending in "/": the given
// folder, or the folder of the given file, or the nearest one above it that
// exists; without one, the chosen save folder (or the nearest existing one
// above it), else the home folder. Never "/" unless asked for.
QString DialogStartFolder(const QString &near = QString());

// Opens a prepared suggestion mail draft.
void SendSuggestionMail();
// The mailto: address SendSuggestionMail opens (for today's date).
QString SuggestionMailAddress();

// Plays one of the three prompt sounds (101, 102, 103); the WAV file is
// written into the data folder on first use.
void PlayPromptSound(int number);
// Sounds requested so far in this run, in order (shown in the about box's
// diagnostics and read by tests).
const QList<int> &PlayedPromptSounds();

// The desktop entry id of the user's text editor: the application the
// desktop opens text/plain with, as GIO finds it (mimeapps.list, then the
// associations; an entry deleted with Hidden=true passed over). Empty when
// there is none.
QString TextEditorEntry();
// Starts that editor on a file (through the launcher; GIO reads the entry's
// Exec line, quoting, field codes and Terminal=); when there is no editor or
// it did not start, opens the file with its associated program. False when
// nothing started.
bool OpenInTextEditor(const QString &filePath);

// On Linux there is no short form: the path itself when it exists.
QString ShortPathOf(const QString &path);

// Starts a program detached; the hook lets the start of external programs be
// observed. Returns true when the program started.
bool StartProgram(const QString &program, const QStringList &arguments);

} // namespace quorvex
