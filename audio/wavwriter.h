#pragma once

#include "audioencoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audiolib {

// WAV file writer: float channels as 32-bit float (WavNative) or as 16-bit
// integers (WavInt16); 16-bit channels always as 16-bit.
class WavWriter final : public AudioEncoder
{
public:
    WavWriter();
    ~WavWriter() override;

    // Creates `path` (UTF-8; an existing file is replaced) and attaches to the
    // channel. False with CreateError, ArgumentError (flags), BusyError,
    // HandleError.
    bool start(AudioChannel &channel, const std::string &path, std::uint32_t flags);

private:
    bool encode(const void *data, std::uint32_t bytes) override;
    bool finish() override;
    void closeOutput() override;

    struct Output;
    std::unique_ptr<Output> m_out;
    bool m_floatIn = false;
    bool m_floatOut = false;
    std::vector<std::int16_t> m_conv;
};

} // namespace audiolib
