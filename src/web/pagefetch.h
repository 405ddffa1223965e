#pragma once

#include <QByteArray>
#include <QString>

namespace quorvex
{

class Inet;

// Downloads one page with the given transfer control (direct connection,
// 20-second time-out), passes the bytes through "tmp_555666.txt" in the
// application folder and returns them decoded in charset. Empty text when
// anything failed. Blocks, yielding to the event loop.
// A page larger than PageTextLimit() is a failed fetch, whatever the
// download size limit is.
QString FetchPageText(const QString &address, const QString &charset, Inet &inet);

// Most bytes of page text held in memory: 32 MiB.
constexpr qint64 PageTextLimit()
{
    return 32LL * 1024 * 1024;
}

// The whole file decoded in charset; empty when the file does not exist or
// charset, trimmed, is empty or unknown.
QString DecodeTextFile(const QString &path, const QString &charset);

// Decodes bytes in a named character set: Qt's own converters for the
// names Qt knows, iconv for the rest (GBK, GB18030, BIG5 ...). ok is false
// for a name neither knows. An initial byte-order mark is skipped.
QString DecodeBytes(const QByteArray &bytes, const QString &charset, bool *ok = nullptr);

} // namespace quorvex
