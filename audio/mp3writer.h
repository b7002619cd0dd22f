#pragma once

#include "audio/audioencoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audiolib {

// MP3 file writer on LAME, constant bitrate at LAME's default quality (the
// same as the lame command line), with the LAME/Xing header written at the
// end so that players get the exact length. Mono and stereo channels only.
class Mp3Writer final : public AudioEncoder
{
public:
    Mp3Writer();
    ~Mp3Writer() override;

    // options: "-bN" with N a bitrate in kbit/s that MP3 allows (8..320);
    // empty gives 128. Creates `path` (UTF-8) and attaches to the channel.
    // False with ArgumentError (options, or more than two channels),
    // EncoderError, CreateError, BusyError, HandleError.
    bool start(AudioChannel &channel, const std::string &options, const std::string &path);

    // Same as audiolib::mp3EncoderVersion().
    static std::uint32_t version();

private:
    bool encode(const void *data, std::uint32_t bytes) override;
    bool finish() override;
    void closeOutput() override;
    bool writeAll(const unsigned char *data, std::size_t size);

    struct Lame;
    std::unique_ptr<Lame> m_lame;
    bool m_floatIn = false;
    std::uint32_t m_channels = 0;
    std::vector<unsigned char> m_mp3;
    std::vector<float> m_left, m_right;
};

} // namespace audiolib
