/*
 * Finds why a folder or the settings file cannot be written and turns that into Chinese messages
 * for the user. FolderWriteProblem rejects relative paths, creates the folder and proves it
 * writable with a temporary file. StorageProblemMessage runs that check on the settings folder and
 * the data folder and joins the failures into one start-up message, which is empty when both pass.
 */
#include "app/folderaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

namespace quorvex
{

QString FolderWriteProblem(const QString &folder)
{
    // Only absolute paths are checked, since a relative one would depend on the current directory.
    if (!folder.startsWith(QLatin1Char('/')))
        return QStringLiteral("请输入以“/”开头的完整路径");
    const QString clean = QDir::cleanPath(folder);
    // The nearest part of the path that exists tells what is in the way.
    QString existing = clean;
    // Walks up to the nearest existing ancestor. For "/home/u/a/b" where "/home/u/a" is a file,
    // the loop stops there and the file is named as the obstacle.
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/"))
        existing = QFileInfo(existing).absolutePath();
    const QFileInfo in(existing);
    if (!in.isDir())
        return QStringLiteral("“%1”是一个文件，不是文件夹").arg(existing);
    // mkpath creates every missing level, so a successful check leaves the folder in place.
    if (!QDir().mkpath(clean))
        return QStringLiteral("无法在“%1”中创建文件夹（没有写入权限或磁盘只读）").arg(existing);
    // The probe file is removed again when it goes out of scope; only the success of opening it
    // matters.
    QTemporaryFile probe(clean + QStringLiteral("/.write-test-XXXXXX"));
    if (!probe.open())
        return QStringLiteral("文件夹“%1”无法写入（没有写入权限或磁盘只读）").arg(clean);
    return {};
}

QString StorageProblemMessage(const QString &settingsFile, const QString &dataFolder)
{
    QStringList lines;
    const QString settingsFolder = QFileInfo(settingsFile).absolutePath();
    QString settingsProblem = FolderWriteProblem(settingsFolder);
    // A folder that can be written may still hold a read-only settings file, so an existing file
    // is opened for appending as well.
    if (settingsProblem.isEmpty() && QFileInfo::exists(settingsFile)) {
        // Opening to append changes nothing in the file.
        QFile file(settingsFile);
        if (!file.open(QIODevice::Append))
            settingsProblem = QStringLiteral("设置文件“%1”无法写入（只读）").arg(settingsFile);
    }
    if (!settingsProblem.isEmpty())
        lines << QStringLiteral("设置文件夹：%1\n    %2").arg(settingsFolder, settingsProblem);
    const QString dataProblem = FolderWriteProblem(dataFolder);
    if (!dataProblem.isEmpty())
        lines << QStringLiteral("数据文件夹：%1\n    %2").arg(dataFolder, dataProblem);
    if (lines.isEmpty())
        return {};
    return QStringLiteral("以下文件夹无法写入：\n") + lines.join(QLatin1Char('\n')) +
           QStringLiteral(
               "\n\n本次更改的设置、保存路径记录等将无法保存。请检查文件夹的权限后重新启动软件。");
}

} // namespace quorvex
