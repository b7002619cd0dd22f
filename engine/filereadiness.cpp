#include "engine/filereadiness.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <set>
#include <utility>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 digestChunk = 1 << 20;

bool cancelRequested(const std::atomic_bool *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

#ifdef Q_OS_LINUX
// The files that processes visible to this user hold open for writing, by
// device and inode. Walking /proc costs milliseconds, so one walk serves
// every check for a short while; a writer that opens the file after the
// walk changes its size or time, which the quiet period and the look
// after the digest catch.
class LocalWriters
{
public:
    static constexpr qint64 maxAgeMs = 250;

    bool holds(dev_t device, ino_t inode)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_age.isValid() || m_age.elapsed() > maxAgeMs) {
            m_files = walk();
            m_age.start();
        }
        return m_files.count({device, inode}) != 0;
    }

private:
    static std::set<std::pair<dev_t, ino_t>> walk()
    {
        std::set<std::pair<dev_t, ino_t>> files;
        DIR *proc = ::opendir("/proc");
        if (!proc)
            return files;
        while (const dirent *process = ::readdir(proc)) {
            if (process->d_name[0] < '0' || process->d_name[0] > '9')
                continue;
            const std::string base = std::string("/proc/") + process->d_name;
            DIR *fds = ::opendir((base + "/fd").c_str());
            if (!fds)
                continue; // another user's process, or gone
            while (const dirent *fd = ::readdir(fds)) {
                if (fd->d_name[0] < '0' || fd->d_name[0] > '9')
                    continue;
                struct stat target;
                if (::stat((base + "/fd/" + fd->d_name).c_str(), &target) != 0 || !S_ISREG(target.st_mode))
                    continue;
                if (openForWriting(base + "/fdinfo/" + fd->d_name))
                    files.insert({target.st_dev, target.st_ino});
            }
            ::closedir(fds);
        }
        ::closedir(proc);
        return files;
    }

    // The "flags:" line of fdinfo holds the open flags in octal.
    static bool openForWriting(const std::string &fdinfo)
    {
        const int fd = ::open(fdinfo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char text[256];
        const ssize_t length = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (length <= 0)
            return false;
        text[length] = '\0';
        const char *flags = std::strstr(text, "flags:");
        if (!flags)
            return false;
        const unsigned long value = std::strtoul(flags + 6, nullptr, 8);
        return (value & O_ACCMODE) != O_RDONLY;
    }

    std::mutex m_mutex;
    QElapsedTimer m_age;
    std::set<std::pair<dev_t, ino_t>> m_files;
};

LocalWriters &localWriters()
{
    static LocalWriters writers;
    return writers;
}
#endif

} // namespace

std::optional<FileReadiness::Observation> FileReadiness::observe(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return Observation{info.size(), info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch(),
                       QDateTime::currentMSecsSinceEpoch()};
}

FileReadiness::Lease FileReadiness::readLease(int fd)
{
#ifdef Q_OS_LINUX
    // While the lease is held (a few microseconds) a writer opening the file
    // breaks it, and the kernel tells the holder with a signal: SIGIO by
    // default, which would end the program. SIGURG is ignored by default.
    ::fcntl(fd, F_SETSIG, SIGURG);
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return Lease::Free;
    }
    // EAGAIN: open for writing somewhere. EACCES, EPERM: neither the
    // owner nor CAP_LEASE. EINVAL: no leases on this file system.
    return errno == EAGAIN ? Lease::Written : Lease::NotPermitted;
#else
    Q_UNUSED(fd);
    return Lease::NotPermitted;
#endif
}

bool FileReadiness::hasLocalWriter(const QString &path)
{
#ifdef Q_OS_LINUX
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return localWriters().holds(info.st_dev, info.st_ino);
#else
    Q_UNUSED(path);
    return false;
#endif
}

FileReadiness::Outcome FileReadiness::check(const QString &path, const Policy &policy,
                                            const std::optional<Observation> &previous,
                                            const std::atomic_bool *cancel)
{
    Outcome outcome;
    std::optional<Observation> before = observe(path);
    if (!before)
        return outcome; // Gone
    const qint64 now = before->sinceMs;
    const bool changedSinceLastLook = previous && !previous->sameFile(*before);
    if (previous && !changedSinceLastLook)
        before->sinceMs = previous->sinceMs;
    outcome.seen = *before;
    outcome.verdict = Verdict::BeingWritten;

    // The last change: the file's own time where it is kept by this
    // machine's clock (one in the future is not believed), and at the
    // latest the look that saw a new size or time.
    qint64 lastChange = before->sinceMs;
    if (policy.fileTimeTells && before->modifiedMs <= now)
        lastChange = changedSinceLastLook ? now : before->modifiedMs;
    const bool quiet = now - lastChange >= policy.quietMs;

#ifdef Q_OS_LINUX
    // Non-blocking: another holder's write lease must not hold this thread.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int why = errno;
        if (why == ENOENT)
            outcome.verdict = Verdict::Gone;
        else if (why != EWOULDBLOCK && quiet) {
            // Told only once the file has stopped changing: a writer may
            // still open it up to others when it is done.
            outcome.verdict = Verdict::Unreadable;
            outcome.error = qt_error_string(why);
        }
        return outcome;
    }
#else
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (quiet)
                outcome.verdict = Verdict::Unreadable;
            outcome.error = file.errorString();
            return outcome;
        }
    }
#endif

    bool written = false;
    if (quiet && policy.writersTest) {
#ifdef Q_OS_LINUX
        const Lease lease = readLease(fd);
        outcome.usedLease = lease == Lease::Free;
        written = lease == Lease::Written || (lease == Lease::NotPermitted && hasLocalWriter(path));
#endif
    }
#ifdef Q_OS_LINUX
    ::close(fd);
#endif
    if (!quiet || written)
        return outcome;

    std::string md5;
    if (policy.digest) {
        bool cancelled = false;
        md5 = md5Of(path, cancel, cancelled);
        if (cancelled)
            return outcome;
    }
    // Written to while it was read: the digest is of no version of the file.
    const std::optional<Observation> after = observe(path);
    if (!after) {
        outcome.verdict = Verdict::Gone;
        return outcome;
    }
    if (!after->sameFile(*before)) {
        outcome.seen = *after;
        return outcome;
    }
    outcome.verdict = Verdict::Ready;
    outcome.size = after->size;
    outcome.md5 = std::move(md5);
    return outcome;
}

std::string FileReadiness::md5Of(const QString &path, const std::atomic_bool *cancel, bool &cancelled)
{
    cancelled = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray chunk;
    for (;;) {
        if (cancelRequested(cancel)) {
            cancelled = true;
            return std::string();
        }
        chunk = file.read(digestChunk);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    if (file.error() != QFileDevice::NoError)
        return std::string();
    return hash.result().toHex().toStdString();
}
