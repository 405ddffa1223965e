#pragma once

#include <QList>
#include <QString>

namespace quorvex
{

// Version facts the fallback names a system from.
struct OsVersionFacts {
    QString family = QStringLiteral("Windows"); // name put before a four-part version
    QList<int> fileVersion;                     // kernel file version, 4 parts when known
    int platform = 2;
    int major = 0;
    int minor = 0;
    int build = 0;
    int servicePackMajor = 0;
    int servicePackMinor = 0;
    int suiteMask = 0;
    int productType = 1; // 1 workstation, 2 domain controller, 3 server
    QString edition;     // edition name appended on version 6 systems
};

// Names a system from version numbers alone.
QString OsNameFromVersion(const OsVersionFacts &facts);

// The parts read from the system for the description line.
struct OsReleaseFacts {
    QString productName; // empty: unknown, the fallback names the system
    QString release;
    QString build;
};

QString ComposeOsVersionText(const OsReleaseFacts &release, const OsVersionFacts &fallback);

QString OsBitness();     // "64" or "32"
QString OsVersionText(); // product " 版本:" release " (内部版本:" build ")"
// OsVersionText() + "[" + OsBitness() + "位]"
QString BuildOsDescription();

// Readers of the Linux sources, exposed for tests.
OsReleaseFacts ReadOsRelease(const QString &osReleaseText, const QString &kernelRelease);
OsVersionFacts KernelVersionFacts(const QString &kernelRelease);

} // namespace quorvex
