#include "service/sessionmanager.h"

#include "service/servicelog.h"
#include "service/servicestate.h"
#include "service/webapi.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <charconv>

namespace {

// Atomic, so that managers created on different threads still get different ids: 1000, then 1001
// and so on.
std::atomic<qint32> nextWorkerId{1000};

// While a pause after a failure runs, the loop looks at its end this often.
constexpr qint64 backOffSliceMs = 100;

} // namespace

// "12: Speech" has its colon at index 2, so only "12" is parsed and the result is 12. An empty id,
// or one too large for 32 bits, gives 0.
qint32 SessionManager::presetIdOf(const std::string &entry)
{
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos)
        return 0;
    qint32 id = 0;
    const auto result = std::from_chars(entry.data(), entry.data() + colon, id);
    return result.ec == std::errc() ? id : 0;
}

SessionManager::SessionManager()
    : m_workerId(nextWorkerId++)
{
}

// Stops a running worker with wait and quit set, then joins the thread in any case before the
// WebAPI is deleted.
SessionManager::~SessionManager()
{
    QMutexLocker lock(&m_controlMutex);
    if (m_running) {
        qCDebug(lcService) << "Ending thread";
        stopLocked(true, true);
    }
    // A worker stopped without waiting may still be in its last step; the
    // WebAPI must outlive it.
    m_thread.wait();
    delete m_api.exchange(nullptr);
    qCDebug(lcService) << "~SessionManager";
}

bool SessionManager::startThread(bool start)
{
    if (!start || m_running)
        return false;
    // A worker stopped without waiting is joined first: it ends after the
    // step in progress.
    m_thread.wait();
    // The WebAPI survives from one run to the next, so both this flag and its own interrupt must
    // be lifted, or the new run would begin interrupted.
    m_interruptRequested = false;
    if (WebAPI *api = m_api.load())
        api->resumeRequests();
    // Cleared here rather than when the thread begins: a stop that arrives
    // before the thread has started must not be lost (a waiting stop would
    // never return).
    m_quitRequested = false;
    m_stopRequested = false;
    // Set before the thread starts: a stop right after this call must find a running worker, and
    // threadProc does nothing while this is false.
    m_running = true;
    m_thread.start([this] { run(); });
    return true;
}

void SessionManager::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_woken = true;
    }
    m_wakeCondition.notify_one();
}

void SessionManager::interruptRequests()
{
    // The flag is set before m_api is read, while run() stores m_api before it reads the flag.
    // Whichever thread comes first, one of them interrupts a WebAPI that is just being created.
    m_interruptRequested = true;
    if (WebAPI *api = m_api.load())
        api->interruptRequests();
}

void SessionManager::stopThread(bool wait, bool quit)
{
    QMutexLocker lock(&m_controlMutex);
    if (m_running)
        stopLocked(wait, quit);
}

void SessionManager::stopLocked(bool wait, bool quit)
{
    m_stopRequested = true;
    m_quitRequested = quit;
    // Whatever request runs ends now, a poll included: a stopping program
    // must not wait for a service that does not answer.
    if (WebAPI *api = m_api.load())
        api->abortCurrentRequest();
    interruptRequests();
    wake();
    // Quitting also ends the local loop of a request that is still waiting.
    if (quit)
        m_thread.quitEventLoops();
    if (wait && !m_thread.wait())
        qCWarning(lcService) << "Failed to stop thread!";
    m_running = false;
}

bool SessionManager::getState(qint32 &out)
{
    QMutexLocker lock(&m_stateMutex);
    if (!m_running)
        return false;
    out = m_state;
    return true;
}

bool SessionManager::stateText(std::string &out)
{
    if (!m_running)
        return false;
    QMutexLocker lock(&m_stateMutex);
    out = displayText(m_state);
    return true;
}

bool SessionManager::progress(Progress &out)
{
    if (!m_running)
        return false;
    const WebAPI *api = m_api.load();
    QMutexLocker lock(&m_stateMutex);
    out = Progress();
    out.state = m_state;
    if (m_state == Uploading && api) {
        out.done = api->uploadedBytes.load();
        out.total = api->uploadTotalBytes.load();
    } else if (m_state == Downloading && api) {
        out.done = api->downloadedBytes.load();
        out.total = api->downloadTotalBytes.load();
    } else if (m_state == Processing) {
        out.percent = m_jobPercent;
    }
    return true;
}

// stateText calls this with m_stateMutex held, which m_retryNote needs.
std::string SessionManager::displayText(qint32 state)
{
    const WebAPI *api = m_api.load();
    // Whole kilobytes, rounded down: 1535 bytes show as 1, fewer than 1024 as 0.
    const auto kb = [](qint64 bytes) { return std::to_string(bytes / 1024); };
    switch (state) {
    case Initializing: return "Initializing";
    case LoggingIn: return "Logging In";
    case GettingPresets: return "Getting Presets";
    case WaitingForInput: return "Waiting For Input File";
    case Uploading: return "Uploading File: " + kb(api ? api->uploadedBytes.load() : 0) + " KB" + m_retryNote;
    case ResultReady: return "Previous Job Ready - Waiting For Request";
    case Processing: return "Processing File " + m_jobStatusText + m_retryNote;
    case Downloading:
        return "Downloading Processed File:  " + kb(api ? api->downloadedBytes.load() : 0) + " KB" + m_retryNote;
    case LastRequestFailed: return "Error at last request - Waiting For Input File";
    default: return "Unknown";
    }
}

std::string SessionManager::lastMessage()
{
    QMutexLocker lock(&m_stateMutex);
    return m_lastMessage;
}

std::string SessionManager::resultPath()
{
    QMutexLocker lock(&m_stateMutex);
    return m_resultPath;
}

bool SessionManager::resubmittable()
{
    QMutexLocker lock(&m_stateMutex);
    return m_resubmittable;
}

bool SessionManager::selectPreset(const std::string &entry)
{
    // Checked before m_api is dereferenced, since that pointer is null until run() has created the
    // WebAPI.
    if (!m_presetsReady)
        return false;
    const std::vector<std::string> &presets = m_api.load()->presets;
    if (std::find(presets.begin(), presets.end(), entry) == presets.end())
        return false;
    // Only the id is kept, so "7: Voice" stores 7.
    m_presetId = presetIdOf(entry);
    return true;
}

bool SessionManager::copyPresets(std::vector<std::string> &out)
{
    if (!m_presetsReady)
        return false;
    out = m_api.load()->presets;
    return true;
}

void SessionManager::setFiles(const std::string &input, const std::string &output)
{
    QMutexLocker lock(&m_stateMutex);
    if (m_state == Uploading || m_state == Downloading) {
        if (WebAPI *api = m_api.load())
            api->abortCurrentRequest();
        setState(Uploading);
        // A cancel asked for the abandoned file does not apply to this one.
        m_cancelRequested = false;
        ++m_generation;
    }
    m_inputPath = input;
    m_outputPath = output;
    lock.unlock();
    wake();
}

qint32 SessionManager::activeJobId()
{
    QMutexLocker lock(&m_stateMutex);
    return m_state == Processing || m_state == Downloading ? m_jobId : 0;
}

void SessionManager::resumeJob(qint32 jobId, const std::string &output)
{
    QMutexLocker lock(&m_stateMutex);
    m_cancelRequested = false;
    ++m_generation;
    m_inputPath.clear();
    m_outputPath = output;
    m_jobId = jobId;
    m_jobStatusText.clear();
    setState(Processing);
    lock.unlock();
    wake();
}

void SessionManager::resumeResult(const std::string &path)
{
    QMutexLocker lock(&m_stateMutex);
    m_cancelRequested = false;
    ++m_generation;
    m_inputPath.clear();
    m_outputPath = path;
    m_resultPath = path;
    setState(ResultReady);
    lock.unlock();
    wake();
}

void SessionManager::cancel()
{
    m_cancelRequested = true;
    if (WebAPI *api = m_api.load())
        api->abortCurrentRequest();
    wake();
}

bool SessionManager::resetToWaiting(bool clearAll)
{
    QMutexLocker lock(&m_stateMutex);
    if (!m_running || m_state < 5)
        return false;
    setState(WaitingForInput);
    ++m_generation;
    // Whatever it retried is not wanted any more.
    if (m_connectivity)
        m_connectivity->withdraw(m_workerId);
    if (clearAll) {
        m_queueItemId = 0;
        m_inputPath.clear();
        m_outputPath.clear();
    }
    lock.unlock();
    wake();
    return true;
}

void SessionManager::setRetryPolicy(const RetryPolicy &policy)
{
    QMutexLocker lock(&m_stateMutex);
    m_policy = policy;
}

void SessionManager::setResultCheck(WebAPI::ResultCheck check)
{
    // An empty check becomes a null pointer. Sharing ownership lets a holder of the previous check
    // keep using it after it has been replaced here.
    auto shared = check ? std::make_shared<const WebAPI::ResultCheck>(std::move(check)) : nullptr;
    QMutexLocker lock(&m_stateMutex);
    m_resultCheck = std::move(shared);
}

void SessionManager::getCredit(qint64 &timeMs, float &credit)
{
    // One lock for both values, so that the credit and its time belong together.
    QMutexLocker lock(&m_stateMutex);
    timeMs = m_creditTimeMs;
    credit = m_credit;
}

// Leaving out the second argument makes the file resubmittable again, so a state that forbids it
// must say so.
void SessionManager::setState(qint32 state, bool resubmittable)
{
    m_state = state;
    m_resubmittable = resubmittable;
}

void SessionManager::run()
{
    if (!m_api.load())
        m_api = new WebAPI;
    WebAPI *api = m_api.load();
    // A stop that came before the WebAPI existed could not interrupt it.
    if (m_stopRequested || m_interruptRequested)
        api->interruptRequests();
    api->setTransferTimeout(m_transferTimeoutMs);
    api->setBaseUrl(servicestate::currentApiHost());
    {
        QMutexLocker lock(&m_stateMutex);
        m_activePolicy = m_policy;
    }
    m_backOff.setLimits(m_activePolicy.baseDelayMs, m_activePolicy.maxDelayMs);
    m_backOff.setClock(m_activePolicy.clock);
    m_limitedFailures.setClock(m_activePolicy.clock);
    m_pollSchedule.setClock(m_activePolicy.clock);
    m_clock = SteadyClock::orSystem(m_activePolicy.clock);
    api->setClock(m_activePolicy.clock);
    qCDebug(lcService) << "lib...threadProc started";
    // A sign-in or sign-out is what a worker waiting for a token waits for.
    const int tokenListener = servicestate::addTokenListener([this] { wake(); });
    // The network back: a pause after a lost connection may end now.
    const int networkListener = m_connectivity ? m_connectivity->addListener([this] { wake(); }) : 0;

    for (;;) {
        waitForWork();
        threadProc();
        reportActivity();
        if (m_hostResetRequested) {
            qCDebug(lcService) << "Host reset at thread: " << m_workerId;
            api->setBaseUrl(servicestate::currentApiHost());
            m_hostResetRequested = false;
        }
        if (m_quitRequested || m_stopRequested) {
            qCDebug(lcService) << "lib...threadProc finished";
            // The network objects belong to this thread; the WebAPI itself
            // stays for the presets until the destructor.
            api->releaseNetwork();
            servicestate::removeTokenListener(tokenListener);
            if (m_connectivity) {
                m_connectivity->removeListener(networkListener);
                withdrawRetry();
            }
            m_running = false;
            return;
        }
    }
}

qint64 SessionManager::msUntilWork()
{
    QMutexLocker lock(&m_stateMutex);
    switch (m_state) {
    case Initializing: return 0;
    case LoggingIn: return servicestate::sharedToken().isEmpty() ? -1 : 0;
    case GettingPresets:
    case Uploading:
    case Processing:
    case Downloading: {
        if (!m_refusedToken.isNull()) {
            const QString token = servicestate::sharedToken();
            return token.isEmpty() || token == m_refusedToken ? -1 : 0;
        }
        if (m_generation != m_roundGeneration)
            return 0; // a new round: nothing of the last one's pauses applies
        if (!backOffDue())
            return std::min(backOffSliceMs, m_clock->sleepMs(m_backOff.msUntilDue()));
        return m_state == Processing ? m_clock->sleepMs(m_pollSchedule.msUntilDue()) : 0;
    }
    default:
        // Waiting, finished or failed: nothing is retried (an outcome that
        // came after a reset may have said otherwise), and only a new file
        // means work.
        withdrawRetry();
        return (m_state & WaitingForInput) && !m_inputPath.empty() ? 0 : -1;
    }
}

void SessionManager::waitForWork()
{
    const qint64 ms = msUntilWork();
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    const auto woken = [this] { return m_woken || m_stopRequested || m_quitRequested; };
    if (ms < 0)
        m_wakeCondition.wait(lock, woken);
    else if (ms > 0)
        m_wakeCondition.wait_for(lock, std::chrono::milliseconds(ms), woken);
    // Whatever woke it is seen by the step that follows; a wake from now on
    // is for a later one.
    m_woken = false;
}

void SessionManager::reportActivity()
{
    qint32 state = 0;
    std::string text;
    {
        QMutexLocker lock(&m_stateMutex);
        state = m_state;
        text = displayText(state);
    }
    if (state == m_reportedState && text == m_reportedText)
        return;
    m_reportedState = state;
    m_reportedText = std::move(text);
    if (m_activityNotice)
        m_activityNotice();
}

bool SessionManager::threadProc()
{
    if (!m_running)
        return false;
    {
        QMutexLocker lock(&m_stateMutex);
        if (m_state == Initializing || m_state == LoggingIn) {
            setState(LoggingIn);
            if (servicestate::sharedToken().isEmpty())
                return false;
            setState(GettingPresets);
            return true;
        }
        const bool request = m_state == GettingPresets || m_state == Uploading || m_state == Processing
                             || m_state == Downloading;
        bool newToken = false;
        if (request && !m_refusedToken.isNull()) {
            // The same request goes again once the pass has signed in anew.
            const QString token = servicestate::sharedToken();
            if (token.isEmpty() || token == m_refusedToken)
                return false;
            m_refusedToken = QString();
            // The wait for the new token was the pause: a service that came
            // back without its tokens (restarted after an outage, when the
            // pause had grown) is asked again at once. Only for the first
            // refusal in a row, so that one refusing every token is still
            // asked at the growing pace.
            newToken = m_tokenRefusalsInARow == 1;
        }
        if (request && !newToken && !backOffDue() && m_generation == m_roundGeneration)
            return false;
        // A job is polled when its schedule says, not whenever the loop
        // is woken; a job new to this round is asked about at once.
        if (m_state == Processing && !newToken && m_generation == m_roundGeneration
            && m_pollSchedule.msUntilDue() > 0)
            return false;
    }
    return runCycle();
}
