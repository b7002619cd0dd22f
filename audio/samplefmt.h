#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// Sample conversions shared by the decoders and writers. 16-bit values map to
// floats as s / 32768 and back with rounding and clipping, so 16-bit data
// survives a round trip unchanged.
namespace audiolib::samplefmt {

inline std::int16_t toInt16(float x)
{
    const float v = x * 32768.0f;
    if (!(v > -32768.0f)) // also catches NaN
        return v != v ? 0 : -32768;
    if (v >= 32767.0f)
        return 32767;
    return static_cast<std::int16_t>(std::lrintf(v));
}

inline void floatToInt16(const float *in, std::int16_t *out, std::size_t count, float gain = 1.0f)
{
    if (gain == 1.0f) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = toInt16(in[i]);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = toInt16(in[i] * gain);
    }
}

// Replaces NaN and infinite samples by 0 and returns how many there were.
// The common case, nothing to replace, is one fast read-only pass.
std::size_t zeroNonFinite(float *samples, std::size_t count);

// The larger of peak and the largest magnitude among the finite samples:
// NaN and infinite samples do not count. One vectorised pass, as it runs
// over every sample the meter reads.
float raisePeak(float peak, const float *samples, std::size_t count);

inline void int16ToFloat(const std::int16_t *in, float *out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
}

} // namespace audiolib::samplefmt
