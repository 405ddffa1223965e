// Values read from the settings file, which the user may edit by hand: each
// input line is one stored value (size limit, method, proxy ...).
#include "fuzzsupport.h"

#include "app/preferences.h"
#include "app/settingsstore.h"

#include <cmath>

using namespace quorvex;

QUORVEX_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList values = QString::fromUtf8(fuzz::Bytes(data, size)).split(QLatin1Char('\n'));
    const QString keys[] = {keys::kMaxFileSize,  keys::kDownloadMethod, keys::kProxyEnabled,
                            keys::kProxyAddress, keys::kProxyPort,      keys::kPromptSaveFolder};
    for (int i = 0; i < 6; ++i)
        SettingsStore::Write(keys::kSettings, keys[i], values.value(i));
    preferences().load();
    const Preferences &p = preferences();
    const int method = int(p.downloadMethod());
    fuzz::Require(method == 1 || method == 2);
    fuzz::Require(std::isfinite(p.maxFileSizeMB()) && p.maxFileSizeMB() >= kMinSizeLimitMB &&
                  p.maxFileSizeMB() <= kMaxSizeLimitMB);
    return 0;
}
