/*
 * Keeps the list of submitted files, starts and stops the session workers, and holds the account
 * details that the pass signs in with. A call that needs the sessions stores its change under a
 * lock or in a flag and then calls requestPass, which raises m_passRequested and runs the activity
 * notice. Files come in through addFile or restoreFile, and both end in appendLocked, which ties
 * the record to the change list, the destination index and the ID maps; removeFile undoes those
 * ties. Retry policy, poll pauses and journal have to be set before createSessions, which passes
 * them on to the workers.
 */
#include "queue/queuemanager.h"

#include "queue/journal.h"
#include "queue/queuelog.h"
#include "queue/queuestates.h"
#include "service/sessionmanager.h"
#include "service/tokenmanager.h"
#include "app/ywutil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

QueueManager::QueueManager()
    : m_tokens(std::make_unique<tokenManager>())
{
    // A changed file only wakes the listener: notifyActivity leaves m_passRequested alone, so a
    // new text on a card does not by itself ask for a pass.
    m_changedFiles.setNotice([this] { notifyActivity(); });
}

QueueManager::~QueueManager()
{
    // Normally stop() has run; a worker must never outlive the manager.
    interruptRequests();
    // Waits for a pass on another thread to end, as it may be using the workers deleted below.
    std::lock_guard<std::mutex> pass(passMutex);
    for (auto &session : m_sessions) {
        // After stop() these pointers are null and the loop does nothing.
        if (session)
            session->stopThread(true, false);
        session.reset();
    }
}

// Builds all the workers, starts the wanted number and moves on to WaitingForLoginInfo. When a
// thread does not start it returns false at once: the state is then still Initializing, and
// m_sessionCount says how many threads were started.
bool QueueManager::createSessions(const std::string &address, int requestedCount)
{
    std::lock_guard<std::mutex> pass(passMutex);
    {
        std::lock_guard<std::mutex> account(accountMutex);
        m_serviceAddress = address;
        // The address goes to the token manager directly below, so a change left pending by
        // setServiceAddress is settled.
        m_hostPending = false;
    }
    m_tokens->setHost(address);
    if (m_state != ManagerState::Initializing) {
        m_state = ManagerState::Error;
        throw std::runtime_error("createSessions called with invalid state");
    }
    // A request for 9 gives 4 threads; 0 or a negative number gives none.
    const int count = std::clamp(requestedCount, 0, maxSessions);
    // Every worker exists from here on, so that the other threads may look
    // at them without a lock; only the wanted ones run a thread.
    for (int i = 0; i < maxSessions; ++i) {
        m_sessions[i] = std::make_unique<SessionManager>();
        m_sessions[i]->setRetryPolicy(m_retryPolicy);
        if (m_pollPauses)
            m_sessions[i]->setPollPauses((*m_pollPauses)[0], (*m_pollPauses)[1], (*m_pollPauses)[2]);
        m_sessions[i]->setConnectivity(m_connectivity);
        m_sessions[i]->setResultCheck(m_resultCheck);
        m_sessions[i]->setActivityNotice([this] { requestPass(); });
        if (m_journal)
            m_sessions[i]->setMilestones(journalMilestones());
        m_slots[i] = SessionSlot{i, m_sessions[i].get()};
    }
    // At least 1 even when no thread is wanted. That starts nothing later on, because
    // startWantedSessions returns while m_sessionCount is 0.
    m_parallelJobs = std::max(count, 1);
    for (int i = 0; i < count; ++i) {
        qCDebug(lcQueue) << "Creating session" << i;
        if (!m_sessions[i]->startThread(true))
            return false;
        // Counted one by one, so that the number stays right when a later start fails: if worker 2
        // fails, the count is 2, for workers 0 and 1.
        m_sessionCount = i + 1;
    }
    m_state = ManagerState::WaitingForLoginInfo;
    return true;
}

void QueueManager::setParallelJobs(int count)
{
    // The upper bound also keeps startWantedSessions inside m_sessions, which it indexes with
    // every number below this one.
    m_parallelJobs = std::clamp(count, 1, maxSessions);
    requestPass();
}

// Workers start in index order, so m_sessionCount is also the index of the next one: with 2
// started and 4 wanted, workers 2 and 3 follow. A failed start leaves the count as it is, and the
// next call tries the same worker again.
void QueueManager::startWantedSessions()
{
    // Only once the first sessions run: createSessions decides how many
    // there are at the start.
    if (m_sessionCount < 1)
        return;
    while (m_sessionCount < m_parallelJobs) {
        SessionManager *session = m_sessions[std::size_t(m_sessionCount)].get();
        if (!session || !session->startThread(true))
            return;
        qCDebug(lcQueue) << "Creating session" << m_sessionCount.load();
        ++m_sessionCount;
    }
}

void QueueManager::setActivityNotice(std::function<void()> notice)
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    m_activityNotice = std::move(notice);
}

void QueueManager::requestPass()
{
    // Raised before the notice runs, so that a listener reacting at once already finds it in
    // takePassRequest.
    m_passRequested = true;
    notifyActivity();
}

void QueueManager::notifyActivity()
{
    // Held during the call, so once setActivityNotice returns, the old notice is neither running
    // nor called again. The notice itself must not call requestPass or setActivityNotice: the
    // mutex is not recursive and the thread would wait for itself.
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    if (m_activityNotice)
        m_activityNotice();
}

bool QueueManager::wantsPeriodicPass() const
{
    // The next sign-in attempt after a failure is due at a time, not at an
    // event; a refused password or a log-out waits for the user instead.
    if (m_state == ManagerState::WaitingForLoginInfo && m_tokens->loginEnabled && !m_loginRefused
        && m_sessionCount > 0)
        return true;
    if (m_waitingForJournal)
        return true;
    // Only a worker that carries a file and is moving data counts; idle workers and those in other
    // states announce their changes through the activity notice.
    for (const auto &session : m_sessions) {
        qint32 state = 0;
        if (session && session->queueItemId() != 0 && session->getState(state)
            && (state == SessionManager::Uploading || state == SessionManager::Downloading))
            return true;
    }
    return false;
}

void QueueManager::setRetryPolicy(const RetryPolicy &policy)
{
    std::lock_guard<std::mutex> pass(passMutex);
    // The workers get their copy in createSessions only, while the sign-in pause and the
    // connectivity clock change here at once.
    m_retryPolicy = policy;
    m_loginBackOff.setLimits(policy.baseDelayMs, policy.maxDelayMs);
    m_loginBackOff.setClock(policy.clock);
    m_connectivity->setClock(policy.clock);
}

void QueueManager::networkCameBack()
{
    m_connectivity->networkCameBack();
    // The sign-in's pause is the pass's to end.
    requestPass();
}

void QueueManager::setResultCheck(const WebAPI::ResultCheck &check)
{
    // Kept for createSessions as well as passed on below, so the check takes effect whether it is
    // set before or after the workers exist.
    m_resultCheck = check;
    for (const auto &session : m_sessions) {
        if (session)
            session->setResultCheck(check);
    }
}

QueuedFile *QueueManager::addFileToQueue(const std::string &source, int priority, const std::string &destination,
                                         const std::string &preset, const FileOptions &options)
{
    return addFileToQueue(QString::fromStdString(source), priority, QString::fromStdString(destination),
                          QString::fromStdString(preset), options);
}

QueuedFile *QueueManager::addFileToQueue(const QString &source, int priority, const QString &destination,
                                         const QString &preset, const FileOptions &options, const Intake &intake)
{
    return addFile(source, priority, destination, preset, options, intake, std::string());
}

QueuedFile *QueueManager::addFailedFile(const QString &source, int priority, const QString &destination,
                                        const QString &preset, const FileOptions &options, const std::string &message)
{
    return addFile(source, priority, destination, preset, options, Intake(), message);
}

// Names, checks, journals and lists the file, in that order. A null result comes before the
// journal is touched, so a refused file leaves nothing behind but m_lastError. An empty failure
// text means a normal file; any other text makes it an Error card that waits for the user.
QueuedFile *QueueManager::addFile(const QString &source, int priority, const QString &destination,
                                  const QString &preset, const FileOptions &options, const Intake &intake,
                                  const std::string &failure)
{
    qCDebug(lcQueue) << "addFileToQueue" << source << destination << preset;
    // Held from choosing the name to appending the file, so that no other
    // file can take the same destination in between.
    std::lock_guard<std::mutex> files(filesMutex);
    const QString candidate = uniqueDestination(source, destination);
    if (!QFileInfo::exists(source)) {
        m_lastError = QT_TRANSLATE_NOOP("QueueManager", "Source file does not exist.");
        return nullptr;
    }
    // An empty destination needs its own test, because uniqueDestination hands it back unchanged.
    if (destination.isEmpty() || !QFileInfo(candidate).absoluteDir().exists()) {
        m_lastError = QT_TRANSLATE_NOOP("QueueManager", "Destination directory does not exist.");
        return nullptr;
    }
    auto file = std::make_unique<QueuedFile>(source.toStdString(), QDir::toNativeSeparators(candidate).toStdString(),
                                             preset.toStdString(), options, priority);
    file->setOriginalSource(source.toStdString());
    // Uses the steps the record has already read from its options, so the options are not parsed a
    // second time.
    file->needsWavConversion = needsWavConversion(source, file->steps);
    {
        std::lock_guard<std::mutex> account(accountMutex);
        m_lastPreset = preset.toStdString();
    }
    if (m_journal) {
        // Before anything else happens to the file: from here on a crash
        // cannot lose it.
        JournalEntry entry;
        entry.source = source;
        entry.size = QFileInfo(source).size();
        entry.digest = QString::fromStdString(intake.digest);
        entry.folder = intake.folder;
        entry.priority = priority;
        entry.preset = preset;
        entry.options = options;
        entry.destination = QString::fromStdString(file->destination());
        entry.flags = file->needsWavConversion ? JournalEntry::NeedsWavConversion : 0;
        if (!failure.empty()) {
            // Waits for the user as an Error card, also after a restart.
            entry.stage = JournalEntry::Failed;
            entry.error = QString::fromStdString(failure);
            entry.resubmittable = true;
            entry.finishedAtMs = QDateTime::currentMSecsSinceEpoch();
        }
        // Both values have to be in place before appendLocked shares the record: it copies
        // journalId into m_journalIds for the milestones, and the pass holds the file back by
        // journalSeq.
        file->journalSeq = m_journal->add(entry);
        file->journalId = entry.id;
    }
    // Failed before the pass can see it: it never starts by itself.
    if (!failure.empty())
        file->fail(failure, true);
    QueuedFile *added = file.get();
    appendLocked(std::move(file));
    // The callback runs with filesMutex held, so it must not call findFile, filesSnapshot or
    // anything else here that locks the list; that would deadlock.
    if (m_fileAddedCallback)
        m_fileAddedCallback(added->destination());
    return added;
}

// The ties to the change list and the index are made before the record can be found, so no change
// made by another thread goes unreported.
void QueueManager::appendLocked(std::unique_ptr<QueuedFile> file)
{
    QueuedFile *added = file.get();
    added->reportChangesTo(&m_changedFiles);
    added->indexDestinationIn(&m_destinations);
    // Joining the list changes no shown field, and anything set earlier, such as the failure of
    // addFailedFile, was not reported yet. Without this mark the tick would not hear of the file.
    m_changedFiles.mark(added->fileId);
    m_files.push_back(std::move(file));
    m_filesById.emplace(added->fileId, added);
    if (added->journalId != 0) {
        std::lock_guard<std::mutex> ids(m_journalIdsMutex);
        m_journalIds.emplace(added->fileId, added->journalId);
    }
}

// Rebuilds a record from its journal entry. For a Waiting file the stage decides where it goes on:
// Taken starts over from the source, Downloaded continues with the stored result, and the other
// stages continue with the job ID. Done and Error files are only shown again as they ended.
QueuedFile *QueueManager::restoreFile(const JournalEntry &entry, int state)
{
    std::lock_guard<std::mutex> files(filesMutex);
    const bool carriesOn = state == FileState::Waiting;
    QString destination = entry.destination;
    // A file still to be sent or fetched gets a name no other file has
    // taken since; the job's download finds a free one by itself.
    if (carriesOn && entry.stage == JournalEntry::Taken && !destination.isEmpty())
        destination = QDir::toNativeSeparators(uniqueDestination(entry.source, destination));
    // Past the Taken stage the file that pre-processing left, if there is one, stands in for the
    // source; originalSource below still gets the first one.
    const QString source =
        carriesOn && entry.stage != JournalEntry::Taken && !entry.workSource.isEmpty() ? entry.workSource : entry.source;
    auto file = std::make_unique<QueuedFile>(source.toStdString(), destination.toStdString(),
                                             entry.preset.toStdString(), entry.options, entry.priority);
    file->setOriginalSource(entry.source.toStdString());
    // journalSeq stays 0, since the entry dates from an earlier run and there is no new change to
    // wait for.
    file->journalId = entry.id;
    file->needsWavConversion = entry.flags & JournalEntry::NeedsWavConversion;
    file->watchedFolderPath = entry.folder.toStdString();
    if (carriesOn && entry.stage != JournalEntry::Taken) {
        // What pre-processing decided in the earlier run still holds for
        // the stages after the download.
        file->monoConverted = entry.flags & JournalEntry::MonoConverted;
        file->deleteSourceWhenDone = entry.flags & JournalEntry::DeleteSourceWhenDone;
        file->preOperationsDone = entry.preOperations;
        if (entry.stage == JournalEntry::Downloaded)
            file->resumeResult = entry.result.toStdString();
        else
            file->resumeJobId = entry.jobId;
        // Makes the next search look at every Waiting file, so that this one is found.
        m_resumeSearch = true;
    }
    if (state == FileState::Done) {
        for (const QString &output : entry.outputs)
            file->additionalOutputs.push_back(output.toStdString());
        file->setState(FileState::Done);
    } else if (state == FileState::Error) {
        file->fail(entry.error.toStdString(), entry.resubmittable);
    }
    QueuedFile *added = file.get();
    appendLocked(std::move(file));
    return added;
}

// Finds the first free name by counting up from the original stem: if "out/talk.v2.mp3" is taken
// it tries "out/talk.v2 (1).mp3", then "out/talk.v2 (2).mp3", not "(1) (2)". The caller must keep
// filesMutex locked until the file is in the list, or the name could be given out twice.
QString QueueManager::uniqueDestination(const QString &source, const QString &destination) const
{
    const QFileInfo info(destination);
    const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(" (");
    const QString extension = QStringLiteral(").") + info.suffix();
    const auto taken = [&](const QString &candidate) {
        // The source counts as taken so that a result is never named over its own input. The index
        // covers queued files whose results are not on disk yet.
        return ywutil::isSamePath(candidate, source) || QFileInfo::exists(candidate)
               || m_destinations.contains(candidate);
    };
    QString candidate = destination;
    // The test for an empty destination keeps an unset name from turning into " (1).".
    for (int k = 1; !destination.isEmpty() && taken(candidate); ++k)
        candidate = stem + QString::number(k) + extension;
    return candidate;
}

bool QueueManager::needsWavConversion(const QString &source, const FileOptions &options)
{
    return needsWavConversion(source, ProcessingSteps::fromFileOptions(options));
}

bool QueueManager::needsWavConversion(const QString &source, const ProcessingSteps &steps)
{
    // Goes by the name alone, in any letter case: "Talk.MP3" qualifies, and the content is not
    // looked at.
    if (QFileInfo(source).suffix().toLower() != QLatin1String("mp3"))
        return false;
    return steps.hasPreProcessingWork() || steps.hasPostProcessingLines();
}

// The caller holds filesMutex. The pointer stays valid after the lock is released, but only until
// removeFile hands the record away.
QueuedFile *QueueManager::findLocked(int fileId) const
{
    const auto found = m_filesById.find(fileId);
    return found == m_filesById.end() ? nullptr : found->second;
}

QueuedFile *QueueManager::findFile(int fileId) const
{
    std::lock_guard<std::mutex> files(filesMutex);
    return findLocked(fileId);
}

bool QueueManager::findFile(int fileId, QueuedFile *&out) const
{
    out = findFile(fileId);
    return out != nullptr;
}

QueuedFile *QueueManager::findByDestination(const std::string &path) const
{
    const QString wanted = QString::fromStdString(path);
    std::lock_guard<std::mutex> files(filesMutex);
    // The index answers the usual "no" without a walk through the list. It only tells whether a
    // path is in use, so finding the record still takes the loop.
    if (!m_destinations.contains(wanted))
        return nullptr;
    for (const auto &file : m_files) {
        if (ywutil::isSamePath(QString::fromStdString(file->destination()), wanted))
            return file.get();
    }
    return nullptr;
}

std::vector<QueuedFile *> QueueManager::filesSnapshot() const
{
    std::lock_guard<std::mutex> files(filesMutex);
    std::vector<QueuedFile *> out;
    out.reserve(m_files.size());
    for (const auto &file : m_files)
        out.push_back(file.get());
    return out;
}

std::unique_ptr<QueuedFile> QueueManager::removeFile(int fileId)
{
    // The pass touches a file only while it holds filesMutex, so once this
    // returns no pass can reach the record any more.
    std::lock_guard<std::mutex> files(filesMutex);
    if (!m_filesById.count(fileId))
        return nullptr;
    // ID order is list order: a clear of thousands of files looks at a few
    // records for each instead of at the whole list.
    const auto byId = [fileId](const std::unique_ptr<QueuedFile> &file) { return file->fileId == fileId; };
    auto it = std::lower_bound(m_files.begin(), m_files.end(), fileId,
                               [](const std::unique_ptr<QueuedFile> &file, int id) { return file->fileId < id; });
    // Falls back to a full search if the list is not in ID order after all. The map has already
    // confirmed that the file is there, and both containers change together under this lock, so
    // the iterator is valid below.
    if (it == m_files.end() || (*it)->fileId != fileId)
        it = std::find_if(m_files.begin(), m_files.end(), byId);
    std::unique_ptr<QueuedFile> removed = std::move(*it);
    m_files.erase(it);
    m_filesById.erase(fileId);
    // The record may outlive the manager in the caller's hands; the tick
    // learns of the removal from the mark.
    removed->reportChangesTo(nullptr);
    removed->indexDestinationIn(nullptr);
    {
        std::lock_guard<std::mutex> ids(m_journalIdsMutex);
        m_journalIds.erase(fileId);
    }
    // The record no longer reports anything itself, so the ID is marked by hand; findFiles then
    // returns null for it, which tells the tick that the file is gone.
    m_changedFiles.mark(fileId);
    return removed;
}

std::vector<int> QueueManager::takeChangedFiles()
{
    // The list is emptied first and the files' own marks are cleared afterwards. A change in
    // between finds its file still marked and adds no ID, yet it is not lost: the caller reads the
    // fields only after this returns. Reading them earlier would break that.
    std::vector<int> ids = m_changedFiles.take();
    // Files are added with rising IDs and never reordered: ID order is list order.
    std::sort(ids.begin(), ids.end());
    // An ID can come up twice, as appendLocked and removeFile mark it without regard to the file's
    // own mark: 7, 5, 7 becomes 5, 7.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::lock_guard<std::mutex> files(filesMutex);
    for (int id : ids) {
        if (QueuedFile *file = findLocked(id))
            file->takeChangeMark();
    }
    return ids;
}

std::vector<QueuedFile *> QueueManager::findFiles(const std::vector<int> &fileIds) const
{
    std::vector<QueuedFile *> found;
    found.reserve(fileIds.size());
    std::lock_guard<std::mutex> files(filesMutex);
    for (int id : fileIds)
        found.push_back(findLocked(id));
    return found;
}

std::string QueueManager::loginError() const
{
    std::lock_guard<std::mutex> lock(loginErrorMutex);
    return m_loginError;
}

QString QueueManager::displayLoginError() const
{
    // The log and brivasto-watch keep the English text; a text without a
    // translation (one from the service) is returned unchanged.
    const std::string error = loginError();
    return QCoreApplication::translate("LoginError", error.c_str());
}

void QueueManager::setCredentials(const std::string &userName, const std::string &password)
{
    {
        std::lock_guard<std::mutex> account(accountMutex);
        m_userName = userName;
        m_password = password;
    }
    // What the earlier details met says nothing about these.
    {
        std::lock_guard<std::mutex> lock(loginErrorMutex);
        m_loginError.clear();
    }
    // Raised after name and password are stored, so a pass that sees the flag also finds the new
    // details.
    m_credentialsChanged = true;
    requestPass();
}

void QueueManager::setServiceAddress(const std::string &address)
{
    {
        std::lock_guard<std::mutex> account(accountMutex);
        m_serviceAddress = address;
        m_hostPending = true;
    }
    // The token manager's client may be in the middle of a log-in on the
    // pass thread; the change is made between passes.
    {
        // Only tries the lock, so the GUI thread never waits for a log-in. If a pass is running,
        // m_hostPending stays set and the pass requested below picks the address up;
        // serviceAddress() returns the new one in either case.
        std::unique_lock<std::mutex> pass(passMutex, std::try_to_lock);
        if (pass.owns_lock())
            applyPendingRequests();
    }
    requestPass();
}

std::string QueueManager::serviceAddress() const
{
    std::lock_guard<std::mutex> account(accountMutex);
    return m_serviceAddress;
}

bool QueueManager::logOut()
{
    // Switched off before the token is dropped; the other way round, a pass running at the same
    // time could see no token and sign in again.
    m_tokens->loginEnabled = false;
    m_tokens->clearToken();
    {
        std::lock_guard<std::mutex> lock(loginErrorMutex);
        m_loginError.clear();
    }
    m_logoutPending = true;
    {
        // As in setServiceAddress, a busy pass is not waited for: m_logoutPending keeps the
        // request until the next one.
        std::unique_lock<std::mutex> pass(passMutex, std::try_to_lock);
        if (pass.owns_lock())
            applyPendingRequests();
    }
    requestPass();
    return true;
}

void QueueManager::allowLogIn()
{
    // Only turns the switch and requests no pass; setCredentials does that.
    m_tokens->loginEnabled = true;
}

bool QueueManager::isSignedInOrTrying() const
{
    // A bit test rather than a comparison: waiting for log-in details and getting presets count as
    // well because their values contain the Running bit. Renumbering the states would change the
    // answer.
    return (m_state & ManagerState::Running) != 0;
}

bool QueueManager::isLoggedIn() const
{
    return m_tokens->hasToken();
}

float QueueManager::currentCredit() const
{
    // A reading counts only if its time is above this start value, so a session that reports time
    // 0 is passed over and -1 remains if there is no other. With times 0, 5000 and 9000 the credit
    // read at 9000 is returned.
    qint64 newest = 1000;
    float credit = -1.0f;
    for (const auto &session : m_sessions) {
        if (!session)
            continue;
        qint64 timeMs = 0;
        float value = -1.0f;
        session->getCredit(timeMs, value);
        if (timeMs > newest) {
            newest = timeMs;
            credit = value;
        }
    }
    return credit;
}

void QueueManager::setFileAddedCallback(FileAddedCallback callback)
{
    // addFile calls the callback under the same lock, so it cannot be replaced in the middle of a
    // call.
    std::lock_guard<std::mutex> files(filesMutex);
    m_fileAddedCallback = std::move(callback);
}

void QueueManager::interruptRequests()
{
    // Takes no lock here on purpose: passMutex may be held by the very pass whose request has to
    // end.
    m_tokens->api.interruptRequests();
    for (const auto &session : m_sessions) {
        if (session)
            session->interruptRequests();
    }
}

bool QueueManager::stop()
{
    // A log-in or a poll that hangs must not hold the stop up: every request
    // in flight ends now, and nothing new goes out.
    interruptRequests();
    {
        // Waits for the pass in progress, so the new state is not overwritten by it.
        std::lock_guard<std::mutex> pass(passMutex);
        m_state = ManagerState::StopRequested;
    }
    // The lock above has to be released by now, as the pass takes passMutex itself.
    processQueue(true, false);
    std::lock_guard<std::mutex> pass(passMutex);
    for (int i = 0; i < maxSessions; ++i) {
        if (!m_sessions[i])
            continue;
        m_sessions[i]->stopThread(true, false);
        // Cleared before the worker is deleted, so that no slot is left pointing at it.
        m_slots[i] = SessionSlot{};
        m_sessions[i].reset();
    }
    // With the count at 0, startWantedSessions does nothing from here on, even if "Parallel jobs"
    // is raised.
    m_sessionCount = 0;
    return true;
}

// The macro only marks the texts for translation and leaves them in English. Its context has to
// match the one displayStateName looks them up with, or the window shows English names.
const char *QueueManager::managerStateName(int state)
{
    switch (state) {
    case ManagerState::Initializing: return QT_TRANSLATE_NOOP("QueueManager", "Initializing");
    case ManagerState::Running: return QT_TRANSLATE_NOOP("QueueManager", "Running");
    case ManagerState::Finished: return QT_TRANSLATE_NOOP("QueueManager", "Finished");
    case ManagerState::Error: return QT_TRANSLATE_NOOP("QueueManager", "Error");
    case ManagerState::WaitingForLoginInfo: return QT_TRANSLATE_NOOP("QueueManager", "Waiting For Login Info");
    case ManagerState::GettingPresets: return QT_TRANSLATE_NOOP("QueueManager", "Getting presets");
    default: return QT_TRANSLATE_NOOP("QueueManager", "(Unknown state)");
    }
}

QString QueueManager::displayStateName(int state)
{
    return QCoreApplication::translate("QueueManager", managerStateName(state));
}

std::string QueueManager::statusText() const
{
    // Read once, as a pass may change it meanwhile; the tests and the name returned then speak of
    // the same state.
    const int state = m_state;
    if (state == ManagerState::WaitingForLoginInfo)
        return displayLoginError().toStdString();
    if (state == ManagerState::GettingPresets) {
        std::lock_guard<std::mutex> lock(loginErrorMutex);
        // Gives the translated name followed by the reason as it stands, in the form "Getting
        // presets: reason".
        if (!m_presetsError.empty())
            return displayStateName(state).toStdString() + ": " + m_presetsError;
    }
    return displayStateName(state).toStdString();
}

std::vector<std::string> QueueManager::presets() const
{
    std::lock_guard<std::mutex> account(accountMutex);
    return m_presets;
}

std::string QueueManager::lastPreset() const
{
    std::lock_guard<std::mutex> account(accountMutex);
    return m_lastPreset;
}

// Counts the threads running now, while m_sessionCount counts those started; the two differ once a
// thread has ended by itself.
int QueueManager::sessionCount() const
{
    int count = 0;
    for (const auto &session : m_sessions)
        count += session && session->isRunning() ? 1 : 0;
    return count;
}

SessionManager *QueueManager::session(int index) const
{
    // Null also for a valid index before createSessions and after stop(), which deletes the
    // workers, so the pointer must not be kept beyond that.
    return index >= 0 && index < maxSessions ? m_sessions[index].get() : nullptr;
}
