#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace quorvex
{

// The minimum-rate rule of both download methods: over each whole window
// (minRateWindowSec) a download must bring at least minRateBytesPerSec
// bytes a second, or it counts as stalled. A
// server that trickles a byte a second keeps a transfer alive for ever; this
// ends it.
class MinimumRate
{
public:
    MinimumRate(int bytesPerSec, int windowSec) : m_bytesPerSec(bytesPerSec), m_windowSec(windowSec)
    {
    }
    void start();
    // bytes: received so far. True once a whole window brought too little.
    bool tooSlow(qint64 bytes);

private:
    int m_bytesPerSec;
    int m_windowSec;
    QElapsedTimer m_window;
    qint64 m_windowStart = 0;
};

} // namespace quorvex
