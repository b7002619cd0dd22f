#pragma once

#include <QElapsedTimer>

#include <algorithm>

// When to ask the service again about a job it is processing: at once
// after the upload (a quick job may be done already), then every
// firstPauseMs while the job is young, so that a job of a few seconds is
// fetched within that pause of its end, then after a pause that doubles up
// to maxPauseMs, so that a job of an hour costs a request every few
// seconds. One owner thread.
class PollSchedule final
{
public:
    PollSchedule(int firstPauseMs, int youngMs, int maxPauseMs)
        : m_firstPauseMs(firstPauseMs)
        , m_youngMs(youngMs)
        , m_maxPauseMs(maxPauseMs)
    {
    }

    // A new job: the next poll is due now.
    void restart()
    {
        m_pauseMs = 0;
        m_since.invalidate();
        m_age.start();
    }
    // The job was polled and is not finished: the next poll waits.
    void polled()
    {
        if (m_pauseMs == 0 || m_age.elapsed() < m_youngMs)
            m_pauseMs = m_firstPauseMs;
        else
            m_pauseMs = std::min(m_pauseMs * 2, m_maxPauseMs);
        m_since.start();
    }
    // Milliseconds until the next poll is due; 0 when it is due.
    qint64 msUntilDue() const
    {
        if (!m_since.isValid())
            return 0;
        return std::max<qint64>(0, m_pauseMs - m_since.elapsed());
    }

private:
    int m_firstPauseMs;
    int m_youngMs;
    int m_maxPauseMs;
    int m_pauseMs = 0;
    QElapsedTimer m_since;
    QElapsedTimer m_age;
};
