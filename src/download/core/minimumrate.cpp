/*
 * Checks a running download against its minimum rate one window at a time: start() opens the first
 * window, and each tooSlow call either waits or judges a finished window.
 */
#include "download/core/minimumrate.h"

namespace quorvex
{

void MinimumRate::start()
{
    m_window.start();
    m_windowStart = 0;
}

bool MinimumRate::tooSlow(qint64 bytes)
{
    const qint64 windowMs = qint64(m_windowSec) * 1000;
    if (windowMs <= 0 || !m_window.isValid() || m_window.elapsed() < windowMs)
        return false;
    const qint64 elapsed = m_window.elapsed();
    // Example: 100 B/s over 5000 ms needs 500 bytes; 400 new bytes gives 400000 < 500000, so too
    // slow. Otherwise a new window starts at the current count.
    if ((bytes - m_windowStart) * 1000 < qint64(m_bytesPerSec) * elapsed)
        return true;
    m_windowStart = bytes;
    m_window.restart();
    return false;
}

} // namespace quorvex
