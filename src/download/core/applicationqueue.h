#pragma once

namespace quorvex
{

class DownloadQueue;

// The application's download queue: made on first use with the
// application's durations, a child of the application object, so that it
// outlives every window. Never null while the application object exists.
DownloadQueue *ApplicationQueue();

// Ends the application's queue (its running downloads stop); the next call
// of ApplicationQueue makes a new one. For the end of the application, and
// for the test runs that each want a fresh application state.
void EndApplicationQueue();

} // namespace quorvex
