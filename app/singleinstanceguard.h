#pragma once

#include <QLockFile>
#include <QString>

// Keeps a second copy of the client from running in the same user session:
// the first copy holds a lock file named after a fixed key for its whole
// life, and taking it fails while that copy lives.
//
// A System V shared-memory segment is no good for this on Linux: its key is
// folded from the inode of a key file (ftok keeps 16 bits of it), so an
// unrelated segment can answer for ours and the client then refuses to
// start, and a segment outlives a killed holder. The lock file names its
// holder's process id; a file whose holder is gone is taken over.
class SingleInstanceGuard final
{
public:
    static constexpr const char *applicationKey = "GxbgxixcNiznengIdpyqhTMLov";

    explicit SingleInstanceGuard(const QString &key = QString::fromLatin1(applicationKey));
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // Beside the open-files socket, so that both have the same reach; the
    // user id keeps users of one machine apart.
    static QString lockPathFor(const QString &key);

    // True when this process is now the only instance; the lock is then
    // held until the guard is destroyed.
    bool tryAcquire();
    bool isAcquired() const { return m_lock.isLocked(); }

private:
    QLockFile m_lock;
};
