/*
 * Collects per-frame energy and flatness while samples stream in, then derives the rest in one go.
 * finish closes the last frame and runs three steps whose order matters: classify marks music,
 * trackNoise leaves those frames out of the noise level, and followClasses turns the marks into
 * smooth weights. The per-frame vectors share one index and, after finish, one length. Noise
 * levels, music marks and weights are meaningful only from then on.
 */
#include "denoiser/levelanalysis.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double framesPerSecond = 50.0; // 20 ms frames
// Window over which speech's gaps are counted.
constexpr std::size_t gapWindowFrames = 50;
// A frame is a gap when its energy is below this share of the window's mean.
constexpr double gapEnergyShare = 0.5;
// Fewer gaps than this share of the window's frames ...
constexpr double musicGapShare = 0.08;
// ... and a mean flatness below this: music. White noise is near 0.5.
constexpr double musicFlatness = 0.15;
constexpr double silenceDb = -120.0;

double toDb(double energy)
{
    // The small term turns zero energy into -120 dB instead of minus infinity; a mean square of
    // 0.25 gives about -6 dB.
    return 10.0 * std::log10(energy + 1e-12);
}

} // namespace

// At 44100 Hz a frame has 882 samples. The later initialisers use m_frameLength, so it must stay
// declared before them.
LevelAnalysis::LevelAnalysis(int sampleRate, int channels)
    : m_channels(channels)
    , m_frameLength(std::max(1L, long(std::lround(sampleRate / framesPerSecond))))
    , m_frameSeconds(double(m_frameLength) / sampleRate)
    , m_flatnessMeter(int(m_frameLength))
{
    m_mono.reserve(std::size_t(m_frameLength));
}

// Calls need not end on a frame boundary: a partly filled frame waits in m_mono for the next call.
void LevelAnalysis::addSamples(const float *interleaved, long frames)
{
    for (long i = 0; i < frames; ++i) {
        double mixed = 0.0;
        for (int c = 0; c < m_channels; ++c)
            mixed += interleaved[i * m_channels + c];
        m_mono.push_back(float(mixed / m_channels));
        if (long(m_mono.size()) == m_frameLength)
            closeFrame();
    }
}

void LevelAnalysis::closeFrame()
{
    if (m_mono.empty())
        return;
    double sum = 0.0;
    for (float v : m_mono)
        sum += double(v) * v;
    // Divided by the real size, so a short last frame is comparable with full ones.
    m_energy.push_back(sum / double(m_mono.size()));
    m_flatness.push_back(float(m_flatnessMeter.measure(m_mono.data(), int(m_mono.size()))));
    m_mono.clear();
}

void LevelAnalysis::finish(const DenoiserOptions &options, const ModelParameters &parameters)
{
    closeFrame();
    classify();
    trackNoise(parameters);
    followClasses(options, parameters);
}

void LevelAnalysis::classify()
{
    const std::size_t count = m_energy.size();
    m_music.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        // The window runs 25 frames back and 25 on: frame 100 looks at 75 to 124. Near the start
        // it keeps its 50 frames but is no longer centred; near the end it shrinks.
        const std::size_t from = i > gapWindowFrames / 2 ? i - gapWindowFrames / 2 : 0;
        const std::size_t to = std::min(count, from + gapWindowFrames);
        double mean = 0.0;
        double flatness = 0.0;
        for (std::size_t j = from; j < to; ++j) {
            mean += m_energy[j];
            flatness += m_flatness[j];
        }
        mean /= double(to - from);
        flatness /= double(to - from);
        std::size_t gaps = 0;
        for (std::size_t j = from; j < to; ++j)
            gaps += m_energy[j] < gapEnergyShare * mean;
        // In a full window of 50 this means at most 3 gaps. Digital silence has no gaps either,
        // but its flatness of 1 keeps it from counting as music.
        m_music[i] = double(gaps) < musicGapShare * double(to - from) && flatness < musicFlatness;
    }
}

void LevelAnalysis::trackNoise(const ModelParameters &parameters)
{
    const std::size_t count = m_energy.size();
    // Reorders the vector it is given, so callers pass a copy of the energies. With 300 levels and
    // the 10th percentile it picks index 29 in ascending order.
    auto percentileDb = [&parameters](std::vector<double> &levels) {
        if (levels.empty())
            return silenceDb;
        const auto nth = levels.begin() + long(double(levels.size() - 1) * parameters.noisePercentile / 100.0);
        std::nth_element(levels.begin(), nth, levels.end());
        return toDb(*nth);
    };
    std::vector<double> window;
    for (std::size_t i = 0; i < count; ++i) {
        if (!m_music[i])
            window.push_back(m_energy[i]);
    }
    // Where a window holds music only, the recording's own noise level.
    const double overall = percentileDb(window);

    // One value per second of frames, from the window centred on that second.
    m_noiseDb.assign(count, overall);
    const std::size_t step = std::size_t(framesPerSecond);
    // Half the window in frames: 6 s gives 150, so the block starting at frame 500 is measured
    // over 375 to 674.
    const std::size_t half = std::max<std::size_t>(1, std::size_t(parameters.trackingWindowSeconds * framesPerSecond / 2));
    for (std::size_t start = 0; start < count; start += step) {
        const std::size_t centre = std::min(count - 1, start + step / 2);
        const std::size_t from = centre > half ? centre - half : 0;
        const std::size_t to = std::min(count, centre + half);
        window.clear();
        for (std::size_t j = from; j < to; ++j) {
            if (!m_music[j])
                window.push_back(m_energy[j]);
        }
        const double level = window.empty() ? overall : percentileDb(window);
        std::fill(m_noiseDb.begin() + long(start), m_noiseDb.begin() + long(std::min(count, start + step)), level);
    }
}

void LevelAnalysis::followClasses(const DenoiserOptions &options, const ModelParameters &parameters)
{
    const std::size_t count = m_energy.size();
    m_weight.assign(count, 1.0f);
    if (options.alwaysOn)
        return;
    // Weight change per frame: 20 ms over a 0.25 s fade is 0.08, so a full fade takes 13 frames.
    // Without a fade the weight switches in one frame.
    const double fadeStep = parameters.fadeSeconds > 0.0 ? m_frameSeconds / parameters.fadeSeconds : 1.0;
    bool reducing = true; // a recording starts as speech
    double run = 0.0;     // seconds the other class has lasted
    double weight = 1.0;
    for (std::size_t i = 0; i < count; ++i) {
        // True when the frame contradicts the current state: music while reducing, or no music
        // while not. A single agreeing frame resets the run, so only an unbroken stretch flips the
        // state.
        const bool other = reducing == bool(m_music[i]);
        run = other ? run + m_frameSeconds : 0.0;
        if (other && run >= (reducing ? options.speechToMusicSeconds : options.musicToSpeechSeconds)) {
            reducing = !reducing;
            run = 0.0;
        }
        weight = reducing ? std::min(1.0, weight + fadeStep) : std::max(0.0, weight - fadeStep);
        m_weight[i] = float(weight);
    }
}

double LevelAnalysis::reductionWeight(long long sample) const
{
    if (m_weight.empty())
        return 1.0;
    // Frame centres lie at whole positions. With 960-sample frames, sample 960 maps to about 0.5,
    // midway between the first two weights; before the first centre and after the last the end
    // weight holds.
    const double position = (double(sample) + 0.5) / double(m_frameLength) - 0.5;
    if (position <= 0.0)
        return m_weight.front();
    const std::size_t index = std::size_t(position);
    if (index + 1 >= m_weight.size())
        return m_weight.back();
    const double t = position - double(index);
    return m_weight[index] * (1.0 - t) + m_weight[index + 1] * t;
}
