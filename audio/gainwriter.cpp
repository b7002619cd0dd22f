/*
 * Copies an audio file to a WAV file with a gain applied, and with a peak limiter when one is
 * asked for. open() sets up the decoder, the writer and, for limiting, a push stream between them;
 * write() then moves the data and frees all three. start() copies on a worker and run() on the
 * calling thread, both only after open() has succeeded, and an object serves one run. The writer
 * gets its data by being attached to the stream that is read.
 */
#include "audio/gainwriter.h"

#include "audio/audiodecoder.h"
#include "audio/audiolog.h"
#include "audio/peaklimiter.h"
#include "audio/pullloop.h"
#include "audio/pushstream.h"
#include "audio/wavwriter.h"

#include <algorithm>
#include <iostream>
#include <vector>

using namespace audiolib;

GainWriter::GainWriter() = default;

GainWriter::~GainWriter()
{
    // The worker uses this object's members, so it has to end before they are destroyed.
    stop();
}

bool GainWriter::open()
{
    if (started)
        return false;
    started = true;
    startError = 0;
    ok = false;

    // The limiter and the source's own resolution need float samples.
    const bool asFloat = keepSourceFormat || limiting();
    stream = std::make_unique<AudioDecoder>();
    if (!stream->open(inputFile, StreamDecode | (asFloat ? StreamFloat : 0u))) {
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
    // Float samples are written as 16-bit unless the source's own format
    // is asked for; 16-bit samples stay 16-bit.
    const std::uint32_t flags = keepSourceFormat ? WavAsSource : (asFloat ? WavInt16 : WavNative);
    bool writing = false;
    if (limiting()) {
        const ChannelInfo info = stream->info();
        limited = std::make_unique<PushStream>();
        // The ceiling turns from decibels into a linear peak: -6 dB gives 10^(-0.3), about 0.501
        // of full scale.
        limiter = std::make_unique<PeakLimiter>(info.sampleRate, info.channels, std::pow(10.0, ceilingDb / 20.0));
        // The push stream is opened as plain float, so the writer is told the file's real
        // resolution here, before start(), for WavAsSource.
        encoder->setSourceFormat(info);
        writing = limited->open(info.sampleRate, info.channels, StreamFloat)
            && encoder->start(*limited, outputFile, flags);
    } else {
        writing = encoder->start(*stream, outputFile, flags);
    }
    if (!writing) {
        // When the push stream fails to open, start() is not called and the writer has no code, so
        // UnknownError is reported.
        startError = encoder->errorCode() ? encoder->errorCode() : int(UnknownError);
        failure = encoder->errorCode() ? encoder->errorReason() : errorText(startError);
        std::cerr << "Error starting encoder: " << startError << std::endl;
        // The writer holds a pointer to its channel, so it goes before the streams.
        encoder.reset();
        limited.reset();
        stream.reset();
        return false;
    }
    return true;
}

bool GainWriter::start()
{
    if (!open())
        return false;
    // The file is opened before the worker starts, so a bad path makes start() return false at
    // once.
    return worker.start([this] { write([this] { return worker.isCancelRequested(); }); });
}

bool GainWriter::run(const std::function<bool()> &cancelled)
{
    if (!open())
        return false;
    write(cancelled);
    return ok;
}

void GainWriter::write(const std::function<bool()> &cancelled)
{
    bool complete = false;
    if (limiter) {
        complete = writeLimited(cancelled);
        limitedDb = limiter->maxReductionDb();
    } else {
        complete = pullIntoWriter(*stream, *encoder, {"Error writing file: ", "Error writing file: "}, cancelled,
                                  progress, {}, &failure)
            == PullOutcome::Complete;
    }
    if (const std::uint64_t replaced = stream->nonFiniteSamples())
        qCWarning(lcAudio).noquote() << "Non-finite samples written as 0:" << replaced << "in"
                                     << QString::fromStdString(inputFile);
    encoder.reset();
    limited.reset();
    stream.reset();
    ok = complete;
}

// Decoder -> gain -> limiter -> push stream -> writer.
bool GainWriter::writeLimited(const std::function<bool()> &cancelled)
{
    const std::uint32_t channels = stream->info().channels;
    std::vector<float> block(kPullBlockBytes / sizeof(float));
    std::vector<float> out;
    std::vector<float> drain(kPullBlockBytes / sizeof(float));
    // A failed read or write keeps its reason (the writer's, when it is the
    // one that failed) before the partial output goes.
    const auto failed = [this](int code) {
        failure = encoder->errorCode() != NoError ? encoder->errorReason() : errorText(code);
        encoder->abort();
        return false;
    };
    // Hands what the limiter gave to the writer; false when writing failed.
    const auto hand = [&]() {
        if (out.empty())
            return true;
        if (!limited->put(out.data(), std::uint32_t(out.size() * sizeof(float))))
            return false;
        out.clear();
        for (;;) {
            // The data in drain is thrown away: reading is what passes the samples to the attached
            // writer. A result of 0 means the push stream is empty for now.
            const std::int64_t got = limited->read(drain.data(), kPullBlockBytes);
            if (got < 0) {
                std::cerr << "Error writing file: " << limited->errorCode() << std::endl;
                return false;
            }
            if (got == 0)
                return true;
        }
    };
    // An unknown length (-1) counts as 0, and the added 1.0 then keeps the divisor off zero.
    const double length = double(std::max<std::int64_t>(stream->lengthBytes(), 0)) + 1.0;
    for (;;) {
        if (cancelled()) {
            encoder->abort();
            return false;
        }
        if (progress)
            progress(float(double(std::max<std::int64_t>(stream->positionBytes(), 0)) / length));
        const std::int64_t got = stream->read(block.data(), kPullBlockBytes);
        if (got < 0) {
            std::cerr << "Error writing file: " << stream->errorCode() << std::endl;
            return failed(stream->errorCode());
        }
        if (got == 0)
            break;
        // The limiter counts frames, not bytes: 20000 bytes of stereo float are 20000 / (4 * 2) =
        // 2500.
        limiter->process(block.data(), std::size_t(got) / (sizeof(float) * channels), out);
        if (!hand())
            return failed(limited->errorCode());
    }
    // Flushes what the limiter still holds back; this has to reach the writer before stop()
    // completes the file.
    limiter->finish(out);
    if (!hand())
        return failed(limited->errorCode());
    // A failed stop() has removed the output itself, so abort() is not needed here.
    if (!encoder->stop()) {
        std::cerr << "Error writing file: " << encoder->errorCode() << std::endl;
        failure = encoder->errorReason();
        return false;
    }
    return true;
}

bool GainWriter::stop()
{
    worker.requestCancel();
    return worker.wait();
}
