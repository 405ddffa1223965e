#pragma once

#include "download/core/downloaditem.h"
#include "search/pendinglist.h"

#include <utility>
#include <vector>

namespace quorvex
{

// One batch of changes for the list file, written in one transaction.
// The download rows are either the whole list (full) or the rows that
// changed, each with its position; rows at or past downloadCount go. The
// pending list is always whole, as it stays small.
struct ListBatch {
    bool hasDownloads = false;
    bool downloadsFull = false;
    int downloadCount = 0;
    std::vector<std::pair<int, DownloadItem>> downloads;

    bool hasPending = false;
    std::vector<PendingArticle> pending;

    bool isEmpty() const { return !hasDownloads && !hasPending; }
};

// What the list file held when it was opened.
struct StoredLists {
    std::vector<DownloadItem> downloads;
    std::vector<PendingArticle> pending;
};

} // namespace quorvex
