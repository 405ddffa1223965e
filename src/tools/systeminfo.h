#pragma once

#include <QString>
#include <QStringList>

namespace quorvex
{

// A program that shows this computer's system information.
struct SystemInfoProgram {
    QString program; // full path
    QStringList arguments;
};

// Reads one value of the application's registry; false (and an empty value)
// when it is not there. Only reads: the about box never writes the registry.
bool GetKeyValue(const QString &keyPath, const QString &valueName, QString *value);

// The system-information program in lookup order: a program named by the
// registry values the system-information tool registers, then the first
// desktop system-information program found on PATH. Empty when none.
SystemInfoProgram FindSystemInfoProgram();

// Starts it; false when there is none or it does not start.
bool StartSystemInfoProgram();

} // namespace quorvex
