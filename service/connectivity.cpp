/*
 * Keeps, for each party that is retrying, the clock time of its next attempt, and treats a
 * non-empty map as being offline. lost() adds or moves an entry, withdraw() removes one, and a
 * single answered() clears them all. The map, the clock and the logging flag share one mutex; the
 * listeners have their own, so they run with the state unlocked and may query it.
 */
#include "service/connectivity.h"

#include "service/servicelog.h"

#include <algorithm>

Connectivity::Connectivity(std::shared_ptr<const SteadyClock> clock)
    : m_clock(SteadyClock::orSystem(std::move(clock)))
{
}

void Connectivity::setClock(std::shared_ptr<const SteadyClock> clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Times of another clock mean nothing on this one.
    m_retryAtMs.clear();
    m_clock = SteadyClock::orSystem(std::move(clock));
}

// Takes no lock itself: the callers already hold m_mutex, which is not recursive and also guards
// m_clock.
qint64 Connectivity::nowMs() const
{
    return m_clock->nowMs();
}

void Connectivity::lost(int who, qint64 retryInMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_retryAtMs[who] = nowMs() + std::max<qint64>(retryInMs, 0);
    if (!m_loggedOffline) {
        m_loggedOffline = true;
        const qint64 seconds = (std::max<qint64>(retryInMs, 0) + 999) / 1000;
        qCInfo(lcService).noquote() << QStringLiteral("Offline: retrying in %1 s").arg(seconds);
    }
}

void Connectivity::answered()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_retryAtMs.clear();
    if (!m_loggedOffline)
        return;
    m_loggedOffline = false;
    qCInfo(lcService) << "Online again: the service answers";
}

void Connectivity::withdraw(int who)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_loggedOffline stays set here, since no reply has come: the next answered() still logs the
    // return.
    if (m_retryAtMs.erase(who) != 0 && m_retryAtMs.empty())
        qCDebug(lcService) << "Nothing waits for the service any more";
}

bool Connectivity::isOffline() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_retryAtMs.empty();
}

int Connectivity::secondsToRetry() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 now = nowMs();
    qint64 nearest = -1;
    for (const auto &entry : m_retryAtMs) {
        // An attempt whose time has passed stays in the map but is skipped, so a later one of
        // another party may set the countdown.
        const qint64 left = entry.second - now;
        if (left > 0 && (nearest < 0 || left < nearest))
            nearest = left;
    }
    // Rounded up, so that 2001 ms reads as 3 s and the last millisecond still as 1.
    return nearest < 0 ? 0 : int((nearest + 999) / 1000);
}

QString Connectivity::statusText() const
{
    if (!isOffline())
        return QString();
    const int seconds = secondsToRetry();
    return seconds > 0 ? QStringLiteral("Offline: retrying in %1 s").arg(seconds)
                       : QStringLiteral("Offline: retrying now");
}

void Connectivity::networkCameBack()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted even when nobody waits; the listeners are called only when somebody does.
        ++m_comebacks;
        if (m_retryAtMs.empty())
            return;
        qCInfo(lcService) << "The system reports the network back; trying the service now";
    }
    // Under the lock, so that a listener removed is never called after.
    std::lock_guard<std::mutex> lock(m_listenersMutex);
    // A listener that adds or removes listeners here would deadlock on this mutex.
    for (const auto &entry : m_listeners)
        entry.second();
}

quint64 Connectivity::comebacks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_comebacks;
}

int Connectivity::addListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(m_listenersMutex);
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void Connectivity::removeListener(int id)
{
    std::lock_guard<std::mutex> lock(m_listenersMutex);
    m_listeners.erase(id);
}
