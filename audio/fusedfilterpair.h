#pragma once

#include "audio/iirfilter.h"

#include <cstddef>

// The loudness meter's hot loop: both sections of a two-filter weighting
// chain and the sums of one run of interleaved frames in a single pass.
// Every sample is read once; two channels share one SIMD register, so a
// stereo frame costs one pass through each difference equation. The numbers
// are those of IIRFilter::process applied section after section (each
// section's output narrowed to float before the next one sees it), and the
// filter state is taken from and left in the two filters.
namespace FusedFilterPair {

// Adds, for each channel c, the squares of the weighted samples (squared as
// float, summed as double) to energy[c] and the squares of the raw samples
// to raw[c]. The filters must hold state for the channel count.
using Kernel = void (*)(const float *in, std::size_t frames, IIRFilter &first, IIRFilter &second,
                        double *energy, double *raw);

// Instruction sets of the stereo loop, narrowest first.
enum class Isa { Sse2, Avx, Avx512 };

// The loop for `channels` and these two sections, or null when there is none
// for that count; the caller then runs the sections one by one. Stereo uses
// AVX-512VL or AVX where the processor has it, never wider than `widest`
// (narrower sets are picked for comparing the loops). All give the same
// numbers bit for bit.
Kernel select(unsigned channels, const IIRFilter &first, const IIRFilter &second, Isa widest = Isa::Avx512);

} // namespace FusedFilterPair
