/*
 * Measures loudness in one pass over the samples: frames are filtered, their squares summed per
 * 0.1 s quarter and channel, and the results worked out from those sums at the end. Control runs
 * from addFrames() through filterRun(), which splits the input at quarter boundaries, to finish(),
 * which pads with silence, gates the blocks and then derives the short-term figures. A file
 * measured in parts uses one accumulator per part, each narrowed with limitTo() and merged into
 * the first by addLaterPart() before finish().
 */
#include "audio/loudnessaccumulator.h"

#include "audio/filterclass.h"
#include "audio/fusedfilterpair.h"

#include <algorithm>
#include <cmath>

namespace {

// Channel weights of the gating sum. A 6-channel file is 5.1 (L, R, C,
// LFE, Ls, Rs): the LFE channel is left out and the surrounds weigh 1.41.
// Otherwise front channels weigh 1.0 and channels 3 and 4 (the surrounds of
// a 5-channel file) 1.41; further channels have no defined weight and count
// like front channels.
double channelWeight(unsigned c, unsigned channels)
{
    if (channels == 6)
        return c == 3 ? 0.0 : (c >= 4 ? 1.41 : 1.0);
    return (c == 3 || c == 4) ? 1.41 : 1.0;
}

// Short-term loudness is taken over 3 s: 30 quarters of 0.1 s.
constexpr std::size_t kShortTermQuarters = 30;

} // namespace

// The constructor resets the state of the chain it is given, and feeding frames moves that state
// on, so accumulators working side by side each need a chain of their own.
LoudnessAccumulator::LoudnessAccumulator(std::uint32_t sampleRate, unsigned channels,
                                         const BlockPlan &plan, std::vector<IIRFilter> &chain)
    : m_rate(sampleRate)
    , m_channels(channels)
    , m_plan(plan)
    , m_chain(chain)
    , m_end(plan.endFrame())
    , m_endQuarter(plan.quarterCount())
    , m_quarterEnd(plan.quarterStart(1))
    , m_energy(plan.quarterCount() * channels, 0.0)
    , m_raw(channels, 0.0)
{
    // Give every filter its state now, so the fused loop can use it directly.
    for (IIRFilter &f : m_chain)
        f.process(nullptr, 0, m_channels, true);
}

// The end is clamped first and the start against it, so a part past the plan becomes empty instead
// of invalid: with 100 quarters, 120 to 130 turns into 100 to 100 and framesWanted() is 0.
void LoudnessAccumulator::limitTo(std::size_t first, std::size_t end)
{
    end = std::min(end, m_plan.quarterCount());
    first = std::min(first, end);
    m_quarter = first;
    m_position = m_plan.quarterStart(first);
    m_quarterEnd = m_plan.quarterStart(first + 1);
    m_endQuarter = end;
    m_end = m_plan.quarterStart(end);
}

void LoudnessAccumulator::warmUp(const float *in, std::size_t frames)
{
    // Into sums nobody reads.
    std::vector<double> energy(m_channels, 0.0);
    std::vector<double> raw(m_channels, 0.0);
    const FusedFilterPair::Kernel kernel =
        m_chain.size() == 2 ? FusedFilterPair::select(m_channels, m_chain[0], m_chain[1]) : nullptr;
    if (kernel) {
        kernel(in, frames, m_chain[0], m_chain[1], energy.data(), raw.data());
        return;
    }
    // The chain works in place and the input is const, hence the copy. Position and sample count
    // stay untouched, so framesWanted() is the same afterwards.
    m_scratch.assign(in, in + frames * m_channels);
    FilterClass::apply(m_chain, m_scratch.data(), m_scratch.size(), m_channels);
}

void LoudnessAccumulator::addLaterPart(LoudnessAccumulator &later)
{
    // Only the later part is padded here; this one is padded by finish(). Both must be built with
    // the same plan and channel count, because the sums are added index by index.
    later.padToEnd();
    // Each quarter was summed by one part only; the other holds 0 there.
    for (std::size_t i = 0; i < m_energy.size(); ++i)
        m_energy[i] += later.m_energy[i];
    for (unsigned c = 0; c < m_channels; ++c)
        m_raw[c] += later.m_raw[c];
    m_rawCount += later.m_rawCount;
}

void LoudnessAccumulator::addFrames(const float *in, std::size_t frames)
{
    const std::uint64_t n = std::min<std::uint64_t>(frames, framesWanted());
    // Only delivered frames are counted here. Padding calls filterRun() directly, so added silence
    // does not lower the RMS level.
    m_rawCount += n * m_channels;
    filterRun(in, std::size_t(n));
}

void LoudnessAccumulator::filterRun(const float *in, std::size_t frames)
{
    const FusedFilterPair::Kernel kernel =
        m_chain.size() == 2 ? FusedFilterPair::select(m_channels, m_chain[0], m_chain[1]) : nullptr;
    while (frames > 0 && m_quarter < m_endQuarter) {
        // A run never crosses a quarter boundary, so its squares all go into one row of sums. With
        // 410 frames left in the quarter and 1000 given, the runs are 410 and then up to 590.
        const std::size_t run = std::size_t(std::min<std::uint64_t>(frames, m_quarterEnd - m_position));
        double *energy = m_energy.data() + m_quarter * m_channels;
        if (kernel) {
            kernel(in, run, m_chain[0], m_chain[1], energy, m_raw.data());
        } else {
            const std::size_t count = run * m_channels;
            m_scratch.assign(in, in + count);
            FilterClass::apply(m_chain, m_scratch.data(), count, m_channels);
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned c = unsigned(i % m_channels);
                const double x = double(in[i]);
                const float t = m_scratch[i];
                m_raw[c] += x * x;
                // Squared as float and widened afterwards, whereas the raw sample is squared as
                // double; changing either shifts the last digits of the results.
                energy[c] += double(t * t);
            }
        }
        in += run * m_channels;
        frames -= run;
        m_position += run;
        // A loop, so that a quarter without frames is passed over at once. The bound stops
        // m_quarter at the part's end, before it could index another part's sums.
        while (m_position == m_quarterEnd && m_quarter < m_endQuarter) {
            ++m_quarter;
            m_quarterEnd = m_plan.quarterStart(m_quarter + 1);
        }
    }
}

void LoudnessAccumulator::finish()
{
    padToEnd();
    gate();
}

void LoudnessAccumulator::padToEnd()
{
    // A decoder may deliver fewer frames than its length promised, and the
    // last block of an exact whole-second file can reach a few frames past
    // the end; those frames are silence.
    const std::vector<float> silence(std::size_t(4096) * m_channels, 0.0f);
    // With 10000 frames missing, the runs are 4096, 4096 and 1808. The silence goes through the
    // filters too, so their decaying output still counts in the block energies.
    while (framesWanted() > 0)
        filterRun(silence.data(), std::size_t(std::min<std::uint64_t>(4096, framesWanted())));
}

double LoudnessAccumulator::sumSquares() const
{
    double sum = 0.0;
    for (double r : m_raw)
        sum += r;
    return sum;
}

double LoudnessAccumulator::blockEnergy(unsigned c, std::size_t j) const
{
    // Laid out channel first, unlike m_energy, which is quarter first. The array is empty until
    // gate() fills it.
    return m_z[c * m_plan.blockCount() + j];
}

void LoudnessAccumulator::gate()
{
    const std::size_t blocks = m_plan.blockCount();
    const double scale = 1.0 / (double(m_rate) * m_plan.blockSeconds());
    m_z.assign(std::size_t(m_channels) * blocks, 0.0);
    for (unsigned c = 0; c < m_channels; ++c) {
        for (std::size_t j = 0; j < blocks; ++j) {
            // Block j is made of quarters j to j + 3, so neighbouring blocks share three. The plan
            // has to hold at least three quarters more than blocks, or the last block would read
            // past the array.
            const double *q = m_energy.data() + j * m_channels + c;
            const double s = q[0] + q[m_channels] + q[2 * m_channels] + q[3 * m_channels];
            m_z[c * blocks + j] = scale * s;
        }
    }

    auto weightedSum = [&](std::size_t j) {
        double sum = 0.0;
        for (unsigned c = 0; c < m_channels; ++c)
            sum += channelWeight(c, m_channels) * m_z[c * blocks + j];
        return sum;
    };
    std::vector<double> blockLoudness(blocks);
    std::vector<double> zbar(m_channels, 0.0);
    std::size_t passing = 0;
    m_maxMomentary = -HUGE_VAL;
    for (std::size_t j = 0; j < blocks; ++j) {
        const double sum = weightedSum(j);
        // The small offset keeps silence finite, at about -100.7. The gate test below goes without
        // it: log10(0) is -inf there, which fails the comparison.
        blockLoudness[j] = 10.0 * std::log10(sum + 1e-10) - 0.691;
        m_maxMomentary = std::max(m_maxMomentary, blockLoudness[j]);
        if (10.0 * std::log10(sum) - 0.691 >= -70.0) {
            ++passing;
            for (unsigned c = 0; c < m_channels; ++c)
                zbar[c] += m_z[c * blocks + j];
        }
    }
    double relative = 0.0;
    for (unsigned c = 0; c < m_channels; ++c) {
        if (passing)
            zbar[c] /= double(passing);
        relative += channelWeight(c, m_channels) * zbar[c];
    }
    // The mean is taken over energies, not decibels: blocks at -20 and -30 average to about -22.6,
    // so the threshold is -32.6 and both are counted below. If no block passed, the mean is 0 and
    // the threshold -inf, leaving only the -70 test.
    const double threshold = 10.0 * std::log10(relative) - 0.691 - 10.0;

    std::vector<double> gated(m_channels, 0.0);
    std::size_t counted = 0;
    for (std::size_t j = 0; j < blocks; ++j) {
        if (blockLoudness[j] > threshold && blockLoudness[j] > -70.0) {
            ++counted;
            for (unsigned c = 0; c < m_channels; ++c)
                gated[c] += m_z[c * blocks + j];
        }
    }
    double total = 0.0;
    for (unsigned c = 0; c < m_channels; ++c) {
        if (counted)
            gated[c] /= double(counted);
        total += channelWeight(c, m_channels) * gated[c];
    }
    // If no block was counted, total is 0 and the result is -inf.
    m_lufs = 10.0 * std::log10(total) - 0.691;

    const double meanSquare = m_rawCount ? sumSquares() / double(m_rawCount) : 0.0;
    // The offset puts digital silence at -160 dB instead of -inf.
    m_dbRms = 20.0 * std::log10(std::sqrt(meanSquare) + 1e-8);
    if (m_plan.nominalCount() < 1)
        m_lufs = m_dbRms;
    shortTerm();
}

void LoudnessAccumulator::shortTerm()
{
    // Weighted energy and frames of the quarters as running sums, so that
    // each 3 s window is one difference.
    const std::size_t quarters = m_plan.quarterCount();
    // Entry q holds the energy before quarter q. The extra entry at the end lets a window reach
    // the last quarter.
    std::vector<double> energy(quarters + 1, 0.0);
    for (std::size_t q = 0; q < quarters; ++q) {
        double sum = 0.0;
        for (unsigned c = 0; c < m_channels; ++c)
            sum += channelWeight(c, m_channels) * m_energy[q * m_channels + c];
        energy[q + 1] = energy[q] + sum;
    }
    auto loudness = [&](std::size_t from, std::size_t to) {
        const double frames = double(m_plan.quarterStart(to) - m_plan.quarterStart(from));
        const double e = frames > 0.0 ? (energy[to] - energy[from]) / frames : 0.0;
        return e > 0.0 ? 10.0 * std::log10(e) - 0.691 : -HUGE_VAL;
    };
    m_shortTerm.clear();
    if (quarters < kShortTermQuarters) {
        // Shorter than one window: the whole file is the one reading.
        m_shortTerm.push_back(float(loudness(0, quarters)));
    } else {
        m_shortTerm.reserve(quarters - kShortTermQuarters + 1);
        // The window moves on by one quarter per reading, so 100 quarters give 71 readings.
        for (std::size_t end = kShortTermQuarters; end <= quarters; ++end)
            m_shortTerm.push_back(float(loudness(end - kShortTermQuarters, end)));
    }
    // Both branches leave at least one reading, so there is always a largest element to read.
    m_maxShortTerm = *std::max_element(m_shortTerm.begin(), m_shortTerm.end());

    // Loudness range: the short-term readings above the absolute gate of
    // -70 LUFS and above the relative gate 20 LU below their mean energy,
    // from the 10th to the 95th percentile.
    std::vector<double> gatedReadings;
    double meanEnergy = 0.0;
    for (float v : m_shortTerm) {
        if (v > -70.0f) {
            gatedReadings.push_back(double(v));
            // Undoes the loudness formula, because the mean has to be formed from energies.
            meanEnergy += std::pow(10.0, (double(v) + 0.691) / 10.0);
        }
    }
    m_range = 0.0;
    if (gatedReadings.empty())
        return;
    meanEnergy /= double(gatedReadings.size());
    const double relativeGate = 10.0 * std::log10(meanEnergy) - 0.691 - 20.0;
    gatedReadings.erase(std::remove_if(gatedReadings.begin(), gatedReadings.end(),
                                       [relativeGate](double v) { return v < relativeGate; }),
                        gatedReadings.end());
    if (gatedReadings.size() < 2)
        return;
    std::sort(gatedReadings.begin(), gatedReadings.end());
    auto percentile = [&](double p) {
        // Interpolates between sorted neighbours: with 11 readings the 95th percentile lies at
        // 9.5, halfway between the last two, and the 10th at index 1.
        const double at = p * double(gatedReadings.size() - 1);
        const std::size_t below = std::size_t(at);
        const std::size_t above = std::min(below + 1, gatedReadings.size() - 1);
        return gatedReadings[below] + (at - double(below)) * (gatedReadings[above] - gatedReadings[below]);
    };
    m_range = percentile(0.95) - percentile(0.10);
}
