#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the thread that owns the
// watcher. A desktop session ends its programs with SIGTERM (log-out,
// shutdown); reacting through the event loop lets the program leave through
// its normal shutdown, which saves the settings, instead of dying on the
// spot.
//
// A signal handler may only do async-signal-safe work, so it writes the
// signal number into a pipe that a QSocketNotifier watches. The handlers
// are one-shot: a second SIGTERM or Ctrl+C while the shutdown hangs ends the
// process the default way. One watcher per process (the pipe behind the
// handlers is process-wide).
class QuitSignalWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    // Restores the default handlers.
    ~QuitSignalWatcher() override;
    QuitSignalWatcher(const QuitSignalWatcher &) = delete;
    QuitSignalWatcher &operator=(const QuitSignalWatcher &) = delete;

    // False when the pipe or a handler could not be set up.
    bool isActive() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void quitSignalReceived(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    int m_signals[4] = {0, 0, 0, 0};
    int m_signalCount = 0;
};
