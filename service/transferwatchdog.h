#pragma once

#include "app/steadyclock.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

class QNetworkReply;

// Ends a request that makes no progress: without it one dead connection
// would block its worker (and the worker's file) for good. Any sent or
// received byte restarts the count. For uploads and downloads it also
// watches an abort flag that another thread may set, so a cancel reaches a
// transfer that has stalled and sends no progress notifications; and for
// every request an interrupt flag, set when the program stops.
// The silence is measured on a SteadyClock (the machine's unless another
// is given). Lives on the thread that runs the request, for the request's
// duration.
class TransferWatchdog final : public QObject
{
    Q_OBJECT

public:
    // Either flag may be null (abortFlag: requests that cannot be cancelled).
    TransferWatchdog(QNetworkReply *reply, int timeoutMs, const std::atomic_bool *abortFlag,
                     const std::atomic_bool *interruptFlag = nullptr,
                     std::shared_ptr<const SteadyClock> clock = nullptr);
    TransferWatchdog(const TransferWatchdog &) = delete;
    TransferWatchdog &operator=(const TransferWatchdog &) = delete;

    bool timedOut() const { return m_timedOut; }
    int timeoutMs() const { return m_timeoutMs; }

    // Text for a request ended by the watchdog.
    QString timeoutText() const;

private:
    void progress();
    void check();

    QNetworkReply *m_reply;
    const int m_timeoutMs;
    const std::atomic_bool *m_abortFlag;
    const std::atomic_bool *m_interruptFlag;
    QTimer m_tick;
    std::shared_ptr<const SteadyClock> m_clock;
    qint64 m_lastProgressMs = 0;
    bool m_timedOut = false;
};
