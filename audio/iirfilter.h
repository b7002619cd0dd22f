#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One second-order section of a loudness weighting chain (a biquad in direct
// form I). The coefficients are designed once from gain, Q, frequency and
// sample rate; the state is kept per channel so a long file can be filtered
// piece by piece and give the same samples as in one piece.
class IIRFilter
{
public:
    // Designs the coefficients at once. Throws std::invalid_argument
    // "Invalid filter type: <type>" for a type without a design here: one of
    // "high_shelf", "low_shelf", "high_pass", "low_pass", "high_shelf_DeMan",
    // "high_pass_DeMan".
    IIRFilter(double G, double Q, double fc, double rate, const std::string &filterType,
              double passbandGain = 1.0);

    // Filters `count` interleaved samples (all channels together) in place.
    // The state survives between calls; `reset` starts from silence. Only
    // whole frames are filtered. A different channel count than the state's
    // starts from silence too, since the old state belongs to other channels.
    void process(float *samples, std::size_t count, unsigned channels, bool reset = false);

    // Releases the state; the next process() starts from silence.
    void freeState();
    bool hasState() const { return !x1.empty(); }

    // One step of the difference equation for one channel. Shared with the
    // loudness meter's fused loop so both give bit-identical samples. The
    // term of the output just before comes last: it is the only one that has
    // to wait for the previous step, so a step adds one multiplication and
    // one subtraction to the chain of dependent operations, not three.
    inline double step(double x, double &sx1, double &sx2, double &sy1, double &sy2) const
    {
        const double y = b0 * x + b1 * sx1 + b2 * sx2 - a2 * sy2 - a1 * sy1;
        sx2 = sx1;
        sx1 = x;
        sy2 = sy1;
        sy1 = y;
        return y;
    }

    double G;          // gain in dB
    double Q;          // quality factor
    double fc;         // centre or corner frequency in Hz
    double rate;       // sample rate in Hz
    std::string filterType;
    double passbandGain; // applied to every output sample

    // Coefficients; all but a0 are divided by a0, which is kept as designed.
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    double a0 = 1.0, a1 = 0.0, a2 = 0.0;

    // Previous inputs and outputs, one entry per channel; empty until the
    // first process().
    std::vector<double> x1, x2, y1, y2;

private:
    void design();
};
