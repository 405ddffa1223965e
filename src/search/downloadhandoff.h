#pragma once

class QWidget;

namespace quorvex
{

class DownloadList;

// The download window's list for the analysis hand-off; the window is
// created hidden (and loaded) when it does not exist yet.
DownloadList *DownloadListForHandOff();
// The download window when it is loaded, else nullptr.
QWidget *LoadedDownloadWindow();

} // namespace quorvex
