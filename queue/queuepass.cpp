// The processing pass of QueueManager: starts Waiting files on their local
// work before upload, hands them to idle sessions once it is done, collects
// results and errors.
// Runs on a worker thread with passMutex held. A file record is touched only
// while filesMutex is held, because the GUI thread may take the file out of
// the list and delete it at any time between two of those moments.
#include "queuemanager.h"

#include "queuelog.h"
#include "queuestates.h"
#include "sessionmanager.h"
#include "tokenmanager.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

namespace {

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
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
        m_idleSessions = 0;
        for (int i = 0; i < m_sessionCount; ++i) {
            if (throttle)
                pause(20);
            SessionManager *session = m_slots[i].session;
            if (session && session->isRunning())
                stepSession(*session, m_slots[i].index, verbose);
        }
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
        const QueuedFile *file = itemId != 0 ? findLocked(itemId) : nullptr;
        if (file) {
            // A file in a local stage keeps its session: the session does no
            // service work for it now, and forgetting the binding would leave
            // the file in that stage for good.
            const int state = file->state();
            if (state == FileState::PreProcessing || state == FileState::PostProcessing)
                continue;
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
    if (m_tokens->loginEnabled && (m_loginRefused || !m_loginBackOff.due())) {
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
    std::string error;
    if (m_tokens->login(userName, password, error)) {
        m_loginBackOff.succeeded();
        m_state = ManagerState::Running;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(loginErrorMutex);
        m_loginError = error;
    }
    m_state = ManagerState::WaitingForLoginInfo;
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
        if (takesNewFiles && !handOverPrepared(session))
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
        session.setFiles(file.source(), file.destination());
        file.setErrorMessage(std::string());
    } else {
        file.fail("Invalid preset", false);
        session.resetToWaiting(true);
    }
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
    if (m_preparing.size() >= wanted)
        return;
    std::lock_guard<std::mutex> files(filesMutex);
    // No file can have become Waiting since a search that found none:
    // thousands of finished files cost the pass nothing.
    const std::uint64_t generation = m_changedFiles.generation();
    if (generation == m_fruitlessSearch)
        return;
    bool started = false;
    for (const auto &file : m_files) {
        if (file->state() != FileState::Waiting)
            continue;
        file->sessionId = 0;
        file->setState(FileState::PreProcessing);
        m_preparing.push_back(file->fileId);
        started = true;
        if (m_preparing.size() >= wanted)
            return;
    }
    if (!started)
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
}

void QueueManager::dumpFiles() const
{
    std::cout << "\nFiles in queue:\n";
    std::lock_guard<std::mutex> files(filesMutex);
    for (const auto &file : m_files)
        std::cout << file->dumpText() << "\n";
    std::cout << std::flush;
}
