// Text decoding under every character set glibc knows: the first two bytes
// of the input choose the set, the rest is the text.
#include "fuzzsupport.h"

#include "web/pagefetch.h"

#include <QProcess>
#include <QStringList>

using namespace quorvex;

namespace
{
QStringList g_charsets;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::InitApplication(argc, argv);
    QProcess list;
    list.start(QStringLiteral("iconv"), {QStringLiteral("-l")});
    list.waitForFinished();
    for (const QByteArray &line : list.readAllStandardOutput().split('\n')) {
        for (QByteArray name : line.split(',')) {
            name = name.trimmed();
            while (name.endsWith('/'))
                name.chop(1);
            if (!name.isEmpty())
                g_charsets << QString::fromLatin1(name);
        }
    }
    g_charsets << QStringLiteral("utf-8") << QStringLiteral("GBK") << QStringLiteral("no-such-set");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const QString charset = g_charsets.at((data[0] << 8 | data[1]) % g_charsets.size());
    DecodeBytes(fuzz::Bytes(data + 2, size - 2), charset);
    return 0;
}
