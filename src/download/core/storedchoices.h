#pragma once

#include "download/core/naming.h"

#include <optional>

namespace quorvex
{

// The download choices the settings file keeps between runs, read the same
// way by the download window and the command line.

// "重复文件名设置", by its caption; anything else renames.
SameName StoredSameName();
// Method two's downloads at once (1 to 6), from the stored position in the
// "线程数" list; empty when the stored value is no such position.
std::optional<int> StoredThreads();

} // namespace quorvex
