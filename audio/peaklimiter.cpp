#include "audio/peaklimiter.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kLookAheadSeconds = 0.005;
constexpr double kReleaseSeconds = 0.15;
// Aimed a little below the ceiling: the output is the input times a gain
// that moves, and is then rounded to the file's sample format, both of
// which can lift a peak by a few hundredths of a dB.
constexpr double kMarginDb = 0.05;
} // namespace

PeakLimiter::PeakLimiter(std::uint32_t sampleRate, unsigned channels, double ceiling)
    : m_channels(std::max(1u, channels))
    , m_ceiling(float(ceiling * std::pow(10.0, -kMarginDb / 20.0)))
    , m_lookAhead(std::max<std::size_t>(1, std::size_t(std::lround(kLookAheadSeconds * sampleRate))))
    , m_release(float(1.0 - std::exp(-1.0 / (kReleaseSeconds * sampleRate))))
    , m_interpolator(sampleRate, channels)
    , m_history(m_channels, std::vector<float>(TruePeakMeter::taps() - 1, 0.0f))
    , m_ramp(m_lookAhead + 1, 1.0f)
    , m_rampSum(double(m_lookAhead + 1))
{
}

double PeakLimiter::maxReductionDb() const
{
    return m_lowestGain < 1.0f ? -20.0 * std::log10(double(m_lowestGain)) : 0.0;
}

void PeakLimiter::process(const float *in, std::size_t frames, std::vector<float> &out)
{
    if (m_finished || frames == 0)
        return;
    m_pending.insert(m_pending.end(), in, in + frames * m_channels);
    detect(in, frames);
    // A frame can go once the need of every frame of its look-ahead is known.
    if (m_needFinal > m_lookAhead)
        emit(out, m_needFinal - m_lookAhead);
}

void PeakLimiter::finish(std::vector<float> &out)
{
    if (m_finished)
        return;
    m_realEnd = m_inCount;
    // Silence after the end runs the interpolator out and fills the last
    // look-ahead; it is not given out.
    const std::size_t tail = m_lookAhead + TruePeakMeter::taps() + 1;
    const std::vector<float> silence(tail * m_channels, 0.0f);
    m_pending.insert(m_pending.end(), silence.begin(), silence.end());
    detect(silence.data(), tail);
    m_finished = true;
    emit(out, m_realEnd);
}

void PeakLimiter::lowerNeed(std::int64_t frame, float gain)
{
    if (frame < std::int64_t(m_needBase))
        return;
    const std::size_t at = std::size_t(std::uint64_t(frame) - m_needBase);
    if (at >= m_need.size())
        m_need.resize(at + 1, 1.0f);
    m_need[at] = std::min(m_need[at], gain);
}

void PeakLimiter::detect(const float *in, std::size_t frames)
{
    const unsigned keep = TruePeakMeter::taps() - 1;
    m_peaks.assign(frames, 0.0f);
    for (unsigned c = 0; c < m_channels; ++c) {
        std::vector<float> &h = m_history[c];
        h.resize(keep + frames);
        for (std::size_t i = 0; i < frames; ++i)
            h[keep + i] = in[i * m_channels + c];
        m_interpolator.interpolatedPeaks(h.data(), frames, m_peaks.data());
        std::copy(h.end() - keep, h.end(), h.begin());
        h.resize(keep);
    }
    // Value i covers the period from frame m_inCount + i - delay() to the
    // next; both frames at its ends must be low enough.
    const std::int64_t first = std::int64_t(m_inCount) - std::int64_t(TruePeakMeter::delay());
    m_need.resize(std::size_t(m_inCount + frames + 1 - m_needBase), 1.0f);
    for (std::size_t i = 0; i < frames; ++i) {
        const float p = m_peaks[i];
        if (p > m_ceiling) {
            const float gain = m_ceiling / p;
            lowerNeed(first + std::int64_t(i), gain);
            lowerNeed(first + std::int64_t(i) + 1, gain);
        }
    }
    m_inCount += frames;
    const std::int64_t known = std::int64_t(m_inCount) - std::int64_t(TruePeakMeter::delay());
    m_needFinal = known > 0 ? std::uint64_t(known) : 0;
}

void PeakLimiter::emit(std::vector<float> &out, std::uint64_t upTo)
{
    const std::size_t width = m_lookAhead + 1;
    for (std::uint64_t s = m_outCount; s < upTo; ++s) {
        // Lowest need over this frame and its look-ahead (a sliding minimum).
        for (; m_windowAdded <= s + m_lookAhead; ++m_windowAdded) {
            const float v = needAt(m_windowAdded);
            while (!m_window.empty() && needAt(m_window.back()) >= v)
                m_window.pop_back();
            m_window.push_back(m_windowAdded);
        }
        while (m_window.front() < s)
            m_window.pop_front();
        const float lowest = needAt(m_window.front());
        m_released = std::min(lowest, m_released + (1.0f - m_released) * m_release);
        // The mean over the look-ahead is a ramp down ending at the peak:
        // every value in it is at most the peak's need, so the mean is too.
        m_rampSum += double(m_released) - double(m_ramp[m_rampAt]);
        m_ramp[m_rampAt] = m_released;
        m_rampAt = (m_rampAt + 1) % width;
        const float gain = std::min(1.0f, float(m_rampSum / double(width)));
        m_lowestGain = std::min(m_lowestGain, gain);
        const float *frame = m_pending.data() + std::size_t(s - m_outCount) * m_channels;
        for (unsigned c = 0; c < m_channels; ++c)
            out.push_back(frame[c] * gain);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t((upTo - m_outCount) * m_channels));
    m_outCount = upTo;
    compact();
}

void PeakLimiter::compact()
{
    // The need of frames before the window is never read again.
    const std::uint64_t oldest = m_window.empty() ? m_windowAdded : std::min(m_window.front(), m_outCount);
    if (oldest > m_needBase + 65536) {
        m_need.erase(m_need.begin(), m_need.begin() + std::ptrdiff_t(oldest - m_needBase));
        m_needBase = oldest;
    }
}
