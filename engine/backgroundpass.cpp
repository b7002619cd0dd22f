#include "engine/backgroundpass.h"

#include "queue/queuedfile.h"
#include "queue/queuemanager.h"

#include <algorithm>

BackgroundPass::~BackgroundPass()
{
    // Nothing a pass touches may go before it ends.
    m_pass.wait();
    m_retired.clear();
}

void BackgroundPass::startIfWanted()
{
    if (!m_queue || !m_wanted || !m_pass.isFinished())
        return;
    m_wanted = false;
    // The last pass has returned; joining its thread costs nothing more.
    m_pass.wait();
    m_pass.start([this] { runQueuePass(); });
}

void BackgroundPass::setWakeup(std::shared_ptr<WakeupCall> wakeup)
{
    m_wakeup = std::move(wakeup);
    // Whatever came up meanwhile, and the records retired during the pass,
    // are for the tick to see. Told only once the task counts as finished:
    // a tick woken from inside the pass would find it still running, start
    // no new one, and nothing would wake it again.
    std::weak_ptr<WakeupCall> target = m_wakeup;
    m_pass.setFinishedNotice([target] {
        if (const std::shared_ptr<WakeupCall> wakeup = target.lock())
            wakeup->call();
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
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                   [&canGo](const std::unique_ptr<QueuedFile> &file) { return canGo(*file); }),
                    m_retired.end());
}
