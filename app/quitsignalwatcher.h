#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the thread that owns the
// watcher. A desktop session ends its programs with SIGTERM (log-out,
// shutdown); reacting through the event loop lets a program leave through
// its normal shutdown (the client saves its settings, the development
// service removes its temporary files) instead of dying on the spot.
//
// A signal handler may only do async-signal-safe work, so it writes the
// signal number into a pipe that a QSocketNotifier watches. One watcher per
// process (the pipe behind the handlers is process-wide).
class QuitSignalWatcher final : public QObject
{
    Q_OBJECT

public:
    enum Handling {
        // The first signal of each kind is delivered; a second SIGTERM or
        // Ctrl+C while the shutdown hangs ends the process the default way.
        OneShot,
        // Every signal is delivered until the watcher is destroyed.
        EverySignal,
    };

    explicit QuitSignalWatcher(std::initializer_list<int> signalNumbers, Handling handling = OneShot,
                               QObject *parent = nullptr);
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
