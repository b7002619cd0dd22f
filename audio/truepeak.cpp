#include "audio/truepeak.h"

#include <algorithm>
#include <cmath>

namespace {

double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-12 * sum)
            break;
    }
    return sum;
}

// Kaiser window parameter of the interpolator: with 12 taps per phase this
// keeps the pass band flat to 0.35 of the sampling rate and the images
// below -60 dB from 0.66 of it on.
constexpr double kKaiserBeta = 6.0;

// acc[i] = sum_k h[k] * x[i + taps - 1 - k]; out[i] = max(out[i], |acc[i]|).
// Written so that the compiler vectorises the loop over i.
#define BRIVASTO_PHASE_RUN(name, attributes)                                                     \
    attributes void name(const float *x, std::size_t n, const float *h, unsigned taps, float *out) \
    {                                                                                            \
        float acc[1024];                                                                         \
        for (std::size_t i = 0; i < n; ++i)                                                      \
            acc[i] = 0.0f;                                                                       \
        for (unsigned k = 0; k < taps; ++k) {                                                    \
            const float c = h[k];                                                                \
            const float *in = x + (taps - 1 - k);                                                \
            for (std::size_t i = 0; i < n; ++i)                                                  \
                acc[i] += c * in[i];                                                             \
        }                                                                                        \
        for (std::size_t i = 0; i < n; ++i)                                                      \
            out[i] = std::max(out[i], std::fabs(acc[i]));                                        \
    }

#define BRIVASTO_MAX_ABS(name, attributes)                                                       \
    attributes float name(const float *x, std::size_t n)                                         \
    {                                                                                            \
        float m = 0.0f;                                                                          \
        for (std::size_t i = 0; i < n; ++i)                                                      \
            m = std::max(m, std::fabs(x[i]));                                                    \
        return m;                                                                                \
    }

BRIVASTO_PHASE_RUN(phaseRunPlain, )
BRIVASTO_MAX_ABS(maxAbsPlain, )

using PhaseRun = void (*)(const float *, std::size_t, const float *, unsigned, float *);
using MaxAbs = float (*)(const float *, std::size_t);

// The loops once more for AVX2 with FMA where the processor has them,
// chosen at run time (not through ifunc resolvers, which run before a
// sanitizer's runtime is up).
#if defined(__x86_64__) || defined(__i386__)
BRIVASTO_PHASE_RUN(phaseRunAvx2, __attribute__((target("avx2,fma"))))
BRIVASTO_MAX_ABS(maxAbsAvx2, __attribute__((target("avx2,fma"))))
bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}
PhaseRun phaseRunner() { return hasAvx2() ? phaseRunAvx2 : phaseRunPlain; }
MaxAbs maxAbsRunner() { return hasAvx2() ? maxAbsAvx2 : maxAbsPlain; }
#else
PhaseRun phaseRunner() { return phaseRunPlain; }
MaxAbs maxAbsRunner() { return maxAbsPlain; }
#endif

void phaseRun(const float *x, std::size_t n, const float *h, unsigned taps, float *out)
{
    static const PhaseRun run = phaseRunner();
    run(x, n, h, taps, out);
}

float maxAbs(const float *x, std::size_t n)
{
    static const MaxAbs run = maxAbsRunner();
    return run(x, n);
}

} // namespace

unsigned TruePeakMeter::oversamplingFor(std::uint32_t sampleRate)
{
    if (sampleRate < 96000)
        return 4;
    if (sampleRate < 192000)
        return 2;
    return 1;
}

TruePeakMeter::TruePeakMeter(std::uint32_t sampleRate, unsigned channels)
    : m_channels(std::max(1u, channels))
    , m_factor(oversamplingFor(sampleRate))
    , m_coeff(std::size_t(m_factor) * kTaps)
    , m_buf(m_channels, std::vector<float>(kTaps - 1 + kChunk, 0.0f))
    , m_peak(m_channels, 0.0f)
    , m_peakFrame(m_channels, 0)
{
    const double half = kTaps / 2.0;
    for (unsigned p = 0; p < m_factor; ++p) {
        const double frac = double(p) / m_factor;
        double sum = 0.0;
        std::vector<double> h(kTaps);
        for (unsigned k = 0; k < kTaps; ++k) {
            // Distance of tap k's sample from the interpolated point.
            const double u = double(delay()) - double(k) - frac;
            const double sinc = u == 0.0 ? 1.0 : std::sin(M_PI * u) / (M_PI * u);
            const double r = u / half;
            const double window = std::fabs(r) >= 1.0 ? 0.0 : besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / besselI0(kKaiserBeta);
            h[k] = sinc * window;
            sum += h[k];
        }
        double absSum = 0.0;
        for (unsigned k = 0; k < kTaps; ++k) {
            // Unity gain at 0 Hz for every phase; phase 0 is then exactly
            // the delayed sample.
            m_coeff[p * kTaps + k] = float(h[k] / sum);
            absSum += std::fabs(h[k] / sum);
        }
        m_bound = std::max(m_bound, float(absSum * 1.0001));
    }
}

double TruePeakMeter::peak() const
{
    return double(*std::max_element(m_peak.begin(), m_peak.end()));
}

void TruePeakMeter::add(const float *in, std::size_t frames)
{
    while (frames > 0) {
        const std::size_t n = std::min(frames, kChunk);
        for (unsigned c = 0; c < m_channels; ++c) {
            float *dst = m_buf[c].data() + kTaps - 1;
            for (std::size_t i = 0; i < n; ++i)
                dst[i] = in[i * m_channels + c];
            addChannel(c, n);
        }
        m_fed += n;
        in += n * m_channels;
        frames -= n;
    }
}

void TruePeakMeter::addChannel(unsigned c, std::size_t n)
{
    float *buf = m_buf[c].data();
    // No output of this piece can exceed the bound times its largest
    // sample; most pieces of a file are far below the peak found so far.
    const float largest = maxAbs(buf, n + kTaps - 1);
    if (largest * m_bound > m_peak[c]) {
        float out[kChunk];
        if (m_factor == 1) {
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::fabs(buf[i + kTaps - 1 - delay()]);
        } else {
            std::fill(out, out + n, 0.0f);
            interpolatedPeaks(buf, n, out);
        }
        const float piece = maxAbs(out, n);
        if (piece > m_peak[c]) {
            m_peak[c] = piece;
            // Value i lies just after frame m_fed + i - delay().
            const std::size_t at = std::size_t(std::find(out, out + n, piece) - out);
            m_peakFrame[c] = m_fed + at > delay() ? m_fed + at - delay() : 0;
        }
    }
    std::copy(buf + n, buf + n + kTaps - 1, buf);
}

void TruePeakMeter::interpolatedPeaks(const float *history, std::size_t count, float *out) const
{
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(count - done, kChunk);
        for (unsigned p = 0; p < m_factor; ++p)
            phaseRun(history + done, n, m_coeff.data() + std::size_t(p) * kTaps, kTaps, out + done);
        done += n;
    }
}

void TruePeakMeter::finish()
{
    const std::vector<float> silence(std::size_t(kTaps) * m_channels, 0.0f);
    add(silence.data(), kTaps);
}
