// The video tick, once a second: advances the video tasks, shows them in the
// "Video tasks" tab, feeds the audio extracted from a group of videos into
// the queue once the whole group is extracted, and tells the user when the
// videos are done.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "queuelog.h"
#include "videofile.h"
#include "videosupport.h"
#include "ywutil.h"

#include <QDir>
#include <QFileInfo>
#include <QTreeWidgetItem>

#include <algorithm>

namespace {

enum VideoColumn { ColumnName = 0, ColumnPath = 1, ColumnStatus = 2, ColumnResult = 3 };

bool isHandedOver(const videoFile &task)
{
    return task.state >= videoFile::WaitingForProcessedAudio && task.state != videoFile::WaitingForDuplicate;
}

} // namespace

void MainWindow::tmr_videoQueue_Tick()
{
    if (!m_videoSupport->enabled())
        return;
    collectMovedAudio();

    std::vector<videoFile *> changed;
    m_videoSupport->processQueue(changed);
    for (videoFile *task : changed) {
        if (task->state == videoFile::ExtractedAudioReady
            && std::find(videoGroupsWaiting.cbegin(), videoGroupsWaiting.cend(), task->groupId)
                   == videoGroupsWaiting.cend())
            videoGroupsWaiting.push_back(task->groupId);
    }
    handOverVideoGroups();
    shareProcessedAudio();
    refreshVideoRows();
    updateVideoCounters();
}

bool MainWindow::videoGroupReady(qint32 groupId) const
{
    // Every task has its audio, failed, or is a duplicate that takes the
    // audio of an earlier task of the same video (it never extracts, and
    // would otherwise hold the whole group back).
    const std::vector<videoFile *> group = m_videoSupport->filesOfGroup(groupId);
    return std::all_of(group.cbegin(), group.cend(), [](const videoFile *task) {
        return task->state == videoFile::ExtractedAudioReady || task->hasError() || isHandedOver(*task);
    });
}

void MainWindow::handOverVideoGroups()
{
    for (auto it = videoGroupsWaiting.begin(); it != videoGroupsWaiting.end();) {
        const qint32 groupId = *it;
        if (!videoGroupReady(groupId)) {
            ++it;
            continue;
        }
        it = videoGroupsWaiting.erase(it);
        const std::vector<videoFile *> group = m_videoSupport->filesOfGroup(groupId);
        const bool fromWatchedFolder = !group.empty() && group.front()->origin == 2;
        if (fromWatchedFolder)
            handOverWatchedVideoGroup(groupId);
        else
            handOverDroppedVideoGroup(groupId);
    }
}

void MainWindow::handOverDroppedVideoGroup(qint32 groupId)
{
    QList<QUrl> audio;
    QStringList videos;
    std::vector<qint32> handed;
    for (videoFile *task : m_videoSupport->filesOfGroup(groupId)) {
        if (task->state != videoFile::ExtractedAudioReady)
            continue;
        audio.append(QUrl::fromLocalFile(QDir::fromNativeSeparators(task->extractedAudioPath)));
        videos.append(task->sourcePath);
        task->state = videoFile::WaitingForProcessedAudio;
        handed.push_back(task->id);
    }
    if (audio.isEmpty())
        return;
    // The dialog is modal; it runs after this tick, not inside it, so the
    // ticks that come while it is open find nothing half done.
    QMetaObject::invokeMethod(
        this,
        [this, audio, videos, handed] {
            if (addDroppedFiles(audio, videos))
                return;
            // Not queued (dialog cancelled, signed out meanwhile): the group's
            // audio will never come back, so its videos are given up together.
            for (qint32 id : handed) {
                videoFile *task = m_videoSupport->findById(id);
                if (task && task->state == videoFile::WaitingForProcessedAudio) {
                    task->state = videoFile::Cancelled;
                    updateVideoRow(*task);
                }
            }
        },
        Qt::QueuedConnection);
}

void MainWindow::handOverWatchedVideoGroup(qint32 groupId)
{
    // The audio goes into the watched folder of the video, whose scan then
    // submits it with that folder's options. Across file systems the move
    // is a copy of the whole sound track, so it runs off the GUI thread;
    // the task waits in its state until the move has ended.
    for (videoFile *task : m_videoSupport->filesOfGroup(groupId)) {
        if (task->state != videoFile::ExtractedAudioReady || audioMoves.contains(task->id))
            continue;
        const QFileInfo video(task->sourcePath);
        const QString target = QDir::toNativeSeparators(video.absolutePath() + QStringLiteral("/audioFrom-")
                                                        + video.fileName() + QStringLiteral(".wav"));
        audioMoves.start(task->id, task->extractedAudioPath, target);
    }
}

void MainWindow::collectMovedAudio()
{
    for (const auto &[id, placed] : audioMoves.takeFinished()) {
        videoFile *task = m_videoSupport->findById(id);
        if (!task)
            continue;
        if (placed.isEmpty()) {
            // The audio can never reach the queue from here; a task left
            // waiting for it would count as in progress for ever.
            qCWarning(lcQueue).noquote() << "Extracted audio could not be moved next to" << task->sourcePath;
            task->extractedAudioPath.clear();
            task->state = videoFile::ErrorExtracting;
        } else {
            qCDebug(lcQueue).noquote() << "Extracted audio placed:" << placed;
            task->extractedAudioPath = QDir::toNativeSeparators(placed);
            task->state = videoFile::WaitingForProcessedAudio;
        }
        updateVideoRow(*task);
    }
}

void MainWindow::shareProcessedAudio()
{
    // A task for a video that was already a task takes the earlier task's
    // extracted audio without queuing it again, and only after that task got
    // its processed audio. That audio is handed to this task here, into a
    // video of its own; otherwise it would wait for ever.
    const auto &tasks = m_videoSupport->files();
    for (const auto &waiting : tasks) {
        if (waiting->state != videoFile::WaitingForProcessedAudio || waiting->extractedAudioPath.isEmpty())
            continue;
        for (const auto &served : tasks) {
            if (served->id == waiting->id || served->processedAudioPath.isEmpty() || served->hasError()
                || served->state < videoFile::WaitingToEncode || served->state > videoFile::Finished
                || !ywutil::isSamePath(served->extractedAudioPath, waiting->extractedAudioPath))
                continue;
            const QFileInfo previous(served->outputVideoPath);
            const QString result =
                reserveVideoResult(previous.absolutePath(), previous.completeBaseName(), QString(), previous.suffix());
            if (result.isEmpty()) {
                waiting->state = videoFile::ErrorEncoding;
                break;
            }
            waiting->processedAudioPath = served->processedAudioPath;
            waiting->outputVideoPath = result;
            waiting->state = videoFile::WaitingToEncode;
            qCDebug(lcQueue).noquote() << "Re encode" << waiting->outputVideoPath;
            break;
        }
    }
}

void MainWindow::refreshVideoRows()
{
    for (const auto &task : m_videoSupport->files())
        updateVideoRow(*task);
}

void MainWindow::updateVideoRow(const videoFile &task)
{
    QTreeWidget *tree = ui->videoTree;
    QTreeWidgetItem *row = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && !row; ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        if (item->data(ColumnName, Qt::UserRole).toInt() == task.id)
            row = item;
    }
    if (!row) {
        const QFileInfo video(task.sourcePath);
        row = new QTreeWidgetItem(tree);
        row->setData(ColumnName, Qt::UserRole, task.id);
        row->setText(ColumnName, video.completeBaseName());
        row->setText(ColumnPath, QDir::toNativeSeparators(video.absolutePath()));
    }
    // Unchanged texts cost nothing: the item compares before it signals.
    row->setText(ColumnStatus, task.stateText());
    if (task.state == videoFile::Encoding || task.state == videoFile::Finished)
        row->setText(ColumnResult, task.outputVideoPath);
}

void MainWindow::updateVideoCounters()
{
    qint32 total = 0, active = 0, finished = 0, cancelled = 0, errors = 0;
    m_videoSupport->counts(total, active, finished, cancelled, errors);
    const VideoCounters now{quint32(total), quint32(active), quint32(finished), quint32(cancelled),
                            quint32(errors)};
    if (now.total == videoCountersLastTick.total && now.active == 0 && videoCountersLastTick.active != 0) {
        const quint32 processed = now.total - videoCountersAtNotice.total;
        const quint32 failed = now.errors - videoCountersAtNotice.errors;
        QString text;
        if (processed != 0)
            text += QStringLiteral("\nFiles processed: ") + QString::number(processed);
        if (failed != 0)
            text += QStringLiteral("\nErrors: ") + QString::number(failed);
        if (!text.isEmpty()) {
            if (trayIcon)
                trayIcon->showMessage(QStringLiteral("Video files ready"), text, QSystemTrayIcon::Information,
                                      10000);
            if (trayNoticeShown)
                trayNoticeShown(QStringLiteral("Video files ready"), text);
        }
        videoCountersAtNotice = now;
    }
    videoCountersLastTick = now;
}
