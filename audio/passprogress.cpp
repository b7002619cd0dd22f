/*
 * Keeps the planned and ended passes and the running pass's share under one mutex, and turns them
 * into units of work on request.
 */
#include "audio/passprogress.h"

#include <algorithm>

void PassProgress::plan(int passes)
{
    const QMutexLocker lock(&m_mutex);
    m_planned = std::max(m_planned + passes, 0);
}

void PassProgress::report(float share)
{
    const QMutexLocker lock(&m_mutex);
    m_share = std::max(m_share, std::clamp(share, 0.0f, 1.0f));
}

void PassProgress::endPass(int count)
{
    const QMutexLocker lock(&m_mutex);
    m_ended += std::max(count, 0);
    m_share = 0.0f;
}

void PassProgress::finish()
{
    const QMutexLocker lock(&m_mutex);
    m_ended = std::max(m_ended, m_planned);
    m_share = 0.0f;
}

std::function<void(float)> PassProgress::reporter()
{
    // Holds a bare pointer to this object, which must outlive the returned function.
    return [this](float share) { report(share); };
}

PassProgress::Figures PassProgress::figures() const
{
    const QMutexLocker lock(&m_mutex);
    Figures figures;
    figures.total = qint64(m_planned) * kUnitsPerPass;
    // With 4 passes planned, 1 ended and a share of 0.5, this gives 1000 + 500 of 4000 units.
    const qint64 done = qint64(std::min(m_ended, m_planned)) * kUnitsPerPass
                        + (m_ended < m_planned ? qint64(double(m_share) * kUnitsPerPass) : 0);
    figures.done = std::min(done, figures.total);
    return figures;
}
