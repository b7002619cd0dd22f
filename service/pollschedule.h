#pragma once

#include <QElapsedTimer>

#include <algorithm>

// When to ask the service again about a job it is processing: at once
// after the upload (a quick job may be done already), then after a pause
// that starts short and doubles up to a ceiling, so that a job of seconds
// is fetched within a fraction of its time and one of an hour costs a
// request every few seconds. One owner thread.
class PollSchedule final
{
public:
    PollSchedule(int firstPauseMs, int maxPauseMs) : m_firstPauseMs(firstPauseMs), m_maxPauseMs(maxPauseMs) {}

    // A new job: the next poll is due now.
    void restart()
    {
        m_pauseMs = 0;
        m_since.invalidate();
    }
    // The job was polled and is not finished: the next poll waits.
    void polled()
    {
        m_pauseMs = m_pauseMs == 0 ? m_firstPauseMs : std::min(m_pauseMs * 2, m_maxPauseMs);
        m_since.start();
    }
    // Milliseconds until the next poll is due; 0 when it is due.
    qint64 msUntilDue() const
    {
        if (!m_since.isValid())
            return 0;
        return std::max<qint64>(0, m_pauseMs - m_since.elapsed());
    }
    int pauseMs() const { return m_pauseMs; }

private:
    int m_firstPauseMs;
    int m_maxPauseMs;
    int m_pauseMs = 0;
    QElapsedTimer m_since;
};
