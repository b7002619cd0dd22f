/*
 * Keeps clock readings of the first and latest failure and compares them with the current time on
 * request, so no timer runs.
 */
#include "service/backoff.h"

#include <algorithm>

BackOff::BackOff(int baseMs, int maxMs, std::shared_ptr<const SteadyClock> clock)
    : m_clock(SteadyClock::orSystem(std::move(clock)))
{
    setLimits(baseMs, maxMs);
}

void BackOff::setLimits(int baseMs, int maxMs)
{
    // A negative base counts as zero and a maximum below the base is raised to it; a pause already
    // set keeps its length.
    m_baseMs = std::max(baseMs, 0);
    m_maxMs = std::max(maxMs, m_baseMs);
}

void BackOff::setClock(std::shared_ptr<const SteadyClock> clock)
{
    // Readings of two clocks cannot be compared: the count starts afresh.
    succeeded();
    m_clock = SteadyClock::orSystem(std::move(clock));
}

void BackOff::failed()
{
    const qint64 now = m_clock->nowMs();
    if (m_failures == 0)
        m_firstFailureMs = now;
    ++m_failures;
    // Testing against half the maximum keeps the doubling from overflowing: base 1000 and maximum
    // 5000 give 1000, 2000, 4000, then 5000.
    m_delayMs = m_failures == 1 ? m_baseMs : std::min(m_maxMs, m_delayMs > m_maxMs / 2 ? m_maxMs : m_delayMs * 2);
    m_lastFailureMs = now;
}

void BackOff::succeeded()
{
    m_failures = 0;
    m_delayMs = 0;
}

bool BackOff::due() const
{
    return m_failures == 0 || m_clock->nowMs() - m_lastFailureMs >= m_delayMs;
}

qint64 BackOff::msUntilDue() const
{
    return due() ? 0 : m_delayMs - (m_clock->nowMs() - m_lastFailureMs);
}

qint64 BackOff::failingForMs() const
{
    return m_failures == 0 ? 0 : m_clock->nowMs() - m_firstFailureMs;
}
