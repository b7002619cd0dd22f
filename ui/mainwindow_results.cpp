// What is left to do with finished files: deleting the intermediate files
// that encoders and video hand-offs no longer need (once a second), and the
// Queue menu's clean-up actions.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "encoderlistview.h"
#include "queuefilewidget.h"
#include "queuelog.h"
#include "queuemanager.h"
#include "queuestates.h"
#include "videofile.h"
#include "videosupport.h"
#include "ywutil.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

void MainWindow::tmr_deleteRequests_Tick()
{
    QMutexLocker lock(&deleteRequests.mutex);
    const QStringList requests = deleteRequests.paths;
    for (const QString &path : requests) {
        if (!QFileInfo::exists(path)) {
            qCDebug(lcQueue).noquote() << QStringLiteral("Request removed: ") + path;
            deleteRequests.paths.removeOne(path);
            // One entry per tick is enough; the list is short.
            return;
        }
        // A video still to be muxed reads it; asked again next second.
        if (m_videoSupport->isProcessedAudioInUse(path))
            continue;
        qCDebug(lcQueue).noquote() << QStringLiteral("File-remove: ") + path;
        if (!QFile::remove(path))
            qCWarning(lcQueue).noquote() << "Could not delete" << path;
    }
}

void MainWindow::on_actionClear_done_error_triggered()
{
    if (!queueManager)
        return;
    bool removedOne = true;
    while (removedOne) {
        removedOne = false;
        for (QueueFileWidget *widget : std::as_const(queueWidgets)) {
            QueuedFile *file = queueManager->findFile(widget->fileID());
            if (!file)
                continue;
            const int state = file->state();
            if (state != FileState::Done && state != FileState::Error && state != FileState::Canceled)
                continue;
            // Finished by the pass but not yet seen by the queue tick: its
            // hand-offs (video, MP3) have still to run.
            if (widget->lastState != state)
                continue;
            if (state != FileState::Done)
                releaseVideoOfRemovedFile(*file);
            const int fileID = widget->fileID();
            removeQueueWidget(widget);
            if (std::unique_ptr<QueuedFile> removed = queueManager->removeFile(fileID))
                removedFiles.push_back(std::move(removed));
            removedOne = true;
            break; // queueWidgets changed under the loop
        }
    }
    releaseRemovedFiles();
    ui->tabWidget->setTabText(0, QStringLiteral("Done"));
    ui->tabWidget->setTabText(1, QStringLiteral("Error"));
    ui->encoderList->clearFinished();
}

void MainWindow::releaseVideoOfRemovedFile(const QueuedFile &file)
{
    // A video waiting for the audio of a failed file that leaves the list
    // would otherwise wait, and count as in progress, for ever.
    const QString source = QString::fromStdString(file.originalSource());
    if (source.isEmpty())
        return;
    for (const auto &task : m_videoSupport->files()) {
        if (task->state == videoFile::WaitingForProcessedAudio && ywutil::isSamePath(task->extractedAudioPath, source)) {
            task->state = videoFile::Cancelled;
            updateVideoRow(*task);
        }
    }
}

void MainWindow::on_actionResubmit_files_with_errors_triggered()
{
    if (!queueManager)
        return;
    for (QueuedFile *file : queueManager->filesSnapshot()) {
        if (file->state() != FileState::Error || !file->resubmittable())
            continue;
        // As "Submit again" on the card: nothing of the failed round stays.
        file->postProcessor.reset();
        file->setErrorMessage(std::string());
        file->preProcessingStatus = 0;
        file->setState(FileState::Waiting);
    }
}
