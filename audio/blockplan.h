#pragma once

#include <cstddef>
#include <cstdint>

// Where the gating blocks of one loudness measurement lie. Blocks overlap by
// three quarters, so they are cut into quarters: block j is quarters j to
// j + 3. Only the first whole seconds of the file are covered, and the block
// length is the single-precision block size widened to double (0.4 becomes
// 0.4000000059604645), which is what the block bounds are computed with.
class BlockPlan
{
public:
    BlockPlan(std::uint64_t frames, std::uint32_t sampleRate, float blockSize);

    double wholeSeconds() const { return m_T; }
    double blockSeconds() const { return m_Tg; }

    // Blocks the length asks for; below 1 for files shorter than one second.
    long long nominalCount() const { return m_nominal; }
    // Blocks measured: at least one.
    std::size_t blockCount() const { return m_blocks; }
    std::size_t quarterCount() const { return m_blocks + 3; }

    // First frame of quarter k, for k up to quarterCount() (the end bound).
    std::uint64_t quarterStart(std::size_t k) const;
    std::uint64_t blockStart(std::size_t j) const { return quarterStart(j); }
    std::uint64_t blockEnd(std::size_t j) const { return quarterStart(j + 4); }
    // End of the last block: the frames a measurement reads.
    std::uint64_t endFrame() const { return quarterStart(quarterCount()); }

private:
    double m_rate;
    double m_T;
    double m_Tg;
    long long m_nominal;
    std::size_t m_blocks;
};
