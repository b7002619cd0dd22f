#pragma once

#include <QString>

class DeleteRequests;
class OwnOutputs;
class QueuedFile;
class videoFile;
class videoSupport;

// Processed audio back to the video it was extracted from: every output of
// a Done file whose source is a video's sound track is muxed with the
// video's picture into a processed copy of the video, named after the video
// and placed next to the audio (or in a folder of its own per loudness
// target). Which target made which output is post-processing's report on
// the file (QueuedFile::additionalOutputTargets), never read from a name.
class VideoHandOff final
{
public:
    // All three must outlive this object.
    VideoHandOff(videoSupport &videos, const OwnOutputs &ownOutputs, DeleteRequests &deleteRequests);
    VideoHandOff(const VideoHandOff &) = delete;
    VideoHandOff &operator=(const VideoHandOff &) = delete;

    // A Done file whose source was extracted from task's video: each of its
    // outputs goes to a video task that muxes it into a copy of the video.
    void videoHandOff(videoFile *task, QueuedFile *file);

    // Path of a processed video for the audio, free at the time of the call,
    // created empty and recorded as the client's own output.
    QString videoResultPath(const QString &videoPath, const QString &audioPath, const QString &nameTemplate,
                            const QString &presetName, bool takeSuffix, const QString &folderTag) const;
    // folder/firstName if free, else folder/stem + " - n." + extension for
    // n = 1, 2, ...; created empty (so no other writer takes it) and
    // recorded as the client's own output. An empty firstName starts at 1.
    QString reserveVideoResult(const QString &folder, const QString &stem, const QString &firstName,
                               const QString &extension) const;

private:
    videoSupport &m_videos;
    const OwnOutputs &m_ownOutputs;
    DeleteRequests &m_deleteRequests;
};
