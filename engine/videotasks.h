#pragma once

#include "video/backgroundmoves.h"
#include "engine/tickresults.h"
#include "engine/videohandoff.h"
#include "video/videosupport.h"

#include <QString>
#include <QStringList>

#include <vector>

class DeleteRequests;
class OwnOutputs;
class QueuedFile;

// The video tasks behind the "Video tasks" tab. Once a second the tick
// advances them; once every video of a group has its audio extracted, the
// group's audio goes to the queue: dropped videos through the add-file
// dialogs (an offer for the window), videos of a watched folder by moving
// the audio into that folder, whose scan then submits it. Processed audio
// comes back through the video hand-off; a notice tells when the videos are
// done.
class VideoTasks final
{
public:
    // enabled: a usable ffmpeg was found at start-up. ownOutputs and
    // deleteRequests must outlive this object.
    VideoTasks(bool enabled, const QString &tempFolder, const OwnOutputs &ownOutputs,
               DeleteRequests &deleteRequests);
    // Stops the moves first, then the ffmpeg runs with the tasks.
    ~VideoTasks();
    VideoTasks(const VideoTasks &) = delete;
    VideoTasks &operator=(const VideoTasks &) = delete;

    videoSupport &queue() { return m_queue; }
    const videoSupport &queue() const { return m_queue; }
    VideoHandOff &handOff() { return m_handOff; }

    // Nothing while video support is off.
    VideoTickResult tick();

    // A Done file whose source is a video task's extracted audio goes back
    // to that task; false when it came from no video.
    bool handOffResult(QueuedFile &file);

    // Dropped videos become tasks of one new group, their audio extracted
    // into the temporary folder. The rows of the new tasks.
    std::vector<VideoRow> addDroppedVideos(const QStringList &videos);
    // The dropped group's audio was not queued: tasks still waiting for it
    // are cancelled.
    std::vector<VideoRow> giveUp(const std::vector<qint32> &taskIds);
    // A failed file leaves the list: a video waiting for its audio would
    // otherwise wait, and count as in progress, for ever.
    std::vector<VideoRow> releaseAudioOf(const QueuedFile &file);

    // Every task's row, in task order.
    std::vector<VideoRow> rows() const;
    static VideoRow rowOf(const videoFile &task);

private:
    struct Counters
    {
        quint32 total = 0;
        quint32 active = 0;
        quint32 finished = 0;
        quint32 cancelled = 0;
        quint32 errors = 0;
    };

    bool groupReady(qint32 groupId) const;
    void handOverGroups(VideoTickResult &result);
    void handOverDroppedGroup(qint32 groupId, VideoTickResult &result);
    void handOverWatchedGroup(qint32 groupId);
    void collectMovedAudio(VideoTickResult &result);
    void shareProcessedAudio();
    void updateCounters(VideoTickResult &result);

    videoSupport m_queue;
    VideoHandOff m_handOff;
    // Groups with extracted audio, handed over once every task is ready.
    std::vector<qint32> m_groupsWaiting;
    BackgroundMoves m_audioMoves;
    Counters m_countersLastTick;
    Counters m_countersAtNotice;
};
