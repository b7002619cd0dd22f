#include "backgroundpass.h"

#include "queuedfile.h"
#include "queuemanager.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

BackgroundPass::~BackgroundPass()
{
    // A pass that was queued but had not begun yet still runs (and finds
    // the manager stopped); nothing it touches may go before it ends.
    m_pass.waitForFinished();
    syncWithPass();
    m_retired.clear();
}

void BackgroundPass::syncWithPass()
{
    // Qt's thread pool hands a task over, and reports it finished, through
    // locking that ThreadSanitizer cannot see (Qt is not instrumented).
    // Taking this mutex on both sides of each hand-over makes the ordering
    // explicit; it is never held while a pass runs.
    std::lock_guard<std::mutex> lock(m_handOff);
}

void BackgroundPass::startUnlessRunning()
{
    // A default future counts as finished: the first tick starts a pass.
    if (!m_queue || !m_pass.isFinished())
        return;
    syncWithPass();
    m_pass = QtConcurrent::run([this] {
        syncWithPass();
        runQueuePass();
        syncWithPass();
    });
}

void BackgroundPass::runQueuePass()
{
    m_queue->processQueue(false, false);
}

void BackgroundPass::retire(std::unique_ptr<QueuedFile> file)
{
    if (file)
        m_retired.push_back(std::move(file));
}

void BackgroundPass::releaseRetired(const std::function<bool(QueuedFile &)> &canGo)
{
    if (m_retired.empty() || !m_pass.isFinished())
        return;
    syncWithPass();
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                   [&canGo](const std::unique_ptr<QueuedFile> &file) { return canGo(*file); }),
                    m_retired.end());
}
