/*
 * Turns the name of a weighting into an ordered list of filters designed for one sample rate, and
 * runs such a list in place over interleaved samples. A chain belongs to the rate it was built
 * for, so audio at another rate needs its own build() call.
 */
#include "audio/filterclass.h"

#include <cmath>
#include <stdexcept>

namespace FilterClass {

std::vector<IIRFilter> build(const std::string &className, double rate)
{
    const double invSqrt2 = 1.0 / std::sqrt(2.0);
    std::vector<IIRFilter> chain;
    if (className == "K-weighting" || className == "Fenton/Lee 2") {
        chain.emplace_back(4.0, invSqrt2, 1500.0, rate, "high_shelf", 1.0);
        chain.emplace_back(0.0, 0.5, 38.0, rate, "high_pass", 1.0);
    } else if (className == "Fenton/Lee 1") {
        chain.emplace_back(5.0, invSqrt2, 1500.0, rate, "high_shelf", 1.0);
        chain.emplace_back(0.0, 0.5, 130.0, rate, "high_pass", 1.0);
        chain.emplace_back(0.0, invSqrt2, 500.0, rate, "peaking", 1.0);
    } else if (className == "Dash et al.") {
        chain.emplace_back(0.0, 0.375, 149.0, rate, "high_pass", 1.0);
        chain.emplace_back(-2.93820927, 1.68878655, 1000.0, rate, "peaking", 1.0);
    } else if (className == "DeMan") {
        chain.emplace_back(3.99984385397, 0.7071752369554193, 1681.974450955532, rate,
                           "high_shelf_DeMan", 1.0);
        chain.emplace_back(0.0, 0.5003270373253953, 38.13547087613982, rate, "high_pass_DeMan", 1.0);
    } else {
        throw std::invalid_argument("Invalid filter class: " + className);
    }
    return chain;
}

void apply(std::vector<IIRFilter> &chain, float *samples, std::size_t count, unsigned channels)
{
    // Each filter overwrites the buffer and the next one reads that result, so the caller's
    // original samples are gone afterwards.
    for (IIRFilter &f : chain)
        f.process(samples, count, channels, false);
}

} // namespace FilterClass
