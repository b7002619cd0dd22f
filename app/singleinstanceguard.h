#pragma once

#include <QLockFile>
#include <QString>

// Keeps a second copy of the client from running on the same settings
// folder: the first copy holds a lock file beside settings.xml, named
// after a fixed key, for its whole life, and taking it fails while that
// copy lives. Tied to the settings folder, not to the temporary folder, so
// that starts with different TMPDIR values still find each other, and no
// other user can plant the file. Where the settings folder cannot be made,
// the lock goes to XDG_RUNTIME_DIR (or, without one, the temporary folder)
// under a name made of the settings folder's path.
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

    explicit SingleInstanceGuard(const QString &key = QString::fromLatin1(applicationKey),
                                 const QString &settingsFolder = QString());
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // settingsFolder: where settings.xml is; empty for the client's own
    // configuration folder.
    static QString lockPathFor(const QString &key, const QString &settingsFolder = QString());
    // The settings folder as an absolute, clean path (empty: the client's
    // own configuration folder).
    static QString settingsFolderOf(const QString &settingsFolder);
    // A short name (16 hex digits) of a text, for files kept elsewhere that
    // belong to a settings folder (the lock's fallback, the open-files socket).
    static QString tagOf(const QString &text);
    // XDG_RUNTIME_DIR when it is set and is this user's own folder
    // (mode 0700), else empty.
    static QString runtimeFolder();

    // True when this process is now the only instance; the lock is then
    // held until the guard is destroyed.
    bool tryAcquire();
    bool isAcquired() const { return m_lock.isLocked(); }

private:
    QLockFile m_lock;
};
