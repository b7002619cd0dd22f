#pragma once

#include <QString>

#include <atomic>
#include <optional>
#include <string>

// Whether a file found in a watched folder is finished, and its digest.
// Linux lets a second program open a file for reading and writing while the
// first is still writing it, so the read-write open test alone would pass
// half-written recordings. The file must also pass one of:
//   - a read lease (fcntl F_SETLEASE, F_RDLCK): the kernel grants it only
//     while no process has the file open for writing. It needs the file's
//     owner or CAP_LEASE and a file system that supports leases;
//   - where a lease is not permitted: the same size and modification time
//     as at the previous scan (a second apart).
// Everything here blocks on the file system: worker threads only.
class FileReadiness final
{
public:
    FileReadiness() = delete;

    enum class Rule {
        LeaseOrUnchanged, // the lease where permitted, else size and time
        UnchangedOnly,    // size and time only (where leases are known not to work)
    };

    enum class Verdict {
        Ready,        // finished: size and digest are valid
        BeingWritten, // look again at the next scan
        Gone,         // no longer a plain file
    };

    // What a scan saw of a file, for the size-and-time rule.
    struct Observation
    {
        qint64 size = -1;
        qint64 modifiedMs = 0;
        bool operator==(const Observation &other) const
        {
            return size == other.size && modifiedMs == other.modifiedMs;
        }
        bool operator!=(const Observation &other) const { return !(*this == other); }
    };

    struct Outcome
    {
        Verdict verdict = Verdict::Gone;
        Observation seen;  // at this check; the next check compares with it
        qint64 size = -1;  // Ready: the whole size
        std::string md5;   // Ready: lower-case hex; empty when unreadable
        bool usedLease = false;
    };

    // The whole test and, when the file is finished, its MD5. previous is
    // what the last check of the same file saw (none at the first check).
    // A set cancel flag ends the digest early with BeingWritten.
    static Outcome check(const QString &path, Rule rule, const std::optional<Observation> &previous,
                         const std::atomic_bool *cancel = nullptr);

    // Lower-case hex MD5 of the whole file; empty when it cannot be read or
    // when cancelled (then cancelled is set).
    static std::string md5Of(const QString &path, const std::atomic_bool *cancel, bool &cancelled);

private:
    enum class Lease { Free, Written, NotPermitted };
    static Lease readLease(const QString &path);
    static std::optional<Observation> observe(const QString &path);
};
