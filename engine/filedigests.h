#pragma once

#include "filereadiness.h"

#include <QHash>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class BackgroundTask;

// The readiness tests and MD5 digests the folder scanner asks for, run on
// background tasks so that a tick never waits for a file: as many at once
// as the machine has cores (2,000 files moved in at once are hashed side
// by side; one large file does not hold back the small ones), the rest
// wait in order. Each request belongs to an owner (one watched folder) and
// is keyed by a text of the owner's (the file's name as the folder
// compares names); the owner collects its outcomes on a later tick. Every
// lookup is by owner and key, never a walk of all requests. GUI thread
// only; the destructor cancels and joins what runs.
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
    // The owner's checks that have ended, in the order they ended; starts
    // waiting checks on the slots that came free.
    std::vector<Finished> takeFinished(int owner);
    // Forgets the owner's requests; its running checks are cancelled.
    void dropOwner(int owner);
    // Checks queued or still running, for every owner.
    std::size_t pendingCount() const;

private:
    struct Job;
    using JobKey = std::pair<int, QString>;
    void collect();
    void startWaiting();

    const int m_parallel;
    std::deque<std::unique_ptr<Job>> m_waiting; // may hold dropped jobs, skipped when started
    std::vector<std::unique_ptr<Job>> m_running;
    std::map<int, std::vector<std::unique_ptr<Job>>> m_done; // by owner, in the order they ended
    QHash<JobKey, Job *> m_live; // waiting, running (not dropped) and done, by owner and key
    std::size_t m_waitingLive = 0;
};
