/*
 * Writes a scaled copy of a file, measures it and, while the limiter has left it too quiet, writes
 * it again with more gain. writeOnce() does a single pass through a fresh GainWriter;
 * writeNormalized() loops over it, feeding each measured shortfall into the next gain. A failed
 * write or measurement ends the loop.
 */
#include "audio/normalization.h"

#include "audio/gainwriter.h"

#include <cstdio>

namespace normalization {

namespace {

// How close to the target a limited result must come before it is kept.
constexpr double kMakeUpToleranceDb = 0.2;
// Counts the rewrites after the first write, so a file is written and measured up to four times.
constexpr int kMakeUpRounds = 3;

Written writeOnce(const std::string &input, const std::string &output, float gain, double ceilingDb,
                  const std::function<bool()> &cancelled, PassProgress *progress)
{
    GainWriter writer;
    writer.setInput(input);
    writer.setOutput(output);
    writer.setGain(gain);
    writer.setKeepSourceFormat(true);
    if (hasCeiling(ceilingDb))
        writer.setTruePeakCeiling(ceilingDb);
    if (progress)
        writer.setProgressReport(progress->reporter());
    Written result;
    result.ok = writer.run(cancelled);
    if (progress)
        progress->endPass();
    result.errorCode = writer.errorCode();
    result.reason = writer.errorReason();
    result.limitedDb = writer.limitedByDb();
    result.gain = gain;
    return result;
}

} // namespace

Written writeNormalized(const std::string &input, const std::string &output, float gain, double ceilingDb,
                        const Target &target, const std::function<bool()> &cancelled, PassProgress *progress)
{
    Written written = writeOnce(input, output, gain, ceilingDb, cancelled, progress);
    for (int round = 0; written.ok; ++round) {
        try {
            written.result = LoudnessFigures::measure(output, cancelled,
                                                      progress ? progress->reporter() : std::function<void(float)>());
            if (progress)
                progress->endPass();
        } catch (...) {
            // Written, but not readable back: no output is better than one
            // nobody can vouch for.
            std::remove(output.c_str());
            written.ok = false;
            written.reason = "the written file cannot be read back";
            break;
        }
        const double reached = target.lufs ? written.result.lufs : written.result.dbRms;
        const double missing = double(target.value) - reached;
        // If nothing was limited, a shortfall does not come from the limiter and no rewrite is
        // tried. The negated comparison also stops the loop when missing is NaN.
        if (written.limitedDb <= 0.0 || !(missing > kMakeUpToleranceDb) || round == kMakeUpRounds)
            break;
        const double limited = written.limitedDb;
        if (progress)
            progress->plan(2);
        // Scales the input afresh, so limiting does not pile up. With a target of -14 and -14.5
        // reached, the gain grows by 10^(0.5/20), about 1.059 times.
        written = writeOnce(input, output, float(written.gain * std::pow(10.0, missing / 20.0)), ceilingDb, cancelled,
                            progress);
        // Keeps the largest reduction of all rounds, since each write returns a new Written.
        written.limitedDb = std::max(written.limitedDb, limited);
    }
    return written;
}

} // namespace normalization
