// A response head from a server: header values, the Content-Disposition
// name and type, and the type from the Content-Type.
#include "fuzzsupport.h"

#include "download/core/contenttype.h"
#include "download/core/naming.h"
#include "web/curltransfer.h"

using namespace quorvex;

QUORVEX_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = fuzz::Bytes(data, size);
    // Latin-1 maps each byte to exactly one character, so any byte string becomes a head text with
    // nothing lost and no decoding failure.
    const QString head = QString::fromLatin1(raw);
    QString type;
    const QString name = fileNameFromContentDisposition(contentDispositionFromHeader(head), &type);
    fuzz::Require(!name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0')));
    fuzz::Require(type.size() <= 5 && !type.contains(QLatin1Char('/')));
    CurlTransfer::HasBrokenContentLength(raw);
    // These lookups run only to exercise the parser on each field; their results are dropped, and
    // only a crash or sanitizer report counts.
    for (const char *field : {"Content-Length", "Content-Type", "Content-Disposition", "ETag"})
        CurlTransfer::HeaderValue(raw, field);
    // Only the media type before the first ";" is kept and trimmed, so "text/html; charset=utf-8"
    // is looked up as "text/html".
    const QString media = QString::fromLatin1(CurlTransfer::HeaderValue(raw, "Content-Type"))
                              .section(QLatin1Char(';'), 0, 0);
    const QString extension = ExtensionForContentType(media.trimmed());
    fuzz::Require(!extension.contains(QLatin1Char('/')) && !extension.contains(QChar(u'\0')));
    return 0;
}
