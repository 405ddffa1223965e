/*
 * Counts automatic logins in a row per address and refuses any login once kMaxInARow are counted.
 */
#include "download/core/autologinlimit.h"

namespace quorvex
{

bool AutoLoginLimit::begin(const QString &address, int realFiles)
{
    // A new address, or more real files than last time, restarts the count.
    if (address != m_address || realFiles > m_realFiles) {
        m_address = address;
        m_inARow = 0;
    }
    if (m_inARow >= kMaxInARow)
        return false;
    ++m_inARow;
    m_realFiles = realFiles;
    return true;
}

void AutoLoginLimit::end(int realFiles)
{
    m_realFiles = realFiles;
}

void AutoLoginLimit::reset()
{
    *this = AutoLoginLimit();
}

} // namespace quorvex
