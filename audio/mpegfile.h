#pragma once

#include <cstdint>
#include <string>

struct mpg123_handle_struct;

namespace audiolib {

// MPEG audio (Layer I, II, III) decoded to float by libmpg123. The length
// comes from a scan of every frame header, so it is exact for CBR, VBR with
// or without a Xing/LAME header, and free-format files alike, and it counts
// exactly the frames that read() delivers: with a LAME header the encoder
// delay and padding are removed from both (gapless).
class MpegFile final
{
public:
    MpegFile();
    ~MpegFile();
    MpegFile(const MpegFile &) = delete;
    MpegFile &operator=(const MpegFile &) = delete;

    // NoError, or FileFormatError (no decodable frame), MemoryError.
    int open(const std::string &path);

    std::uint32_t sampleRate() const { return m_rate; }
    std::uint32_t channels() const { return m_channels; }

    // Decoded length in sample frames, -1 when the file cannot be scanned.
    // The first call reads the whole file once (headers only), so it belongs
    // on the thread that does the decoding, not in open().
    std::int64_t frames();

    // Up to `frames` interleaved float frames; 0 at the end of the data, -1
    // when decoding fails or the stream changes its rate or channel count.
    std::int64_t read(float *out, std::int64_t frames);

private:
    mpg123_handle_struct *m_handle = nullptr;
    std::uint32_t m_rate = 0;
    std::uint32_t m_channels = 0;
    std::int64_t m_frames = -2; // -2: not scanned yet
    bool m_ended = false;
};

} // namespace audiolib
