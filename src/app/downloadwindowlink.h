#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace quorvex
{

// What the options dialog may change on an open download window. The
// download window registers itself while it is loaded.
class DownloadWindowLink
{
public:
    virtual ~DownloadWindowLink() = default;
    virtual void setMethodLabel(const QString &text) = 0;
    virtual void setThreadBoxEnabled(bool enabled) = 0;
    virtual void setThreadBoxText(const QString &text) = 0;
};

// The open download window, or nullptr.
DownloadWindowLink *OpenDownloadWindow();
void RegisterDownloadWindow(DownloadWindowLink *link);

} // namespace quorvex
