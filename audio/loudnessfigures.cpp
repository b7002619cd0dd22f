/*
 * Runs one full loudness measurement of a file and copies the results into a plain struct. The
 * meter is local to the call, so the figures must be read out before it ends.
 */
#include "audio/loudnessfigures.h"

#include "audio/loudnessmeter.h"

LoudnessFigures LoudnessFigures::measure(const std::string &path, const std::function<bool()> &cancelled,
                                         const std::function<void(float)> &progress)
{
    // Every meter of the program: K-weighting, 0.4 s blocks.
    LoudnessMeter meter(path, "K-weighting", 0.4f);
    meter.setMeasureTruePeak(true);
    // An empty function is not handed on, which leaves the meter as it was constructed.
    if (cancelled)
        meter.setCancelCheck(cancelled);
    if (progress)
        meter.setProgressReport(progress);
    meter.integratedLoudness();
    LoudnessFigures f;
    f.lufs = meter.lufs();
    f.dbRms = meter.dbRms();
    f.peak = meter.peak();
    f.truePeak = meter.truePeak();
    f.truePeakSeconds = meter.truePeakSeconds();
    f.range = meter.loudnessRange();
    f.maxMomentary = meter.maxMomentary();
    f.maxShortTerm = meter.maxShortTerm();
    f.shortTerm = meter.shortTermCurve();
    return f;
}
