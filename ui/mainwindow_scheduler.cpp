// The queue tick, every 100 ms on the GUI thread. It keeps the queue
// manager's pass going on a pool thread, one pass at a time, and never
// waits for it: the pass may block for a whole service request. Then it
// drives the local stages of every file and mirrors each file into its card,
// moving the card between the queue list and the Done and Error tabs.
//
// With a thousand cards the tick must cost next to nothing for files that
// did not change: each card's shown values are kept in cardMirrors and only
// a difference reaches the card.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "queuefilewidget.h"
#include "queuemanager.h"
#include "queuestates.h"
#include "uilog.h"
#include "videosupport.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

void MainWindow::tmr_queueManager_Tick()
{
    if (!queueManager)
        return;
    // Between two passes is the only moment removed records can go.
    releaseRemovedFiles();
    startQueuePass();
    ++tickNumber;

    const std::vector<QueuedFile *> files = queueManager->filesSnapshot();
    bool anyRunning = false;
    for (QueuedFile *file : files) {
        int state = file->state();
        if (state == FileState::PostProcessing) {
            postProcessingStep(file);
            state = file->state();
        }
        if (state == FileState::PreProcessing) {
            preProcessingStep(file);
            state = file->state();
        } else if (state != FileState::PostProcessing) {
            releaseFinishedStages(*file);
        }
        anyRunning = anyRunning || state == FileState::Running;

        QueueFileWidget *widget = mirrorFile(*file, state);
        if (state != widget->lastState) {
            widget->lastState = state;
            onStateChanged(*file, *widget, state);
        }
    }
    if (cardMirrors.size() > files.size())
        pruneCardMirrors();

    // One notice for a whole batch: nothing goes out while a file is still
    // with the service.
    if (!anyRunning)
        showFinishedNotice();
}

QueueFileWidget *MainWindow::mirrorFile(QueuedFile &file, int state)
{
    CardMirror &mirror = cardMirrors[file.fileId];
    if (!mirror.widget) {
        mirror = CardMirror();
        // Only a file seen for the first time costs a search.
        QueueFileWidget *widget = findQueueWidget(file.fileId);
        if (!widget) {
            widget = createQueueFileWidget(file.fileId);
            widget->setDestination(QString::fromStdString(file.destination()));
            widget->setSource(QString::fromStdString(file.source()));
            ui->verticalLayout->addWidget(widget);
        }
        mirror.widget = widget;
    }
    mirror.seenAtTick = tickNumber;
    QueueFileWidget *widget = mirror.widget;
    if (mirror.shownState != state) {
        mirror.shownState = state;
        widget->setStatus(QString::fromLatin1(QueuedFile::stateName(state)));
    }
    // The texts are compared as they come from the record; only a change is
    // converted and handed to the card.
    std::string text = file.details();
    if (text != mirror.details) {
        widget->setDetails(QString::fromStdString(text));
        mirror.details.swap(text);
    }
    text = file.errorMessage();
    if (text != mirror.error) {
        widget->setError(QString::fromStdString(text));
        mirror.error.swap(text);
    }
    return widget;
}

void MainWindow::pruneCardMirrors()
{
    // Files that left the list took their cards with them.
    for (auto it = cardMirrors.begin(); it != cardMirrors.end();) {
        if (it->second.seenAtTick != tickNumber)
            it = cardMirrors.erase(it);
        else
            ++it;
    }
}

void MainWindow::onStateChanged(QueuedFile &file, QueueFileWidget &widget, int state)
{
    switch (state) {
    case FileState::Done: doneSequence(file, widget); break;
    case FileState::Error: errorSequence(file, widget); break;
    case FileState::Waiting:
    case FileState::Running: backToQueueList(file, widget); break;
    default: break;
    }
}

void MainWindow::takeOutOfLayouts(QueueFileWidget &widget)
{
    ui->verticalLayout->removeWidget(&widget);
    ui->verticalLayoutDone->removeWidget(&widget);
    ui->verticalLayoutError->removeWidget(&widget);
}

void MainWindow::doneSequence(QueuedFile &file, QueueFileWidget &widget)
{
    // Post-processing may have emptied the destination.
    widget.setDestination(QString::fromStdString(file.destination()));

    const QString originalSource = QString::fromStdString(file.originalSource());
    if (m_videoSupport) {
        if (videoFile *task = m_videoSupport->findByExtractedAudio(originalSource))
            videoHandOff(task, &file);
    }
    encoderHandOff(&file);
    takeOutOfLayouts(widget);

    // Intermediate sources: a suffixed copy the options say to drop, or a
    // two-channel copy that existed only for the upload. Failures are
    // harmless leftovers.
    const QString source = QString::fromStdString(file.source());
    if (file.deleteSourceWhenDone || (file.monoConverted && file.preOperationsDone == 1))
        QFile::remove(source);

    QStringList outputs;
    outputs.reserve(int(file.additionalOutputs.size()));
    for (const std::string &output : file.additionalOutputs)
        outputs.append(QString::fromStdString(output));
    widget.setAdditionalOutputs(outputs);
    widget.setStatusColor(QStringLiteral("black"));
    widget.showCompact(false, !outputs.isEmpty());
    widget.setTint(false, 210, 240, 210);

    ui->verticalLayoutDone->setAlignment(Qt::AlignTop);
    ui->verticalLayoutDone->addWidget(&widget);
    ui->verticalLayoutDone->update();

    ++doneCount;
    updateTabTitles();
}

void MainWindow::errorSequence(QueuedFile &file, QueueFileWidget &widget)
{
    takeOutOfLayouts(widget);
    widget.setStatusColor(QStringLiteral("red"));
    widget.showCompact(true, false);
    widget.setTint(false, 240, 210, 210);
    const std::string error = file.errorMessage();
    widget.setError(QString::fromStdString(error));
    cardMirrors[file.fileId].error = error;

    ui->verticalLayoutError->setAlignment(Qt::AlignTop);
    ui->verticalLayoutError->addWidget(&widget);
    ui->verticalLayoutError->update();

    ++errorCount;
    updateTabTitles();
}

void MainWindow::backToQueueList(QueuedFile &file, QueueFileWidget &widget)
{
    // A file submitted again from the Done or Error tab.
    if (ui->verticalLayout->indexOf(&widget) < 0) {
        takeOutOfLayouts(widget);
        widget.setStatusColor(QStringLiteral("blue"));
        widget.setTint(true, 0, 0, 0);
        widget.setError(QString());
        // The next tick shows the record's error text again, if it has one.
        cardMirrors[file.fileId].error.clear();
        widget.showFull();
        ui->verticalLayout->addWidget(&widget);
    }
    widget.setSource(QString::fromStdString(file.source()));
    widget.setDestination(QString::fromStdString(file.destination()));
}

void MainWindow::updateTabTitles()
{
    ui->tabWidget->setTabText(0, doneCount == 0 ? QStringLiteral("Done")
                                                : QStringLiteral("Done (%1)").arg(doneCount));
    ui->tabWidget->setTabText(1, errorCount == 0 ? QStringLiteral("Error")
                                                 : QStringLiteral("Error (%1)").arg(errorCount));
}

void MainWindow::showFinishedNotice()
{
    if (doneCount == 0 && errorCount == 0)
        return;
    QString message;
    if (doneCount != 0)
        message += QStringLiteral("\nFiles processed: ") + QString::number(doneCount);
    if (errorCount != 0)
        message += QStringLiteral("\nErrors: ") + QString::number(errorCount);
    qCDebug(lcUi).noquote() << "Audio files ready" << message;
    if (trayIcon)
        trayIcon->showMessage(QStringLiteral("Audio files ready"), message, QSystemTrayIcon::Information, 10000);
    if (trayNoticeShown)
        trayNoticeShown(QStringLiteral("Audio files ready"), message);
    // The tab titles keep their numbers until the next change.
    doneCount = 0;
    errorCount = 0;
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
    // A record whose pre- or post-processor still works stays until that
    // worker has ended; releasing it now would wait for it here.
    removedFiles.erase(std::remove_if(removedFiles.begin(), removedFiles.end(),
                                      [this](const std::unique_ptr<QueuedFile> &file) {
                                          releaseFinishedStages(*file);
                                          return !file->preProcessor && !file->postProcessor;
                                      }),
                       removedFiles.end());
}
