#include "singleinstanceguard.h"

#include "applog.h"

#include <QDir>

#include <unistd.h>

SingleInstanceGuard::SingleInstanceGuard(const QString &key)
    : m_lock(lockPathFor(key))
{
    // A live holder keeps the lock however long it runs; only a dead
    // holder's file counts as stale.
    m_lock.setStaleLockTime(0);
}

QString SingleInstanceGuard::lockPathFor(const QString &key)
{
    return QDir::tempPath() + QStringLiteral("/brivasto-desktop-") + key + QLatin1Char('-')
           + QString::number(::getuid()) + QStringLiteral(".lock");
}

bool SingleInstanceGuard::tryAcquire()
{
    if (m_lock.isLocked())
        return true;
    if (m_lock.tryLock(0))
        return true;
    qCDebug(lcApp) << "Single-instance lock not taken, error" << int(m_lock.error());
    return false;
}
