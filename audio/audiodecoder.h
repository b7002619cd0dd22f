#pragma once

#include "audio/audiochannel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace audiolib {

// Decode-only stream of one audio file: WAV (8/16/24/32-bit integer, 32/64-bit
// float), AIFF, FLAC, OGG Vorbis/Opus and MPEG audio (MP3, MP2). Samples come
// out as 16-bit integers or as 32-bit floats (StreamFloat), whatever the
// source's format. A file whose data ends before its announced length fails
// the read that reaches the end (DecodeError) instead of ending quietly.
class AudioDecoder final : public AudioChannel
{
public:
    AudioDecoder();
    ~AudioDecoder() override;

    // Opens a file (UTF-8 path) with StreamFlag bits. Returns false and sets
    // errorCode()/lastErrorCode(): FileOpenError, FileFormatError,
    // ArgumentError (unknown flag bits), MemoryError. Reopening closes first.
    bool open(const std::string &path, std::uint32_t flags);
    void close();

    bool isOpen() const override;
    ChannelInfo info() const override;

    // Decoded length and current position in bytes of the delivery format
    // (frames x channels x bytes per sample); -1 (HandleError) when closed,
    // -1 (NotAvailableError) when the source does not tell it. The length is
    // exact and counts exactly what read() delivers; for MPEG audio the
    // first call (or the first read) takes one pass over the file.
    std::int64_t lengthBytes() const;
    std::int64_t positionBytes() const;

    // Moves to frame `frame` of a source that can seek exactly (every format
    // but MPEG audio, whose decoder only reads on). False, the position
    // unchanged, when the source cannot or the seek fails.
    bool seekFrame(std::int64_t frame);

    const std::string &path() const { return m_path; }

private:
    std::int64_t readFrames(void *buffer, std::int64_t frames, bool asFloat) override;
    std::int64_t readFloats(float *out, std::int64_t frames);
    std::int64_t totalFrames() const;

    static constexpr std::int64_t UnknownFrames = -2; // not scanned yet

    struct Source;
    std::unique_ptr<Source> m_source;
    std::string m_path;
    ChannelInfo m_info;
    mutable std::int64_t m_frames = 0; // -1: the source does not tell
    std::int64_t m_position = 0;
};

} // namespace audiolib
