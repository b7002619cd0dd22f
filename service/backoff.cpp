/*
 * Each failure restarts the timer that due() checks against the delay; the other timer keeps the
 * start of the run.
 */
#include "backoff.h"

#include <algorithm>

BackOff::BackOff(int baseMs, int maxMs)
{
    setLimits(baseMs, maxMs);
}

void BackOff::setLimits(int baseMs, int maxMs)
{
    m_baseMs = std::max(baseMs, 0);
    m_maxMs = std::max(maxMs, m_baseMs);
}

void BackOff::failed()
{
    if (m_failures == 0)
        m_sinceFirstFailure.start();
    ++m_failures;
    // Comparing with half the maximum keeps the doubling from overflowing: with 1000 and 60000,
    // 32000 goes straight to 60000.
    m_delayMs = m_failures == 1 ? m_baseMs : std::min(m_maxMs, m_delayMs > m_maxMs / 2 ? m_maxMs : m_delayMs * 2);
    m_sinceFailure.start();
}

void BackOff::succeeded()
{
    m_failures = 0;
    m_delayMs = 0;
    m_sinceFailure.invalidate();
    m_sinceFirstFailure.invalidate();
}

bool BackOff::due() const
{
    // hasExpired needs more than its argument, so a 1000 ms pause ends at 1000, not 1001.
    return m_failures == 0 || m_sinceFailure.hasExpired(m_delayMs - 1);
}

qint64 BackOff::failingForMs() const
{
    return m_failures == 0 ? 0 : m_sinceFirstFailure.elapsed();
}
