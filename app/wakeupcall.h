#pragma once

#include <atomic>
#include <functional>
#include <mutex>

// Brings a loop that sleeps until something changes back to work: workers
// call() from any thread when they changed something the loop looks at,
// and the loop calls taken() before it looks. However many calls come in
// between, the target (which only schedules the loop, e.g. a queued call
// to the window) runs once, so a burst of changes costs one round of the
// loop and nothing polls.
class WakeupCall final
{
public:
    WakeupCall() = default;
    WakeupCall(const WakeupCall &) = delete;
    WakeupCall &operator=(const WakeupCall &) = delete;

    // The target must not take locks of the code that calls call().
    void setTarget(std::function<void()> target)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target = std::move(target);
        m_pending.store(false);
    }
    // Once this returns, the target is never called again.
    void clear() { setTarget(nullptr); }

    void call()
    {
        if (m_pending.exchange(true))
            return; // the loop has not come round yet: it sees this change too
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_target)
            m_target();
        else
            m_pending.store(false);
    }

    // The loop is about to look: a change after this calls the target again.
    void taken() { m_pending.store(false); }

private:
    std::mutex m_mutex;
    std::function<void()> m_target; // m_mutex
    std::atomic_bool m_pending{false};
};
