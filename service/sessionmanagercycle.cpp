// The request steps of the worker loop: one request at most per step, and
// every outcome applied under the state lock, unless the queue manager has
// moved the worker on since the request started.
#include "service/sessionmanager.h"

#include "service/jobinfo.h"
#include "service/servicelog.h"
#include "service/servicestate.h"
#include "service/webapi.h"
#include "app/ywutil.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutexLocker>

#include <iostream>

namespace {

// A failure that may well be gone at the next attempt: the connection, a
// reply that came in broken, the service overloaded or briefly down, or a
// token the next sign-in replaces. A refusal of the request itself (404,
// 403, ...), a result that is not audio or a local problem stays.
bool isPassing(const WebAPI &api)
{
    switch (api.lastFailure()) {
    case WebAPI::Failure::Connection:
    case WebAPI::Failure::BadReply:
        return true;
    case WebAPI::Failure::Status: {
        const int status = api.lastHttpStatus();
        return status >= 500 || status == 401 || status == 408 || status == 429;
    }
    default:
        return false;
    }
}

// The reason of a failure for a sentence: without the empty place of the
// HTTP status (" - ...") that a failure without a reply starts with.
std::string reasonOf(const WebAPI &api)
{
    const QString &error = api.lastError;
    return (error.startsWith(QLatin1String(" - ")) ? error.mid(3) : error).toStdString();
}

} // namespace

bool SessionManager::runCycle()
{
    qint32 state = 0;
    quint64 generation = 0;
    std::string input;
    std::string output;
    {
        QMutexLocker lock(&m_stateMutex);
        state = m_state;
        generation = m_generation;
        input = m_inputPath;
        output = m_outputPath;
    }
    switch (state) {
    case GettingPresets: return fetchPresets(generation);
    case Uploading: return upload(generation, input);
    case Processing: return poll(generation);
    case Downloading: return download(generation, output);
    default: break;
    }
    if ((state & WaitingForInput) && !input.empty()) {
        QMutexLocker lock(&m_stateMutex);
        if (m_generation == generation && !m_inputPath.empty()) {
            // A cancel from before this file was handed over is not for it.
            m_cancelRequested = false;
            // A new round: nothing of the last file's retries carries over.
            ++m_generation;
            setState(Uploading);
        }
    }
    return true;
}

void SessionManager::afterRequest()
{
    {
        QMutexLocker lock(&m_stateMutex);
        m_lastMessage.clear();
    }
    if (m_stopRequested)
        m_quitRequested = true;
}

void SessionManager::beginRound(quint64 generation)
{
    if (generation == m_roundGeneration)
        return;
    m_roundGeneration = generation;
    m_backOff.succeeded();
    m_limitedFailures.succeeded();
    m_tokenRefusalsInARow = 0;
    m_lostConnection = false;
    withdrawRetry();
    m_uploadRefusals = 0;
    QMutexLocker lock(&m_stateMutex);
    m_retryNote.clear();
}

void SessionManager::noteSuccess()
{
    m_backOff.succeeded();
    m_tokenRefusalsInARow = 0;
    m_limitedFailures.succeeded();
    m_lostConnection = false;
    if (m_connectivity)
        m_connectivity->answered();
    QMutexLocker lock(&m_stateMutex);
    m_retryNote.clear();
}

void SessionManager::withdrawRetry()
{
    if (m_connectivity)
        m_connectivity->withdraw(m_workerId);
}

bool SessionManager::backOffDue() const
{
    return m_backOff.due()
           || (m_lostConnection && m_connectivity && m_connectivity->comebacks() != m_comebacksSeen);
}

void SessionManager::noteFailure(const char *what, const WebAPI &api)
{
    m_backOff.failed();
    m_lostConnection = api.networkLost();
    if (m_lostConnection) {
        if (m_connectivity) {
            m_comebacksSeen = m_connectivity->comebacks();
            m_connectivity->lost(m_workerId, m_backOff.delayMs());
        }
    } else {
        m_limitedFailures.failed();
        // Whatever it said, the service answered; and a failure of another
        // kind (TLS, say) is no lost connection to count down for.
        if (m_connectivity && api.lastHttpStatus() > 0)
            m_connectivity->answered();
        withdrawRetry();
    }
    if (api.tokenRefused()) {
        m_refusedToken = api.refusedToken();
        ++m_tokenRefusalsInARow;
        qCInfo(lcService).noquote() << "Worker" << m_workerId << what
                                    << "refused the token; waiting for the next sign-in";
        return;
    }
    // Once per attempt, and the attempts are spaced by the growing pause:
    // a service that stays down fills no log.
    qCWarning(lcService).noquote() << "Worker" << m_workerId << what << "failed:" << api.lastError
                                   << QStringLiteral("(attempt %1, next in %2 s)")
                                          .arg(m_backOff.failures())
                                          .arg(m_backOff.delayMs() / 1000.0);
}

bool SessionManager::retryLater(const WebAPI &api) const
{
    if (m_stopRequested || !isPassing(api))
        return false;
    // A service that cannot be reached has not failed the job: it is asked
    // again when it is back, however long that takes.
    if (api.networkLost())
        return true;
    return m_limitedFailures.failures() < m_activePolicy.minAttempts
           || m_limitedFailures.failingForMs() < m_activePolicy.minRetryMs;
}

void SessionManager::setRetryNote(const WebAPI &api)
{
    m_retryNote = api.tokenRefused() ? std::string(" - signing in again") : " - trying again after: " + reasonOf(api);
}

bool SessionManager::fetchPresets(quint64 generation)
{
    beginRound(generation);
    WebAPI *api = m_api.load();
    const bool ok = api->getPresets();
    if (ok)
        m_presetsReady = true;
    afterRequest();
    if (!ok) {
        // The list is needed before anything else; it is asked for again
        // after the pause, for as long as it takes.
        noteFailure("preset request", *api);
        QMutexLocker lock(&m_stateMutex);
        m_lastMessage = api->lastError.toStdString();
        return true;
    }
    noteSuccess();
    QMutexLocker lock(&m_stateMutex);
    if (!api->presets.empty())
        m_presetId = presetIdOf(api->presets.front());
    if (m_generation == generation && m_state == GettingPresets) {
        if (!m_inputPath.empty()) {
            m_cancelRequested = false;
            ++m_generation;
        }
        setState(m_inputPath.empty() ? WaitingForInput : Uploading);
    }
    return true;
}

bool SessionManager::upload(quint64 generation, const std::string &input)
{
    beginRound(generation);
    WebAPI *api = m_api.load();
    std::string output;
    {
        QMutexLocker lock(&m_stateMutex);
        output = m_outputPath;
    }
    // A result that cannot be written must not be paid for first.
    const QString folder = QDir::toNativeSeparators(QFileInfo(QString::fromStdString(output)).absolutePath());
    QString why;
    if (!output.empty() && !ywutil::canCreateFilesIn(folder, why)) {
        QMutexLocker lock(&m_stateMutex);
        if (m_generation == generation && m_state == Uploading) {
            m_inputPath.clear();
            m_lastMessage = "Cannot write to " + folder.toStdString() + ": " + why.toStdString();
            setState(LastRequestFailed);
        }
        return true;
    }

    const qint32 item = m_queueItemId;
    bool wholeBodySent = false;
    const std::function<void()> bodySent = [this, item, &wholeBodySent] {
        wholeBodySent = true;
        if (m_milestones.bodySent)
            m_milestones.bodySent(item);
    };
    const qint32 id = api->submitFile(input, m_presetId, true, bodySent);
    afterRequest();
    // Whatever it said, the service answered.
    if (m_connectivity && (id != -1 || api->lastHttpStatus() > 0))
        m_connectivity->answered();
    // On record before the job is polled: a restart must find this job
    // instead of sending the file again.
    if (id != -1 && m_milestones.jobAccepted && m_queueItemId == item)
        m_milestones.jobAccepted(item, id);
    // Cut off before the whole file went out, the service made no job of it:
    // it goes up again once the service can be reached. Once the whole body
    // was sent the service may have made one, so it is not sent again.
    if (id == -1 && api->networkLost() && !wholeBodySent && !m_cancelRequested && !m_stopRequested) {
        noteFailure("upload", *api);
        QMutexLocker lock(&m_stateMutex);
        if (m_generation == generation)
            setRetryNote(*api);
        return true;
    }
    const bool refused = id == -1 && api->tokenRefused();
    if (refused) {
        // A refused upload made no job: it goes again with the next token,
        // but not without end.
        noteFailure("upload", *api);
        if (++m_uploadRefusals < m_activePolicy.maxUploadRefusals && !m_cancelRequested) {
            QMutexLocker lock(&m_stateMutex);
            setRetryNote(*api);
            return false;
        }
    }
    QMutexLocker lock(&m_stateMutex);
    m_retryNote.clear();
    if (m_generation != generation) {
        qCDebug(lcService) << "Worker" << m_workerId << "dropped the outcome of an abandoned upload";
        return true;
    }
    if (id != -1) {
        m_backOff.succeeded();
        m_limitedFailures.succeeded();
        m_lostConnection = false;
        m_jobId = id;
        m_inputPath.clear();
        m_jobStatusText.clear();
        // A job of no time may be ready already.
        m_pollSchedule.restart();
        m_jobPercent = -1.0;
        setState(Processing);
        return true;
    }
    m_inputPath.clear();
    if (api->lastError.startsWith(QLatin1String("415"))) {
        m_lastMessage = "Invalid audio file format";
        setState(LastRequestFailed, false);
    } else if (api->networkLost() && wholeBodySent) {
        // Whether the service made a job of it is not known; the user
        // decides whether it goes again.
        endFailedRequest("The connection was lost after the whole file was sent (" + reasonOf(*api)
                         + "); the service may have it. Use Submit again to send it anew.");
    } else {
        // Unsupported and unreadable files fail before any request and
        // leave no error text of their own.
        endFailedRequest(api->lastError.isEmpty() ? "Cannot read the input file or its type is not supported"
                                                  : api->lastError.toStdString());
    }
    return true;
}

bool SessionManager::poll(quint64 generation)
{
    // A job taken on from elsewhere (an earlier run, a sign-in) is asked
    // about at once and then as a young one.
    if (generation != m_roundGeneration)
        m_pollSchedule.restart();
    beginRound(generation);
    WebAPI *api = m_api.load();
    const QJsonObject reply = api->getJob(m_jobId);
    afterRequest();
    if (reply.isEmpty()) {
        noteFailure("job poll", *api);
        QMutexLocker lock(&m_stateMutex);
        if (m_generation != generation)
            return true;
        // The job is paid for: a passing failure is no reason to give it up.
        if (!m_cancelRequested && retryLater(*api)) {
            setRetryNote(*api);
            return !api->tokenRefused();
        }
        m_retryNote.clear();
        endFailedRequest(api->lastError.toStdString());
        return true;
    }
    noteSuccess();

    JobInfo job;
    job.readFromJson(reply);
    QMutexLocker lock(&m_stateMutex);
    if (job.status >= JobInfo::Accepted && job.status <= JobInfo::Uploading) {
        if (m_generation == generation) {
            m_jobStatusText = job.statusText();
            m_jobPercent = job.status == JobInfo::Processing ? job.percentComplete : -1.0;
        }
        m_pollSchedule.polled();
        return true;
    }
    m_credit = static_cast<float>(job.owner.credit);
    m_creditTimeMs = QDateTime::currentMSecsSinceEpoch();
    std::cout << "Fetched credit: " << m_credit << ' ' << m_creditTimeMs << std::endl;
    if (m_generation != generation) {
        qCDebug(lcService) << "Worker" << m_workerId << "dropped the outcome of an abandoned job" << m_jobId;
        return true;
    }
    if (job.status == JobInfo::Ready) {
        setState(Downloading);
    } else if (job.status == JobInfo::InsufficientCredit) {
        m_lastMessage = "Error: Insufficient credit to proceed";
        setState(LastRequestFailed);
    } else {
        m_lastMessage = "Error processing file (err " + std::to_string(job.status) + ")";
        setState(LastRequestFailed);
    }
    return true;
}

bool SessionManager::download(quint64 generation, const std::string &output)
{
    beginRound(generation);
    WebAPI *api = m_api.load();
    std::shared_ptr<const WebAPI::ResultCheck> check;
    {
        QMutexLocker lock(&m_stateMutex);
        check = m_resultCheck;
    }
    api->setResultCheck(check ? *check : WebAPI::ResultCheck());
    const qint32 item = m_queueItemId;
    const std::string written = api->downloadResult(m_jobId, output);
    afterRequest();
    // On record before the result is collected: a restart carries on from
    // this file instead of downloading again.
    if (!written.empty() && m_milestones.resultWritten && m_queueItemId == item)
        m_milestones.resultWritten(item, written);
    if (written.empty())
        noteFailure("result download", *api);
    else
        noteSuccess();
    QMutexLocker lock(&m_stateMutex);
    if (m_generation != generation) {
        qCDebug(lcService) << "Worker" << m_workerId << "dropped the outcome of an abandoned download";
        return true;
    }
    if (!written.empty()) {
        m_inputPath.clear();
        m_resultPath = written;
        m_completedJobId = m_jobId;
        setState(ResultReady);
        return true;
    }
    // The result stays on the service: a cut or failed transfer is tried
    // again. One that is not audio is not, and leaves nothing behind.
    if (!m_cancelRequested && retryLater(*api)) {
        setRetryNote(*api);
        return !api->tokenRefused();
    }
    m_retryNote.clear();
    endFailedRequest(api->lastError.toStdString());
    return true;
}

void SessionManager::endFailedRequest(const std::string &error)
{
    withdrawRetry();
    if (m_cancelRequested) {
        m_cancelRequested = false;
        m_lastMessage = "Cancelled by user";
        setState(WaitingForInput);
    } else {
        m_lastMessage = error;
        setState(LastRequestFailed);
    }
}
