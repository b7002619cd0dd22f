#pragma once

#include "audio/blockplan.h"
#include "audio/iirfilter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The numeric core of the loudness meter, fed interleaved float frames in
// pieces of any size. Each frame is weighted by the filter chain and counted
// once: the squared weighted samples are summed per quarter block and per
// channel, and the overlapping gating blocks are put together from four
// quarters at the end. Memory is one energy per quarter and channel, so a
// file of any length is measured in a single pass without being held.
class LoudnessAccumulator final
{
public:
    // `chain` keeps the filter state and must outlive the accumulator.
    LoudnessAccumulator(std::uint32_t sampleRate, unsigned channels, const BlockPlan &plan,
                        std::vector<IIRFilter> &chain);
    LoudnessAccumulator(const LoudnessAccumulator &) = delete;
    LoudnessAccumulator &operator=(const LoudnessAccumulator &) = delete;

    // Sums only quarters first to end - 1 (of the plan's): one part of a
    // file measured in parts. Call before any frames; the first frame then
    // given is the first of quarter `first`.
    void limitTo(std::size_t first, std::size_t end);
    // Runs the filter chain over frames that come before the first quarter,
    // without counting them, so that the chain's state is what it would be
    // had the whole file gone through it (the chain forgets in far less than
    // a second).
    void warmUp(const float *interleaved, std::size_t frames);
    // Adds the sums of a later part (limitTo) into this one, the earlier
    // part, after padding it to its end; then finish() gates them together.
    void addLaterPart(LoudnessAccumulator &later);

    // Frames still needed until the last block (of the part) ends.
    std::uint64_t framesWanted() const { return m_end - m_position; }

    // Takes up to framesWanted() frames of raw samples; further frames are
    // ignored. The raw samples go into the RMS sum, the weighted ones into
    // the block energies.
    void addFrames(const float *interleaved, std::size_t frames);

    // Ends the measurement: frames the source did not deliver count as
    // silence. Then gates the blocks and computes both results.
    void finish();

    double lufs() const { return m_lufs; }
    double dbRms() const { return m_dbRms; }
    // Largest momentary (0.4 s) and short-term (3 s) loudness, in LUFS.
    double maxMomentary() const { return m_maxMomentary; }
    double maxShortTerm() const { return m_maxShortTerm; }
    // Short-term loudness every 0.1 s (a quarter block), each reading over
    // the 3 s that end there: the first ends 3 s in. A file shorter than 3 s
    // has one reading over all of it. -inf for silence.
    const std::vector<float> &shortTermCurve() const { return m_shortTerm; }
    // Loudness range in LU (EBU Tech 3342) of the short-term readings.
    double loudnessRange() const { return m_range; }
    double sumSquares() const;
    std::uint64_t sampleCount() const { return m_rawCount; }

    // Mean square of the weighted samples of channel c in block j
    // (valid after finish()).
    double blockEnergy(unsigned c, std::size_t j) const;

private:
    void filterRun(const float *in, std::size_t frames);
    void padToEnd();
    void gate();
    void shortTerm();

    std::uint32_t m_rate;
    unsigned m_channels;
    BlockPlan m_plan;
    std::vector<IIRFilter> &m_chain;

    std::uint64_t m_position = 0;     // frames fed so far (from the file's start)
    std::uint64_t m_end;              // frame after the part's last block
    std::size_t m_endQuarter;         // first quarter not summed
    std::size_t m_quarter = 0;        // quarter being summed
    std::uint64_t m_quarterEnd = 0;   // first frame after it
    std::vector<double> m_energy;     // [quarter * channels + c], summed squares
    std::vector<double> m_raw;        // per channel, sum of raw squares
    std::uint64_t m_rawCount = 0;
    std::vector<float> m_scratch;     // for chains the fused loop does not cover

    std::vector<double> m_z;          // [c * blocks + j], block mean squares
    double m_lufs = 0.0;
    double m_dbRms = 0.0;
    double m_maxMomentary = 0.0;
    double m_maxShortTerm = 0.0;
    double m_range = 0.0;
    std::vector<float> m_shortTerm;
};
