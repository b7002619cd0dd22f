#pragma once

#include <cstdint>
#include <string>

// Our audio layer: decode-only streams, push streams, a gain on pulled data,
// WAV and MP3 writers attached to a stream. It is built on libsndfile (WAV,
// AIFF, FLAC, OGG decoding, WAV writing), libmpg123 (MPEG audio decoding)
// and LAME (MP3 encoding).
//
// The model: a writer is attached to a channel (a decoder or a push stream)
// and receives exactly the bytes that are pulled from that channel with
// AudioChannel::read(). Writers therefore copy, convert or encode whatever
// the caller pulls, chunk by chunk (callers pull 20000-byte chunks).
//
// Every failing call returns false, -1 or an empty object and records a
// numeric ErrorCode, readable from the object (errorCode()) and, for the
// calling thread, from audiolib::lastErrorCode(). Callers end their error
// lines with that number in decimal.
//
// Objects are not shared between threads at the same time; an object may be
// created on one thread and used on another (a worker) afterwards.
namespace audiolib {

// Numeric error codes of the layer. The numbers are stable: they end the
// error lines that users and logs see.
enum ErrorCode : int {
    NoError = 0,
    MemoryError = 1,        // out of memory
    FileOpenError = 2,      // the input file is missing or cannot be read
    FileFormatError = 3,    // not an audio file, or a format / encoding we cannot decode
    HandleError = 4,        // the object is not open, or already closed / stopped
    ArgumentError = 5,      // invalid argument: flags, rate, channel count, options, buffer size
    DecodeError = 6,        // the input could not be read or decoded part-way through
    CreateError = 7,        // the output file cannot be created
    WriteError = 8,         // writing the output failed (disk full, I/O error)
    EncoderError = 9,       // the MP3 encoder refused its settings or failed to encode
    NotAvailableError = 10, // the value is not available (e.g. a length that is unknown)
    BusyError = 11,         // the channel already has a writer attached
    UnknownError = 12,      // anything else
};

// Stream flags. The bits keep the values that the callers' flag words use:
// 0x200000 (16-bit samples), 0x200100 (float samples), 0x220100 (float,
// exact length up front).
enum StreamFlag : std::uint32_t {
    StreamDecode = 0x200000,  // decode only; every stream of this layer is, the bit is implied
    StreamFloat = 0x100,      // deliver 32-bit float samples; without it 16-bit signed integers
    StreamPrescan = 0x20000,  // exact length; decoders always give it, so accepted as is
};

// WAV writer flags (same meanings as the callers' encoder flags).
enum WavFlag : std::uint32_t {
    WavNative = 0x4E,  // data written in the channel's own format: float as 32-bit float, 16-bit as 16-bit
    WavInt16 = 0x44,   // float data written as 16-bit integers (rounded, clipped)
    WavAsSource = 0x4F, // float data written in the source's resolution: float stays float, 24-bit stays 24-bit
};

// What a channel delivers and what its source was.
struct ChannelInfo {
    std::uint32_t sampleRate = 0;   // Hz
    std::uint32_t channels = 0;     // interleaved channel count
    bool floatSamples = false;      // delivery: true = 32-bit float, false = 16-bit integer
    bool sourceIsFloat = false;     // the source's resolution is floating point (float/double WAV, AIFF-C, ...)
    std::uint32_t sourceBits = 0;   // source resolution in bits; 0 for compressed sources (MP3, OGG)

    std::uint32_t bytesPerSample() const { return floatSamples ? 4u : 2u; }
    std::uint32_t bytesPerFrame() const { return bytesPerSample() * channels; }
};

// Start-up and shut-down of the layer. Both are cheap and idempotent; the
// other calls also work without init(). init() returns false (with an error
// code) only when the MP3 encoder cannot be created at all.
bool init();
void release();

// Code of the last failure on the calling thread; NoError after init().
int lastErrorCode();

// True when both paths name one existing file (also through links or
// different spellings). Writers use it so that no output replaces its source.
bool isSameFile(const std::string &a, const std::string &b);

// Short English description of a code, for logs.
const char *errorText(int code);

// LAME version as 0xMMmmAABB (major, minor, alpha, beta): 3.100 gives 0x03640000.
std::uint32_t mp3EncoderVersion();

} // namespace audiolib
