/*
 * Converts one audio file between mono and two channels and writes the result as a WAV. start()
 * opens the source, works out from the mode and the channel count whether there is anything to do,
 * and sets up a push stream with a WAV writer on it. convertLoop() then remaps each decoded block
 * and passes it through the push stream, on the caller's thread or on the worker. The streams
 * belong to start() until the loop begins and to the loop afterwards, while status and reason are
 * shared under a mutex.
 */
#include "audio/monostereoconverter.h"

#include "audio/audiodecoder.h"
#include "audio/pullloop.h"
#include "audio/pushstream.h"
#include "audio/wavwriter.h"

#include <iostream>
#include <vector>

using namespace audiolib;

MonoStereoConverter::MonoStereoConverter() = default;

MonoStereoConverter::~MonoStereoConverter()
{
    // The worker's loop uses this object's members, so it has to end before they are destroyed.
    worker.requestCancel();
    worker.wait();
}

MonoStereoConverter::ConversionStatus MonoStereoConverter::currentStatus() const
{
    std::lock_guard<std::mutex> lock(statusMutex);
    return status;
}

void MonoStereoConverter::setStatus(ConversionStatus s, const std::string &why)
{
    // Both change under one lock, so whoever sees ConversionError finds its reason already stored.
    // A call without a reason clears the previous one.
    std::lock_guard<std::mutex> lock(statusMutex);
    status = s;
    reason = why;
}

std::string MonoStereoConverter::errorReason() const
{
    std::lock_guard<std::mutex> lock(statusMutex);
    return reason;
}

void MonoStereoConverter::releaseStreams()
{
    // Reverse order of creation: the writer was started on the push stream, so it goes first.
    encoder.reset();
    pushStream.reset();
    sourceStream.reset();
}

bool MonoStereoConverter::start(bool wait)
{
    if (started)
        return false;
    // Never reset, so a failed start also uses up the object.
    started = true;
    setStatus(Running);

    sourceStream = std::make_unique<AudioDecoder>();
    if (!sourceStream->open(inputFile, StreamDecode | StreamFloat)) {
        std::cerr << "Error creating stream from file: " << sourceStream->errorCode() << std::endl;
        setStatus(ConversionError, errorText(sourceStream->errorCode()));
        releaseStreams();
        return false;
    }
    const ChannelInfo info = sourceStream->info();
    if (info.channels == 0) {
        std::cerr << "Error retrieving channel info: " << int(HandleError) << std::endl;
        setStatus(ConversionError);
        releaseStreams();
        return false;
    }

    sourceIsMono = info.channels == 1;
    std::uint32_t outChannels = 0;
    if (mode == MonoToStereo && sourceIsMono)
        outChannels = 2;
    else if (mode == StereoToMono && !sourceIsMono)
        outChannels = 1;
    // Mono input in StereoToMono mode ends here, as does any input that is not mono in
    // MonoToStereo mode. A six-channel file therefore gives true here in mode 0, but reaches the
    // next check and gives false in mode 1.
    if (outChannels == 0) {
        setStatus(NotApplicable);
        releaseStreams();
        return true;
    }
    if (info.channels > 2) {
        std::cerr << "File > stereo. Not supported" << std::endl;
        setStatus(NotApplicable);
        releaseStreams();
        return false;
    }

    pushStream = std::make_unique<PushStream>();
    if (!pushStream->open(info.sampleRate, outChannels, StreamDecode | StreamFloat)) {
        std::cerr << "Error creating processed push stream: " << pushStream->errorCode() << std::endl;
        setStatus(ConversionError);
        releaseStreams();
        return false;
    }

    encoder = std::make_unique<WavWriter>();
    // The output must never replace the file it is made from.
    const bool sameFile = isSameFile(inputFile, outputFile);
    // The same-file test comes first so that the writer is not started on the source's own path.
    if (sameFile || !encoder->start(*pushStream, outputFile, info.sourceIsFloat ? WavNative : WavInt16)) {
        std::cerr << "Error starting encoder on processed stream: "
                  << (sameFile ? int(ArgumentError) : encoder->errorCode()) << std::endl;
        setStatus(ConversionError, sameFile ? "the output would replace its source" : encoder->errorReason());
        releaseStreams();
        return false;
    }

    if (wait)
        convertLoop();
    else
        worker.start([this] { convertLoop(); });
    return true;
}

void MonoStereoConverter::convertLoop()
{
    const bool toStereo = sourceIsMono;
    const std::uint32_t inChannels = sourceStream->info().channels;
    // Mono input doubles in size, so this holds two floats for each float of a kPullBlockBytes
    // block.
    std::vector<float> out(kPullBlockBytes / sizeof(float) * 2);
    // The pull from the push stream is what feeds the writer.
    const PullStage intoPushStream = [&](const void *block, std::uint32_t bytes, int &errorCode) {
        const auto *in = static_cast<const float *>(block);
        const std::size_t samples = bytes / sizeof(float);
        std::size_t outSamples = 0;
        if (toStereo) {
            // Samples a, b become a, a, b, b.
            for (std::size_t i = 0; i < samples; ++i) {
                out[2 * i] = in[i];
                out[2 * i + 1] = in[i];
            }
            outSamples = samples * 2;
        } else {
            // Only the first channel is kept, without mixing: with two channels, L0 R0 L1 R1
            // becomes L0 L1.
            const std::size_t frames = samples / inChannels;
            for (std::size_t f = 0; f < frames; ++f)
                out[f] = in[f * inChannels];
            outSamples = frames;
        }
        const std::uint32_t outBytes = std::uint32_t(outSamples * sizeof(float));
        // The block is read back into the same buffer, which is free once put() has returned. A
        // short read counts as a failure.
        if (!pushStream->put(out.data(), outBytes) || pushStream->read(out.data(), outBytes) != outBytes) {
            errorCode = pushStream->errorCode();
            return false;
        }
        return true;
    };
    // A cancelled or failed run leaves no partial file that could look like
    // a finished conversion.
    std::string why;
    const PullOutcome outcome =
        pullIntoWriter(*sourceStream, *encoder, {"Error converting audio: ", "Error writing converted file: "},
                       [this] { return worker.isCancelRequested(); }, {}, intoPushStream, &why);
    pushStream->put(nullptr, 0);
    releaseStreams();
    // Set last, so that the writer is already gone when a poller sees Converted. A cancelled run
    // also ends as ConversionError.
    setStatus(outcome == PullOutcome::Complete ? Converted : ConversionError, why);
}
