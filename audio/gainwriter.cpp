#include "gainwriter.h"

#include "audiodecoder.h"
#include "audiolog.h"
#include "pullloop.h"
#include "wavwriter.h"

#include <iostream>

using namespace audiolib;

GainWriter::GainWriter() = default;

GainWriter::~GainWriter()
{
    stop();
}

bool GainWriter::start()
{
    if (started)
        return false;
    started = true;
    startError = 0;
    ok = false;

    stream = std::make_unique<AudioDecoder>();
    if (!stream->open(inputFile, StreamDecode)) {
        startError = stream->errorCode();
        failure = errorText(startError);
        std::cerr << "Error creating stream from file: " << stream->errorCode() << std::endl;
        stream.reset();
        return false;
    }
    stream->setGain(gain);
    stream->setNonFiniteAsSilence(true);

    // A writer that cannot start means no file will appear: say so, so that
    // no caller lists an output that was never written.
    encoder = std::make_unique<WavWriter>();
    if (!encoder->start(*stream, outputFile, WavNative)) {
        startError = encoder->errorCode();
        failure = encoder->errorReason();
        std::cerr << "Error starting encoder: " << encoder->errorCode() << std::endl;
        encoder.reset();
        stream.reset();
        return false;
    }

    return worker.start([this] { pullLoop(); });
}

void GainWriter::pullLoop()
{
    const PullOutcome outcome = pullIntoWriter(*stream, *encoder, {"Error writing file: ", "Error writing file: "},
                                               [this] { return worker.isCancelRequested(); }, {}, {}, &failure);
    if (const std::uint64_t replaced = stream->nonFiniteSamples())
        qCWarning(lcAudio).noquote() << "Non-finite samples written as 0:" << replaced << "in"
                                     << QString::fromStdString(inputFile);
    encoder.reset();
    stream.reset();
    ok = outcome == PullOutcome::Complete;
}

bool GainWriter::stop()
{
    worker.requestCancel();
    return worker.wait();
}
