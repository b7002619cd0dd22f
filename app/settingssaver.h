#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BackgroundSettingsSave;
class DebouncedSave;
class Settings;

// The one owner of settings.xml's writes while the program runs: the save
// soon after a change (at most once per two seconds, written off the
// caller's thread) and the save at exit. The start-up wiring makes it and
// hands it to whoever changes what the settings hold (the window's dialogs,
// the watched folders' records), so the engine saves the same way with or
// without a window.
//
// A request may name a callback: it runs on this object's thread once a
// write that holds everything up to the request is on disk (or failed), so
// the folder scanner learns when its records are safe.
class SettingsSaver final : public QObject
{
public:
    using Written = std::function<void(bool written)>;

    explicit SettingsSaver(Settings &settings, int delayMs = -1, QObject *parent = nullptr);
    // Waits for a write in progress; a pending soon-after save is dropped
    // (the owner makes the exit save).
    ~SettingsSaver() override;
    SettingsSaver(const SettingsSaver &) = delete;
    SettingsSaver &operator=(const SettingsSaver &) = delete;

    // The service address in use, copied into the settings before each save
    // so that the next start tries it first. Owner thread.
    void setServiceAddress(std::function<std::string()> address);
    // Runs on the writer's thread before each write: what must be on disk
    // before the settings are (the journal). Waits for a write in progress.
    void setBeforeWrite(std::function<void()> hook);

    // Runs on this object's thread after each soon-after save has handed
    // the remembered password to the keychain (the window tells of a
    // keychain that refused it).
    void setPasswordStored(std::function<void()> hook) { m_passwordStored = std::move(hook); }

    // A save soon. Any thread.
    void requestSave(Written written = Written());
    // Writes now and waits for it (exit, the desktop session's request):
    // an earlier background write lands first, a pending one is folded in.
    bool saveNow();
    // Waits for a background write in progress and its callbacks.
    void wait();
    // Drops a pending soon-after save; its callbacks hear of a failed write.
    void cancelPending();

private:
    bool saveInBackground();
    std::vector<Written> takeWaiting();
    void prepare();

    Settings &m_settings;
    std::unique_ptr<BackgroundSettingsSave> m_writer;
    std::unique_ptr<DebouncedSave> m_soon;
    std::function<std::string()> m_address;
    std::function<void()> m_beforeWrite;
    std::function<void()> m_passwordStored;
    std::mutex m_waitingMutex;
    std::vector<Written> m_waiting; // m_waitingMutex
};
