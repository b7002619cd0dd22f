#pragma once

#include "app/steadyclock.h"

#include <QDeadlineTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// A clock that stands still until the test moves it on: hand it to the code
// under test (RetryPolicy::clock, BackOff) and the pauses
// it waits for pass when the test says so, not on the wall clock. Readable
// and movable from any thread.
class ManualClock final : public SteadyClock
{
public:
    // Starts far from zero: nothing may read a meaning into the value itself.
    explicit ManualClock(qint64 startMs = 1'000'000)
        : m_nowMs(startMs)
    {
    }

    static std::shared_ptr<ManualClock> make() { return std::make_shared<ManualClock>(); }

    qint64 nowMs() const override { return m_nowMs.load(); }
    // A sleeper looks again within a few real milliseconds: the test may
    // have moved the clock on meanwhile.
    qint64 sleepMs(qint64 waitMs) const override { return std::min<qint64>(waitMs, 5); }
    void advance(qint64 ms) { m_nowMs += ms; }

    // Moves the clock on by stepMs, then lets the event loop and the other
    // threads run for a real moment, until done() holds; false when it
    // still does not after realTimeoutMs of real time. The clock's own
    // time then runs stepMs / realStepMs times faster than the wall clock.
    bool advanceUntil(const std::function<bool()> &done, qint64 stepMs, int realStepMs = 5,
                      int realTimeoutMs = 30000)
    {
        QDeadlineTimer deadline(realTimeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            advance(stepMs);
            QTest::qWait(realStepMs);
        }
        return true;
    }

private:
    std::atomic<qint64> m_nowMs;
};

// Moves a clock on by stepMs every 5 ms of real time from a thread of its
// own while it lives: for a call that blocks the test's thread while it
// waits on the clock (a request and its no-progress limit).
class ClockMover final
{
public:
    ClockMover(std::shared_ptr<ManualClock> clock, qint64 stepMs)
        : m_thread([this, clock, stepMs] {
            while (!m_stop) {
                clock->advance(stepMs);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }
    ~ClockMover()
    {
        m_stop = true;
        m_thread.join();
    }
    ClockMover(const ClockMover &) = delete;
    ClockMover &operator=(const ClockMover &) = delete;

private:
    std::atomic_bool m_stop{false};
    std::thread m_thread;
};
