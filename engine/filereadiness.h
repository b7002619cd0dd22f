#pragma once

#include <QString>

#include <atomic>
#include <optional>
#include <string>

// Whether a file found in a watched folder is finished, and its digest.
// Reading is all the client needs, so a file it may read but not write (a
// read-only file, another user's, a read-only mount) is taken like any
// other. A file is finished when both hold:
//   - no program has it open for writing: a read lease (fcntl F_SETLEASE,
//     F_RDLCK) is granted only then. A lease needs the file's owner or
//     CAP_LEASE and a file system that has leases; where it is refused,
//     the open descriptors of the processes this user may see
//     (/proc/<pid>/fd) are looked at instead;
//   - its size and modification time have not changed for a quiet period,
//     counted from the last change, so that a writer that opens, appends
//     and closes again (a recorder writing a piece a second) is waited for.
// On network and FUSE file systems neither test sees writers on other
// machines, and their clocks may differ from ours: there the quiet period
// alone decides, is longer, and is counted from the first of our looks
// that saw the current size and time.
// Everything here blocks on the file system: worker threads only.
class FileReadiness final
{
public:
    FileReadiness() = delete;

    static constexpr qint64 localQuietMs = 2000;
    static constexpr qint64 networkQuietMs = 10000;

    struct Policy
    {
        bool writersTest = true;    // the lease, else the open descriptors
        bool fileTimeTells = true;  // the modification time is the last change
        qint64 quietMs = localQuietMs;
        bool digest = true;         // false: size only (the client's own results)
    };
    static Policy localPolicy() { return Policy{}; }
    static Policy networkPolicy() { return Policy{false, false, networkQuietMs, true}; }

    enum class Verdict {
        Ready,        // finished: size and digest are valid
        BeingWritten, // look again at the next scan
        Unreadable,   // cannot be opened for reading: error says why
        Gone,         // no longer a plain file
    };

    // What a look saw of a file.
    struct Observation
    {
        qint64 size = -1;
        qint64 modifiedMs = 0;
        qint64 sinceMs = 0; // wall clock of the first look that saw this size and time
        bool sameFile(const Observation &other) const
        {
            return size == other.size && modifiedMs == other.modifiedMs;
        }
    };

    struct Outcome
    {
        Verdict verdict = Verdict::Gone;
        Observation seen;  // at this check; the next check compares with it
        qint64 size = -1;  // Ready: the whole size
        std::string md5;   // Ready: lower-case hex (empty without a digest)
        QString error;     // Unreadable: the system's reason
        bool usedLease = false;
    };

    // The whole test and, when the file is finished, its MD5. previous is
    // what the last check of the same file saw (none at the first check).
    // A set cancel flag ends the digest early with BeingWritten.
    static Outcome check(const QString &path, const Policy &policy, const std::optional<Observation> &previous,
                         const std::atomic_bool *cancel = nullptr);

    // Lower-case hex MD5 of the whole file; empty when it cannot be read or
    // when cancelled (then cancelled is set).
    static std::string md5Of(const QString &path, const std::atomic_bool *cancel, bool &cancelled);

private:
    enum class Lease { Free, Written, NotPermitted };
    static Lease readLease(int fd);
    static bool hasLocalWriter(const QString &path);
    static std::optional<Observation> observe(const QString &path);
};
