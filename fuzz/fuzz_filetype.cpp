// Type detection on a downloaded file's bytes.
#include "fuzzsupport.h"

#include "download/core/contenttype.h"

using namespace quorvex;

// Each input is written to the same scratch file, which is truncated first, because detectFileType
// reads a path rather than bytes.
QUORVEX_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path =
        fuzz::WriteScratchFile(QStringLiteral("sample.bin"), fuzz::Bytes(data, size));
    const QString type = detectFileType(path);
    // Whatever the bytes, the detected type must hold no "/" and no NUL.
    fuzz::Require(!type.contains(QLatin1Char('/')) && !type.contains(QChar(u'\0')));
    return 0;
}
