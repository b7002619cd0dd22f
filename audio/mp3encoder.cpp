#include "mp3encoder.h"

#include "audiodecoder.h"
#include "audiolog.h"
#include "deleterequestlist.h"
#include "mp3writer.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>

#include <iostream>
#include <vector>

using namespace audiolib;

namespace {
constexpr std::uint32_t kChunkBytes = 20000;
}

mp3Encoder::mp3Encoder() = default;

mp3Encoder::~mp3Encoder()
{
    if (worker.joinable()) {
        cancel = true;
        worker.join();
    }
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

bool mp3Encoder::start()
{
    if (worker.joinable())
        return false;

    stream = std::make_unique<AudioDecoder>();
    if (!stream->open(inputFile.toStdString(), StreamDecode)) {
        std::cerr << "Error creating stream from file: " << stream->errorCode() << std::endl;
        stream.reset();
        return false;
    }
    encoder = std::make_unique<Mp3Writer>();
    if (!encoder->start(*stream, encoderSettings.toStdString(), outputFile.toStdString())) {
        std::cerr << "Error starting MP3 encoder: " << encoder->errorCode() << std::endl;
        encoder.reset();
        stream.reset();
        return false;
    }

    cancel = false;
    progressValue = 0.0f;
    state = Encoding;
    finished = false;
    worker = std::thread(&mp3Encoder::encodeLoop, this);
    return true;
}

void mp3Encoder::encodeLoop()
{
    std::int64_t total = stream->lengthBytes() + 1;
    if (total < 1)
        total = 1;

    std::vector<unsigned char> buffer(kChunkBytes);
    bool readFailed = false;
    bool cancelled = false;
    for (;;) {
        if (cancel) {
            cancelled = true;
            break;
        }
        progressValue = float(stream->positionBytes()) / float(total);
        const std::int64_t got = stream->read(buffer.data(), kChunkBytes);
        if (got < 0)
            readFailed = true;
        if (got < 1)
            break;
    }

    // Only a run that reached the end of its data leaves an MP3 behind.
    bool complete = false;
    if (cancelled || readFailed) {
        if (readFailed)
            std::cerr << "Error reading audio for MP3 encoding: " << stream->errorCode() << std::endl;
        encoder->abort();
    } else {
        complete = encoder->stop();
        if (!complete)
            std::cerr << "Error writing MP3 file: " << encoder->errorCode() << std::endl;
    }
    encoder.reset();
    stream.reset();

    if (complete)
        addDeleteRequest();
    if (!cancelled)
        state = complete ? Finished : Failed;
    // Last, so that whoever sees the flag may release the encoder.
    finished = true;
}

void mp3Encoder::addDeleteRequest()
{
    if (!deleteInputWhenDone || !deleteRequests)
        return;
    QMutexLocker lock(&deleteRequests->mutex);
    deleteRequests->paths.append(inputFile);
    qCDebug(lcAudio) << "Delete Request added: " << inputFile;
}

bool mp3Encoder::stop()
{
    if (!worker.joinable())
        return false;
    cancel = true;
    worker.join();
    worker = std::thread();
    // A run that had already completed keeps its outcome.
    if (state == Encoding || state == Waiting)
        state = Cancelled;
    return true;
}

QString mp3Encoder::statusLine() const
{
    QString text = QStringLiteral("MP3: ") + QFileInfo(QDir::fromNativeSeparators(outputFile)).fileName()
                   + QStringLiteral(": ");
    switch (state.load()) {
    case Waiting:
        return text + QStringLiteral("Waiting");
    case Encoding:
        return text + QStringLiteral("Encoding: ") + QString::number(progressValue.load(), 'f', 2);
    case Cancelled:
        return text + QStringLiteral("Cancelled");
    case Finished:
        return text + QStringLiteral("Finished");
    default:
        return text + QStringLiteral("Failed");
    }
}
