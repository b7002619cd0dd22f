#pragma once

#include "audio/audioencoderparent.h"
#include "app/backgroundtask.h"

#include <QMutex>

#include <atomic>
#include <cstdint>
#include <memory>

namespace audiolib {
class AudioDecoder;
class Mp3Writer;
}
struct DeleteRequestList;

// Encodes one audio file to MP3 on a worker thread. Used for the automatic
// MP3 copies of queue results and in the MP3 encoder tool. The MP3 is written
// under its final name; a run that is cancelled or fails removes it, so a
// file at outputPath() after "Finished" is always complete.
//
// Releasing an encoder is always safe: the destructor cancels a running
// worker and waits for it.
class mp3Encoder final : public audioEncoderParent
{
public:
    enum EncoderState : std::uint32_t {
        Waiting = 0,
        Encoding = 1,
        Cancelled = 2,
        Finished = 3,
        Failed = 4, // read or write error; no output is left behind
    };

    mp3Encoder();
    ~mp3Encoder() override;

    void setInput(const QString &path) override;
    void setOutput(const QString &path) override;
    QString inputPath() const override { return inputFile; }
    QString outputPath() const override { return outputFile; }

    // False when a worker exists or the encoder has failed before (it is not
    // tried again). An input that cannot be decoded, holds no audio or has
    // more channels than MP3 takes, or an MP3 that cannot be created, makes
    // the encoder Failed with the reason in failureReason().
    bool start() override;
    // Cancels a running encoding (its partial output is removed) and waits
    // for the worker. False when there is no worker.
    bool stop() override;
    // True before the first start and once a run has ended completely
    // (MP3 closed, delete request added).
    bool isFinished() const override { return worker.isFinished(); }
    void setFinishedNotice(std::function<void()> notice) override { worker.setFinishedNotice(std::move(notice)); }
    float progress() const override { return progressValue; }
    // Only "-b" with one of the MP3 bitrates 32..320 is taken; anything else
    // falls back to "-b160".
    void setSettings(const QString &options) override;
    QString settings() const override { return encoderSettings; }
    QString statusLine() const override;

    EncoderState encoderState() const { return EncoderState(state.load()); }
    // Why the encoder is Failed, for people; empty otherwise.
    QString failureReason() const;

    // Set by the creator before start: after a complete encoding the input
    // is added, once, to *deleteRequests under its mutex.
    bool deleteInputWhenDone = false;
    DeleteRequestList *deleteRequests = nullptr;

private:
    void encodeLoop();
    bool failStart(const QString &reason);
    void addDeleteRequest();

    std::unique_ptr<audiolib::AudioDecoder> stream;
    std::unique_ptr<audiolib::Mp3Writer> encoder;
    QString inputFile;
    QString outputFile;
    QString encoderSettings = QStringLiteral("-b160");
    // Written by the worker, read by the views.
    std::atomic<float> progressValue{0.0f};
    std::atomic<std::uint32_t> state{Waiting};
    mutable QMutex reasonMutex;
    QString reason; // under reasonMutex; set before state becomes Failed
    // Last: joined before the streams it uses are released.
    BackgroundTask worker;
};
