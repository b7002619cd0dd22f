#pragma once

#include "app/backgroundtask.h"
#include "app/wakeupcall.h"

#include <functional>
#include <memory>
#include <vector>

class QueueManager;
class QueuedFile;

// The queue manager's processing pass on a thread of its own, at most one
// at a time. The queue tick starts it when something changed that a pass
// acts on, and never waits for it: a pass may block for a whole service
// request. A pass asked for while one runs follows it: each pass ends by
// waking the tick. The records taken off the queue's list
// are kept here until no pass runs, as a pass may still hold one it found
// before the removal. Each pass runs on a new BackgroundTask thread rather
// than a pool thread: starting and joining a thread orders what the tick
// and the pass write, where a pool's hand-over happens inside Qt, out of
// sight of the thread sanitizer.
class BackgroundPass final
{
public:
    BackgroundPass() = default;
    // Waits for a pass that was started, then releases the records kept.
    ~BackgroundPass();
    BackgroundPass(const BackgroundPass &) = delete;
    BackgroundPass &operator=(const BackgroundPass &) = delete;

    // Not owned; must outlive this object.
    void setQueueManager(QueueManager *queue) { m_queue = queue; }

    // Called once the pass has ended (on its thread); must outlive this
    // object's passes.
    // Called once a pass has ended, so that the tick it brings can start
    // the next one (a pass asked for during this one would otherwise wait
    // for some later change). Set it before the first pass.
    void setWakeup(std::shared_ptr<WakeupCall> wakeup);

    // A pass should run: now, or once the one in progress has ended.
    void request() { m_wanted = true; }
    // Starts a pass when one was asked for and none is running; never waits.
    void startIfWanted();
    bool isRunning() const { return !m_pass.isFinished(); }

    // Keeps a record taken off the list until releaseRetired lets it go.
    void retire(std::unique_ptr<QueuedFile> file);
    // While no pass runs: frees the kept records for which canGo is true.
    void releaseRetired(const std::function<bool(QueuedFile &)> &canGo);

private:
    // Runs on the pass thread: one pass of the queue manager.
    void runQueuePass();

    QueueManager *m_queue = nullptr;
    std::shared_ptr<WakeupCall> m_wakeup;
    bool m_wanted = true; // GUI thread; the first tick always runs one
    std::vector<std::unique_ptr<QueuedFile>> m_retired;
    // Last, so that it is joined before the records above go.
    BackgroundTask m_pass;
};
