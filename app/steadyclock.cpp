/*
 * Supplies the default clock, built on std::chrono::steady_clock, so that setting the system time
 * does not move its readings.
 */
#include "app/steadyclock.h"

#include <chrono>

namespace {

class SystemClock final : public SteadyClock
{
public:
    qint64 nowMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace

std::shared_ptr<const SteadyClock> SteadyClock::system()
{
    // Made at the first call; C++ guarantees a single initialisation even when threads race.
    static const std::shared_ptr<const SteadyClock> clock = std::make_shared<SystemClock>();
    return clock;
}

std::shared_ptr<const SteadyClock> SteadyClock::orSystem(std::shared_ptr<const SteadyClock> clock)
{
    return clock ? std::move(clock) : system();
}
