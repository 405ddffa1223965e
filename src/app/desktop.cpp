/*
 * Routes desktop actions through one replaceable Launcher: opening files and addresses, showing a
 * file in its folder, and starting programs and editors. launcher() returns the object installed
 * with setLauncher, or else a built-in one that uses the desktop helpers, Qt and the session
 * D-Bus. The free functions add file checks and xdg-open fallbacks on top of it. The file also
 * builds the suggestion mail, picks start folders for folder dialogs, and plays prompt sounds
 * copied out of the resources into the data folder.
 */
#include "app/desktop.h"

#include "app/appconfig.h"
#include "app/appfolder.h"
#include "app/desktopapps.h"
#include "app/dialogs.h"
#include "app/pathhelpers.h"
#include "app/settingsstore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSoundEffect>
#include <QUrl>

#include <map>
#include <memory>

namespace quorvex
{

namespace
{
class DesktopLauncher final : public Launcher
{
public:
    // Files and folders open through GIO, as the desktop's file manager opens
    // them; other addresses (web pages, mail drafts) through Qt.
    bool openUrl(const QUrl &url) override
    {
        if (url.isLocalFile())
            return desktopapps::OpenFile(url.toLocalFile());
        return QDesktopServices::openUrl(url);
    }
    bool startProgram(const QString &program, const QStringList &arguments) override
    {
        return QProcess::startDetached(program, arguments);
    }
    bool showInFolder(const QString &filePath) override;
    bool startApplication(const QString &desktopId, const QString &filePath) override
    {
        return desktopapps::Launch(desktopId, filePath);
    }
};

bool DesktopLauncher::showInFolder(const QString &filePath)
{
    // The file manager's ShowItems call takes a list of file URIs and a startup id; here it gets
    // the absolute path's URI and an empty string.
    const QString uri = QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{uri} << QString();
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(filePath).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus, the parent folder opens directly, without the file selected.
    if (!bus.isConnected())
        return QDesktopServices::openUrl(folder);
    // Asked without waiting: a file manager that is slow to answer never
    // holds up the window. Without one, the folder opens instead.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), qApp);
    // The watcher is also the connection's context object, so the slot dies with it; qApp owns it
    // until deleteLater runs after the reply or the 3-second timeout.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher *done) {
                         if (done->isError())
                             QDesktopServices::openUrl(folder);
                         done->deleteLater();
                     });
    // True only means the request went out; a failure shows up later in the slot, which then opens
    // the folder.
    return true;
}

Launcher *&installedLauncher()
{
    // Null means no launcher is installed, so launcher() uses the built-in one;
    // setLauncher(nullptr) restores that.
    static Launcher *installed = nullptr;
    return installed;
}
} // namespace

bool Launcher::startApplication(const QString &, const QString &)
{
    return false;
}

Launcher &launcher()
{
    static DesktopLauncher desktop;
    Launcher *installed = installedLauncher();
    return installed ? *installed : desktop;
}

void setLauncher(Launcher *l)
{
    installedLauncher() = l;
}

bool StartProgram(const QString &program, const QStringList &arguments)
{
    return launcher().startProgram(program, arguments);
}

void OpenInBrowser(const QString &address, bool reuse)
{
    // When reuse is set, or when opening fails, the address goes to xdg-open instead.
    if (!reuse && launcher().openUrl(QUrl::fromUserInput(address)))
        return;
    // No shell window list here: the default browser program plays the part
    // of the fallback browser.
    StartProgram(QStringLiteral("xdg-open"), {address});
}

void OpenWithAssociatedProgram(const QString &filePath)
{
    if (!FileExists(filePath)) {
        ShowMessage(QStringLiteral("文件不存在！"), MessageIcon::Error);
        return;
    }
    if (!launcher().openUrl(QUrl::fromLocalFile(filePath)))
        StartProgram(QStringLiteral("xdg-open"), {filePath});
}

bool RevealInFolder(const QString &filePath)
{
    const QString path = filePath.trimmed();
    if (!FileExists(path))
        return false;
    return launcher().showInFolder(path);
}

QString TextEditorEntry()
{
    return desktopapps::ApplicationFor(QStringLiteral("text/plain"));
}

bool OpenInTextEditor(const QString &filePath)
{
    // The editor registered for text/plain is tried first; if there is none or it fails to start,
    // the file is opened like any other file.
    if (const QString editor = TextEditorEntry();
        !editor.isEmpty() && launcher().startApplication(editor, filePath))
        return true;
    return launcher().openUrl(QUrl::fromLocalFile(filePath));
}

QString BrowseStartFolderFor(const QString &startFolder)
{
    return DialogStartFolder(startFolder);
}

namespace
{
// The path itself when it is a folder, else the nearest folder above it
// that exists; empty for a relative or empty path, or when only the root is
// left, so that the caller can offer a better place.
QString ExistingFolderAt(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (!trimmed.startsWith(QLatin1Char('/')))
        return {};
    if (trimmed == QLatin1String("/"))
        return trimmed;
    QString folder = QDir::cleanPath(trimmed);
    // Walks up one level at a time, so "/a/b/c.txt" with only "/a" existing gives "/a/". The loop
    // stops before "/", so the root is never returned for a longer path.
    while (folder.size() > 1) {
        if (QFileInfo(folder).isDir())
            return folder + QLatin1Char('/');
        folder = QFileInfo(folder).path();
    }
    return {};
}
} // namespace

QString DialogStartFolder(const QString &near)
{
    // The order is the given path, then the stored save folder, then the home folder; each result
    // ends in "/".
    if (const QString folder = ExistingFolderAt(near); !folder.isEmpty())
        return folder;
    const QString saveFolder =
        SettingsStore::Read(keys::kSettings, keys::kSaveFolder, keys::DefaultSaveFolder());
    if (const QString folder = ExistingFolderAt(saveFolder); !folder.isEmpty())
        return folder;
    return QDir::homePath() + QLatin1Char('/');
}

QString BrowseForFolder(const QString &startFolder, const QString &title)
{
    QString chosen = dialogs().existingDirectory(title, BrowseStartFolderFor(startFolder));
    // A cancelled dialog returns an empty string, which keeps the start folder.
    QString result = chosen.isEmpty() ? startFolder : chosen;
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

QString SuggestionMailAddress()
{
    const QString body =
        QStringLiteral("软件名称：") + kAppTitle + QStringLiteral(" 姓名：          ") +
        QStringLiteral(" Email：           ") + QStringLiteral(" 联系地址：           ") +
        QStringLiteral(" 邮编：              ") + QStringLiteral(" 电话：                    ") +
        QStringLiteral(" 日期：") +
        QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    // The subject and body are placed in the mailto query as written; the date uses the system
    // locale's short format.
    return QStringLiteral("mailto:") + config::SupportMail() + QStringLiteral("?subject=我要对[") +
           kAppTitle + QStringLiteral("]提建议&body=") + body;
}

void SendSuggestionMail()
{
    launcher().openUrl(QUrl(SuggestionMailAddress()));
}

namespace
{
QList<int> &playedSounds()
{
    static QList<int> played;
    return played;
}
} // namespace

const QList<int> &PlayedPromptSounds()
{
    return playedSounds();
}

void PlayPromptSound(int number)
{
    // Every requested number is recorded, even when the file cannot be written and nothing plays,
    // so the list shows requests rather than playback.
    playedSounds().append(number);
    const QString path = AppFile(QString::number(number) + QStringLiteral(".wav"));
    // The sound is copied out of the resources only when the file is missing. A failed write
    // removes the partial file, so the next call tries again.
    if (!FileExists(path)) {
        QFile res(QStringLiteral(":/sounds/%1.wav").arg(number));
        QFile out(path);
        if (!res.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return;
        if (out.write(res.readAll()) < 0) {
            out.remove();
            return;
        }
    }
    // One effect per sound, kept for the run: an effect must outlive its playback.
    // Never destroyed: effects must not outlive the multimedia backend at exit.
    static auto *effects = new std::map<int, std::unique_ptr<QSoundEffect>>;
    // operator[] inserts an empty pointer on first use, which the next lines fill; the source is
    // set only once for each number.
    auto &effect = (*effects)[number];
    if (!effect) {
        effect = std::make_unique<QSoundEffect>();
        effect->setSource(QUrl::fromLocalFile(path));
    }
    effect->play();
}

QString ShortPathOf(const QString &path)
{
    // An existing path is returned unchanged; a missing one gives an empty string.
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace quorvex
