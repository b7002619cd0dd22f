#pragma once

#include "denoiser/commandline.h"
#include "denoiser/modelparameters.h"

#include <functional>
#include <string>

// Denoises one audio file into another. Two passes: the first measures the
// levels (LevelAnalysis), the second runs the spectral filter with the
// measured noise floor and mixes the reduced and the untouched sound by the
// analysis' weights. The result keeps the input's file format where that
// can be written (WAV in, WAV out, same sample format), otherwise WAV.
//
// The output is written under a temporary name beside it and renamed into
// place only when it is complete, so that the output path never holds a
// partial file: after any failure (or a stop request) nothing is left.
class DenoiseJob final
{
public:
    // Share of the work done, 0 to 1.
    using ProgressHandler = std::function<void(double done)>;
    // Polled between blocks; true ends the run as a failure.
    using StopRequested = std::function<bool()>;

    DenoiseJob(const DenoiserOptions &options, const ModelParameters &parameters);

    bool run(const ProgressHandler &progress, const StopRequested &stopRequested, std::string &error);

private:
    DenoiserOptions m_options;
    ModelParameters m_parameters;
};
