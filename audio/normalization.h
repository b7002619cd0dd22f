#pragma once

#include "audio/loudnessfigures.h"
#include "audio/passprogress.h"

#include <cmath>
#include <functional>
#include <string>

// The gain rule shared by post-processing and the loudness tool, the
// clipping check that goes with it, and the one way both write a
// normalised file.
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

// dB by which the peak (full scale 1.0; the true peak where it was
// measured) would pass full scale once scaled by gain; 0 or below means it
// stays within. An integer output hard-clips whatever passes.
inline double clipExcessDb(float gain, double peak)
{
    const double scaled = double(gain) * peak;
    return scaled > 0.0 ? 20.0 * std::log10(scaled) : -HUGE_VAL;
}

// Where the limiter took more than this off, the result says so.
constexpr double kReportedLimitingDb = 3.0;

// The default true-peak ceiling in dBTP of the loudness tool and of a new
// watched folder.
constexpr double kDefaultCeilingDb = -1.0;

// A ceiling setting: a number of dBTP, or NaN for none.
inline bool hasCeiling(double ceilingDb) { return std::isfinite(ceilingDb); }

struct Written
{
    bool ok = false;
    int errorCode = 0;      // the audio layer's code of a write that could not start
    std::string reason;     // why a write failed, for people ("No space left on device")
    double limitedDb = 0.0; // most the limiter took off
    float gain = 1.0f;      // the gain the output was written with
    LoudnessFigures result; // the output's own figures, measured after writing
};

// What a normalisation aims at: `value` in LUFS, or in dB RMS (lufs false).
struct Target
{
    float value = 0.0f;
    bool lufs = true;
};

// Writes `input` scaled by `gain` into `output` in the input's sample
// format, through the true-peak limiter when a ceiling is set, on the
// caller's thread, and measures the output. Where limiting left the output
// more than 0.2 dB short of `target`, the gain is raised by what is missing
// and the output written again (three times at most), so that the result stays
// at its target. `cancelled` is asked before every block. A failed or
// cancelled write leaves no output.
//
// `progress` (may be null) is told of every pass: two planned ones by the
// caller (the write and the measurement of the output), two more added
// for each write again.
Written writeNormalized(const std::string &input, const std::string &output, float gain, double ceilingDb,
                        const Target &target, const std::function<bool()> &cancelled,
                        PassProgress *progress = nullptr);

} // namespace normalization
