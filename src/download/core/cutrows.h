#pragma once

#include <QSet>
#include <QString>

namespace quorvex
{

class DownloadList;
class DownloadQueue;

// The keys of the rows downloading now: the rows a stop would cut.
QSet<QString> DownloadingKeys(const DownloadList &list);

// The rows holding keys, whose downloads the closing of the window stops,
// wait again, so that the kept list resumes them. Each time one of them
// ends as cancelled (the stop marks it so, and method one marks it again
// when it unwinds, after the stop returned) it is put back to waiting,
// until the queue next starts. A row that ends otherwise keeps its end.
void WaitAgainWhenCut(DownloadQueue *queue, const QSet<QString> &keys);

} // namespace quorvex
