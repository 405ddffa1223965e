// The folder history file (SaveList.dat), as a user or another program may
// have left it.
#include "fuzzsupport.h"

#include "app/folderhistory.h"

using namespace quorvex;

QUORVEX_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path =
        fuzz::WriteScratchFile(QStringLiteral("SaveList.dat"), fuzz::Bytes(data, size));
    QStringList entries;
    ReadFolderHistory(path, &entries);
    fuzz::Require(entries.size() <= 100);
    return 0;
}
