/*
 * Hands copies of the settings to one background task and reports each outcome through callbacks.
 * save() fills m_current, or m_next while a write runs; the timer or wait() then leads to
 * finishCurrent(), which joins the task and starts the next write.
 */
#include "app/backgroundsettingssave.h"

#include "app/settings.h"

struct BackgroundSettingsSave::Write
{
    std::unique_ptr<Settings> copy;
    QString path;
    bool honourReset = false;
    std::vector<Done> done;
    bool written = false; // set by the task before it reports itself finished
};

BackgroundSettingsSave::BackgroundSettingsSave(QObject *parent)
    : QObject(parent)
{
    // The task's end is looked for while a write runs; it takes milliseconds.
    m_poll.setInterval(20);
    connect(&m_poll, &QTimer::timeout, this, &BackgroundSettingsSave::poll);
}

BackgroundSettingsSave::~BackgroundSettingsSave()
{
    // Needed before the members go: m_current is destroyed ahead of m_task, so the task could
    // otherwise lose the copy it is writing.
    wait();
}

void BackgroundSettingsSave::save(const Settings &settings, const QString &path, bool honourReset, Done done)
{
    auto write = std::make_unique<Write>();
    write->copy = settings.copyForWriting();
    write->path = path;
    write->honourReset = honourReset;
    // With A being written and B, then C asked for, B's copy is dropped and C's write answers both
    // callbacks.
    if (m_next)
        write->done = std::move(m_next->done); // the newer copy holds what they asked for
    if (done)
        write->done.push_back(std::move(done));
    if (m_current)
        m_next = std::move(write);
    else
        start(std::move(write));
}

void BackgroundSettingsSave::start(std::unique_ptr<Write> write)
{
    m_current = std::move(write);
    Write *current = m_current.get();
    m_task.start([current, before = m_beforeWrite] {
        if (before)
            before();
        current->written = current->copy->writeFile(current->path, current->honourReset);
    });
    m_poll.start();
}

void BackgroundSettingsSave::poll()
{
    if (!m_current || !m_task.isFinished())
        return;
    finishCurrent();
}

void BackgroundSettingsSave::finishCurrent()
{
    m_task.wait();
    const std::unique_ptr<Write> finished = std::move(m_current);
    if (m_next)
        start(std::move(m_next));
    else
        m_poll.stop();
    // Runs last, so a callback that calls save() finds m_current and m_next already settled.
    for (const Done &done : finished->done)
        done(finished->written);
}

void BackgroundSettingsSave::wait()
{
    // A loop, since finishing one write may start m_next and a callback may ask for another.
    while (m_current)
        finishCurrent(); // joins the task first
}
