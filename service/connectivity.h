#pragma once

#include "app/steadyclock.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

// Whether the service can be reached, as the requests find it: offline from
// the first request that finds nothing answering (see WebAPI::networkLost)
// until a request gets a reply again, whatever the reply says. Everyone who
// retries (each session, the sign-in) says when it tries next, so that the
// status line can count down to the nearest attempt. The log says it once
// when the first request finds no service and once when one gets a reply
// again, at info level, not once per attempt. Thread-safe.
class Connectivity final
{
public:
    explicit Connectivity(std::shared_ptr<const SteadyClock> clock = nullptr);
    Connectivity(const Connectivity &) = delete;
    Connectivity &operator=(const Connectivity &) = delete;

    // Null: the machine's clock. The same clock the retry pauses read.
    void setClock(std::shared_ptr<const SteadyClock> clock);

    // A request of `who` found no service; it tries again in retryInMs.
    void lost(int who, qint64 retryInMs);
    // A request got a reply: the service is there.
    void answered();
    // `who` tries no more (its file was given up or taken away); once
    // nobody is left trying, nothing says the service is gone any more.
    void withdraw(int who);

    bool isOffline() const;
    // Whole seconds, rounded up, to the nearest attempt still to come; 0
    // while every attempt is under way, and while online.
    int secondsToRetry() const;
    // "Offline: retrying in N s" ("Offline: retrying now" while the attempt
    // runs), empty while online. For the log; the window translates its own.
    QString statusText() const;

    // The system reports the network back: pauses after a lost connection
    // may end early. Everyone waiting compares comebacks() with the count
    // they saw when they failed, and the listeners are told.
    void networkCameBack();
    quint64 comebacks() const;
    // The listener runs on the thread that reports the comeback, under the
    // listeners' lock (it must only wake someone up); once removeListener
    // returns it is not called any more.
    int addListener(std::function<void()> listener);
    void removeListener(int id);

private:
    qint64 nowMs() const;

    mutable std::mutex m_mutex;
    std::shared_ptr<const SteadyClock> m_clock;
    std::map<int, qint64> m_retryAtMs; // who -> clock time of their next attempt
    // The log said "Offline" and not yet "Online again".
    bool m_loggedOffline = false;
    quint64 m_comebacks = 0;
    std::mutex m_listenersMutex;
    std::map<int, std::function<void()>> m_listeners;
    int m_nextListener = 1;
};
