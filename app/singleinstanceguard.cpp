#include "singleinstanceguard.h"

#include "applog.h"

SingleInstanceGuard::SingleInstanceGuard(const QString &key)
    : m_memory(key)
{
}

bool SingleInstanceGuard::tryAcquire()
{
    if (m_memory.isAttached())
        return true;
    // Clears a segment left behind by a crashed instance; harmless otherwise.
    if (m_memory.attach())
        m_memory.detach();
    if (m_memory.create(1, QSharedMemory::ReadWrite))
        return true;
    qCDebug(lcApp) << "Single-instance segment not created:" << m_memory.errorString();
    return false;
}
