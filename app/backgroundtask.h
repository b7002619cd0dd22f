#pragma once

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

// One piece of background work on a thread that this object owns: the way
// every stage, writer and worker of the program runs off the GUI thread.
// The work reads the cancel flag and publishes a status text; the owner
// polls isFinished() and status(), asks for cancellation and joins. The
// destructor cancels and joins, so whatever the work uses may be released
// right after the task, and nothing is left running.
//
// One run at a time: start() refuses while an earlier run has not been
// joined by wait(); after that the task may be started again. start(),
// wait(), isJoinable() and quitEventLoops() belong to the owner (one thread
// at a time); the flags and the status may be used from any thread.
class BackgroundTask final
{
public:
    explicit BackgroundTask(QString initialStatus = QString());
    // Cancels and joins a run that has not been joined.
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask &) = delete;
    BackgroundTask &operator=(const BackgroundTask &) = delete;

    // Clears the cancel flag and runs work on a new thread at the caller's
    // priority. The thread has an event loop of its own for local loops
    // (requests, child processes). False, and nothing runs, while an earlier
    // run has not been joined.
    bool start(std::function<void()> work);
    // Runs on the task's thread right after each later run's work has
    // returned (isFinished() is true by then), so that an owner need not
    // poll for the end. It must only schedule a look, never wait for the
    // owner. Set it before start().
    void setFinishedNotice(std::function<void()> notice) { m_finishedNotice = std::move(notice); }

    // No work is running: true before the first start and once the work has
    // returned. Whoever sees true also sees everything the work wrote.
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    // start() has succeeded at least once.
    bool hasStarted() const { return m_started.load(std::memory_order_acquire); }
    // A run was started and has not been joined by wait() (for the owner).
    bool isJoinable() const { return m_thread != nullptr; }

    void requestCancel() { m_cancel.store(true, std::memory_order_release); }
    bool isCancelRequested() const { return m_cancel.load(std::memory_order_acquire); }

    QString status() const;
    void setStatus(const QString &text);

    // Ends every event loop running on the task's thread, local ones
    // included (a request waiting for its reply, a child process waited
    // for); loops started on that thread afterwards return at once. Does
    // nothing when no thread has been started.
    void quitEventLoops();

    // Waits without a time limit for the run to end and forgets its thread.
    // False when there is nothing to join, or when called from the work.
    bool wait();

private:
    std::unique_ptr<QThread> m_thread;
    std::function<void()> m_finishedNotice;
    std::atomic<bool> m_finished{true};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_cancel{false};
    mutable QMutex m_statusMutex;
    QString m_status;
};
