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

// Runs the engine without a window: the timers the window would run (the
// queue every 100 ms, the watched folders, the video tasks and the delete
// requests every second) drive the scheduler, and what the window would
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
    void stop();

    // One tick each, as the timers run them (tests).
    void queueTick();
    void folderTick();

    // The log line of a file's new state: "<name>: <state>", and the error
    // after " - " when there is one.
    static QString stateLine(const QString &name, const QString &state, const QString &error);

private:
    void videoTick();
    QString nameOf(int fileId) const;

    QueueScheduler &m_scheduler;
    QueueManager &m_queue;
    QTimer m_queueTimer;
    QTimer m_folderTimer;
    QTimer m_videoTimer;
    QTimer m_deleteTimer;
    std::map<int, QString> m_names; // file id -> source file name
    std::vector<std::unique_ptr<mp3Encoder>> m_encoders;
};
