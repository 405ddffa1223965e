#pragma once

#include <QIcon>
#include <QString>

class QWidget;

namespace quorvex
{

// True when a loaded top-level window has that object name, ignoring case.
bool IsFormLoaded(const QString &name);

// Called by a window whose close was accepted, before it goes away.
void MarkUnloaded(QWidget *window);

// The application icon that every window copies from the start window.
QIcon AppIcon();

// A main window (search or download) is closing: the start window comes back
// when the other main window is not loaded.
void MainWindowClosed(const QString &otherWindowName);

// The start window, registered by itself when it loads.
void RegisterCoverWindow(QWidget *cover);
QWidget *CoverWindow();

// Factories for the main windows, installed by the subsystems that build them
// so that the frame does not depend on them.
using WindowFactory = QWidget *(*)();
void SetSearchWindowFactory(WindowFactory f);
QWidget *ShowSearchWindow();

// Brings the application's shown windows to the front, restored when
// minimised, a modal dialog on top (another start asked for them); when none
// is shown the start window comes back.
void RaiseApplicationWindows();

} // namespace quorvex

#include <QFont>
#include <functional>

namespace quorvex
{

// The user-interface font of the windows ("微软雅黑", "宋体"): WenQuanYi Micro
// Hei stands in for both on this desktop.
QFont UiFont(double pointSize, bool bold = false, bool italic = false);

// Twips to pixels at 15 twips per pixel.
constexpr int Px(int twips)
{
    return twips / 15;
}

// Ends the process at once (settings are synced at every write). Tests
// replace the handler to observe the call.
void ExitProcessNow();
void SetExitHandler(std::function<void()> handler);

// The loaded download window, or nullptr; the window registers itself
// while it is loaded.
QWidget *OpenDownloadWindow();
void RegisterDownloadWindow(QWidget *window);

} // namespace quorvex
