#include "engine/videotasks.h"

#include "engine/cardprogress.h"
#include "queue/queuedfile.h"
#include "queue/queuelog.h"
#include "video/videofile.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

bool isHandedOver(const videoFile &task)
{
    return task.state >= videoFile::WaitingForProcessedAudio && task.state != videoFile::WaitingForDuplicate;
}

} // namespace

VideoTasks::VideoTasks(bool enabled, const QString &tempFolder, const OwnOutputs &ownOutputs,
                       DeleteRequests &deleteRequests)
    : m_queue(enabled, tempFolder)
    , m_handOff(m_queue, ownOutputs, deleteRequests)
{
}

VideoTasks::~VideoTasks()
{
    // The moves read the tasks' extracted audio.
    m_audioMoves.abandonAll();
}

VideoTickResult VideoTasks::tick()
{
    VideoTickResult result;
    if (!m_queue.enabled())
        return result;
    collectMovedAudio(result);

    std::vector<videoFile *> changed;
    m_queue.processQueue(changed);
    for (videoFile *task : changed) {
        if (task->state == videoFile::ExtractedAudioReady
            && std::find(m_groupsWaiting.cbegin(), m_groupsWaiting.cend(), task->groupId) == m_groupsWaiting.cend())
            m_groupsWaiting.push_back(task->groupId);
    }
    handOverGroups(result);
    shareProcessedAudio();
    const std::vector<VideoRow> all = rows();
    result.rows.insert(result.rows.end(), all.begin(), all.end());
    updateCounters(result);
    return result;
}

bool VideoTasks::groupReady(qint32 groupId) const
{
    // Every task has its audio, failed, or is a duplicate that takes the
    // audio of an earlier task of the same video (it never extracts, and
    // would otherwise hold the whole group back).
    const std::vector<videoFile *> group = m_queue.filesOfGroup(groupId);
    return std::all_of(group.cbegin(), group.cend(), [](const videoFile *task) {
        return task->state == videoFile::ExtractedAudioReady || task->hasError() || isHandedOver(*task);
    });
}

void VideoTasks::handOverGroups(VideoTickResult &result)
{
    for (auto it = m_groupsWaiting.begin(); it != m_groupsWaiting.end();) {
        const qint32 groupId = *it;
        if (!groupReady(groupId)) {
            ++it;
            continue;
        }
        it = m_groupsWaiting.erase(it);
        const std::vector<videoFile *> group = m_queue.filesOfGroup(groupId);
        const bool fromWatchedFolder = !group.empty() && group.front()->origin == 2;
        if (fromWatchedFolder)
            handOverWatchedGroup(groupId);
        else
            handOverDroppedGroup(groupId, result);
    }
}

void VideoTasks::handOverDroppedGroup(qint32 groupId, VideoTickResult &result)
{
    VideoAudioOffer offer;
    for (videoFile *task : m_queue.filesOfGroup(groupId)) {
        if (task->state != videoFile::ExtractedAudioReady)
            continue;
        offer.audio.append(QUrl::fromLocalFile(QDir::fromNativeSeparators(task->extractedAudioPath)));
        offer.videos.append(task->sourcePath);
        task->state = videoFile::WaitingForProcessedAudio;
        offer.taskIds.push_back(task->id);
    }
    if (!offer.audio.isEmpty())
        result.offers.push_back(std::move(offer));
}

void VideoTasks::handOverWatchedGroup(qint32 groupId)
{
    // The audio goes into the watched folder of the video, whose scan then
    // submits it with that folder's options. Across file systems the move
    // is a copy of the whole sound track, so it runs off the GUI thread;
    // the task waits in its state until the move has ended.
    for (videoFile *task : m_queue.filesOfGroup(groupId)) {
        if (task->state != videoFile::ExtractedAudioReady || m_audioMoves.contains(task->id))
            continue;
        const QFileInfo video(task->sourcePath);
        const QString target = QDir::toNativeSeparators(video.absolutePath() + QStringLiteral("/audioFrom-")
                                                        + video.fileName() + QStringLiteral(".wav"));
        m_audioMoves.start(task->id, task->extractedAudioPath, target);
    }
}

void VideoTasks::collectMovedAudio(VideoTickResult &result)
{
    for (const auto &[id, placed] : m_audioMoves.takeFinished()) {
        videoFile *task = m_queue.findById(id);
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
        result.rows.push_back(rowOf(*task));
    }
}

void VideoTasks::shareProcessedAudio()
{
    // A task for a video that was already a task takes the earlier task's
    // extracted audio without queuing it again, and only after that task got
    // its processed audio. That audio is handed to this task here, into a
    // video of its own; otherwise it would wait for ever.
    const auto &tasks = m_queue.files();
    for (const auto &waiting : tasks) {
        if (waiting->state != videoFile::WaitingForProcessedAudio || waiting->extractedAudioPath.isEmpty())
            continue;
        for (const auto &served : tasks) {
            if (served->id == waiting->id || served->processedAudioPath.isEmpty() || served->hasError()
                || served->state < videoFile::WaitingToEncode || served->state > videoFile::Finished
                || !ywutil::isSamePath(served->extractedAudioPath, waiting->extractedAudioPath))
                continue;
            const QFileInfo previous(served->outputVideoPath);
            const QString result = m_handOff.reserveVideoResult(previous.absolutePath(), previous.completeBaseName(),
                                                                QString(), previous.suffix());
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

void VideoTasks::updateCounters(VideoTickResult &result)
{
    qint32 total = 0, active = 0, finished = 0, cancelled = 0, errors = 0;
    m_queue.counts(total, active, finished, cancelled, errors);
    const Counters now{quint32(total), quint32(active), quint32(finished), quint32(cancelled), quint32(errors)};
    if (now.total == m_countersLastTick.total && now.active == 0 && m_countersLastTick.active != 0) {
        const quint32 processed = now.total - m_countersAtNotice.total;
        const quint32 failed = now.errors - m_countersAtNotice.errors;
        const QString text = cardprogress::finishedCountsText(processed, failed);
        if (!text.isEmpty())
            result.notice = TrayNotice{
                cardprogress::noticeTitle(QT_TRANSLATE_NOOP("CardProgress", "Video files ready")), text};
        m_countersAtNotice = now;
    }
    m_countersLastTick = now;
}

bool VideoTasks::handOffResult(QueuedFile &file)
{
    videoFile *task = m_queue.findByExtractedAudio(QString::fromStdString(file.originalSource()));
    if (!task)
        return false;
    m_handOff.videoHandOff(task, &file);
    return true;
}

std::vector<VideoRow> VideoTasks::addDroppedVideos(const QStringList &videos)
{
    std::vector<VideoRow> added;
    if (videos.isEmpty() || !m_queue.enabled())
        return added;
    // One group per drop: its audio is offered in one dialog once every
    // video of the drop has been extracted.
    const qint32 groupId = m_queue.nextGroupId();
    for (const QString &video : videos) {
        const QString target = QDir::toNativeSeparators(m_queue.tempFolder() + QStringLiteral("/audioFrom-")
                                                        + QFileInfo(video).completeBaseName() + QStringLiteral(".wav"));
        if (videoFile *task = m_queue.addFile(video, target, 0, groupId))
            added.push_back(rowOf(*task));
    }
    return added;
}

std::vector<VideoRow> VideoTasks::giveUp(const std::vector<qint32> &taskIds)
{
    std::vector<VideoRow> changed;
    for (qint32 id : taskIds) {
        videoFile *task = m_queue.findById(id);
        if (task && task->state == videoFile::WaitingForProcessedAudio) {
            task->state = videoFile::Cancelled;
            changed.push_back(rowOf(*task));
        }
    }
    return changed;
}

std::vector<VideoRow> VideoTasks::releaseAudioOf(const QueuedFile &file)
{
    std::vector<VideoRow> changed;
    const QString source = QString::fromStdString(file.originalSource());
    if (source.isEmpty())
        return changed;
    for (const auto &task : m_queue.files()) {
        if (task->state == videoFile::WaitingForProcessedAudio && ywutil::isSamePath(task->extractedAudioPath, source)) {
            task->state = videoFile::Cancelled;
            changed.push_back(rowOf(*task));
        }
    }
    return changed;
}

std::vector<VideoRow> VideoTasks::rows() const
{
    std::vector<VideoRow> all;
    all.reserve(m_queue.files().size());
    for (const auto &task : m_queue.files())
        all.push_back(rowOf(*task));
    return all;
}

VideoRow VideoTasks::rowOf(const videoFile &task)
{
    const QFileInfo video(task.sourcePath);
    VideoRow row;
    row.taskId = task.id;
    row.name = video.completeBaseName();
    row.folder = QDir::toNativeSeparators(video.absolutePath());
    row.status = task.shownStateText();
    if (task.state == videoFile::Encoding || task.state == videoFile::Finished)
        row.result = task.outputVideoPath;
    return row;
}
