#include "audio/blockplan.h"

#include <cmath>

BlockPlan::BlockPlan(std::uint64_t frames, std::uint32_t sampleRate, float blockSize)
    : m_rate(double(sampleRate))
    , m_T(sampleRate ? double(frames / sampleRate) : 0.0)
    , m_Tg(double(blockSize))
{
    m_nominal = std::llround((m_T - m_Tg) / (m_Tg * 0.25)) + 1;
    m_blocks = m_nominal < 1 ? 1 : std::size_t(m_nominal);
}

std::uint64_t BlockPlan::quarterStart(std::size_t k) const
{
    // Block j spans trunc(j*0.25*Tg*rate) to trunc((j*0.25 + 1.0)*Tg*rate);
    // j*0.25 + 1.0 equals (j + 4)*0.25 exactly, so a block ends where the
    // block four quarters later starts.
    return std::uint64_t(double(k) * 0.25 * m_Tg * m_rate);
}
