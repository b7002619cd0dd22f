#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Saves soon after a change, but at most once per delay, so that a burst of
// changes (a setup dialog's folders, a scan that records many files) costs
// one write and a crash a few seconds later still finds them on disk.
//
// The first request arms a single-shot timer; requests while it is armed
// join that save. The timer is not restarted by later requests, so a steady
// stream of changes is still saved once per delay instead of never.
// The save function runs on the thread that owns this object; requests from
// other threads are passed to it. Destroying the object drops a pending
// save: the owner makes its own final save.
class DebouncedSave final : public QObject
{
    Q_OBJECT

public:
    using SaveFunction = std::function<bool()>;
    static constexpr int defaultDelayMs = 2000;

    explicit DebouncedSave(SaveFunction save, int delayMs = defaultDelayMs, QObject *parent = nullptr);
    DebouncedSave(const DebouncedSave &) = delete;
    DebouncedSave &operator=(const DebouncedSave &) = delete;

    // A save within the delay, unless one is pending already. Any thread.
    void requestSave();
    // Owner thread only: drops a pending save (e.g. because the caller
    // saves right now).
    void cancel();
    // Owner thread only: saves at once when a save is pending; the result
    // of that save, or true when there was nothing to save.
    bool flush();
    bool isPending() const { return m_timer.isActive(); }

private:
    void save();

    SaveFunction m_save;
    QTimer m_timer;
};
