// The queue tick, every 100 ms on the GUI thread. It keeps the queue
// manager's pass going on a pool thread, one pass at a time, and never
// waits for it: the pass may block for a whole service request.
#include "mainwindow.h"

#include "queuemanager.h"

#include <QtConcurrent/QtConcurrentRun>

void MainWindow::tmr_queueManager_Tick()
{
    startQueuePass();
    releaseRemovedFiles();
}

void MainWindow::runQueuePass()
{
    queueManager->processQueue(false, false);
}

void MainWindow::syncWithPass()
{
    // Qt's thread pool hands a task over, and reports it finished, through
    // locking that ThreadSanitizer cannot see (Qt is not instrumented).
    // Taking this mutex on both sides of each hand-over makes the ordering
    // explicit; it is never held while a pass runs.
    std::lock_guard<std::mutex> lock(passHandOff);
}

void MainWindow::startQueuePass()
{
    // A default future counts as finished: the first tick starts a pass.
    if (!queuePass.isFinished())
        return;
    syncWithPass();
    queuePass = QtConcurrent::run([this] {
        syncWithPass();
        runQueuePass();
        syncWithPass();
    });
}

void MainWindow::releaseRemovedFiles()
{
    if (removedFiles.empty() || !queuePass.isFinished())
        return;
    syncWithPass();
    removedFiles.clear();
}
