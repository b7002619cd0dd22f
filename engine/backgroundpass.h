#pragma once

#include <QFuture>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QueueManager;
class QueuedFile;

// The queue manager's processing pass on a pool thread, at most one at a
// time. The queue tick starts it and never waits for it: a pass may block
// for a whole service request. The records taken off the queue's list are
// kept here until no pass runs, as a pass may still hold one it found
// before the removal.
class BackgroundPass final
{
public:
    BackgroundPass() = default;
    // Waits for a pass that was started (even one that had not begun yet),
    // then releases the records kept.
    ~BackgroundPass();
    BackgroundPass(const BackgroundPass &) = delete;
    BackgroundPass &operator=(const BackgroundPass &) = delete;

    // Not owned; must outlive this object.
    void setQueueManager(QueueManager *queue) { m_queue = queue; }

    // Starts a pass unless one is still running; never waits.
    void startUnlessRunning();
    bool isRunning() const { return !m_pass.isFinished(); }

    // Keeps a record taken off the list until releaseRetired lets it go.
    void retire(std::unique_ptr<QueuedFile> file);
    // While no pass runs: frees the kept records for which canGo is true.
    void releaseRetired(const std::function<bool(QueuedFile &)> &canGo);

private:
    // Runs on the pool thread: one pass of the queue manager.
    void runQueuePass();
    void syncWithPass();

    QueueManager *m_queue = nullptr;
    QFuture<void> m_pass;
    std::mutex m_handOff;
    std::vector<std::unique_ptr<QueuedFile>> m_retired;
};
