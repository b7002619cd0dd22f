#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// The IDs of the queued files whose shown fields (state, details, error
// text, source, destination) changed since the queue tick last looked, so
// that a tick costs what changed, not what is queued. A file marks itself
// once until the tick has taken the mark (QueuedFile), so the list never
// holds more entries than there are files.
//
// Its mutex comes last in the queue's lock order: a file marks while it
// holds its own mutex (the pass may hold passMutex and filesMutex around
// that), and nothing else is taken while this one is held.
class ChangedFiles final
{
public:
    ChangedFiles() = default;
    ChangedFiles(const ChangedFiles &) = delete;
    ChangedFiles &operator=(const ChangedFiles &) = delete;

    // Runs after every change (any thread, with the changed file's lock
    // held): it may only schedule a later look. Set before the first file.
    void setNotice(std::function<void()> notice) { m_notice = std::move(notice); }

    // A file's first change since the tick took its mark.
    void mark(int fileId);
    // Any later change of a file that is marked already.
    void touch()
    {
        ++m_generation;
        if (m_notice)
            m_notice();
    }
    // The marked IDs in the order they were marked; the list is empty after.
    std::vector<int> take();

    // Goes up with every change of every file (marked or not), so that the
    // pass can tell that nothing changed since it last looked.
    std::uint64_t generation() const { return m_generation; }

private:
    std::mutex m_mutex;
    std::vector<int> m_ids;
    std::atomic<std::uint64_t> m_generation{0};
    std::function<void()> m_notice;
};
