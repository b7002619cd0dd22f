#pragma once

#include "video/backgroundmoves.h"
#include "video/videofile.h"

#include <QString>

#include <memory>
#include <vector>

class videoCodec_Process;

// The queue of video tasks. Each task is walked through two ffmpeg runs:
// the sound track is extracted to WAV for the audio queue, and once the
// processed audio comes back it is muxed with the original picture into a
// new video. The owner calls processQueue about once a second on the GUI
// thread; runs end through the event loop and nothing here waits for them.
class videoSupport final
{
public:
    videoSupport(bool enabled, const QString &tempFolder);
    ~videoSupport();
    videoSupport(const videoSupport &) = delete;
    videoSupport &operator=(const videoSupport &) = delete;

    // False as well when there is no temporary folder to extract into.
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    QString tempFolder() const { return m_tempFolder; }

    // Most ffmpeg runs unfinished at once (at least 1).
    qint32 maxParallel() const { return m_maxParallel; }
    void setMaxParallel(qint32 count);

    // Batch ids: the caller takes a new one per drop or found video and
    // gives it to every task of that batch.
    qint32 lastGroupId() const { return m_lastGroupId; }
    qint32 nextGroupId() { return ++m_lastGroupId; }

    static bool isVideoFile(const QString &path);

    // A new task in state 1, or 2048 when the same video is already a task.
    videoFile *addFile(const QString &source, const QString &audioTarget, qint32 origin, qint32 groupId);

    // Advances every task once; appends the tasks whose state changed.
    bool processQueue(std::vector<videoFile *> &changed);

    // The first task whose extracted audio is extractedAudio gets the audio
    // to mux and the video to write, and waits for a free slot (state 5).
    videoFile *setProcessedAudio(const QString &extractedAudio, const QString &processedAudio,
                                 const QString &outputVideo);
    // A further task that muxes processedAudio into another copy of model's
    // video. key is not used.
    videoFile *addMuxCopy(const QString &key, const QString &processedAudio, const QString &outputVideo,
                          const videoFile &model);

    videoFile *findByExtractedAudio(const QString &path) const;
    videoFile *findById(qint32 id) const;
    std::vector<videoFile *> filesOfGroup(qint32 groupId) const;
    void cancelGroup(qint32 groupId);
    // Every task of the group has its audio (state 3) or failed.
    bool groupExtractionDone(qint32 groupId) const;
    // Tasks with a run going (states 2 and 6).
    std::vector<videoFile *> activeFiles() const;
    void counts(qint32 &total, qint32 &inProgress, qint32 &finished, qint32 &cancelled, qint32 &errors) const;
    // A task that is still to finish will read this processed audio.
    bool isProcessedAudioInUse(const QString &path) const;

    // See FileMover::move: the path written, or empty. Safe on any thread.
    static QString moveFile(const QString &source, const QString &target);

    bool hasFreeSlot() const;
    // "none", "working", "ready", "error" or "unknown".
    QString processStatusText(qint32 runId) const;

    const std::vector<std::unique_ptr<videoFile>> &files() const { return m_files; }

private:
    bool startRun(videoFile &file, bool extraction);
    bool collectRun(videoFile &file, bool extraction);
    bool placeExtractedAudio(videoFile &file);
    static void setExtractionResult(videoFile &file, const QString &placed);
    void waitForDuplicate(videoFile &file);
    videoCodec_Process *findRun(qint32 runId) const;
    void removeRun(qint32 runId);
    static QString normalisedPath(const QString &path);
    static bool sameNormalisedPath(const QString &a, const QString &b);

    bool m_enabled = false;
    std::vector<std::unique_ptr<videoFile>> m_files;
    QString m_tempFolder;
    qint32 m_lastFileId = 0;
    qint32 m_lastProcessId = 0;
    std::vector<std::unique_ptr<videoCodec_Process>> m_processes;
    qint32 m_maxParallel = 1;
    qint32 m_lastGroupId = 0;
    // Extracted audio being copied to another folder, by task id.
    BackgroundMoves m_pendingMoves;
};
