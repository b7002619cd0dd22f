#pragma once

#include "audio/mp3encoder.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

class QueueManager;
class QueueScheduler;

// Runs the engine without a window, paced as the window paces it: the
// queue tick runs when the queue, a session or a local stage says that
// something changed (the scheduler's wakeup call), and every 100 ms only
// while it has progress to follow; the watched folders, the video tasks and
// the delete requests every second. What the window would
// show goes to the log instead, at info level: one line per file state
// change with the file's name, the tray notices and the folders' errors.
// The MP3 copies the scheduler starts are kept here until they finish.
//
// Neither the scheduler nor the queue manager is owned; both outlive it.
class EngineRunner final : public QObject
{
public:
    EngineRunner(QueueScheduler &scheduler, QueueManager &queue, QObject *parent = nullptr);
    // Stops the timers and waits for the MP3 copies still being written.
    ~EngineRunner() override;
    EngineRunner(const EngineRunner &) = delete;
    EngineRunner &operator=(const EngineRunner &) = delete;

    void start();
    // No tick runs after this, and nothing wakes the queue tick any more.
    void stop();

    // One tick each, as the timers run them (tests).
    void queueTick() { runQueueTick(true); }
    void folderTick();
    // The queue tick also runs every 100 ms: something it follows changes
    // without telling (tests).
    bool followsProgress() const { return m_queueTimer.isActive(); }

    // The log line of a file's new state: "<name>: <state>", and the error
    // after " - " when there is one.
    static QString stateLine(const QString &name, const QString &state, const QString &error);

private:
    // periodic: run by the timer, not woken by a change.
    void runQueueTick(bool periodic);
    void videoTick();
    QString nameOf(int fileId) const;
    // A finished file of an earlier run, shown again from the journal.
    bool isHistory(int fileId) const;

    QueueScheduler &m_scheduler;
    QueueManager &m_queue;
    QTimer m_queueTimer;
    QTimer m_folderTimer;
    QTimer m_videoTimer;
    QTimer m_deleteTimer;
    bool m_stopped = true;
    std::map<int, QString> m_names; // file id -> source file name
    std::vector<std::unique_ptr<mp3Encoder>> m_encoders;
};
