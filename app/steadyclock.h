#pragma once

#include <QtGlobal>

#include <memory>

// A monotonic clock in milliseconds, for the waits that decide when
// something is tried again (retry pauses and the like). Code reads it
// through this seam instead of holding a QElapsedTimer, so that a test can
// hand in a clock it moves on itself and see hours of pauses pass in an
// instant. Only differences between two readings mean anything.
// Implementations are safe to read from any thread.
class SteadyClock
{
public:
    virtual ~SteadyClock() = default;
    virtual qint64 nowMs() const = 0;
    // How long a thread that waits waitMs on this clock may sleep before it
    // looks at the clock again: the machine's clock says waitMs; a clock
    // that a test moves on says less, so that the sleeper sees the move.
    virtual qint64 sleepMs(qint64 waitMs) const { return waitMs; }

    // The machine's monotonic clock; shared, lives as long as the program.
    static std::shared_ptr<const SteadyClock> system();
    // clock itself, or the machine's clock when it is null.
    static std::shared_ptr<const SteadyClock> orSystem(std::shared_ptr<const SteadyClock> clock);
};
