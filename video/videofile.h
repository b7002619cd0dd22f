#pragma once

#include <QString>

// One video task: the video, the WAV extracted from it, the processed audio
// that comes back from the audio queue and the video muxed from both. The
// record owns its temporary extraction output and removes it when the task
// is destroyed, so it cannot be copied.
class videoFile final
{
public:
    enum State : qint32 {
        WaitingToExtract = 1,
        Extracting = 2,
        ExtractedAudioReady = 3,
        WaitingForProcessedAudio = 4,
        WaitingToEncode = 5,
        Encoding = 6,
        Finished = 7,
        Cancelled = 512,
        Error = 1024,
        ErrorExtracting = 1024 + 32,
        ErrorEncoding = 1024 + 64,
        WaitingForDuplicate = 2048,
    };

    videoFile() = default;
    ~videoFile();
    videoFile(const videoFile &) = delete;
    videoFile &operator=(const videoFile &) = delete;

    // Display text of state, e.g. "extractingAudio - working"; English.
    QString stateText() const;
    // The same in the program's language, for the window's video list.
    QString shownStateText() const;
    bool hasError() const { return (state & Error) != 0; }

    QString sourcePath;
    QString tempAudioPath;      // extraction output in the temporary folder
    QString audioTargetPath;    // where the extracted audio is to be placed
    QString extractedAudioPath; // where it was placed; key for the processed audio
    QString processedAudioPath; // audio to mux into the video
    QString outputVideoPath;    // video to write
    QString statusText;         // status of the current ffmpeg run
    qint32 state = WaitingToExtract;
    qint32 id = 0;
    qint32 groupId = 0;         // tasks added together share it
    qint32 encodeProcessId = 0;
    qint32 extractProcessId = 0;
    qint32 origin = 0;          // caller's code: 0 added by hand, 2 watched folder

private:
    QString withProgress(const QString &name) const;
};
