#pragma once

#include <string>

// The tuning of the denoiser, read from "denoiser.conf" in the model folder
// ("key = value" lines, "#" starts a comment). The built-in values are the
// shipped file's, so a missing file changes nothing; an unknown key or a
// value out of range is an error, so that a typo never goes unnoticed.
struct ModelParameters
{
    // Largest reduction per frequency bin, dB (afftdn's noise_reduction).
    double reductionDb = 20.0;
    // The noise floor handed to afftdn: the measured noise level plus this.
    double floorOffsetDb = 5.0;
    // The noise level at a point is this percentile of the 20 ms frame
    // levels around it ...
    double noisePercentile = 10.0;
    // ... over a window of this many seconds centred on it.
    double trackingWindowSeconds = 6.0;
    // Duration of the fade between reduced and untouched sound.
    double fadeSeconds = 0.25;
};

inline constexpr const char *modelFileName = "denoiser.conf";

// Reads folder + "/denoiser.conf" into parameters. False with a message in
// error when the file exists but cannot be read or holds a bad line.
bool loadModelParameters(const std::string &folder, ModelParameters &parameters, std::string &error);
