/*
 * Checks that the version facts of either platform become one name line in a fixed wording:
 * numeric version records, a kernel file version, a kernel release string or os-release text. The
 * first test runs a table of facts through OsNameFromVersion. The second reads release text with
 * ReadOsRelease and joins it with kernel facts in ComposeOsVersionText. It also checks the ending
 * of the live BuildOsDescription.
 */
#include "app/osdescription.h"

#include <gtest/gtest.h>

using namespace quorvex;

TEST(OsNameFromVersion, VersionTable)
{
    // Every case shares build 1234, so each bracket reads major.minor.1234 unless a kernel file
    // version changes the shape.
    auto facts = [](int platform, int major, int minor) {
        OsVersionFacts f;
        f.platform = platform;
        f.major = major;
        f.minor = minor;
        f.build = 1234;
        return f;
    };
    struct Case {
        OsVersionFacts f;
        QString expected;
    };
    // The same 5.1 version reads Home with suite mask 512 and Professional with service pack 3, so
    // the table pins which field picks the edition word.
    OsVersionFacts xpHome = facts(2, 5, 1);
    xpHome.suiteMask = 512;
    OsVersionFacts xpSp3 = facts(2, 5, 1);
    xpSp3.servicePackMajor = 3;
    OsVersionFacts server2008 = facts(2, 6, 0);
    server2008.productType = 3;
    server2008.edition = QStringLiteral("Server Standard Edition (full installation)");
    OsVersionFacts win7sp1 = facts(2, 6, 1);
    win7sp1.edition = QStringLiteral("Ultimate Edition");
    win7sp1.servicePackMajor = 1;
    win7sp1.servicePackMinor = 2;
    OsVersionFacts r2 = facts(2, 5, 2);
    r2.suiteMask = 274;
    OsVersionFacts kernel10 = facts(2, 10, 0);
    // A file version of 10.0 replaces the whole text with its four parts. A file version of 6.3
    // adds them in plain brackets after the name. With 6.1 the platform facts still decide the
    // text.
    kernel10.fileVersion = {10, 0, 19041, 1};
    OsVersionFacts kernel81 = facts(2, 6, 3);
    kernel81.fileVersion = {6, 3, 9600, 17031};
    OsVersionFacts kernel7 = facts(2, 6, 1);
    kernel7.fileVersion = {6, 1, 7601, 1};
    kernel7.edition = QStringLiteral("Home Premium Edition");

    // A kernel string gives four parts: "6.1.0-13-amd64" takes 13 from after the dash, and
    // "6.8.12" gets 0 as its fourth part.
    const Case cases[] = {
        {facts(0, 0, 0), QStringLiteral("DOS [Version: 0.0.1234]")},
        {facts(1, 4, 10), QStringLiteral("Windows 98 [Version: 4.10.1234]")},
        {facts(1, 4, 90), QStringLiteral("Windows Millennium Edition [Version: 4.90.1234]")},
        {facts(1, 4, 3), QStringLiteral(" [Version: 4.3.1234]")},
        {facts(2, 4, 0), QStringLiteral("Windows NT 4.0 [Version: 4.0.1234]")},
        {facts(2, 5, 0), QStringLiteral("Windows 2000 [Version: 5.0.1234]")},
        {xpHome, QStringLiteral("Windows XP Home [Version: 5.1.1234]")},
        {xpSp3, QStringLiteral("Windows XP Professional Service Pack 3 [Version: 5.1.1234]")},
        {r2, QStringLiteral("Windows Server 2003 R2 Enterprise [Version: 5.2.1234]")},
        {server2008, QStringLiteral("Windows Server 2008 Server Standard Edition (full "
                                    "installation) [Version: 6.0.1234]")},
        {win7sp1,
         QStringLiteral("Windows 7 Ultimate Edition Service Pack 1.2 [Version: 6.1.1234]")},
        {facts(2, 6, 4), QStringLiteral("Windows 10  [Version: 6.4.1234]")},
        {facts(2, 6, 7), QStringLiteral("未知系统  [Version: 6.7.1234]")},
        {facts(2, 7, 0), QStringLiteral(" [Version: 7.0.1234]")},
        {facts(9, 1, 1), QStringLiteral("Unknown System Version! [Version: 1.1.1234]")},
        {kernel10, QStringLiteral("Windows 10.0.19041.1")},
        {kernel81, QStringLiteral("Windows 8.1 [6.3.9600.17031]")},
        {kernel7, QStringLiteral("Windows 7 Home Premium Edition [Version: 6.1.1234]")},
        {KernelVersionFacts(QStringLiteral("6.1.0-13-amd64")), QStringLiteral("Linux 6.1.0.13")},
        {KernelVersionFacts(QStringLiteral("6.8.12")), QStringLiteral("Linux 6.8.12.0")},
    };
    // The expected text goes into the failure message because the rows have no other label.
    for (const Case &c : cases)
        EXPECT_EQ(OsNameFromVersion(c.f), c.expected) << c.expected.toStdString();
}

TEST(OsDescription, LinuxSourcesInTheSameShape)
{
    // The comment line and the unquoted codename check that both line shapes are read. The
    // composed text uses NAME, not PRETTY_NAME, with VERSION_ID and the kernel string passed in.
    const QString osRelease = QStringLiteral("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                             "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
                                             "VERSION_CODENAME=bookworm\n# comment\n");
    const OsReleaseFacts r = ReadOsRelease(osRelease, QStringLiteral("6.1.0-13-amd64"));
    EXPECT_EQ(ComposeOsVersionText(r, {}),
              QStringLiteral("Debian GNU/Linux 版本:12 (内部版本:6.1.0-13-amd64)"));

    // Without a product name the kernel version names the system.
    const OsReleaseFacts none = ReadOsRelease(QString(), QStringLiteral("6.1.0"));
    EXPECT_EQ(ComposeOsVersionText(none, KernelVersionFacts(QStringLiteral("6.1.0"))),
              QStringLiteral("Linux 6.1.0.0"));

    // Missing release facts stand as "Error".
    const OsReleaseFacts partial = ReadOsRelease(QStringLiteral("NAME=Arch Linux\n"), QString());
    // The unquoted NAME value is taken whole, including its space.
    EXPECT_EQ(ComposeOsVersionText(partial, {}),
              QStringLiteral("Arch Linux 版本:Error (内部版本:Error)"));

    // BuildOsDescription reads the running machine, so only its ending is fixed: the bitness tag
    // comes straight after the text with no space before it.
    const QString description = BuildOsDescription();
    EXPECT_TRUE(description.endsWith(QStringLiteral("[64位]")) ||
                description.endsWith(QStringLiteral("[32位]")))
        << description.toStdString();
    EXPECT_FALSE(description.contains(QStringLiteral(" [64位]")));
}
