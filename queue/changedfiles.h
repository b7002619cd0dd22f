#pragma once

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

    void mark(int fileId);
    // The marked IDs in the order they were marked; the list is empty after.
    std::vector<int> take();

private:
    std::mutex m_mutex;
    std::vector<int> m_ids;
};
