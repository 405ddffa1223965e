#pragma once

#include <QString>

namespace quorvex
{

// A small registry of the application's own, kept in an INI file beside the
// settings, for the values the application writes and reads by registry
// path ("HKEY_LOCAL_MACHINE\SOFTWARE\...").

struct RegistryPath {
    QString root; // empty: no root key, callers do nothing
    QString subKey;
};

RegistryPath SplitRegistryPath(const QString &path);

bool RegWriteDword(const QString &path, const QString &valueName, quint32 value);
// Decimal text of the stored 32-bit value, "Error" when missing, empty
// without a root key.
QString RegReadDword(const QString &path, const QString &valueName);
bool RegWriteString(const QString &path, const QString &valueName, const QString &value);
QString RegReadString(const QString &path, const QString &valueName);

// Location of the registry file.
QString RegistryFilePath();

// Writes the browser emulation value for this executable (10001).
void SetBrowserEmulation();

} // namespace quorvex
