// The update check's reply from the maker's server.
#include "fuzzsupport.h"

#include "web/updatecheck.h"

using namespace quorvex;

QUORVEX_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString reply = QString::fromUtf8(fuzz::Bytes(data, size));
    QString version;
    if (UpdateCheck::IsNewerVersion(reply, 1, 4, 1225, &version))
        fuzz::Require(version.size() <= 10);
    return 0;
}
