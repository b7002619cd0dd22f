#include "app/backgroundtask.h"

#include <QMutexLocker>
#include <QThread>

#include <utility>

BackgroundTask::BackgroundTask(QString initialStatus) : m_status(std::move(initialStatus)) {}

BackgroundTask::~BackgroundTask()
{
    requestCancel();
    wait();
}

bool BackgroundTask::start(std::function<void()> work)
{
    if (m_thread)
        return false;
    m_cancel.store(false, std::memory_order_release);
    m_finished.store(false, std::memory_order_release);
    m_thread.reset(QThread::create([this, work = std::move(work), notice = m_finishedNotice] {
        work();
        // Whoever sees the flag may read the results and release the
        // objects the work used, this task too, though not before joining
        // this thread: the notice is a copy of the thread's own.
        m_finished.store(true, std::memory_order_release);
        if (notice)
            notice();
    }));
    m_started.store(true, std::memory_order_release);
    m_thread->start(QThread::InheritPriority);
    return true;
}

QString BackgroundTask::status() const
{
    QMutexLocker lock(&m_statusMutex);
    return m_status;
}

void BackgroundTask::setStatus(const QString &text)
{
    QMutexLocker lock(&m_statusMutex);
    m_status = text;
}

void BackgroundTask::quitEventLoops()
{
    if (m_thread)
        m_thread->quit();
}

bool BackgroundTask::wait()
{
    // QThread refuses to wait for itself; the thread is then kept.
    if (!m_thread || !m_thread->wait())
        return false;
    // Pairs with the store at the end of the work, in code that the thread
    // sanitizer sees (QThread's own locking happens inside Qt).
    (void)m_finished.load(std::memory_order_acquire);
    m_thread.reset();
    return true;
}
