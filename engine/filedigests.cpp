/*
 * Runs FileReadiness::check() on a bounded set of background workers and hands the outcomes back
 * per owner. A request is registered in m_jobs and queued in m_waiting; a worker checks it and
 * puts it in m_done, where takeFinished() collects it. The mutex guards what workers share, while
 * m_jobs and m_workers are also used without it, so calls from outside must not overlap.
 */
#include "engine/filedigests.h"

#include "app/backgroundtask.h"

#include <QThread>

#include <algorithm>
#include <atomic>

// Shared between the registry, the queues and the worker running it, so a job dropped by its owner
// lives on until its check returns.
struct FileDigests::Job
{
    int owner = 0;
    QString key;
    QString path;
    std::optional<FileReadiness::Observation> previous;
    FileReadiness::Policy policy;
    // Written by the worker before the job is done (under the lock).
    FileReadiness::Outcome outcome;
    // Atomic because the check gets a pointer to it and runs without the lock.
    std::atomic_bool cancel{false};
    bool done = false; // under the lock
};

// Clamped: 1 core gives 2 workers, 8 give 8, 64 give 16.
int FileDigests::defaultParallel()
{
    // Hashing is bound by the disk as much as by the processor: a few more
    // than the cores keep both busy.
    return std::clamp(QThread::idealThreadCount(), 2, 16);
}

// At least one worker, or requests would wait forever.
FileDigests::FileDigests(int parallel)
    : m_parallel(std::max(1, parallel))
{
}

FileDigests::~FileDigests()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set before cancelling, so that a worker whose check ends takes no further job.
        m_stopping = true;
        m_waiting.clear();
    }
    for (auto it = m_jobs.cbegin(); it != m_jobs.cend(); ++it)
        it.value()->cancel.store(true);
    for (const std::shared_ptr<Job> &job : m_dropped)
        job->cancel.store(true);
    // Each worker joins in its destructor.
    m_workers.clear();
}

void FileDigests::request(int owner, const QString &key, const QString &path, const FileReadiness::Policy &policy,
                          const std::optional<FileReadiness::Observation> &previous)
{
    // A pair of owner and key stays taken until its outcome is collected or the owner dropped;
    // until then a repeat is ignored, even with another path or policy.
    if (isRequested(owner, key))
        return;
    auto job = std::make_shared<Job>();
    job->owner = owner;
    job->key = key;
    job->path = path;
    job->previous = previous;
    job->policy = policy;
    m_jobs.insert(JobKey(owner, key), job);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.push_back(std::move(job));
    }
    startWorkers();
}

bool FileDigests::isRequested(int owner, const QString &key) const
{
    return m_jobs.contains(JobKey(owner, key));
}

void FileDigests::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping && !m_waiting.empty()) {
        std::shared_ptr<Job> job = std::move(m_waiting.front());
        m_waiting.pop_front();
        ++m_running;
        // The check runs unlocked, so other workers and callers can go on meanwhile.
        lock.unlock();
        FileReadiness::Outcome outcome = FileReadiness::check(job->path, job->policy, job->previous, &job->cancel);
        lock.lock();
        --m_running;
        job->outcome = std::move(outcome);
        job->done = true;
        // dropOwner() cancels under this same lock, so no outcome can reach m_done after its owner
        // was dropped.
        if (!job->cancel.load())
            m_done[job->owner].push_back(std::move(job));
    }
    // Decided under the lock: a request made after this sees one worker
    // fewer and starts another.
    --m_busyWorkers;
}

void FileDigests::startWorkers()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // With 4 allowed, 3 busy and 5 waiting, this is min(4, 8) - 3 = 1 more worker; with 4 busy it
    // is 0.
    int wanted = std::min<int>(m_parallel, m_busyWorkers + int(m_waiting.size())) - m_busyWorkers;
    lock.unlock();
    for (std::unique_ptr<BackgroundTask> &worker : m_workers) {
        if (wanted <= 0)
            break;
        if (!worker->isFinished())
            continue;
        if (worker->isJoinable())
            worker->wait();
        lock.lock();
        // Counted before the start, since work() takes itself off the count when it ends.
        ++m_busyWorkers;
        lock.unlock();
        worker->start([this] { work(); });
        --wanted;
    }
    while (wanted > 0 && int(m_workers.size()) < m_parallel) {
        m_workers.push_back(std::make_unique<BackgroundTask>());
        lock.lock();
        ++m_busyWorkers;
        lock.unlock();
        m_workers.back()->start([this] { work(); });
        --wanted;
    }
}

std::vector<FileDigests::Finished> FileDigests::takeFinished(int owner)
{
    reapDropped();
    std::vector<std::shared_ptr<Job>> done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_done.find(owner);
        if (found != m_done.end()) {
            done = std::move(found->second);
            m_done.erase(found);
        }
    }
    std::vector<Finished> finished;
    finished.reserve(done.size());
    for (const std::shared_ptr<Job> &job : done) {
        // Frees the key, so the same file can be requested again.
        m_jobs.remove(JobKey(owner, job->key));
        finished.push_back(Finished{job->key, job->path, std::move(job->outcome)});
    }
    // A worker that has left its loop but is not yet finished cannot be restarted, so an earlier
    // request may have found none to start; this call picks up what still waits.
    startWorkers();
    return finished;
}

void FileDigests::dropOwner(int owner)
{
    // Held throughout, so a worker hands over its outcome either before this, and it is erased
    // here, or after, when it sees the cancel flag.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done.erase(owner);
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [owner](const std::shared_ptr<Job> &job) { return job->owner == owner; }),
                    m_waiting.end());
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (it.key().first != owner) {
            ++it;
            continue;
        }
        // A running check ends soon once cancelled; its outcome is thrown
        // away by its worker.
        it.value()->cancel.store(true);
        if (!it.value()->done)
            m_dropped.push_back(it.value());
        it = m_jobs.erase(it);
    }
}

void FileDigests::reapDropped()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dropped.erase(std::remove_if(m_dropped.begin(), m_dropped.end(),
                                   [](const std::shared_ptr<Job> &job) { return job->done; }),
                    m_dropped.end());
}

// Outcomes not yet collected do not count; a cancelled check does until it returns.
std::size_t FileDigests::pendingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting.size() + m_running;
}
