#pragma once

#include "queue/queuemanager.h"
#include "queue/queuestates.h"
#include "testwav.h"

#include <QDataStream>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <QtMath>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// A small 16-bit mono WAV file (a quiet tone), which the development
// service accepts as audio.
inline bool writeTestWav(const QString &path, double seconds, int sampleRate = 8000)
{
    return testwav::write(path, seconds, 1, sampleRate);
}

// Runs passes back to back on a thread of its own, as the main window's
// asynchronous task and the log-in dialog's thread do.
class PassDriver final
{
public:
    explicit PassDriver(QueueManager &manager, int intervalMs = 20)
        : m_manager(manager)
        , m_thread([this, intervalMs] {
            while (!m_stop) {
                m_manager.processQueue(false, false);
                ++m_passes;
                std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            }
        })
    {
    }
    ~PassDriver() { stop(); }
    PassDriver(const PassDriver &) = delete;
    PassDriver &operator=(const PassDriver &) = delete;

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int passes() const { return m_passes; }

private:
    QueueManager &m_manager;
    std::atomic_bool m_stop{false};
    std::atomic_int m_passes{0};
    std::thread m_thread;
};

// The GUI side of the local stages, reduced to what the pass waits for: on
// every tick a file in Pre processing is marked pre-processed and a file in
// Post processing post-processed, unless the test holds it there. The
// observer sees every file on every tick.
class StageScheduler final : public QObject
{
public:
    explicit StageScheduler(QueueManager &manager)
        : m_manager(manager)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }

    QSet<int> holdPre;
    QSet<int> holdPost;
    // Run on the GUI thread just before a file is marked pre-processed.
    std::function<void(QueuedFile &)> beforePreDone;
    std::function<void(const std::vector<QueuedFile *> &)> observer;

private:
    void tick()
    {
        const std::vector<QueuedFile *> files = m_manager.filesSnapshot();
        for (QueuedFile *file : files) {
            const int state = file->state();
            if (state == FileState::PreProcessing && !file->preDone && !holdPre.contains(file->fileId)) {
                if (beforePreDone)
                    beforePreDone(*file);
                file->preDone = true;
            } else if (state == FileState::PostProcessing && !file->postDone && !holdPost.contains(file->fileId)) {
                file->postDone = true;
            }
        }
        if (observer)
            observer(files);
    }

    QueueManager &m_manager;
    QTimer m_timer;
};

// A queue manager driven as the window drives it: passes back to back on a
// thread of their own and the local stages marked done on the GUI thread.
// stop() ends them in the order they depend on each other.
class DrivenQueue final
{
public:
    // After the manager's sessions are created.
    void drive()
    {
        scheduler = std::make_unique<StageScheduler>(*manager);
        driver = std::make_unique<PassDriver>(*manager);
    }
    bool stop()
    {
        scheduler.reset();
        if (driver)
            driver->stop();
        const bool stopped = !manager || manager->stop();
        driver.reset();
        manager.reset();
        return stopped;
    }

    std::unique_ptr<QueueManager> manager = std::make_unique<QueueManager>();
    std::unique_ptr<PassDriver> driver;
    std::unique_ptr<StageScheduler> scheduler;
};
