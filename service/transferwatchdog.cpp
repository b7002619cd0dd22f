/*
 * Progress signals stamp the time; a repeating timer compares that stamp with the limit and reads
 * the two flags. Both ways end in abort(), which finishes the reply. The timer needs this thread's
 * event loop running.
 */
#include "service/transferwatchdog.h"

#include "service/servicelog.h"

#include <QNetworkReply>

namespace {
// Short enough that a cancel feels immediate, long enough to cost nothing.
constexpr int checkIntervalMs = 100;
}

TransferWatchdog::TransferWatchdog(QNetworkReply *reply, int timeoutMs, const std::atomic_bool *abortFlag,
                                   const std::atomic_bool *interruptFlag, std::shared_ptr<const SteadyClock> clock)
    : m_reply(reply)
    , m_timeoutMs(timeoutMs)
    , m_abortFlag(abortFlag)
    , m_interruptFlag(interruptFlag)
    , m_clock(SteadyClock::orSystem(std::move(clock)))
{
    m_lastProgressMs = m_clock->nowMs();
    connect(reply, &QNetworkReply::uploadProgress, this, &TransferWatchdog::progress);
    connect(reply, &QNetworkReply::downloadProgress, this, &TransferWatchdog::progress);
    connect(reply, &QNetworkReply::readyRead, this, &TransferWatchdog::progress);
    connect(reply, &QNetworkReply::metaDataChanged, this, &TransferWatchdog::progress);
    connect(&m_tick, &QTimer::timeout, this, &TransferWatchdog::check);
    m_tick.start(checkIntervalMs);
}

QString TransferWatchdog::timeoutText() const
{
    return QStringLiteral("Transfer timed out: no data for %1 s").arg(m_timeoutMs / 1000.0);
}

void TransferWatchdog::progress()
{
    m_lastProgressMs = m_clock->nowMs();
}

void TransferWatchdog::check()
{
    // Without this, a finished reply that is still alive would count as silent and be marked timed
    // out.
    if (m_reply->isFinished()) {
        m_tick.stop();
        return;
    }
    if ((m_abortFlag && m_abortFlag->load()) || (m_interruptFlag && m_interruptFlag->load())) {
        m_tick.stop();
        m_reply->abort();
        return;
    }
    const qint64 silentMs = m_clock->nowMs() - m_lastProgressMs;
    // A limit of 0 or less turns the timeout off. With 250 ms and no data, the check near 200 ms
    // passes and the one near 300 ms aborts.
    if (m_timeoutMs > 0 && silentMs >= m_timeoutMs) {
        qCWarning(lcService) << "Request timed out after" << silentMs << "ms without data";
        // Set before abort(), which emits finished at once: a handler may already ask timedOut().
        m_timedOut = true;
        m_tick.stop();
        m_reply->abort();
    }
}
