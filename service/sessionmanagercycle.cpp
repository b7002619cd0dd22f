// The request steps of the worker loop: one request at most per step, and
// every outcome applied under the state lock, unless the queue manager has
// moved the worker on since the request started.
#include "sessionmanager.h"

#include "jobinfo.h"
#include "servicelog.h"
#include "webapi.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMutexLocker>

#include <iostream>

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

bool SessionManager::tokenRefused() const
{
    WebAPI *api = m_api.load();
    if (!api->lastError.startsWith(QLatin1String("401")))
        return false;
    // The service no longer takes this token (it expired or was revoked):
    // empty it, unless a new one has come meanwhile, so that the queue's
    // next pass signs in again.
    api->clearToken(api->sentToken, false);
    return true;
}

bool SessionManager::fetchPresets(quint64 generation)
{
    WebAPI *api = m_api.load();
    const bool ok = api->getPresets();
    if (ok)
        m_presetsReady = true;
    afterRequest();
    if (!ok && tokenRefused())
        return false;
    QMutexLocker lock(&m_stateMutex);
    if (!ok) {
        m_lastMessage = api->lastError.toStdString();
        return true;
    }
    if (!api->presets.empty())
        m_presetId = presetIdOf(api->presets.front());
    if (m_generation == generation && m_state == GettingPresets) {
        if (!m_inputPath.empty())
            m_cancelRequested = false;
        setState(m_inputPath.empty() ? WaitingForInput : Uploading);
    }
    return true;
}

bool SessionManager::upload(quint64 generation, const std::string &input)
{
    WebAPI *api = m_api.load();
    const qint32 id = api->submitFile(input, m_presetId, true);
    afterRequest();
    if (id == -1 && tokenRefused())
        return false;
    QMutexLocker lock(&m_stateMutex);
    if (m_generation != generation) {
        qCDebug(lcService) << "Worker" << m_workerId << "dropped the outcome of an abandoned upload";
        return true;
    }
    if (id != -1) {
        m_jobId = id;
        m_inputPath.clear();
        m_jobStatusText.clear();
        setState(Processing);
        return true;
    }
    m_inputPath.clear();
    if (api->lastError.startsWith(QLatin1String("415"))) {
        m_lastMessage = "Invalid audio file format";
        setState(LastRequestFailed, false);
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
    WebAPI *api = m_api.load();
    const QJsonObject reply = api->getJob(m_jobId);
    afterRequest();
    if (reply.isEmpty() && tokenRefused())
        return false;
    QMutexLocker lock(&m_stateMutex);
    if (reply.isEmpty()) {
        if (m_generation != generation)
            return true;
        endFailedRequest(api->lastError.toStdString());
        return true;
    }

    JobInfo job;
    job.readFromJson(reply);
    if (job.status >= JobInfo::Accepted && job.status <= JobInfo::Uploading) {
        if (m_generation == generation)
            m_jobStatusText = job.statusText();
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
    WebAPI *api = m_api.load();
    const std::string written = api->downloadResult(m_jobId, output);
    afterRequest();
    if (written.empty() && tokenRefused())
        return false;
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
    } else {
        endFailedRequest(api->lastError.toStdString());
    }
    return true;
}

void SessionManager::endFailedRequest(const std::string &error)
{
    if (m_cancelRequested) {
        m_cancelRequested = false;
        m_lastMessage = "Cancelled by user";
        setState(WaitingForInput);
    } else {
        m_lastMessage = error;
        setState(LastRequestFailed);
    }
}
