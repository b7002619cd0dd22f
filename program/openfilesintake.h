#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class MainWindow;
class QueueManager;

// Files named on the command line, of this start or of a later one, go to
// the queue as if dropped on the main window (MainWindow::addDroppedFiles).
// That needs an initialised window and a signed-in account (the preset list
// is known): until then they wait here, and are handed over as soon as both
// are there. Files that arrive while a drop's dialog is open wait for it.
// A name that is no file (missing, or a folder) is told to the user as soon
// as the window is up, signed in or not, and goes no further.
class OpenFilesIntake final : public QObject
{
    Q_OBJECT

public:
    explicit OpenFilesIntake(QueueManager &queueManager, QObject *parent = nullptr);
    OpenFilesIntake(const OpenFilesIntake &) = delete;
    OpenFilesIntake &operator=(const OpenFilesIntake &) = delete;

    // The initialised window; nullptr before it goes.
    void setWindow(MainWindow *window);
    void addFiles(const QStringList &files);
    QStringList pendingFiles() const { return m_pending; }

    // Brings the client to the front for another start: the dialog that
    // is open (the log-in, say), else the window, also from the tray or
    // minimised.
    void raiseWindow();

private:
    void deliver();
    void reportRefused();

    QueueManager &m_queueManager;
    QPointer<MainWindow> m_window;
    QStringList m_pending;
    QStringList m_missing;
    QStringList m_folders;
    QTimer m_retry;
    bool m_delivering = false;
};
