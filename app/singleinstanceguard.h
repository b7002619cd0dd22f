#pragma once

#include <QSharedMemory>
#include <QString>

// Keeps a second copy of the client from running in the same user session:
// the first copy holds a one-byte shared-memory segment under a fixed key
// for its whole life, and creating it fails while that copy lives.
//
// On Linux a System V segment outlives a process that crashed or was
// killed, which would block every later start. Before creating, the guard
// attaches and detaches once: Qt removes the segment on detach when nobody
// else is attached, which is exactly the case of a dead holder, while a live
// holder keeps it (and the creation then fails as it should).
class SingleInstanceGuard final
{
public:
    static constexpr const char *applicationKey = "GxbgxixcNiznengIdpyqhTMLov";

    explicit SingleInstanceGuard(const QString &key = QString::fromLatin1(applicationKey));
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // True when this process is now the only instance; the segment then
    // stays attached until the guard is destroyed.
    bool tryAcquire();
    bool isAcquired() const { return m_memory.isAttached(); }

private:
    QSharedMemory m_memory;
};
