#pragma once

#include "audio/iirfilter.h"

#include <string>
#include <vector>

// The named weighting chains a loudness meter can be built with, filters in
// the order they are applied. Only "K-weighting" is used by the program; the
// others are kept for comparison with published weightings.
namespace FilterClass {

// Builds the chain of `className` at `rate` Hz. Throws std::invalid_argument
// "Invalid filter class: <name>" for an unknown name (names are case-sensitive),
// and "Invalid filter type: peaking" for "Fenton/Lee 1" and "Dash et al.",
// whose peaking section has no design.
std::vector<IIRFilter> build(const std::string &className, double rate);

// Runs every filter of `chain` over the same buffer, in chain order.
void apply(std::vector<IIRFilter> &chain, float *samples, std::size_t count, unsigned channels);

} // namespace FilterClass
