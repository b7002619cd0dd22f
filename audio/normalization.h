#pragma once

#include <cmath>

// The gain rule shared by post-processing and the loudness tool, and the
// clipping check that goes with it.
namespace normalization {

// Linear gain that takes a file measured at `measured` (LUFS or dB RMS) to
// `target`: 10^(d / 20), the difference narrowed to single precision and
// divided there, the power taken in double and narrowed to float. Both
// normalisers compute it this way so that their outputs agree to the bit.
inline float gainFor(float target, double measured)
{
    const float difference = float(double(target) - measured);
    return float(std::pow(10.0, double(difference / 20.0f)));
}

// dB by which the sample peak (full scale 1.0) would pass full scale once
// scaled by gain; 0 or below means it stays within. A 16-bit output
// hard-clips whatever passes.
inline double clipExcessDb(float gain, double peak)
{
    const double scaled = double(gain) * peak;
    return scaled > 0.0 ? 20.0 * std::log10(scaled) : -HUGE_VAL;
}

} // namespace normalization
