#pragma once

#include "audio/truepeak.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// A look-ahead limiter that keeps the true peak of interleaved float audio
// at or below a ceiling. The channels are linked: one gain for all, so the
// stereo image never moves. The gain each sample needs comes from the
// oversampled signal (TruePeakMeter's interpolator), so peaks between
// samples are caught too. The gain falls as a straight line over the
// look-ahead (5 ms) before a peak, so it is already down when the peak
// arrives, and recovers with a 150 ms release, slow enough not to pump on
// speech. Output is delayed by latency() frames; finish() returns the rest.
class PeakLimiter final
{
public:
    // `ceiling` is linear full scale (e.g. 10^(-1/20) for -1 dBTP).
    PeakLimiter(std::uint32_t sampleRate, unsigned channels, double ceiling);

    // Takes frames and appends the frames that are ready to `out`.
    void process(const float *interleaved, std::size_t frames, std::vector<float> &out);
    // Appends every frame still held; no more input afterwards.
    void finish(std::vector<float> &out);

    // The most the gain was lowered so far, in dB (0 when it never was).
    double maxReductionDb() const;
    std::size_t latency() const { return m_lookAhead + TruePeakMeter::delay() + 1; }

private:
    void detect(const float *interleaved, std::size_t frames);
    void emit(std::vector<float> &out, std::uint64_t upTo);
    float needAt(std::uint64_t frame) const { return m_need[std::size_t(frame - m_needBase)]; }
    void lowerNeed(std::int64_t frame, float gain);
    void compact();

    unsigned m_channels;
    float m_ceiling;
    std::size_t m_lookAhead;
    float m_release;
    TruePeakMeter m_interpolator;

    std::uint64_t m_inCount = 0;    // frames taken
    std::uint64_t m_outCount = 0;   // frames given out
    std::uint64_t m_realEnd = 0;    // frames of real input, once finished
    bool m_finished = false;
    std::vector<std::vector<float>> m_history; // per channel: taps() - 1, then the piece
    std::vector<float> m_peaks;

    std::vector<float> m_pending;   // interleaved frames from m_outCount on
    std::vector<float> m_need;      // gain each frame needs, from m_needBase on
    std::uint64_t m_needBase = 0;
    std::uint64_t m_needFinal = 0;  // frames whose need is known
    std::deque<std::uint64_t> m_window; // sliding minimum of the need
    std::uint64_t m_windowAdded = 0;
    float m_released = 1.0f;        // the gain after the release, last frame
    std::vector<float> m_ramp;      // the last lookAhead + 1 released gains
    std::size_t m_rampAt = 0;
    double m_rampSum = 0.0;
    float m_lowestGain = 1.0f;
};
