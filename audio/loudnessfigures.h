#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// Everything one full measurement of a file gives (LoudnessMeter with the
// true peak), kept after the meter and its file are gone: what the loudness
// tool shows and exports, and what a normalised result reports.
struct LoudnessFigures
{
    double lufs = NAN;          // integrated loudness
    double dbRms = NAN;         // RMS level of the raw signal, dB
    double peak = 0.0;          // sample peak, full scale 1.0
    double truePeak = 0.0;      // true peak, full scale 1.0
    double truePeakSeconds = 0.0; // where it lies
    double range = 0.0;         // loudness range, LU
    double maxMomentary = NAN;  // LUFS
    double maxShortTerm = NAN;  // LUFS
    std::vector<float> shortTerm; // every curveStepSeconds(), see LoudnessMeter

    double truePeakDb() const { return truePeak > 0.0 ? 20.0 * std::log10(truePeak) : -HUGE_VAL; }

    // Measures `path` (throws like LoudnessMeter; `cancelled` and `progress`
    // may be empty; see LoudnessMeter::setProgressReport).
    static LoudnessFigures measure(const std::string &path, const std::function<bool()> &cancelled = {},
                                   const std::function<void(float)> &progress = {});
};
