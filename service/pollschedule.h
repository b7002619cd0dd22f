#pragma once

#include "app/steadyclock.h"

#include <QtGlobal>

#include <algorithm>
#include <memory>

// When to ask the service again about a job it is processing: at once
// after the upload (a quick job may be done already), then every
// firstPauseMs while the job is young, so that a job of a few seconds is
// fetched within that pause of its end, then after a pause that doubles up
// to maxPauseMs, so that a job of an hour costs a request every few
// seconds. Time is read from a SteadyClock (the machine's unless another
// is given), so tests move it on instead of waiting. One owner thread.
class PollSchedule final
{
public:
    PollSchedule(int firstPauseMs, int youngMs, int maxPauseMs, std::shared_ptr<const SteadyClock> clock = nullptr)
        : m_firstPauseMs(firstPauseMs)
        , m_youngMs(youngMs)
        , m_maxPauseMs(maxPauseMs)
        , m_clock(SteadyClock::orSystem(std::move(clock)))
    {
    }

    // Null: the machine's clock. The job in hand is polled at once.
    void setClock(std::shared_ptr<const SteadyClock> clock)
    {
        m_clock = SteadyClock::orSystem(std::move(clock));
        restart();
    }

    // A new job: the next poll is due now.
    void restart()
    {
        m_pauseMs = 0;
        m_polled = false;
        m_startedMs = m_clock->nowMs();
    }
    // The job was polled and is not finished: the next poll waits.
    void polled()
    {
        const qint64 now = m_clock->nowMs();
        if (m_pauseMs == 0 || now - m_startedMs < m_youngMs)
            m_pauseMs = m_firstPauseMs;
        else
            m_pauseMs = std::min(m_pauseMs * 2, m_maxPauseMs);
        m_polled = true;
        m_polledMs = now;
    }
    // Milliseconds until the next poll is due; 0 when it is due.
    qint64 msUntilDue() const
    {
        if (!m_polled)
            return 0;
        return std::max<qint64>(0, m_pauseMs - (m_clock->nowMs() - m_polledMs));
    }

private:
    int m_firstPauseMs;
    int m_youngMs;
    int m_maxPauseMs;
    std::shared_ptr<const SteadyClock> m_clock;
    int m_pauseMs = 0;
    bool m_polled = false;  // since the job was new
    qint64 m_polledMs = 0;  // the last poll
    qint64 m_startedMs = 0; // the job was new

};
