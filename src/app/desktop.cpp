#include "app/desktop.h"

#include "app/appconfig.h"
#include "app/dialogs.h"
#include "app/pathhelpers.h"
#include "app/sharedvalues.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDate>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSoundEffect>
#include <QStandardPaths>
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
    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }
    bool startProgram(const QString &program, const QStringList &arguments) override
    {
        return QProcess::startDetached(program, arguments);
    }
    bool showInFolder(const QString &filePath) override;
};

bool DesktopLauncher::showInFolder(const QString &filePath)
{
    const QString uri = QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{uri} << QString();
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(filePath).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QDesktopServices::openUrl(folder);
    // Asked without waiting: a file manager that is slow to answer never
    // holds up the window. Without one, the folder opens instead.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher *done) {
                         if (done->isError())
                             QDesktopServices::openUrl(folder);
                         done->deleteLater();
                     });
    return true;
}

Launcher *&installedLauncher()
{
    static Launcher *installed = nullptr;
    return installed;
}
} // namespace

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

namespace
{
// The value of key in group of a freedesktop key file (mimeapps.list, a
// .desktop entry); empty when absent.
QString KeyFileValue(const QString &path, const QString &group, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    const QString prefix = key + QLatin1Char('=');
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        if (text.startsWith(QLatin1Char('[')))
            inGroup = text == header;
        else if (inGroup && text.startsWith(prefix))
            return text.mid(prefix.size()).trimmed();
    }
    return {};
}

// The desktop entry of the default application for a MIME type, looked up
// as xdg-mime does: mimeapps.list in the configuration folders, then in the
// data folders' applications, then their defaults.list.
QString DefaultApplicationEntry(const QString &mimeType)
{
    QStringList lists;
    for (const QString &dir :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists << dir + QStringLiteral("/mimeapps.list");
    const QStringList appDirs =
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString &dir : appDirs)
        lists << dir + QStringLiteral("/mimeapps.list");
    for (const QString &dir : appDirs)
        lists << dir + QStringLiteral("/defaults.list");
    for (const QString &list : lists) {
        const QString value = KeyFileValue(list, QStringLiteral("Default Applications"), mimeType);
        for (const QString &id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (id.contains(QLatin1Char('/')))
                continue;
            const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
            if (!entry.isEmpty())
                return entry;
        }
    }
    return {};
}
} // namespace

QStringList TextEditorCommand(const QString &filePath)
{
    const QString entry = DefaultApplicationEntry(QStringLiteral("text/plain"));
    if (entry.isEmpty())
        return {};
    const QString line =
        KeyFileValue(entry, QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
    QStringList command;
    bool filePlaced = false;
    for (const QString &part : QProcess::splitCommand(line)) {
        if (part == QLatin1String("%f") || part == QLatin1String("%F") ||
            part == QLatin1String("%u") || part == QLatin1String("%U")) {
            command << filePath;
            filePlaced = true;
        } else if (part.size() == 2 && part.startsWith(QLatin1Char('%'))) {
            continue; // other field codes (%i, %c, %k) carry nothing needed here
        } else {
            command << part;
        }
    }
    if (command.isEmpty())
        return {};
    if (!filePlaced)
        command << filePath;
    return command;
}

bool OpenInTextEditor(const QString &filePath)
{
    const QStringList command = TextEditorCommand(filePath);
    if (!command.isEmpty())
        return StartProgram(command.first(), command.mid(1));
    return launcher().openUrl(QUrl::fromLocalFile(filePath));
}

QString BrowseStartFolderFor(const QString &startFolder)
{
    QString start = startFolder.trimmed().isEmpty() ? QStringLiteral("/") : startFolder;
    // A folder path ending in "/" opens at its parent; the root stays.
    const qsizetype slash = start.left(start.size() - 1).lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        start = start.left(slash + 1);
    if (!FolderExists(start))
        start = QStringLiteral("/");
    return start;
}

QString BrowseForFolder(const QString &startFolder, const QString &title)
{
    QString chosen = dialogs().existingDirectory(title, BrowseStartFolderFor(startFolder));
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
    playedSounds().append(number);
    const QString path = AppFile(QString::number(number) + QStringLiteral(".wav"));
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
    auto &effect = (*effects)[number];
    if (!effect) {
        effect = std::make_unique<QSoundEffect>();
        effect->setSource(QUrl::fromLocalFile(path));
    }
    effect->play();
}

QString ShortPathOf(const QString &path)
{
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace quorvex
