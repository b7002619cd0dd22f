#pragma once

#include "audio/audioencoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audiolib {

// WAV file writer: float channels as 32-bit float (WavNative), as 16-bit
// integers (WavInt16) or in the resolution of the source they were decoded
// from (WavAsSource: 8, 16, 24 or 32-bit integers, 32 or 64-bit float; a
// compressed source gives 16-bit); 16-bit channels always as 16-bit.
class WavWriter final : public AudioEncoder
{
public:
    WavWriter();
    ~WavWriter() override;

    // Creates `path` (UTF-8; an existing file is replaced) and attaches to the
    // channel. False with CreateError, ArgumentError (flags), BusyError,
    // HandleError.
    bool start(AudioChannel &channel, const std::string &path, std::uint32_t flags);
    // The source WavAsSource follows when the channel is not the decoder of
    // the source itself (a push stream); set before start().
    void setSourceFormat(const ChannelInfo &source) { m_source = source; m_haveSource = true; }

private:
    bool encode(const void *data, std::uint32_t bytes) override;
    bool finish() override;
    void closeOutput() override;

    struct Output;
    std::unique_ptr<Output> m_out;
    bool m_floatIn = false;
    bool m_floatOut = false;
    ChannelInfo m_source;
    bool m_haveSource = false;
    std::vector<std::int16_t> m_conv;
};

} // namespace audiolib
