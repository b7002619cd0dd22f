#pragma once

#include "service/backoff.h"
#include "service/connectivity.h"
#include "queue/changedfiles.h"
#include "queue/destinationindex.h"
#include "app/fileoptions.h"
#include "queue/queuedfile.h"
#include "service/retrypolicy.h"
#include "service/sessionmanager.h"
#include "service/webapi.h"

#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class Journal;
struct JournalEntry;
class SessionManager;
class tokenManager;

// Owns the files submitted for processing, the session workers that carry
// them through the service, the account credentials and the preset list.
// processQueue is the one place where files are bound to workers, handed
// over, collected and marked done or failed; it runs on a worker thread
// (the main window's asynchronous task, or the log-in dialog's thread),
// everything else on the GUI thread.
//
// Locks, always in this order and never the other way round: passMutex
// (one pass at a time, and stop), filesMutex (the file list), a file's own
// mutex, then the change list's mutex (ChangedFiles), which a file takes
// while it holds its own. loginErrorMutex is taken alone; accountMutex
// (credentials, address, presets) is taken alone or last, inside filesMutex
// when a file is added, and nothing is locked while it is held. Calls from
// the GUI thread never wait for a pass: work that needs the sessions is left
// for the next pass when one is running.
//
// Signing in: a failed log-in is tried again after a growing pause
// (RetryPolicy), never on every pass; a refused password (401, or nothing
// to send) is not sent again until setCredentials or a new service address
// says the account details have changed. A token the service refuses later
// is dropped by the request that saw it, and the next pass signs in again
// with the credentials held here, while the sessions keep their jobs.
class QueueManager final
{
public:
    using FileAddedCallback = std::function<void(const std::string &destination)>;
    static constexpr int maxSessions = 4;

    // Where a file comes from, for its journal entry.
    struct Intake
    {
        QString folder;     // the watched folder, empty for a file added by hand
        std::string digest; // MD5 when known
    };

    QueueManager();
    ~QueueManager();
    QueueManager(const QueueManager &) = delete;
    QueueManager &operator=(const QueueManager &) = delete;

    // Once, at start-up: up to four workers for the address. A second call
    // sets the state to Error and throws std::runtime_error.
    bool createSessions(const std::string &address, int requestedCount);
    // How many files may be with the service at once (1 to 4; "Parallel
    // jobs"). More takes effect at the next pass, which starts the workers
    // it needs; fewer lets the workers beyond the count finish the file
    // they carry and take no new one. Any thread.
    void setParallelJobs(int count);
    int parallelJobs() const { return m_parallelJobs; }

    // Nothing here polls: notice runs (on any thread, possibly with a lock
    // of this manager held, so it may only schedule a later look) whenever
    // a file's shown fields change, a session's state or text changes, or
    // the account details change; the caller then runs the pass and the
    // tick. Null: nobody is told.
    void setActivityNotice(std::function<void()> notice);
    // A session, the account or "Parallel jobs" changed since the last
    // call: a pass has something to look at.
    bool takePassRequest() { return m_passRequested.exchange(false); }
    // Passes are worth running periodically for now, as something they
    // watch changes without telling: a transfer's byte counts, the end of
    // the pause before the next sign-in attempt, or a file's journal entry
    // reaching the disk.
    bool wantsPeriodicPass() const;
    // Pauses and limits of every retry; before createSessions.
    void setRetryPolicy(const RetryPolicy &policy);
    // The pauses between the polls of a job (SessionManager::setPollPauses);
    // before createSessions. Tests shorten them.
    void setPollPauses(int firstMs, int youngMs, int maxMs) { m_pollPauses = {firstMs, youngMs, maxMs}; }
    // Whether the service can be reached, as the sign-in and the sessions
    // find it, and when they try it next (the status line's "Offline:
    // retrying in N s"). Any thread.
    const Connectivity &connectivity() const { return *m_connectivity; }
    // The system reports the network back (QNetworkInformation): pauses
    // after a lost connection end now instead of at their time. Any thread.
    void networkCameBack();
    // The journal every file taken on is written to (not owned, outlives
    // the manager); before createSessions. Without one nothing is kept.
    void setJournal(Journal *journal) { m_journal = journal; }
    Journal *journal() const { return m_journal; }
    // The check every downloaded result must pass before it gets its name
    // (the layer above knows what audio is). Any time, from the GUI thread.
    void setResultCheck(const WebAPI::ResultCheck &check);

    // Queues the file, or returns null with lastError set ("Source file does
    // not exist.", "Destination directory does not exist."). The destination
    // is made unique against the source, existing files and every queued
    // file's destination by inserting " (k)" before the extension. The
    // file-added callback runs before this returns, with the list locked.
    // With a journal, the file's entry is queued for writing before this
    // returns, and the pass hands the file to a session only once it is
    // committed.
    QueuedFile *addFileToQueue(const QString &source, int priority, const QString &destination,
                               const QString &preset, const FileOptions &options, const Intake &intake = Intake());
    QueuedFile *addFileToQueue(const std::string &source, int priority, const std::string &destination,
                               const std::string &preset, const FileOptions &options);
    // A file of an earlier run, from its journal entry, in the given state
    // (Waiting to carry on, Done or Error as it ended); no checks, the
    // entry is not written again. Waiting files get a free destination.
    QueuedFile *restoreFile(const JournalEntry &entry, int state);
    // Files carried on from the last run at this start (for the status line).
    int resumedCount() const { return m_resumedCount; }
    void setResumedCount(int count) { m_resumedCount = count; }
    // As addFileToQueue, but the file starts in Error with this message,
    // resubmittable: it is processed only once the user submits it again.
    QueuedFile *addFailedFile(const QString &source, int priority, const QString &destination, const QString &preset,
                              const FileOptions &options, const std::string &message);
    // An MP3 with local processing to do is turned into WAV first.
    static bool needsWavConversion(const QString &source, const FileOptions &options);
    static bool needsWavConversion(const QString &source, const ProcessingSteps &steps);

    QueuedFile *findFile(int fileId) const;
    bool findFile(int fileId, QueuedFile *&out) const;
    // The first file whose destination is the same path (letter case ignored).
    QueuedFile *findByDestination(const std::string &path) const;
    // Submission order. The records stay valid until removeFile.
    std::vector<QueuedFile *> filesSnapshot() const;
    // Takes the file out of the list and hands it to the caller. A session
    // still working on it is freed by the next pass.
    std::unique_ptr<QueuedFile> removeFile(int fileId);

    // For the queue tick (GUI thread): the IDs, in list order, of the files
    // added, changed (a shown field: state, details, error text, source,
    // destination) or taken off the list since the last call. The marks are
    // taken, so a file that changes after this is reported again.
    std::vector<int> takeChangedFiles();
    // The records of the IDs, in the same order; null for an ID no longer
    // on the list. One look under the list lock for all of them.
    std::vector<QueuedFile *> findFiles(const std::vector<int> &fileIds) const;

    std::string lastError() const { return m_lastError; }
    std::string loginError() const;
    // The same in the program's language where it is one of the client's
    // own texts; the service's words pass as they are.
    QString displayLoginError() const;

    // New account details (the log-in dialog, Account → Log in, the setup
    // dialog): the next pass signs in with them at once, even after a
    // refused password or during a pause between failed attempts.
    void setCredentials(const std::string &userName, const std::string &password);
    // Also passed to the token manager and to every session (which signs out).
    void setServiceAddress(const std::string &address);
    std::string serviceAddress() const;
    // Switches automatic log-in off, signs out, returns Running files to
    // Waiting and frees the sessions that carry them. Files in a local stage
    // keep their session and go on once signed in again.
    bool logOut();
    // Automatic log-in on again after a log-out: the user asks to sign in.
    void allowLogIn();
    bool isLoggedIn() const;
    // The service refused the account details (or there are none to send):
    // nothing is sent until they change. Not so while it cannot be reached.
    bool loginRefused() const { return m_loginRefused; }
    // Running, waiting for log-in details or getting presets: signed in or
    // trying to (what "Log out" acts on).
    bool isSignedInOrTrying() const;
    // Credit reported by the session that read it last; -1 when none has.
    float currentCredit() const;
    void setFileAddedCallback(FileAddedCallback callback);

    // One processing pass. throttle paces it (100 ms, then 20 ms per
    // session) for callers that loop on it; verbose prints the sessions and
    // files on standard output. True while a session thread runs.
    bool processQueue(bool throttle, bool verbose);
    // Stops and deletes the sessions, waiting for a pass in progress; every
    // request in flight is ended first, so a service that does not answer
    // holds nothing up.
    bool stop();
    // Any thread, without waiting for anything: the requests in flight end
    // now, and every later one at once (for a program that is ending while
    // something else still runs passes, such as the log-in dialog).
    void interruptRequests();

    int state() const { return m_state; }
    static const char *managerStateName(int state);
    // The same name in the program's language, for the window and dialogs.
    static QString displayStateName(int state);
    const char *stateName() const { return managerStateName(state()); }
    // The state for the status line and for "not ready" notices: the log-in
    // error while waiting for log-in details (empty before the first
    // attempt), the reason while presets cannot be fetched, else the name.
    std::string statusText() const;

    std::vector<std::string> presets() const;
    std::string lastPreset() const;
    // Log-in switch and token, for the main window's Log in action.
    tokenManager &tokens() { return *m_tokens; }
    int sessionCount() const;
    // Null when absent; for status display and tests.
    SessionManager *session(int index) const;

private:
    struct SessionSlot
    {
        int index = -1;
        SessionManager *session = nullptr;
    };

    QString uniqueDestination(const QString &source, const QString &destination) const;
    QueuedFile *addFile(const QString &source, int priority, const QString &destination, const QString &preset,
                        const FileOptions &options, const Intake &intake, const std::string &failure);
    QueuedFile *findLocked(int fileId) const;
    // filesMutex held: the record joins the list.
    void appendLocked(std::unique_ptr<QueuedFile> file);
    // The session milestones go to the journal; each is committed before
    // the session carries on.
    SessionManager::Milestones journalMilestones();
    qint64 journalIdOf(int fileId) const;
    // The pass may hand the file to the service: its entry is on disk.
    bool journalled(const QueuedFile &file) const;

    // The pass (passMutex held).
    void applyPendingRequests();
    void applyLogout();
    void stopSessionThreads(bool throttle);
    void logIn(bool verbose);
    void fetchPresets(bool verbose);
    void startWantedSessions();
    void notifyActivity();
    // Something only a pass acts on changed.
    void requestPass();
    void stepSession(SessionManager &session, int index, bool verbose);
    // Files whose session was freed when their result came: Done once
    // their post-processing has finished.
    void finishPostProcessed();
    void onWaitingForInput(SessionManager &session, bool takesNewFiles);
    // The next steps of files before upload (filesMutex held where named).
    void handOver(SessionManager &session, QueuedFile &file); // filesMutex
    // False when no file was ready for it.
    bool handOverPrepared(SessionManager &session);           // filesMutex
    // A file carried on from an earlier run or sign-in, if one waits.
    bool resumeWaiting(SessionManager &session);              // filesMutex
    void settlePreparing();
    void startWaitingFiles();
    void onJobReady(SessionManager &session);
    void onSessionError(SessionManager &session);
    void onBusy(SessionManager &session);
    void dumpFiles() const;

    std::string m_lastPreset;                 // accountMutex
    std::unique_ptr<tokenManager> m_tokens;
    FileAddedCallback m_fileAddedCallback;    // filesMutex
    std::atomic_int m_state{0};
    std::array<SessionSlot, maxSessions> m_slots;
    std::array<std::unique_ptr<SessionManager>, maxSessions> m_sessions;
    std::atomic_int m_sessionCount{0};        // threads started; written by the pass
    std::atomic_int m_parallelJobs{maxSessions};
    std::atomic_bool m_passRequested{false};
    std::mutex m_noticeMutex;                 // taken alone, last
    std::function<void()> m_activityNotice;   // m_noticeMutex
    // Files in Pre processing that no session carries yet, in the order
    // they were started, and files in Post processing that no session
    // carries any more.
    std::vector<int> m_preparing;             // passMutex
    std::vector<int> m_resumable;             // passMutex; Waiting, to carry on
    // A file to carry on may have come: the next search looks at every
    // Waiting file.
    std::atomic_bool m_resumeSearch{false};
    // A Waiting file was passed over until its journal entry is on disk.
    std::atomic_bool m_waitingForJournal{false};
    int m_idleSessions = 0;                   // passMutex; found by this pass
    std::vector<int> m_postProcessing;        // passMutex
    // The files' change generation at the last search for a Waiting file
    // that found none.
    std::uint64_t m_fruitlessSearch = ~std::uint64_t(0); // passMutex
    // Before the files: they report to it until they go.
    ChangedFiles m_changedFiles;
    DestinationIndex m_destinations; // the files' destinations, kept by the files
    std::vector<std::unique_ptr<QueuedFile>> m_files;  // filesMutex
    std::unordered_map<int, QueuedFile *> m_filesById; // filesMutex
    mutable std::mutex filesMutex;
    mutable std::mutex loginErrorMutex;
    std::mutex passMutex;
    std::vector<std::string> m_presets;       // accountMutex
    std::string m_lastError;                  // GUI thread
    std::string m_loginError;                 // loginErrorMutex
    std::string m_presetsError;               // loginErrorMutex
    std::string m_serviceAddress;             // accountMutex
    std::string m_userName;                   // accountMutex
    std::string m_password;                   // accountMutex; never logged
    mutable std::mutex accountMutex;
    bool m_hostPending = false;               // accountMutex
    std::atomic_bool m_logoutPending{false};
    RetryPolicy m_retryPolicy;                // GUI thread, before createSessions
    std::optional<std::array<int, 3>> m_pollPauses; // the same
    WebAPI::ResultCheck m_resultCheck;        // GUI thread
    // Sign-in pacing, pass only: the pause after a failed log-in, and a
    // refused password that is not sent again until the details change.
    BackOff m_loginBackOff{1000, 60000};
    // The last sign-in found no service; the pause ends early when the
    // network is reported back after the count seen then.
    bool m_loginLostConnection = false;       // pass only
    quint64 m_loginComebacksSeen = 0;         // pass only
    std::shared_ptr<Connectivity> m_connectivity = std::make_shared<Connectivity>();
    std::atomic_bool m_loginRefused{false};
    std::atomic_bool m_credentialsChanged{false};
    Journal *m_journal = nullptr;
    int m_resumedCount = 0;
    // fileId -> journal id, for the session milestones, which come from
    // the workers' threads and must not wait for the list lock.
    std::unordered_map<int, qint64> m_journalIds; // m_journalIdsMutex
    mutable std::mutex m_journalIdsMutex;
};
