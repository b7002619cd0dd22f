#pragma once

#include "filereadiness.h"

#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class BackgroundTask;

// The readiness tests and MD5 digests the folder scanner asks for, run on
// background tasks so that a tick never waits for a file: at most two run
// at once (one large file being hashed does not hold back the small ones),
// the rest wait in order. Each request belongs to an owner (one watched
// folder) and is keyed by the file's case-folded path; the owner collects
// its outcomes on a later tick. GUI thread only; the destructor cancels and
// joins what runs.
class FileDigests final
{
public:
    static constexpr int defaultParallel = 2;

    struct Finished
    {
        QString key;
        QString path;
        FileReadiness::Outcome outcome;
    };

    explicit FileDigests(int parallel = defaultParallel);
    ~FileDigests();
    FileDigests(const FileDigests &) = delete;
    FileDigests &operator=(const FileDigests &) = delete;

    void setRule(FileReadiness::Rule rule) { m_rule = rule; }
    FileReadiness::Rule rule() const { return m_rule; }

    // Asks for a check of path unless the owner has one queued or running
    // under key, or an outcome not yet taken.
    void request(int owner, const QString &key, const QString &path,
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
    void collect();
    void startWaiting();

    FileReadiness::Rule m_rule = FileReadiness::Rule::LeaseOrUnchanged;
    const int m_parallel;
    std::deque<std::unique_ptr<Job>> m_waiting;
    std::vector<std::unique_ptr<Job>> m_running;
    std::vector<std::unique_ptr<Job>> m_done;
};
