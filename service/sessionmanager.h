#pragma once

#include "backgroundtask.h"

#include <QMutex>

#include <atomic>
#include <string>
#include <vector>

class WebAPI;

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
// The worker steps every 100 ms and makes at most one request per step, on
// a thread of its own that it joins before it is destroyed.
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

    bool startThread(bool start);
    // Ends the loop after the step in progress; an upload or download in
    // progress is aborted. With wait the call returns once the thread ended.
    void stopThread(bool wait, bool quit);
    bool isRunning() const { return m_running; }
    // The thread was started and has ended.
    bool isFinished() const { return m_thread.hasStarted() && m_thread.isFinished(); }

    // Both false, out untouched, while the thread is not running.
    bool getState(qint32 &out);
    bool stateText(std::string &out);

    std::string lastMessage();
    std::string resultPath();
    bool resubmittable();
    qint32 queueItemId() const { return m_queueItemId; }
    void setQueueItemId(qint32 id) { m_queueItemId = id; }
    qint32 workerId() const { return m_workerId; }

    // entry must be one of the fetched "<id>: <name>" entries, byte for byte.
    bool selectPreset(const std::string &entry);
    // A transfer in progress is abandoned for the new file.
    void setFiles(const std::string &input, const std::string &output);
    void cancel();
    // From state 8 or later back to 8; with clearAll the item and paths are
    // forgotten too. The outcome of a request still in progress is dropped.
    bool resetToWaiting(bool clearAll);
    bool copyPresets(std::vector<std::string> &out);
    // Asks the loop to take currentApiHost again.
    void requestHostReset() { m_hostResetRequested = true; }
    // Credit from the last finished job (-1 until read) and when it was read
    // (ms since the epoch).
    void getCredit(qint64 &timeMs, float &credit);

    // The id in front of the ":" of a preset entry; 0 when there is none or
    // it is not a number.
    static qint32 presetIdOf(const std::string &entry);

    // No-progress limit of this worker's requests (default 60 s); takes
    // effect when the thread starts.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }

private:
    // The worker loop, on m_thread.
    void run();
    bool threadProc();
    bool runCycle();
    bool fetchPresets(quint64 generation);
    bool upload(quint64 generation, const std::string &input);
    bool poll(quint64 generation);
    bool download(quint64 generation, const std::string &output);
    // After every request: forget the last message, turn a stop into a quit.
    void afterRequest();
    bool tokenRefused() const;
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
    std::atomic_bool m_stopRequested{false};
    std::atomic_bool m_running{false};
    std::atomic_bool m_quitRequested{false};
    std::atomic_bool m_cancelRequested{false};
    qint64 m_creditTimeMs = 0;
    float m_credit = -1.0f;
    // Bumped (under m_stateMutex) whenever the other thread moves the state
    // or replaces the file, so that a request started before that cannot
    // apply its outcome to the new situation.
    quint64 m_generation = 0;
    std::atomic<int> m_transferTimeoutMs{60000};
    BackgroundTask m_thread;
};
