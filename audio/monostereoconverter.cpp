#include "monostereoconverter.h"

#include "audiodecoder.h"
#include "pushstream.h"
#include "wavwriter.h"

#include <iostream>
#include <vector>

using namespace audiolib;

namespace {
constexpr std::uint32_t kChunkBytes = 20000;
}

MonoStereoConverter::MonoStereoConverter() = default;

MonoStereoConverter::~MonoStereoConverter()
{
    if (worker.joinable()) {
        cancel = true;
        worker.join();
    }
}

MonoStereoConverter::ConversionStatus MonoStereoConverter::currentStatus() const
{
    std::lock_guard<std::mutex> lock(statusMutex);
    return status;
}

void MonoStereoConverter::setStatus(ConversionStatus s)
{
    std::lock_guard<std::mutex> lock(statusMutex);
    status = s;
}

void MonoStereoConverter::releaseStreams()
{
    encoder.reset();
    pushStream.reset();
    sourceStream.reset();
}

bool MonoStereoConverter::start(bool wait)
{
    if (started)
        return false;
    started = true;
    cancel = false;
    finished = true;
    setStatus(Running);

    sourceStream = std::make_unique<AudioDecoder>();
    if (!sourceStream->open(inputFile, StreamDecode | StreamFloat)) {
        std::cerr << "Error creating stream from file: " << sourceStream->errorCode() << std::endl;
        setStatus(ConversionError);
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
    if (sameFile || !encoder->start(*pushStream, outputFile, info.sourceIsFloat ? WavNative : WavInt16)) {
        std::cerr << "Error starting encoder on processed stream: "
                  << (sameFile ? int(ArgumentError) : encoder->errorCode()) << std::endl;
        setStatus(ConversionError);
        releaseStreams();
        return false;
    }

    finished = false;
    if (wait)
        convertLoop();
    else
        worker = std::thread(&MonoStereoConverter::convertLoop, this);
    return true;
}

void MonoStereoConverter::convertLoop()
{
    std::vector<float> in(kChunkBytes / sizeof(float));
    std::vector<float> out(in.size() * 2);
    const bool toStereo = sourceIsMono;
    const std::uint32_t inChannels = sourceStream->info().channels;
    bool ok = true;
    int errorCode = 0;
    bool cancelled = false;

    for (;;) {
        if (cancel) {
            cancelled = true;
            break;
        }
        const std::int64_t got = sourceStream->read(in.data(), kChunkBytes);
        if (got < 0) {
            ok = false;
            errorCode = sourceStream->errorCode();
            break;
        }
        if (got < 1)
            break;
        const std::size_t samples = std::size_t(got) / sizeof(float);
        std::size_t outSamples = 0;
        if (toStereo) {
            for (std::size_t i = 0; i < samples; ++i) {
                out[2 * i] = in[i];
                out[2 * i + 1] = in[i];
            }
            outSamples = samples * 2;
        } else {
            const std::size_t frames = samples / inChannels;
            for (std::size_t f = 0; f < frames; ++f)
                out[f] = in[f * inChannels];
            outSamples = frames;
        }
        const std::uint32_t outBytes = std::uint32_t(outSamples * sizeof(float));
        // The pull from the push stream is what feeds the writer.
        if (!pushStream->put(out.data(), outBytes) || pushStream->read(out.data(), outBytes) != outBytes) {
            ok = false;
            errorCode = pushStream->errorCode();
            break;
        }
    }

    pushStream->put(nullptr, 0);
    if (cancelled || !ok) {
        // A partial file must not look like a finished conversion.
        encoder->abort();
        if (!ok)
            std::cerr << "Error converting audio: " << errorCode << std::endl;
        releaseStreams();
        setStatus(ConversionError);
        finished = true;
        return;
    }
    const bool written = encoder->stop();
    if (!written)
        std::cerr << "Error writing converted file: " << encoder->errorCode() << std::endl;
    releaseStreams();
    // Status before the flag: whoever sees finished also sees the outcome.
    setStatus(written ? Converted : ConversionError);
    finished = true;
}
