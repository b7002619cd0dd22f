#include "filedigests.h"

#include "backgroundtask.h"

#include <QThread>

#include <algorithm>
#include <atomic>

struct FileDigests::Job
{
    int owner = 0;
    QString key;
    QString path;
    std::optional<FileReadiness::Observation> previous;
    FileReadiness::Policy policy;
    // Written by the task before it reports itself finished.
    FileReadiness::Outcome outcome;
    std::atomic_bool cancel{false};
    enum class Stage { Waiting, Running, Done } stage = Stage::Waiting;
    bool dropped = false; // its owner is gone: nobody takes the outcome
    std::unique_ptr<BackgroundTask> task;
};

int FileDigests::defaultParallel()
{
    // Hashing is bound by the disk as much as by the processor: a few more
    // than the cores keep both busy.
    return std::clamp(QThread::idealThreadCount(), 2, 16);
}

FileDigests::FileDigests(int parallel)
    : m_parallel(std::max(1, parallel))
{
}

FileDigests::~FileDigests()
{
    for (const std::unique_ptr<Job> &job : m_running)
        job->cancel.store(true);
    // Each task joins in its destructor.
    m_running.clear();
}

void FileDigests::request(int owner, const QString &key, const QString &path, const FileReadiness::Policy &policy,
                          const std::optional<FileReadiness::Observation> &previous)
{
    if (isRequested(owner, key))
        return;
    auto job = std::make_unique<Job>();
    job->owner = owner;
    job->key = key;
    job->path = path;
    job->previous = previous;
    job->policy = policy;
    m_live.insert(JobKey(owner, key), job.get());
    m_waiting.push_back(std::move(job));
    ++m_waitingLive;
    startWaiting();
}

bool FileDigests::isRequested(int owner, const QString &key) const
{
    return m_live.contains(JobKey(owner, key));
}

void FileDigests::collect()
{
    for (auto it = m_running.begin(); it != m_running.end();) {
        Job &job = **it;
        if (!job.task->isFinished()) {
            ++it;
            continue;
        }
        job.task->wait();
        job.task.reset();
        job.stage = Job::Stage::Done;
        if (!job.dropped)
            m_done[job.owner].push_back(std::move(*it));
        it = m_running.erase(it);
    }
}

void FileDigests::startWaiting()
{
    collect();
    while (int(m_running.size()) < m_parallel && !m_waiting.empty()) {
        std::unique_ptr<Job> job = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (job->dropped)
            continue;
        --m_waitingLive;
        job->stage = Job::Stage::Running;
        job->task = std::make_unique<BackgroundTask>();
        Job *raw = job.get();
        job->task->start(
            [raw] { raw->outcome = FileReadiness::check(raw->path, raw->policy, raw->previous, &raw->cancel); });
        m_running.push_back(std::move(job));
    }
}

std::vector<FileDigests::Finished> FileDigests::takeFinished(int owner)
{
    startWaiting();
    std::vector<Finished> finished;
    const auto done = m_done.find(owner);
    if (done == m_done.end())
        return finished;
    finished.reserve(done->second.size());
    for (std::unique_ptr<Job> &job : done->second) {
        m_live.remove(JobKey(owner, job->key));
        finished.push_back(Finished{job->key, job->path, std::move(job->outcome)});
    }
    m_done.erase(done);
    return finished;
}

void FileDigests::dropOwner(int owner)
{
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (it.key().first != owner) {
            ++it;
            continue;
        }
        Job *job = it.value();
        // A running check ends soon once cancelled; its outcome is thrown
        // away when it is collected. A waiting one is skipped; a done one
        // goes with the owner's outcomes below.
        if (job->stage == Job::Stage::Waiting)
            --m_waitingLive;
        job->cancel.store(true);
        job->dropped = true;
        it = m_live.erase(it);
    }
    m_done.erase(owner);
    while (!m_waiting.empty() && m_waiting.front()->dropped)
        m_waiting.pop_front();
}

std::size_t FileDigests::pendingCount() const
{
    const auto working = std::count_if(m_running.cbegin(), m_running.cend(),
                                       [](const std::unique_ptr<Job> &job) { return !job->task->isFinished(); });
    return m_waitingLive + std::size_t(working);
}
