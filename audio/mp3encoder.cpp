/*
 * Encodes one audio file to MP3 on a worker thread. start() opens the source and the writer on the
 * caller's thread, so those failures are known when it returns, and encodeLoop() then pulls the
 * audio through. The worker publishes progress and the final state, which statusLine() turns into
 * text, with the failure reason kept under its own mutex. A cancelled run is marked as such by
 * stop(), not by the loop. A completed run can queue its source for deletion.
 */
#include "audio/mp3encoder.h"

#include "audio/audiodecoder.h"
#include "audio/audiolog.h"
#include "audio/deleterequestlist.h"
#include "audio/mp3writer.h"
#include "audio/pullloop.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>

#include <iostream>

using namespace audiolib;

mp3Encoder::mp3Encoder() = default;

mp3Encoder::~mp3Encoder()
{
    // encodeLoop() works on this object's members, so it must have returned before they go.
    worker.requestCancel();
    worker.wait();
}

void mp3Encoder::setInput(const QString &path)
{
    inputFile = QDir::toNativeSeparators(path);
}

void mp3Encoder::setOutput(const QString &path)
{
    outputFile = QDir::toNativeSeparators(path);
}

void mp3Encoder::setSettings(const QString &options)
{
    // The whole string must be one of the listed options: "-b192" is kept, while "-b100", "-b192
    // -h" and an empty string all fall back to "-b160".
    static const QRegularExpression bitrateOption(QStringLiteral("^\\-b(32|64|96|128|160|192|224|256|320)$"));
    if (bitrateOption.match(options).hasMatch()) {
        encoderSettings = options;
        qCDebug(lcAudio) << "Encoder settings updated to:" << options;
    } else {
        qCDebug(lcAudio) << "Invalid encoder settings. Only '-b' followed by a bitrate between 32 and 320 "
                            "is allowed.\nA bitrate of 160 will be used";
        encoderSettings = QStringLiteral("-b160");
    }
}

bool mp3Encoder::failStart(const QString &why)
{
    // The writer was started on the stream, so it is destroyed first.
    encoder.reset();
    stream.reset();
    {
        QMutexLocker lock(&reasonMutex);
        reason = why;
    }
    // Set after the reason, so that a status line that sees Failed can already show why. The
    // constant false lets start() return this call directly.
    state = Failed;
    return false;
}

bool mp3Encoder::start()
{
    // A failed start or run is final for this object: Failed is not left again through here.
    if (worker.isJoinable() || state == Failed)
        return false;

    stream = std::make_unique<AudioDecoder>();
    if (!stream->open(inputFile.toStdString(), StreamDecode)) {
        std::cerr << "Error creating stream from file: " << stream->errorCode() << std::endl;
        return failStart(stream->errorCode() == FileFormatError ? QStringLiteral("not an audio file the encoder reads")
                                                                : QString::fromUtf8(errorText(stream->errorCode())));
    }
    const std::uint32_t channels = stream->info().channels;
    if (channels > 2)
        return failStart(QStringLiteral("%1 channels (MP3 takes 1 or 2)").arg(channels));
    encoder = std::make_unique<Mp3Writer>();
    if (!encoder->start(*stream, encoderSettings.toStdString(), outputFile.toStdString())) {
        std::cerr << "Error starting MP3 encoder: " << encoder->errorCode() << std::endl;
        // Copied out before failStart() destroys the writer that holds it.
        const QString why = QString::fromStdString(encoder->errorReason());
        return failStart(encoder->errorCode() == CreateError ? QStringLiteral("cannot create the MP3: ") + why : why);
    }

    // Both are set before the worker starts, otherwise they could overwrite the progress or the
    // final state of a very short run.
    progressValue = 0.0f;
    state = Encoding;
    return worker.start([this] { encodeLoop(); });
}

void mp3Encoder::encodeLoop()
{
    std::string why;
    // A header without samples would give an MP3 of nothing. Asked here:
    // for MPEG audio the length costs a pass over the file.
    if (stream->lengthBytes() == 0) {
        // The run ends here without reaching the pull loop, so the writer is told to abort before
        // it is destroyed.
        encoder->abort();
        encoder.reset();
        stream.reset();
        QMutexLocker lock(&reasonMutex);
        reason = QStringLiteral("the file holds no audio");
        state = Failed;
        return;
    }
    const PullOutcome outcome = pullIntoWriter(
        *stream, *encoder, {"Error reading audio for MP3 encoding: ", "Error writing MP3 file: "},
        [this] { return worker.isCancelRequested(); }, [this](float done) { progressValue = done; }, {}, &why);
    // Writer and source are closed before the source's path can be queued for deletion and before
    // the final state is visible.
    encoder.reset();
    stream.reset();

    // Only a run that reached the end of its data leaves an MP3 behind.
    if (outcome == PullOutcome::Complete)
        addDeleteRequest();
    if (outcome == PullOutcome::Failed) {
        QMutexLocker lock(&reasonMutex);
        reason = QString::fromStdString(why);
    }
    // After a cancel the state stays Encoding, which is how stop() recognises a run it really
    // interrupted.
    if (outcome != PullOutcome::Cancelled)
        state = outcome == PullOutcome::Complete ? Finished : Failed;
}

void mp3Encoder::addDeleteRequest()
{
    // Needs both the option and a list to add to; without either the source is left alone.
    if (!deleteInputWhenDone || !deleteRequests)
        return;
    // The list has a mutex of its own, held while the path is appended.
    QMutexLocker lock(&deleteRequests->mutex);
    deleteRequests->paths.append(inputFile);
    qCDebug(lcAudio) << "Delete Request added: " << inputFile;
}

bool mp3Encoder::stop()
{
    worker.requestCancel();
    // The state is judged only after the worker has ended, because the loop may still finish
    // normally after the cancel request. If the wait fails, the state is left as it is.
    if (!worker.wait())
        return false;
    // A run that had already completed keeps its outcome.
    if (state == Encoding || state == Waiting)
        state = Cancelled;
    return true;
}

QString mp3Encoder::statusLine() const
{
    // The path is stored with native separators, so it is converted back for QFileInfo to find the
    // file name. A full line reads like "MP3: song.mp3: Encoding: 0.50".
    QString text = QStringLiteral("MP3: ") + QFileInfo(QDir::fromNativeSeparators(outputFile)).fileName()
                   + QStringLiteral(": ");
    // Loaded once, so the text matches a single state even if the worker changes it meanwhile.
    switch (state.load()) {
    case Waiting:
        return text + QStringLiteral("Waiting");
    case Encoding:
        return text + QStringLiteral("Encoding: ") + QString::number(progressValue.load(), 'f', 2);
    case Cancelled:
        return text + QStringLiteral("Cancelled");
    case Finished:
        return text + QStringLiteral("Finished");
    default: {
        const QString why = failureReason();
        return text + (why.isEmpty() ? QStringLiteral("Failed") : QStringLiteral("Failed: ") + why);
    }
    }
}

QString mp3Encoder::failureReason() const
{
    // The worker may be writing the reason, so a copy is taken under the lock.
    QMutexLocker lock(&reasonMutex);
    return reason;
}
