#include "gainwriter.h"

#include "audiodecoder.h"
#include "audiolog.h"
#include "wavwriter.h"

#include <iostream>
#include <vector>

using namespace audiolib;

namespace {
constexpr std::uint32_t kChunkBytes = 20000;
}

GainWriter::GainWriter() = default;

GainWriter::~GainWriter()
{
    stop();
}

bool GainWriter::start()
{
    if (started || worker.joinable())
        return false;
    started = true;
    ok = false;

    stream = std::make_unique<AudioDecoder>();
    if (!stream->open(inputFile, StreamDecode)) {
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
        std::cerr << "Error starting encoder: " << encoder->errorCode() << std::endl;
        encoder.reset();
        stream.reset();
        return false;
    }

    cancel = false;
    finished = false;
    worker = std::thread(&GainWriter::pullLoop, this);
    return true;
}

void GainWriter::pullLoop()
{
    std::vector<unsigned char> buffer(kChunkBytes);
    bool readFailed = false;
    bool cancelled = false;
    for (;;) {
        // Decided inside the loop: a stop() after the last pull must not
        // throw away a complete file.
        if (cancel) {
            cancelled = true;
            break;
        }
        const std::int64_t got = stream->read(buffer.data(), kChunkBytes);
        if (got < 0)
            readFailed = true;
        if (got < 1)
            break;
    }
    bool written = false;
    if (cancelled || readFailed) {
        if (readFailed)
            std::cerr << "Error writing file: " << stream->errorCode() << std::endl;
        encoder->abort();
    } else {
        written = encoder->stop();
        if (!written)
            std::cerr << "Error writing file: " << encoder->errorCode() << std::endl;
    }
    if (const std::uint64_t replaced = stream->nonFiniteSamples())
        qCWarning(lcAudio).noquote() << "Non-finite samples written as 0:" << replaced << "in"
                                     << QString::fromStdString(inputFile);
    encoder.reset();
    stream.reset();
    ok = written;
    finished = true;
}

bool GainWriter::stop()
{
    if (!worker.joinable())
        return false;
    cancel = true;
    worker.join();
    worker = std::thread();
    return true;
}
