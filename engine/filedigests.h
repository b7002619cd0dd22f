#pragma once

#include "engine/filereadiness.h"

#include <QHash>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class BackgroundTask;

// The readiness tests and MD5 digests the folder scanner asks for, run on
// background workers so that a tick never waits for a file: as many
// workers as the machine has cores (2,000 files moved in at once are
// hashed side by side; one large file does not hold back the small ones),
// each taking the next waiting check as soon as it is done with one, the
// rest waiting in order. Each request belongs to an owner (one watched
// folder) and is keyed by a text of the owner's (the file's name as the
// folder compares names); the owner collects its outcomes on a later
// tick. Every lookup is by owner and key, never a walk of all requests.
// The calls belong to the GUI thread; the destructor cancels and joins
// what runs.
class FileDigests final
{
public:
    static int defaultParallel();

    struct Finished
    {
        QString key;
        QString path;
        FileReadiness::Outcome outcome;
    };

    explicit FileDigests(int parallel = defaultParallel());
    ~FileDigests();
    FileDigests(const FileDigests &) = delete;
    FileDigests &operator=(const FileDigests &) = delete;

    // Asks for a check of path unless the owner has one queued or running
    // under key, or an outcome not yet taken.
    void request(int owner, const QString &key, const QString &path, const FileReadiness::Policy &policy,
                 const std::optional<FileReadiness::Observation> &previous);
    bool isRequested(int owner, const QString &key) const;
    // The owner's checks that have ended, in the order they ended.
    std::vector<Finished> takeFinished(int owner);
    // Forgets the owner's requests; its running checks are cancelled.
    void dropOwner(int owner);
    // Checks queued or still running, for every owner.
    std::size_t pendingCount() const;

private:
    struct Job;
    using JobKey = std::pair<int, QString>;
    void work();
    void startWorkers();
    void reapDropped();

    const int m_parallel;
    std::vector<std::unique_ptr<BackgroundTask>> m_workers;
    QHash<JobKey, std::shared_ptr<Job>> m_jobs; // the GUI thread's: every live request
    std::vector<std::shared_ptr<Job>> m_dropped; // cancelled while running

    // Shared with the workers.
    mutable std::mutex m_mutex;
    std::deque<std::shared_ptr<Job>> m_waiting;
    std::map<int, std::vector<std::shared_ptr<Job>>> m_done; // by owner, in the order they ended
    std::size_t m_running = 0;
    int m_busyWorkers = 0;
    bool m_stopping = false;
};
