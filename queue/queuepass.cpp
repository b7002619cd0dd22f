// The processing pass of QueueManager: starts Waiting files on their local
// work before upload, hands them to idle sessions once it is done, collects
// results and errors.
// Runs on a worker thread with passMutex held. A file record is touched only
// while filesMutex is held, because the GUI thread may take the file out of
// the list and delete it at any time between two of those moments.
#include "queue/queuemanager.h"

#include "queue/journal.h"
#include "queue/queuelog.h"
#include "queue/queuestates.h"
#include "service/sessionmanager.h"
#include "service/tokenmanager.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

namespace {

// The sign-in's place among those who retry the service (the sessions
// count from 1000).
constexpr int loginRetrier = 0;

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

StepProgress stepProgressOf(const SessionManager::Progress &progress)
{
    StepProgress step;
    switch (progress.state) {
    case SessionManager::Uploading:
        step.step = StepProgress::Upload;
        break;
    case SessionManager::Processing:
        step.step = StepProgress::Processing;
        if (progress.percent >= 0.0) {
            step.done = qint64(std::clamp(progress.percent, 0.0, 100.0) * 10.0 + 0.5);
            step.total = 1000;
        }
        return step;
    case SessionManager::Downloading:
        step.step = StepProgress::Download;
        break;
    default:
        return step;
    }
    step.total = std::max<qint64>(progress.total, 0);
    step.done = step.total > 0 ? std::clamp<qint64>(progress.done, 0, step.total) : std::max<qint64>(progress.done, 0);
    return step;
}

} // namespace

bool QueueManager::processQueue(bool throttle, bool verbose)
{
    std::lock_guard<std::mutex> pass(passMutex);
    if (m_state % 2 == 0) {
        if (m_state == ManagerState::StopRequested) {
            stopSessionThreads(throttle);
            m_state = ManagerState::Finished;
        }
        return false;
    }
    applyPendingRequests();
    startWantedSessions();
    if (throttle)
        pause(100);

    if (m_tokens->getToken().size() < 4)
        logIn(verbose);
    if (m_state != ManagerState::WaitingForLoginInfo)
        fetchPresets(verbose);

    finishPostProcessed();
    if (!(m_state & ManagerState::NotReadyBit)) {
        settlePreparing();
        // Files to carry on or to prepare, before the sessions look for one.
        startWaitingFiles();
        m_idleSessions = 0;
        for (int i = 0; i < m_sessionCount; ++i) {
            if (throttle)
                pause(20);
            SessionManager *session = m_slots[i].session;
            if (session && session->isRunning())
                stepSession(*session, m_slots[i].index, verbose);
        }
        // One more for each session that found none ready.
        startWaitingFiles();
    }

    if (verbose)
        dumpFiles();
    bool anyRunning = false;
    for (const auto &session : m_sessions)
        anyRunning = anyRunning || (session && session->isRunning());
    return anyRunning;
}

void QueueManager::applyPendingRequests()
{
    std::string host;
    bool hostChanged = false;
    {
        std::lock_guard<std::mutex> account(accountMutex);
        if (m_hostPending) {
            host = m_serviceAddress;
            hostChanged = true;
            m_hostPending = false;
        }
    }
    if (hostChanged) {
        // The address must be in place before a worker is asked to re-read it.
        m_tokens->setHost(host);
        // Another service: what it says of the account is still to be seen.
        m_loginRefused = false;
        m_loginBackOff.succeeded();
        for (const auto &session : m_sessions) {
            if (session)
                session->requestHostReset();
        }
    }
    if (m_logoutPending.exchange(false))
        applyLogout();
}

void QueueManager::applyLogout()
{
    // A log-in that was under way when the user logged out may have stored a
    // new token since; no pass is running now, so this one sticks.
    m_tokens->clearToken();
    std::lock_guard<std::mutex> files(filesMutex);
    for (const auto &file : m_files) {
        if (file->state() == FileState::Running) {
            file->setState(FileState::Waiting);
            file->setDetails(std::string());
        }
    }
    for (const auto &session : m_sessions) {
        if (!session)
            continue;
        const qint32 itemId = session->queueItemId();
        QueuedFile *file = itemId != 0 ? findLocked(itemId) : nullptr;
        if (file) {
            // A file in a local stage keeps its session: the session does no
            // service work for it now, and forgetting the binding would leave
            // the file in that stage for good.
            const int state = file->state();
            if (state == FileState::PreProcessing || state == FileState::PostProcessing)
                continue;
            // A job the service has, or a result already here, is carried on
            // after the next sign-in instead of being paid for again.
            qint32 sessionState = 0;
            if (state == FileState::Waiting && session->getState(sessionState)) {
                if (sessionState == SessionManager::ResultReady)
                    file->resumeResult = session->resultPath();
                else
                    file->resumeJobId = session->activeJobId();
                m_resumeSearch = true;
            }
        }
        if (itemId != 0)
            session->cancel();
        session->resetToWaiting(true);
    }
}

void QueueManager::stopSessionThreads(bool throttle)
{
    for (const auto &session : m_sessions) {
        if (throttle)
            pause(20);
        if (session && session->isRunning())
            session->stopThread(true, false);
    }
}

void QueueManager::logIn(bool verbose)
{
    if (m_credentialsChanged.exchange(false)) {
        m_loginRefused = false;
        m_loginBackOff.succeeded();
    }
    // Nothing goes out while the details are known to be refused, or
    // before the pause after the last failure has passed; the last error
    // stays for the status line.
    const bool pauseOver = m_loginBackOff.due()
                           || (m_loginLostConnection && m_connectivity->comebacks() != m_loginComebacksSeen);
    if (m_tokens->loginEnabled && (m_loginRefused || !pauseOver)) {
        m_state = ManagerState::WaitingForLoginInfo;
        return;
    }
    if (verbose)
        std::cout << "Logging in..." << std::endl;
    std::string userName;
    std::string password;
    {
        std::lock_guard<std::mutex> account(accountMutex);
        userName = m_userName;
        password = m_password;
    }
    if (m_tokens->loginEnabled && (userName.empty() || password.empty())) {
        // Nothing typed yet, or the password forgotten by a log-out: there
        // is nothing to try, so no refusal to report either. The next
        // details given are tried at once.
        {
            std::lock_guard<std::mutex> lock(loginErrorMutex);
            m_loginError.clear();
        }
        m_loginRefused = true;
        m_state = ManagerState::WaitingForLoginInfo;
        return;
    }
    std::string error;
    const bool signedIn = m_tokens->login(userName, password, error);
    const WebAPI &api = m_tokens->api;
    m_loginLostConnection = !signedIn && api.networkLost();
    if (signedIn || api.lastHttpStatus() > 0)
        m_connectivity->answered();
    if (signedIn) {
        m_loginBackOff.succeeded();
        m_connectivity->withdraw(loginRetrier);
        m_state = ManagerState::Running;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(loginErrorMutex);
        m_loginError = error;
    }
    m_state = ManagerState::WaitingForLoginInfo;
    if (!m_loginLostConnection)
        m_connectivity->withdraw(loginRetrier);
    if (!m_tokens->loginEnabled)
        return; // signed out on purpose: nothing was sent
    // A refused password, or none to send, stays refused until the user
    // gives the details again; anything else may pass, and is tried again
    // after a growing pause.
    const QString raw = m_tokens->api.lastError;
    if (raw.startsWith(QLatin1String("401")) || raw.startsWith(QLatin1String("400"))) {
        m_loginRefused = true;
        qCWarning(lcQueue).noquote() << QString::fromStdString(error)
                                     << "- not signing in again until the log-in details change";
        return;
    }
    m_loginBackOff.failed();
    if (m_loginLostConnection) {
        m_loginComebacksSeen = m_connectivity->comebacks();
        m_connectivity->lost(loginRetrier, m_loginBackOff.delayMs());
    }
    qCWarning(lcQueue).noquote() << QString::fromStdString(error)
                                 << QStringLiteral("- next sign-in attempt in %1 s").arg(m_loginBackOff.delayMs() / 1000.0);
}

void QueueManager::fetchPresets(bool verbose)
{
    if (verbose)
        std::cout << "Getting presets" << std::endl;
    {
        std::lock_guard<std::mutex> account(accountMutex);
        if (!m_presets.empty())
            return;
    }
    SessionManager *first = m_slots[0].session;
    if (m_sessionCount < 1 || !first)
        return;
    m_state = ManagerState::GettingPresets;
    std::vector<std::string> list;
    if (!first->copyPresets(list)) {
        // Not fetched yet; asked again next pass. Why, for the status line.
        std::lock_guard<std::mutex> lock(loginErrorMutex);
        m_presetsError = first->lastMessage();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(loginErrorMutex);
        m_presetsError.clear();
    }
    if (list.empty()) {
        m_state = ManagerState::Error;
        return;
    }
    {
        std::lock_guard<std::mutex> account(accountMutex);
        m_presets = list;
        m_lastPreset = list.front();
    }
    m_state = ManagerState::Running;
}

void QueueManager::stepSession(SessionManager &session, int index, bool verbose)
{
    qint32 state = 0;
    if (!session.getState(state))
        return;
    if (verbose) {
        std::string text;
        session.stateText(text);
        std::cout << "Session: " << index << " ." << text << std::endl;
        std::cout << "Prev error: " << index << " ." << session.lastMessage() << std::endl;
    }
    std::lock_guard<std::mutex> files(filesMutex);
    switch (state) {
    case SessionManager::WaitingForInput: onWaitingForInput(session, index < m_parallelJobs); break;
    case SessionManager::ResultReady: onJobReady(session); break;
    case SessionManager::LastRequestFailed: onSessionError(session); break;
    default: onBusy(session); break;
    }
}

void QueueManager::onWaitingForInput(SessionManager &session, bool takesNewFiles)
{
    const qint32 itemId = session.queueItemId();
    if (itemId == 0) {
        // A worker beyond "Parallel jobs" takes no new file.
        if (takesNewFiles && !resumeWaiting(session) && !handOverPrepared(session))
            ++m_idleSessions;
        return;
    }

    QueuedFile *file = findLocked(itemId);
    const int state = file ? file->state() : 0;
    // Handed over on an earlier pass; the worker starts the upload on its
    // next step, which may come after this pass.
    if (state == FileState::Running)
        return;
    if (state != FileState::PreProcessing) {
        qCDebug(lcQueue) << "Error adquiriendo el archivo en preprocessing";
        session.resetToWaiting(true);
        return;
    }
    if (!file->preDone)
        return;
    if (file->preProcessingStatus == 3) {
        file->fail(true);
        session.resetToWaiting(true);
        return;
    }
    handOver(session, *file);
}

void QueueManager::handOver(SessionManager &session, QueuedFile &file)
{
    file.sessionId = session.workerId();
    session.setQueueItemId(file.fileId);
    file.setState(FileState::Running);
    if (session.selectPreset(file.preset)) {
        if (m_journal) {
            // A new round at the service: what went up and where the result
            // goes, as pre-processing left them.
            JournalUpdate round;
            round.id = file.journalId;
            round.stage = JournalEntry::Taken;
            round.jobId = 0;
            round.workSource = QString::fromStdString(file.source());
            round.destination = QString::fromStdString(file.destination());
            round.flags = (file.monoConverted ? JournalEntry::MonoConverted : 0)
                          | (file.deleteSourceWhenDone ? JournalEntry::DeleteSourceWhenDone : 0)
                          | (file.needsWavConversion ? JournalEntry::NeedsWavConversion : 0);
            round.preOperations = file.preOperationsDone;
            m_journal->update(round);
        }
        session.setFiles(file.source(), file.destination());
        file.setErrorMessage(std::string());
    } else {
        file.fail("Invalid preset", false);
        session.resetToWaiting(true);
    }
}

bool QueueManager::resumeWaiting(SessionManager &session)
{
    while (!m_resumable.empty()) {
        QueuedFile *file = findLocked(m_resumable.front());
        m_resumable.erase(m_resumable.begin());
        if (!file || file->state() != FileState::Waiting || (file->resumeJobId == 0 && file->resumeResult.empty()))
            continue;
        // Carried on from an earlier run: the service has the job, or its
        // result is already here. Nothing goes up again.
        file->sessionId = session.workerId();
        session.setQueueItemId(file->fileId);
        file->setState(FileState::Running);
        if (!file->resumeResult.empty())
            session.resumeResult(file->resumeResult);
        else
            session.resumeJob(file->resumeJobId, file->destination());
        file->resumeJobId = 0;
        file->resumeResult.clear();
        return true;
    }
    return false;
}

bool QueueManager::handOverPrepared(SessionManager &session)
{
    // The first file in the order they were started whose local work is
    // done; one still being worked on holds none of the others back.
    for (auto it = m_preparing.begin(); it != m_preparing.end(); ++it) {
        QueuedFile *file = findLocked(*it);
        if (!file || file->state() != FileState::PreProcessing || !file->preDone || file->preProcessingStatus == 3)
            continue;
        m_preparing.erase(it);
        handOver(session, *file);
        return true;
    }
    return false;
}

void QueueManager::settlePreparing()
{
    std::lock_guard<std::mutex> files(filesMutex);
    const auto settled = [this](int fileId) {
        QueuedFile *file = findLocked(fileId);
        // Removed, paused or cancelled meanwhile: nothing to hand over.
        if (!file || file->state() != FileState::PreProcessing)
            return true;
        if (file->preDone && file->preProcessingStatus == 3) {
            file->fail(true);
            return true;
        }
        return false;
    };
    m_preparing.erase(std::remove_if(m_preparing.begin(), m_preparing.end(), settled), m_preparing.end());
}

void QueueManager::startWaitingFiles()
{
    // As many files do their local work before upload as there may be
    // jobs at the service, so that a worker that comes free finds the next
    // file ready, and one more for each worker that found none ready, so
    // that a long local stage never keeps a worker from the next file.
    // They start in queue order.
    const std::size_t wanted = std::size_t(std::min<int>(m_parallelJobs, m_sessionCount.load()) + m_idleSessions);
    // Files carried on from an earlier run need no local work; they are
    // looked for even when enough files are being prepared.
    const bool resumeSearch = m_resumeSearch.exchange(false);
    if (m_preparing.size() >= wanted && !resumeSearch)
        return;
    std::lock_guard<std::mutex> files(filesMutex);
    // No file can have become Waiting since a search that found none:
    // thousands of finished files cost the pass nothing.
    const std::uint64_t generation = m_changedFiles.generation();
    if (generation == m_fruitlessSearch && !resumeSearch)
        return;
    bool changed = false;
    bool unwritten = false;
    for (const auto &file : m_files) {
        if (file->state() != FileState::Waiting)
            continue;
        // Not before its journal entry is on disk: a crash from here on
        // must find the file there.
        if (!journalled(*file)) {
            unwritten = true;
            continue;
        }
        if (file->resumeJobId != 0 || !file->resumeResult.empty()) {
            if (std::find(m_resumable.begin(), m_resumable.end(), file->fileId) == m_resumable.end()) {
                m_resumable.push_back(file->fileId);
                changed = true;
            }
            continue;
        }
        if (m_preparing.size() >= wanted) {
            if (!resumeSearch)
                return;
            continue;
        }
        file->sessionId = 0;
        file->setState(FileState::PreProcessing);
        m_preparing.push_back(file->fileId);
        changed = true;
    }
    // A file waiting for its entry's commit is looked for again, by the
    // passes the tick runs while it waits (the commit tells nobody).
    m_waitingForJournal = unwritten;
    if (!changed && !unwritten)
        m_fruitlessSearch = generation;
}

void QueueManager::onJobReady(SessionManager &session)
{
    QueuedFile *file = findLocked(session.queueItemId());
    if (!file) {
        // Removed while the session worked on it: nobody else would ever
        // collect this session.
        session.resetToWaiting(true);
        return;
    }
    switch (file->state()) {
    case FileState::Running:
        file->setDestination(session.resultPath());
        file->setState(FileState::PostProcessing);
        // The local work that follows needs no session: the next file's
        // transfer need not wait for it.
        m_postProcessing.push_back(file->fileId);
        session.resetToWaiting(true);
        break;
    default:
        // Paused, cancelled or resubmitted meanwhile: the result is not for
        // this file's current round, so it is not reported as done.
        session.resetToWaiting(true);
        break;
    }
}

void QueueManager::finishPostProcessed()
{
    if (m_postProcessing.empty())
        return;
    std::lock_guard<std::mutex> files(filesMutex);
    const auto settled = [this](int fileId) {
        QueuedFile *file = findLocked(fileId);
        // Removed, paused or submitted again meanwhile: not done here.
        if (!file || file->state() != FileState::PostProcessing)
            return true;
        if (!file->postDone)
            return false;
        file->setState(FileState::Done);
        return true;
    };
    m_postProcessing.erase(std::remove_if(m_postProcessing.begin(), m_postProcessing.end(), settled),
                           m_postProcessing.end());
}

void QueueManager::onSessionError(SessionManager &session)
{
    if (QueuedFile *file = findLocked(session.queueItemId()))
        file->fail(session.lastMessage(), session.resubmittable());
    session.resetToWaiting(true);
}

void QueueManager::onBusy(SessionManager &session)
{
    const qint32 itemId = session.queueItemId();
    if (itemId == 0)
        return; // still signing in or fetching presets
    QueuedFile *file = findLocked(itemId);
    if (!file || file->state() == FileState::Paused || file->state() == FileState::Canceled) {
        session.cancel();
        session.resetToWaiting(true);
        return;
    }
    std::string text;
    if (session.stateText(text))
        file->setDetails(text);
    SessionManager::Progress progress;
    if (session.progress(progress))
        file->setProgress(stepProgressOf(progress));
}

bool QueueManager::journalled(const QueuedFile &file) const
{
    return !m_journal || m_journal->isCommitted(file.journalSeq);
}

qint64 QueueManager::journalIdOf(int fileId) const
{
    std::lock_guard<std::mutex> ids(m_journalIdsMutex);
    const auto found = m_journalIds.find(fileId);
    return found == m_journalIds.end() ? 0 : found->second;
}

SessionManager::Milestones QueueManager::journalMilestones()
{
    // Each on the worker's thread; waiting for the commit holds up that
    // worker only, for the length of one synced write.
    SessionManager::Milestones milestones;
    milestones.bodySent = [this](qint32 item) {
        JournalUpdate sent;
        sent.id = journalIdOf(item);
        sent.stage = JournalEntry::BodySent;
        m_journal->waitFor(m_journal->update(sent));
    };
    milestones.jobAccepted = [this](qint32 item, qint32 jobId) {
        JournalUpdate known;
        known.id = journalIdOf(item);
        known.stage = JournalEntry::JobKnown;
        known.jobId = jobId;
        m_journal->waitFor(m_journal->update(known));
    };
    milestones.resultWritten = [this](qint32 item, const std::string &path) {
        JournalUpdate downloaded;
        downloaded.id = journalIdOf(item);
        downloaded.stage = JournalEntry::Downloaded;
        downloaded.result = QString::fromStdString(path);
        m_journal->waitFor(m_journal->update(downloaded));
    };
    return milestones;
}

void QueueManager::dumpFiles() const
{
    std::cout << "\nFiles in queue:\n";
    std::lock_guard<std::mutex> files(filesMutex);
    for (const auto &file : m_files)
        std::cout << file->dumpText() << "\n";
    std::cout << std::flush;
}
