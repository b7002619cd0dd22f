#pragma once

#include "app/backgroundtask.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class Settings;

// Writes settings.xml on a background task, so that a save soon after a
// change never holds the window: with thousands of watched-folder records
// the document alone takes tens of milliseconds. save() takes a copy of the
// settings at once (Settings::copyForWriting: no password) and the task
// writes it atomically; the keychain is the caller's, on its own thread.
//
// One write at a time, in order: a save asked for while one is written is
// made after it, and saves asked for meanwhile share that write (it holds
// everything they would). Each caller hears of the write that holds its
// copy, on this object's thread. The owner calls wait() before a save of
// its own (at exit), so that no earlier write lands after it.
class BackgroundSettingsSave final : public QObject
{
public:
    using Done = std::function<void(bool written)>;

    explicit BackgroundSettingsSave(QObject *parent = nullptr);
    // Waits for what was asked (wait()).
    ~BackgroundSettingsSave() override;
    BackgroundSettingsSave(const BackgroundSettingsSave &) = delete;
    BackgroundSettingsSave &operator=(const BackgroundSettingsSave &) = delete;

    // writeFile(path, honourReset) of a copy of settings as they are now;
    // done (may be empty) runs once it is on disk, or failed.
    void save(const Settings &settings, const QString &path, bool honourReset, Done done);
    // Writes what is still to be written, waiting for it, and runs the
    // callbacks before returning.
    void wait();
    bool isBusy() const { return m_current != nullptr; }
    // Runs on the task before each write: what must be on disk before the
    // settings are (the journal entries of files whose records they hold).
    void setBeforeWrite(std::function<void()> hook) { m_beforeWrite = std::move(hook); }

private:
    struct Write;
    void start(std::unique_ptr<Write> write);
    void finishCurrent();
    void poll();

    BackgroundTask m_task;
    std::unique_ptr<Write> m_current; // being written
    std::unique_ptr<Write> m_next;    // the latest copy asked for meanwhile
    QTimer m_poll;
    std::function<void()> m_beforeWrite;
};
