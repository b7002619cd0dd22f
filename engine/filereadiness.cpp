#include "filereadiness.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 digestChunk = 1 << 20;

bool cancelRequested(const std::atomic_bool *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

} // namespace

std::optional<FileReadiness::Observation> FileReadiness::observe(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return Observation{info.size(), info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch()};
}

FileReadiness::Lease FileReadiness::readLease(const QString &path)
{
#ifdef Q_OS_LINUX
    // Non-blocking: another holder's write lease must not hold this thread.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == EWOULDBLOCK ? Lease::Written : Lease::NotPermitted;
    // While the lease is held (a few microseconds) a writer opening the file
    // breaks it, and the kernel tells the holder with a signal: SIGIO by
    // default, which would end the program. SIGURG is ignored by default.
    ::fcntl(fd, F_SETSIG, SIGURG);
    Lease lease = Lease::Free;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    } else {
        // EAGAIN: open for writing somewhere. EACCES, EPERM: neither the
        // owner nor CAP_LEASE. EINVAL: no leases on this file system.
        lease = errno == EAGAIN ? Lease::Written : Lease::NotPermitted;
    }
    ::close(fd);
    return lease;
#else
    Q_UNUSED(path);
    return Lease::NotPermitted;
#endif
}

FileReadiness::Outcome FileReadiness::check(const QString &path, Rule rule,
                                            const std::optional<Observation> &previous,
                                            const std::atomic_bool *cancel)
{
    Outcome outcome;
    const std::optional<Observation> before = observe(path);
    if (!before)
        return outcome; // Gone
    outcome.seen = *before;
    outcome.verdict = Verdict::BeingWritten;

    // A program that holds the file locked against writers (on systems that
    // have such locks) fails this open.
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            return outcome;
    }

    const Lease lease = rule == Rule::LeaseOrUnchanged ? readLease(path) : Lease::NotPermitted;
    if (lease == Lease::Written)
        return outcome;
    outcome.usedLease = lease == Lease::Free;
    if (!outcome.usedLease && (!previous || *previous != *before))
        return outcome;

    bool cancelled = false;
    std::string md5 = md5Of(path, cancel, cancelled);
    if (cancelled)
        return outcome;
    // Written to while it was read: the digest is of no version of the file.
    const std::optional<Observation> after = observe(path);
    if (!after) {
        outcome.verdict = Verdict::Gone;
        return outcome;
    }
    if (*after != *before) {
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
