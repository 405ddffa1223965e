#pragma once

namespace quorvex
{

// Every waiting and time-out limit of the application, in one place so that
// tests can shorten them and still run the real code paths.
struct Durations {
    int pageFetchTimeoutSec = 20; // blocking page fetch
    int headWaitSec = 30;         // method one: wait for the response head
    int stallSec = 120;           // method one: no data for this long fails the row
    int watchdogSec = 300;        // method two: a slot without progress is ended
    int watchdogTickMs = 1000;    // method two: how often the watchdog looks
    int autoAnalysisSec = 60;     // search window: automatic analysis interval
    int loginRefreshSec = 60;     // login panel refresh
    int loginPageWaitMs = 10000;  // login panel: a page or a login click may take this long
    int loginSettleMs = 5000;     // login panel: time the site gets to finish a login
    int readerTickMs = 10;        // asynchronous fetch polling
    int schedulerTickMs = 1000;   // download window timers
    // Both methods: a download that brings less than this many bytes a
    // second over a whole window is stalled too (alive but useless).
    int minRateBytesPerSec = 1024;
    int minRateWindowSec = 60;
    // Cache viewer: how long an emptied cache may take to leave the disk.
    int cacheClearWaitMs = 15000;
};

Durations &durations();

} // namespace quorvex
