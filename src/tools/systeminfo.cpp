/*
 * Finds and starts a program that shows system information. FindSystemInfoProgram tries two
 * registry sources first: a full path stored under one key, then a folder stored under another key
 * joined with a fixed file name. Each is accepted only if it names a runnable file. After that it
 * searches PATH for desktop programs in a fixed order. StartSystemInfoProgram starts whatever was
 * found.
 */
#include "tools/systeminfo.h"

#include "app/desktop.h"
#include "app/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quorvex
{

namespace
{
// A bare name, a relative path or a folder fails, so a registry value must hold a full path to an
// executable file.
bool isRunnableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}
} // namespace

bool GetKeyValue(const QString &keyPath, const QString &valueName, QString *value)
{
    *value = RegReadString(keyPath, valueName);
    // The output is always overwritten; a missing value and an empty one both give false.
    return !value->isEmpty();
}

SystemInfoProgram FindSystemInfoProgram()
{
    QString value;
    if (GetKeyValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                    QStringLiteral("PATH"), &value) &&
        isRunnableFile(value))
        return {value, {}};
    if (GetKeyValue(
            QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools Location"),
            QStringLiteral("MSINFO"), &value)) {
        // filePath joins the stored folder and the file name; a folder of "C:/Tools" gives
        // "C:/Tools/MSINFO32.EXE".
        const QString program = QDir(value).filePath(QStringLiteral("MSINFO32.EXE"));
        if (isRunnableFile(program))
            return {program, {}};
    }
    // The desktops' own system-information programs, best known first.
    const QList<SystemInfoProgram> known = {
        {QStringLiteral("kinfocenter"), {}},
        {QStringLiteral("hardinfo"), {}},
        {QStringLiteral("gnome-control-center"), {QStringLiteral("info-overview")}},
        {QStringLiteral("xfce4-about"), {}},
    };
    // The first candidate on PATH wins, and its full path comes back with the candidate's
    // arguments, for example gnome-control-center with info-overview.
    for (const SystemInfoProgram &candidate : known) {
        const QString path = QStandardPaths::findExecutable(candidate.program);
        if (!path.isEmpty())
            return {path, candidate.arguments};
    }
    return {};
}

bool StartSystemInfoProgram()
{
    const SystemInfoProgram found = FindSystemInfoProgram();
    // The short circuit keeps an empty program from ever reaching StartProgram.
    return !found.program.isEmpty() && StartProgram(found.program, found.arguments);
}

} // namespace quorvex
