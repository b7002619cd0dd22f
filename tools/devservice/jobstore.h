#pragma once

#include "audiofile.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class AccountStore;
struct Preset;

namespace JobStatus {
enum : int { Accepted = 3, Processing = 6, Ready = 8, Failed = 11, InsufficientCredit = 12 };
}

struct Job
{
    int id = 0;
    int accountId = 0;
    QString name;        // the file name the client sent
    int presetId = 0;
    QString presetName;
    double gainDb = 0;   // the preset's gain; a job of the unchanged preset has none
    QString uploadPath;
    QString resultPath;
    QByteArray resultContentType;
    double duration = 0;
    int cost = 0;
    int status = JobStatus::Accepted;
    double percentComplete = 0;
    QDateTime created;
    QDateTime modified;
    qint64 startedMs = 0;
    double seconds = 0;  // time from Accepted to Ready, fixed at submission
    bool renderDone = false;
    bool renderFailed = false;
};

// The jobs of all accounts. A job is Accepted for the first fifth of its
// time, then Processing with a rising percentage, then Ready once both its
// time is up and its result exists; the cost is charged at that moment, or
// the job ends in Insufficient Credit. Gain results are rendered on a thread
// pool so that a long file never blocks the sockets.
class JobStore final : public QObject
{
    Q_OBJECT

public:
    JobStore(AccountStore &accounts, const QString &dataDir, double jobSeconds, QObject *parent = nullptr);
    ~JobStore() override;
    JobStore(const JobStore &) = delete;
    JobStore &operator=(const JobStore &) = delete;

    // One credit per started second of audio, at least one.
    static int costFor(double durationSeconds);

    void setJobSeconds(double seconds) { m_jobSeconds = seconds; }
    double jobSeconds() const { return m_jobSeconds; }

    // Why a submission could not be stored: the HTTP status to answer with
    // (507 only when the disk or quota is full) and the reason.
    struct StoreFailure
    {
        int status = 500;
        QString reason;
    };

    // Takes over the uploaded file at `spoolPath` (moved into the job's folder).
    const Job *create(int accountId, const Preset &preset, const QString &name, const QString &spoolPath,
                      const AudioProbe &probe, StoreFailure &failure);
    // The job, brought up to date; nullptr when unknown or owned by another account.
    const Job *find(int id, int accountId);
    void advance();
    // Jobs still Accepted or Processing have their time up now: each is
    // Ready (or fails) as soon as its result exists. Their number.
    int finishRunning();

    QJsonObject toJson(const Job &job) const;
    QJsonArray toStateJson();

private:
    // Job folders kept in the data folder by an earlier run are taken up
    // again where they hold a job record (job.json; a job still under way
    // goes on with its own times); the others are not loaded. Every number
    // is taken: ids go on after the highest one.
    int firstFreeId() const;
    void loadKept();
    // The job's record in its folder, written when it is made and when it
    // settles, so that a service started again on the same data folder
    // still knows it.
    void keep(const Job &job) const;
    void settle(Job &job);
    void startRender(const Job &job, double gainDb);
    void renderFinished(int id, bool ok, const QString &error);
    // Called queued by the render threads; takes what they put in
    // m_finishedRenders. Invoked by name, so that no object the render
    // thread made is read here: only the list behind the mutex crosses.
    Q_INVOKABLE void takeFinishedRenders();

    struct FinishedRender
    {
        int id;
        bool ok;
        QString error;
    };

    AccountStore &m_accounts;
    QString m_dataDir;
    double m_jobSeconds;
    std::map<int, Job> m_jobs;
    int m_nextId = 1;
    QTimer m_ticker;
    std::shared_ptr<std::atomic_bool> m_cancel = std::make_shared<std::atomic_bool>(false);
    std::mutex m_finishedMutex;
    std::vector<FinishedRender> m_finishedRenders; // m_finishedMutex
    QThreadPool m_renderPool;
};
