/*
 * Reads the stored same-name choice and download count from the settings store; a caption becomes
 * a SameName, a list position a count.
 */
#include "download/core/storedchoices.h"

#include "app/settingsstore.h"
#include "download/core/downloadqueue.h"

namespace quorvex
{

SameName StoredSameName()
{
    return SameNameFromCaption(
        SettingsStore::Read(keys::kSameNameSection, keys::kSameName, keys::kSameNameDefault));
}

std::optional<int> StoredThreads()
{
    bool ok = false;
    const int position = SettingsStore::Read(keys::kDownload, keys::kThreads, keys::kThreadsDefault)
                             .trimmed()
                             .toInt(&ok);
    // A stored 0 gives one download at once; text that is not a number, or a position at or past
    // DownloadQueue::kSlots, gives nothing.
    if (!ok || position < 0 || position >= DownloadQueue::kSlots)
        return std::nullopt;
    return position + 1;
}

} // namespace quorvex
