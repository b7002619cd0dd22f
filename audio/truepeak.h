#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// True-peak level of interleaved float audio after ITU-R BS.1770 Annex 2:
// each channel is oversampled (4x below 96 kHz, 2x below 192 kHz, none
// above) by a polyphase interpolator and the largest magnitude of the
// oversampled signal is kept. Phase 0 of the interpolator passes the
// samples themselves, so the true peak is never below the sample peak.
//
// The interpolator is a Kaiser-windowed sinc (beta 6) of 12 taps per phase
// (48 taps at 4x): flat within 0.03 dB up to 0.35 of the sampling rate
// (0.2 dB at 0.38), its images below -60 dB from 0.66 of the rate on. The
// frames before the first are silence; finish() runs the interpolator out
// over silence after the last frame.
class TruePeakMeter final
{
public:
    TruePeakMeter(std::uint32_t sampleRate, unsigned channels);

    static unsigned oversamplingFor(std::uint32_t sampleRate);
    unsigned oversampling() const { return m_factor; }

    // The first frame given is frame `frame` of the file (0 by default):
    // for a meter that starts part-way, so that peakFrame() counts from the
    // file's start. Set before any frames.
    void setStartFrame(std::uint64_t frame) { m_fed = frame; }
    // Feeds frames in file order, in pieces of any size.
    void add(const float *interleaved, std::size_t frames);
    // Runs the interpolator out past the last frame given.
    void finish();

    // Largest magnitude so far (full scale 1.0), per channel and overall.
    double peak(unsigned channel) const { return double(m_peak[channel]); }
    double peak() const;
    // The frame (of the file) at which a channel's peak lies, to within a
    // frame; 0 while there is none.
    std::uint64_t peakFrame(unsigned channel) const { return m_peakFrame[channel]; }

    // Interpolated magnitudes of one channel's samples for the limiter:
    // for each of `count` samples of `history` (which holds taps() - 1
    // samples before them), the largest magnitude of the oversampled signal
    // in the sample period that ends at it, delay() samples back.
    // Writes `count` values into `out`, taking the larger with what is there.
    void interpolatedPeaks(const float *history, std::size_t count, float *out) const;
    static constexpr unsigned taps() { return kTaps; }
    static constexpr unsigned delay() { return kTaps / 2; }

private:
    static constexpr unsigned kTaps = 12;
    static constexpr std::size_t kChunk = 1024;

    void addChannel(unsigned c, std::size_t frames);

    unsigned m_channels;
    unsigned m_factor;
    std::vector<float> m_coeff;      // [phase * kTaps + k]
    float m_bound = 1.0f;            // largest sum of |coefficients| of a phase
    std::vector<std::vector<float>> m_buf; // per channel: history, then new samples
    std::vector<float> m_peak;
    std::vector<std::uint64_t> m_peakFrame;
    std::uint64_t m_fed = 0; // frames given so far, from the file's start
};
