/*
 * Takes each check through three lists: requests wait in a queue, move to the running list while a
 * slot is free, and end in the done list until their owner takes them. No timer drives this:
 * finished checks are noticed and waiting ones started only inside request() and takeFinished(),
 * so owners have to keep calling. The lists belong to the calling thread; a task touches only its
 * own job.
 */
#include "filedigests.h"

#include "backgroundtask.h"

#include <algorithm>
#include <atomic>

// A job keeps its address while its pointer moves from list to list, which the task's bare pointer
// to it relies on. The task is declared last and so destroyed first, joining while the fields it
// uses still exist.
struct FileDigests::Job
{
    int owner = 0;
    QString key;
    QString path;
    std::optional<FileReadiness::Observation> previous;
    FileReadiness::Rule rule = FileReadiness::Rule::LeaseOrUnchanged;
    // Written by the task before it reports itself finished.
    FileReadiness::Outcome outcome;
    std::atomic_bool cancel{false};
    bool dropped = false; // its owner is gone: nobody takes the outcome
    std::unique_ptr<BackgroundTask> task;
};

FileDigests::FileDigests(int parallel)
    : m_parallel(std::max(1, parallel))
{
}

FileDigests::~FileDigests()
{
    // The flags go up for all before the first join, so the checks wind down side by side rather
    // than one after another.
    for (const std::unique_ptr<Job> &job : m_running)
        job->cancel.store(true);
    // Each task joins in its destructor.
    m_running.clear();
}

void FileDigests::request(int owner, const QString &key, const QString &path,
                          const std::optional<FileReadiness::Observation> &previous)
{
    if (isRequested(owner, key))
        return;
    auto job = std::make_unique<Job>();
    job->owner = owner;
    job->key = key;
    job->path = path;
    job->previous = previous;
    job->rule = m_rule;
    m_waiting.push_back(std::move(job));
    startWaiting();
}

bool FileDigests::isRequested(int owner, const QString &key) const
{
    const auto same = [&](const std::unique_ptr<Job> &job) { return job->owner == owner && job->key == key; };
    // A dropped job does not block a new request for the same key, though it is still running.
    const auto live = [&](const std::unique_ptr<Job> &job) { return !job->dropped && same(job); };
    return std::any_of(m_waiting.cbegin(), m_waiting.cend(), same)
           || std::any_of(m_running.cbegin(), m_running.cend(), live)
           || std::any_of(m_done.cbegin(), m_done.cend(), same);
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
        if (!job.dropped)
            m_done.push_back(std::move(*it));
        it = m_running.erase(it);
    }
}

void FileDigests::startWaiting()
{
    // With two slots and three requests, the third waits until a later call finds one of the first
    // two finished.
    collect();
    while (int(m_running.size()) < m_parallel && !m_waiting.empty()) {
        std::unique_ptr<Job> job = std::move(m_waiting.front());
        m_waiting.pop_front();
        job->task = std::make_unique<BackgroundTask>();
        Job *raw = job.get();
        job->task->start([raw] { raw->outcome = FileReadiness::check(raw->path, raw->rule, raw->previous, &raw->cancel); });
        m_running.push_back(std::move(job));
    }
}

std::vector<FileDigests::Finished> FileDigests::takeFinished(int owner)
{
    startWaiting();
    std::vector<Finished> finished;
    for (auto it = m_done.begin(); it != m_done.end();) {
        if ((*it)->owner != owner) {
            ++it;
            continue;
        }
        finished.push_back(Finished{(*it)->key, (*it)->path, std::move((*it)->outcome)});
        it = m_done.erase(it);
    }
    return finished;
}

void FileDigests::dropOwner(int owner)
{
    const auto ofOwner = [owner](const std::unique_ptr<Job> &job) { return job->owner == owner; };
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(), ofOwner), m_waiting.end());
    m_done.erase(std::remove_if(m_done.begin(), m_done.end(), ofOwner), m_done.end());
    // A running check ends soon once cancelled; its outcome is thrown away
    // when it is collected.
    for (const std::unique_ptr<Job> &job : m_running) {
        if (job->owner == owner) {
            job->cancel.store(true);
            job->dropped = true;
        }
    }
}

std::size_t FileDigests::pendingCount() const
{
    // Finished checks not yet collected no longer count, while dropped ones count until they end.
    const auto working = std::count_if(m_running.cbegin(), m_running.cend(),
                                       [](const std::unique_ptr<Job> &job) { return !job->task->isFinished(); });
    return m_waiting.size() + std::size_t(working);
}
