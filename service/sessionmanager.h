#pragma once

#include "app/backgroundtask.h"
#include "service/backoff.h"
#include "service/connectivity.h"
#include "service/pollschedule.h"
#include "service/retrypolicy.h"
#include "service/webapi.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A worker thread that carries one file at a time through the service: it
// waits for a bearer token, fetches the presets, uploads the file handed to
// it, polls the job, downloads the result and waits to be collected. It
// never signs in by itself; the token manager does. The queue manager
// drives it from its own thread by reading getState on each of its steps:
//   8   hand over a file: selectPreset, then setFiles;
//   24  read resultPath, then resetToWaiting(true);
//   128 read lastMessage and resubmittable, then resetToWaiting(true);
//   else show stateText; for a removed or paused item cancel, then
//        resetToWaiting(true).
// The worker makes at most one request per step, on a thread of its own
// that it joins before it is destroyed. Between steps it sleeps until there
// is something to do: a file handed over, a reset, a new token, a stop, the
// next poll of its job or the end of a pause after a failure. Whenever its
// state or its shown text changes it says so (setActivityNotice), so the
// queue manager never has to look for changes.
//
// When the service fails, the worker keeps the job it has. A refused token
// (401) has already been dropped by the WebAPI; the worker then waits,
// in the same state, for the next sign-in and repeats the same request
// with the new token: a poll or download goes on with its job, an upload
// goes again (a few times per file at most; a refused upload made no job).
// A poll or download that fails for a passing reason is tried again after
// a growing pause (RetryPolicy) before the file fails; a failed preset
// request is tried again the same way for as long as it takes. Before an
// upload the destination folder must accept new files.
class SessionManager final
{
public:
    enum State : qint32 {
        Initializing = 0,
        LoggingIn = 2,
        GettingPresets = 4,
        WaitingForInput = 8,
        Uploading = 16,
        ResultReady = 24,
        Processing = 32,
        Downloading = 64,
        LastRequestFailed = 128,
    };

    SessionManager();
    ~SessionManager();
    SessionManager(const SessionManager &) = delete;
    SessionManager &operator=(const SessionManager &) = delete;

    // Runs after every step that changed the state or the shown text, on
    // the worker's thread; it must not call back into this worker. Set it
    // before startThread.
    void setActivityNotice(std::function<void()> notice) { m_activityNotice = std::move(notice); }
    // The pauses between the polls of a job at the service: firstMs while
    // the job is younger than youngMs, then doubling up to maxMs (0.5 s,
    // 5 s and 5 s unless set). Before startThread.
    void setPollPauses(int firstMs, int youngMs, int maxMs) { m_pollSchedule = PollSchedule(firstMs, youngMs, maxMs); }
    // Any thread: the loop looks at its state now rather than when it
    // would next have something to do.
    void wake();

    bool startThread(bool start);
    // Any thread: the request in progress, whatever it is, ends now, and so
    // does every later one until the thread is started again.
    void interruptRequests();
    // Ends the loop after the step in progress; an upload or download in
    // progress is aborted. With wait the call returns once the thread ended.
    void stopThread(bool wait, bool quit);
    bool isRunning() const { return m_running; }
    // The thread was started and has ended.
    bool isFinished() const { return m_thread.hasStarted() && m_thread.isFinished(); }

    // Both false, out untouched, while the thread is not running.
    bool getState(qint32 &out);
    bool stateText(std::string &out);

    // What the state text says, as numbers: the bytes of the transfer in
    // progress and their total (0 while unknown), and the service's own
    // percentage while it processes the job (-1 before it reported one).
    struct Progress
    {
        qint32 state = Initializing;
        qint64 done = 0;
        qint64 total = 0;
        double percent = -1.0;
    };
    bool progress(Progress &out);

    std::string lastMessage();
    std::string resultPath();
    // The service's job of the current file while it is polled or
    // downloaded; 0 otherwise.
    qint32 activeJobId();
    bool resubmittable();
    qint32 queueItemId() const { return m_queueItemId; }
    void setQueueItemId(qint32 id) { m_queueItemId = id; }
    qint32 workerId() const { return m_workerId; }

    // entry must be one of the fetched "<id>: <name>" entries, byte for byte.
    bool selectPreset(const std::string &entry);
    // A transfer in progress is abandoned for the new file.
    void setFiles(const std::string &input, const std::string &output);
    void cancel();
    // A job the service had before a restart: polled, then downloaded to
    // output, without an upload. From state 8.
    void resumeJob(qint32 jobId, const std::string &output);
    // A result downloaded before a restart: ready to be collected (24).
    void resumeResult(const std::string &path);

    // Moments the owner keeps a record of, called on the worker thread with
    // none of the worker's locks held; the worker goes on only once a call
    // returns: the whole upload body went out (the service may have made a
    // job from here on); the service named the job; the result is on disk
    // under the path given. Set before startThread.
    struct Milestones
    {
        std::function<void(qint32 item)> bodySent;
        std::function<void(qint32 item, qint32 jobId)> jobAccepted;
        std::function<void(qint32 item, const std::string &path)> resultWritten;
    };
    void setMilestones(Milestones milestones) { m_milestones = std::move(milestones); }

    // From state 8 or later back to 8; with clearAll the item and paths are
    // forgotten too. The outcome of a request still in progress is dropped.
    bool resetToWaiting(bool clearAll);
    bool copyPresets(std::vector<std::string> &out);
    // Asks the loop to take currentApiHost again.
    void requestHostReset()
    {
        m_hostResetRequested = true;
        wake();
    }
    // Credit from the last finished job (-1 until read) and when it was read
    // (ms since the epoch).
    void getCredit(qint64 &timeMs, float &credit);

    // The id in front of the ":" of a preset entry; 0 when there is none or
    // it is not a number.
    static qint32 presetIdOf(const std::string &entry);

    // No-progress limit of this worker's requests (default 60 s); takes
    // effect when the thread starts.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    // Pauses and limits of the retries; takes effect when the thread starts.
    void setRetryPolicy(const RetryPolicy &policy);
    // Where the worker says that its requests find no service, and when it
    // tries again (shared with the other workers and the sign-in). Before
    // startThread; null: nobody is told.
    void setConnectivity(std::shared_ptr<Connectivity> connectivity) { m_connectivity = std::move(connectivity); }
    // The check every downloaded result must pass before it gets its name
    // (see WebAPI::setResultCheck). Any time; used from the next download.
    void setResultCheck(WebAPI::ResultCheck check);

private:
    // The worker loop, on m_thread.
    void run();
    // Sleeps until there is something to do or wake() is called.
    void waitForWork();
    // How long the loop may sleep before its next step; -1: until woken.
    qint64 msUntilWork();
    // Tells the queue manager when the state or its text is not what it
    // told last.
    void reportActivity();
    bool threadProc();
    bool runCycle();
    bool fetchPresets(quint64 generation);
    bool upload(quint64 generation, const std::string &input);
    bool poll(quint64 generation);
    bool download(quint64 generation, const std::string &output);
    // After every request: forget the last message, turn a stop into a quit.
    void afterRequest();
    // Before a request of the given round: the pause and the refusal count
    // of an earlier round do not carry over.
    void beginRound(quint64 generation);
    // Records a failed request for the pause before the next one; a refused
    // token also makes the worker wait for a new one. Logged once per pause.
    void noteFailure(const char *what, const WebAPI &api);
    void noteSuccess();
    // The failure of a poll or download is worth another attempt: the
    // service could not be reached (tried again for as long as that lasts),
    // or it failed for a passing reason and the policy's limits have not
    // been reached yet.
    bool retryLater(const WebAPI &api) const;
    // The pause after the last failure has passed, or ended early because
    // the system reported the network back after a lost connection.
    bool backOffDue() const;
    // This worker is not trying the service again (for now).
    void withdrawRetry();
    // Caller holds m_stateMutex.
    void setRetryNote(const WebAPI &api);
    // Caller holds m_stateMutex.
    void setState(qint32 state, bool resubmittable = true);
    // A request that failed: back to waiting when the user cancelled it,
    // otherwise the request's error. Caller holds m_stateMutex.
    void endFailedRequest(const std::string &error);
    void stopLocked(bool wait, bool quit);
    std::string displayText(qint32 state);

    const qint32 m_workerId;
    std::atomic<qint32> m_queueItemId{0};
    std::atomic<WebAPI *> m_api{nullptr};
    std::string m_lastMessage;
    qint32 m_state = Initializing;
    std::atomic_bool m_hostResetRequested{false};
    std::string m_inputPath;
    std::string m_outputPath;
    std::string m_resultPath;
    QMutex m_stateMutex;
    QMutex m_controlMutex;
    std::atomic_bool m_presetsReady{false};
    bool m_resubmittable = true;
    std::atomic<qint32> m_presetId{0};
    qint32 m_jobId = 0;
    qint32 m_completedJobId = 0;
    std::string m_jobStatusText;
    double m_jobPercent = -1.0; // m_stateMutex
    std::atomic_bool m_stopRequested{false};
    std::atomic_bool m_running{false};
    std::atomic_bool m_quitRequested{false};
    std::atomic_bool m_cancelRequested{false};
    std::atomic_bool m_interruptRequested{false};
    qint64 m_creditTimeMs = 0;
    float m_credit = -1.0f;
    // Bumped (under m_stateMutex) whenever the other thread moves the state
    // or replaces the file, so that a request started before that cannot
    // apply its outcome to the new situation.
    quint64 m_generation = 0;
    std::atomic<int> m_transferTimeoutMs{60000};
    RetryPolicy m_policy;                                  // m_stateMutex
    std::shared_ptr<const WebAPI::ResultCheck> m_resultCheck; // m_stateMutex
    // Shown after the state's text while a request waits to be tried
    // again. m_stateMutex.
    std::string m_retryNote;
    // Worker thread only: the pause between failed requests, the round it
    // counts for, the token the service refused last (null: none), and how
    // often the current file's upload was refused.
    BackOff m_backOff{1000, 60000};
    // Only the failures the policy's limits count: the passing ones, not
    // those that found no service at all.
    BackOff m_limitedFailures{0, 0};
    bool m_lostConnection = false;
    quint64 m_comebacksSeen = 0;
    std::shared_ptr<Connectivity> m_connectivity; // set before the thread starts
    PollSchedule m_pollSchedule{500, 5000, 5000};
    std::shared_ptr<const SteadyClock> m_clock = SteadyClock::system(); // the policy's
    std::function<void()> m_activityNotice;
    qint32 m_reportedState = -1;
    std::string m_reportedText;
    RetryPolicy m_activePolicy;
    quint64 m_roundGeneration = 0;
    QString m_refusedToken;
    int m_tokenRefusalsInARow = 0;
    int m_uploadRefusals = 0;
    Milestones m_milestones; // set before the thread starts
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
    bool m_woken = false; // m_wakeMutex
    BackgroundTask m_thread;
};
