#pragma once

#include "app/steadyclock.h"

#include <QtGlobal>

#include <memory>

// The pause between two attempts at something that keeps failing: none
// before the first failure, then the base, doubling after each further
// failure up to the maximum; a success starts again from nothing. Also
// counts the failures in a row and how long ago the first of them was.
// Time is read from a SteadyClock (the machine's unless another is given),
// so tests move it on instead of sleeping through the pauses.
// Not thread-safe: one owner thread.
class BackOff final
{
public:
    BackOff(int baseMs, int maxMs, std::shared_ptr<const SteadyClock> clock = nullptr);

    void setLimits(int baseMs, int maxMs);
    // Null: the machine's clock. Forgets the failures counted so far.
    void setClock(std::shared_ptr<const SteadyClock> clock);
    // Records a failure now; the next attempt is due after delayMs().
    void failed();
    void succeeded();

    // The pause since the last failure has passed (or there was none).
    bool due() const;
    // Until the pause since the last failure has passed; 0 when due().
    qint64 msUntilDue() const;
    // Pause that followed the last failure; 0 when none.
    int delayMs() const { return m_delayMs; }
    int failures() const { return m_failures; }
    // Since the first failure in a row; 0 when none.
    qint64 failingForMs() const;

private:
    std::shared_ptr<const SteadyClock> m_clock;
    int m_baseMs;
    int m_maxMs;
    int m_delayMs = 0;
    int m_failures = 0;
    qint64 m_lastFailureMs = 0;
    qint64 m_firstFailureMs = 0;
};
