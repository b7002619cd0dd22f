/*
 * Checks the loudness meter and the parts it is built from: the block plan, the accumulator, the
 * stereo filter loops and the read-ahead. Signals are generated, written to a temporary directory
 * and measured, then compared with known levels, with readings pinned to 0.001 and with a slow,
 * plain computation of the same figures. Other tests measure one signal in two ways, in pieces,
 * with another loop or in two halves, and demand the same result. A channel that delivers numbered
 * frames shows that the read-ahead neither loses, repeats nor reorders data. A meter is built on a
 * path, set up, measured once and then read through its getters.
 */
#include "audiofixtures.h"
#include "audio/blockplan.h"
#include "audio/filterclass.h"
#include "audio/fusedfilterpair.h"
#include "audio/loudnessaccumulator.h"
#include "audio/loudnessmeter.h"
#include "audio/readahead.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

namespace {

using fixtures::appendSine;

// Float files hand the meter exactly the generated samples, so results can be compared far more
// closely than 16 bits would allow.
constexpr int FloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// The "pinned" columns are the readings of the meter's first, exact
// section-by-section loop; any faster loop must stay this close to them.
constexpr double PinTolerance = 0.001;

// Noise whose level changes every `step` frames, with silent stretches, so
// that both gates have blocks to drop.
std::vector<float> steppedNoise(int channels, std::size_t frames, std::size_t step, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    // 0.0 and 0.0003 are for the absolute gate: uniform noise at 0.0003 has an RMS of about -75
    // dB. The levels from 0.02 to 0.9 give the relative gate its work.
    const float levels[] = {0.5f, 0.0f, 0.02f, 0.9f, 0.0003f, 0.2f};
    std::vector<float> s(frames * std::size_t(channels));
    for (std::size_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c)
            s[n * std::size_t(channels) + std::size_t(c)] = levels[(n / step + std::size_t(c)) % 6] * dist(rng);
    return s;
}

// 5.1 (six channels): L, R, C 1.0, LFE left out, surrounds 1.41; other
// layouts: channels 3 and 4 weigh 1.41.
double channelWeight(unsigned c, unsigned channels)
{
    if (channels == 6) {
        static const double surround[] = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
        // Here the fourth channel is the LFE and the surrounds follow it, unlike in the
        // five-channel table below.
        return surround[c];
    }
    static const double weights[] = {1.0, 1.0, 1.0, 1.41, 1.41};
    return c < 5 ? weights[c] : 1.0;
}

// The measurement written the plain way: the whole signal filtered at once
// and every block summed over its own frames.
struct Reference
{
    double lufs = 0.0;
    double dbRms = 0.0;
};

// Deliberately slow and direct: it filters the span of the blocks in one go, sums each block anew
// and gates afterwards. It holds no running sums that could hide an error, but it does use the
// same filter classes as the meter, so a change in those would move both.
Reference referenceMeasure(const std::vector<float> &data, unsigned channels, unsigned rate, const std::string &cls)
{
    Reference ref;
    const std::size_t frames = data.size() / channels;
    // Also keeps the division by the sample count further down from seeing zero.
    if (frames == 0)
        return {-100.0, -100.0};
    // An integer division on purpose: only whole seconds are measured. 523200 frames at 48 kHz are
    // 10.9 s and give T = 10.
    const double T = double(frames / rate);
    // The block length is widened from float and so is slightly more than 0.4. It must stay this
    // way, or the block edges of long signals would differ from the meter's by a few frames.
    const double Tg = double(0.4f);
    // Blocks start a quarter of their length apart. For T = 10 that is 9.6 / 0.1 + 1 = 97; for
    // less than a second T is 0 and the result is -3.
    const long long nb = std::llround((T - Tg) / (Tg * 0.25)) + 1;
    // At least one block is laid out even when the count is negative, so that short signals have a
    // span to take the RMS from.
    const std::size_t blocks = std::size_t(std::max(nb, 1LL));
    // Turns a position in block lengths into a frame. It truncates, and start and end go through
    // the same rounding, so the end of block j is the start of block j + 4.
    const auto bound = [&](double k) { return std::size_t(k * Tg * double(rate)); };
    const std::size_t end = bound((double(blocks - 1) * 0.25 + 1.0));

    // Zeros fill up what the signal lacks, since the last block may reach past its end: 0.3 s at
    // 48 kHz are 14400 frames, the block is 19200.
    std::vector<float> y(end * channels, 0.0f);
    // The padding is left out of the RMS, which is taken over samples that exist.
    const std::size_t delivered = std::min(end, frames) * channels;
    double sumSquares = 0.0;
    for (std::size_t i = 0; i < delivered; ++i) {
        y[i] = data[i];
        // Summed before the filters run, because the RMS level is that of the unweighted signal.
        sumSquares += double(data[i]) * double(data[i]);
    }
    std::vector<IIRFilter> chain = FilterClass::build(cls, double(rate));
    FilterClass::apply(chain, y.data(), y.size(), channels);

    std::vector<std::vector<double>> z(channels, std::vector<double>(blocks));
    for (std::size_t j = 0; j < blocks; ++j) {
        const std::size_t l = bound(double(j) * 0.25), u = bound(double(j) * 0.25 + 1.0);
        for (unsigned c = 0; c < channels; ++c) {
            double s = 0.0;
            for (std::size_t n = l; n < u; ++n) {
                const float v = y[n * channels + c];
                // Squared as a float and then widened; squaring as a double would give slightly
                // different sums.
                s += double(v * v);
            }
            // Divided by the nominal block length and not by u - l, which truncation can make a
            // frame shorter or longer.
            z[c][j] = (1.0 / (double(rate) * Tg)) * s;
        }
    }
    std::vector<double> L(blocks);
    std::vector<double> zbar(channels, 0.0);
    int passing = 0;
    for (std::size_t j = 0; j < blocks; ++j) {
        double sum = 0.0;
        for (unsigned c = 0; c < channels; ++c)
            sum += channelWeight(c, unsigned(channels)) * z[c][j];
        // The small constant keeps the logarithm finite for a silent block, at about -100.7.
        L[j] = 10.0 * std::log10(sum + 1e-10) - 0.691;
        // First gate, absolute: blocks from -70 up form the mean that the relative gate hangs on.
        // A silent block gives minus infinity and fails.
        if (10.0 * std::log10(sum) - 0.691 >= -70.0) {
            ++passing;
            for (unsigned c = 0; c < channels; ++c)
                zbar[c] += z[c][j];
        }
    }
    double rel = 0.0;
    for (unsigned c = 0; c < channels; ++c)
        rel += channelWeight(c, unsigned(channels)) * (passing ? zbar[c] / passing : 0.0);
    // The relative gate lies 10 LU under the mean of the blocks that passed the first one.
    const double gammaR = 10.0 * std::log10(rel) - 0.691 - 10.0;
    std::vector<double> zg(channels, 0.0);
    int counted = 0;
    for (std::size_t j = 0; j < blocks; ++j) {
        // Second pass: a block has to lie above both thresholds. If none does, the total stays 0
        // and the loudness is minus infinity.
        if (L[j] > gammaR && L[j] > -70.0) {
            ++counted;
            for (unsigned c = 0; c < channels; ++c)
                zg[c] += z[c][j];
        }
    }
    double total = 0.0;
    for (unsigned c = 0; c < channels; ++c)
        total += channelWeight(c, unsigned(channels)) * (counted ? zg[c] / counted : 0.0);
    ref.lufs = 10.0 * std::log10(total) - 0.691;
    // The constant makes digital silence read -160 dB instead of minus infinity.
    ref.dbRms = 20.0 * std::log10(std::sqrt(sumSquares / double(delivered)) + 1e-8);
    // Less than a whole second has no valid block count, so the RMS level takes the place of the
    // loudness.
    if (nb < 1)
        ref.lufs = ref.dbRms;
    return ref;
}

// Stereo float frames numbered 0, 1, 2, ... (both samples of frame n are n),
// `available` of them, then the end of the data or a read error.
class CountingChannel final : public audiolib::AudioChannel
{
public:
    CountingChannel(std::int64_t available, bool failAtEnd)
        : m_available(available)
        , m_failAtEnd(failAtEnd)
    {
    }
    bool isOpen() const override { return true; }
    // Tells the test how far the source was read, including frames the consumer never received.
    std::int64_t position() const { return m_position; }
    // Stereo float makes 8 bytes per frame, which the block size in readAhead() counts on.
    audiolib::ChannelInfo info() const override
    {
        audiolib::ChannelInfo ci;
        ci.sampleRate = 48000;
        ci.channels = 2;
        ci.floatSamples = true;
        ci.sourceIsFloat = true;
        ci.sourceBits = 32;
        return ci;
    }

private:
    std::int64_t readFrames(void *buffer, std::int64_t frames, bool) override
    {
        const std::int64_t n = std::min(frames, m_available - m_position);
        // The error comes after all available frames were delivered, so good blocks reach the
        // consumer before the failure does.
        if (n == 0 && m_failAtEnd) {
            fail(audiolib::DecodeError);
            return -1;
        }
        auto *out = static_cast<float *>(buffer);
        for (std::int64_t i = 0; i < n; ++i)
            out[2 * i] = out[2 * i + 1] = float(m_position + i);
        m_position += n;
        return n;
    }

    std::int64_t m_available;
    bool m_failAtEnd;
    std::int64_t m_position = 0;
};

// Infinities have to be equal, since subtracting two of them gives NaN. A NaN is not close to
// anything, because the comparison is then false.
bool close(double a, double b, double tolerance)
{
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    return std::fabs(a - b) <= tolerance;
}

} // namespace

class TestLoudnessMeter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sine997_data();
    void sine997();
    void zerosFailTheGate();
    void emptyFile();
    void blockCounts_data();
    void blockCounts();
    void trailingFractionIsNotMeasured();
    void shortFilesReadTheirRmsLevel_data();
    void shortFilesReadTheirRmsLevel();
    void peakCoversTheWholeFile_data();
    void peakCoversTheWholeFile();
    void matchesPlainComputation_data();
    void matchesPlainComputation();
    void pieceSizesDoNotMatter();
    void stereoLoopsAgree_data();
    void stereoLoopsAgree();
    void ebuTech3341_data();
    void ebuTech3341();
    void nonFiniteSamplesCountAsSilence_data();
    void nonFiniteSamplesCountAsSilence();
    void readAhead_data();
    void readAhead();
    void twoHalvesReadAsOnePass_data();
    void twoHalvesReadAsOnePass();
    void twoHalves_fileCutShortFails();
    void refusals();

private:
    // Writes the samples as a float file into the test directory and returns its path; a file of
    // that name is overwritten. A failure aborts the program, as QVERIFY cannot be used in a
    // function that returns a value.
    std::string write(const QString &name, int channels, int rate, const std::vector<float> &data)
    {
        const std::string path = m_dir.filePath(name).toStdString();
        if (!fixtures::writeFloats(path, FloatWav, channels, rate, data))
            qFatal("cannot write %s", path.c_str());
        return path;
    }

    QTemporaryDir m_dir;
};

void TestLoudnessMeter::sine997_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("lufs");
    QTest::addColumn<double>("dbRms");
    QTest::addColumn<double>("pinned");
    QTest::newRow("mono") << 1 << -3.05 << -3.01 << -3.051690;
    // The second channel doubles the summed power and adds 3.01 dB of loudness. The RMS is a mean
    // over all samples and does not change.
    QTest::newRow("stereo") << 2 << -0.04 << -3.01 << -0.041390;
}

void TestLoudnessMeter::sine997()
{
    QFETCH(int, channels);
    QFETCH(double, lufs);
    QFETCH(double, dbRms);
    QFETCH(double, pinned);
    std::vector<float> s;
    appendSine(s, channels, 48000, 997.0, 5.0, {0.0});
    LoudnessMeter meter(write("sine.wav", channels, 48000, s), "K-weighting", 0.4f);
    QVERIFY(!meter.isMeasured());
    const double result = meter.integratedLoudness();
    // The return value and the getter must be the same figure.
    QCOMPARE(result, meter.lufs());
    QVERIFY(meter.isMeasured());
    QVERIFY2(close(meter.lufs(), lufs, 0.01), qPrintable(QString::number(meter.lufs())));
    QVERIFY2(close(meter.dbRms(), dbRms, 0.01), qPrintable(QString::number(meter.dbRms())));
    // Much tighter than the check against the theoretical level above, so that small drifts are
    // noticed.
    QVERIFY2(close(meter.lufs(), pinned, PinTolerance), qPrintable(QString::number(meter.lufs(), 'f', 6)));
    QCOMPARE(meter.sampleRate(), 48000u);
    QCOMPARE(meter.channels(), unsigned(channels));
    // Frames and not samples: the count is the same for mono and stereo.
    QCOMPARE(meter.frames(), std::uint64_t(5 * 48000));
}

void TestLoudnessMeter::zerosFailTheGate()
{
    const std::vector<float> zeros(3 * 44100 * 2, 0.0f);
    LoudnessMeter meter(write("zeros.wav", 2, 44100, zeros), "K-weighting", 0.4f);
    const double lufs = meter.integratedLoudness();
    // No block passes the gates, so there is no loudness to give; the measurement still counts as
    // done.
    QVERIFY(std::isinf(lufs) && lufs < 0);
    // The RMS has a floor of 1e-8, which is -160 dB.
    QVERIFY(qFuzzyCompare(meter.dbRms(), -160.0));
    QVERIFY(meter.isMeasured());
}

void TestLoudnessMeter::emptyFile()
{
    LoudnessMeter meter(write("empty.wav", 2, 48000, {}), "K-weighting", 0.4f);
    QCOMPARE(meter.frames(), std::uint64_t(0));
    // A file without frames reads -100, which tells it apart from a silent one with its minus
    // infinity.
    QCOMPARE(meter.integratedLoudness(), -100.0);
    QCOMPARE(meter.lufs(), -100.0);
    QCOMPARE(meter.dbRms(), -100.0);
    QVERIFY(meter.isMeasured());
}

void TestLoudnessMeter::blockCounts_data()
{
    QTest::addColumn<qulonglong>("frames");
    QTest::addColumn<uint>("rate");
    QTest::addColumn<qlonglong>("nominal");
    QTest::addColumn<qulonglong>("lastStart");
    QTest::addColumn<qulonglong>("lastEnd");
    QTest::newRow("1 s") << 48000ull << 48000u << 7ll << 28800ull << 48000ull;
    QTest::newRow("10 s") << 480000ull << 48000u << 97ll << 460800ull << 480000ull;
    // Same plan as for 10 s, since the last 0.9 s do not make a whole second.
    QTest::newRow("10.9 s") << 523200ull << 48000u << 97ll << 460800ull << 480000ull;
    // The nominal count goes below zero for less than a second, while one real block of 0.4 s,
    // 19200 frames, remains.
    QTest::newRow("0.5 s") << 24000ull << 48000u << -3ll << 0ull << 19200ull;
    // The widened block size lets the last block of an hour reach 2 frames
    // past the end.
    QTest::newRow("1 h") << 172800000ull << 48000u << 35997ll << 172780802ull << 172800002ull;
}

void TestLoudnessMeter::blockCounts()
{
    QFETCH(qulonglong, frames);
    QFETCH(uint, rate);
    QFETCH(qlonglong, nominal);
    QFETCH(qulonglong, lastStart);
    QFETCH(qulonglong, lastEnd);
    const BlockPlan plan(frames, rate, 0.4f);
    QCOMPARE(plan.nominalCount(), nominal);
    // The plan never has fewer than one block, so the last index below cannot wrap around.
    QCOMPARE(plan.blockCount(), std::size_t(std::max(nominal, 1LL)));
    const std::size_t last = plan.blockCount() - 1;
    QCOMPARE(qulonglong(plan.blockStart(last)), lastStart);
    QCOMPARE(qulonglong(plan.blockEnd(last)), lastEnd);
    QCOMPARE(qulonglong(plan.endFrame()), lastEnd);
    // consecutive blocks start a quarter block apart and overlap by three
    if (plan.blockCount() > 1)
        QCOMPARE(plan.blockEnd(0), plan.blockStart(4));

    // The row of an hour is checked on the plan alone, without writing and measuring such a file.
    if (frames <= 480000) {
        // the meter measures the same blocks
        const std::vector<float> s(frames, 0.1f);
        LoudnessMeter meter(write("blocks.wav", 1, int(rate), s), "K-weighting", 0.4f);
        meter.integratedLoudness();
        QCOMPARE(meter.blockCount(), plan.blockCount());
        // In mono, samples equal frames. The smaller value applies because the file may be longer
        // than the blocks or end before them.
        QCOMPARE(meter.sampleCount(), std::uint64_t(std::min<qulonglong>(frames, lastEnd)));
    }
}

void TestLoudnessMeter::trailingFractionIsNotMeasured()
{
    std::vector<float> tenSeconds;
    appendSine(tenSeconds, 2, 48000, 440.0, 10.0, {-20.0, -26.0});
    std::vector<float> longer = tenSeconds;
    // At full scale, so the tail would raise both figures clearly if any of it were measured.
    appendSine(longer, 2, 48000, 3000.0, 0.9, {0.0}); // loud, but past the last whole second

    LoudnessMeter a(write("ten.wav", 2, 48000, tenSeconds), "K-weighting", 0.4f);
    LoudnessMeter b(write("tenpointnine.wav", 2, 48000, longer), "K-weighting", 0.4f);
    a.integratedLoudness();
    b.integratedLoudness();
    QCOMPARE(b.frames(), std::uint64_t(523200));
    // The file has 523200 frames, but 10 s of two channels, 960000 samples, enter the result.
    QCOMPARE(b.sampleCount(), std::uint64_t(480000 * 2));
    QCOMPARE(b.lufs(), a.lufs());
    QCOMPARE(b.dbRms(), a.dbRms());
}

void TestLoudnessMeter::peakCoversTheWholeFile_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("spikeAt");
    QTest::addColumn<float>("spike");
    QTest::addColumn<float>("nonFinite");
    QTest::newRow("inside the blocks") << 3.0 << 1.3 << -0.7f << 0.0f;
    // Only the first 2 s lie within blocks here, so the spike at 2.3 s is found just by a search
    // that goes on to the end of the file.
    QTest::newRow("in the trailing fraction") << 2.5 << 2.3 << 0.9f << 0.0f;
    // The single block ends at 0.4 s, before the spike.
    QTest::newRow("past the one block of a short file") << 0.5 << 0.45 << 0.6f << 0.0f;
    QTest::newRow("infinity does not count") << 2.0 << 1.0 << 0.3f << std::numeric_limits<float>::infinity();
    QTest::newRow("NaN does not count") << 2.0 << 1.0 << 0.3f << std::numeric_limits<float>::quiet_NaN();
}

// The gain is applied to every sample, so the peak that decides about
// clipping is that of the whole file, found in the same pass.
void TestLoudnessMeter::peakCoversTheWholeFile()
{
    QFETCH(double, seconds);
    QFETCH(double, spikeAt);
    QFETCH(float, spike);
    QFETCH(float, nonFinite);
    std::vector<float> s;
    appendSine(s, 2, 48000, 440.0, seconds, {-20.0});
    // In the right channel. The tone peaks at 0.1, so the spike decides the reading, and the
    // negative one needs its absolute value.
    s[std::size_t(spikeAt * 48000) * 2 + 1] = spike;
    // Zero means that the row has no broken sample. A NaN compares unequal to zero and is
    // therefore written.
    if (nonFinite != 0.0f)
        s[100] = nonFinite;
    LoudnessMeter meter(write("peak.wav", 2, 48000, s), "K-weighting", 0.4f);
    // Zero until a measurement has run.
    QCOMPARE(meter.peak(), 0.0);
    meter.integratedLoudness();
    // The float file keeps the spike unrounded, so no tolerance is given.
    QCOMPARE(meter.peak(), double(std::abs(spike)));
}

void TestLoudnessMeter::shortFilesReadTheirRmsLevel_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("measuredFrames");
    // 24000 frames are in the file, but the one block takes 0.4 s of them, 19200.
    QTest::newRow("0.5 s") << 0.5 << 19200;
    // The block would need 19200 frames; the RMS is taken over the 9600 that exist, not over the
    // padded length.
    QTest::newRow("0.2 s, shorter than a block") << 0.2 << 9600;
}

void TestLoudnessMeter::shortFilesReadTheirRmsLevel()
{
    QFETCH(double, seconds);
    QFETCH(int, measuredFrames);
    // quieter in the first 0.4 s than after, so the measured span shows
    std::vector<float> s;
    appendSine(s, 2, 48000, 1000.0, std::min(seconds, 0.4), {-12.0});
    if (seconds > 0.4)
        appendSine(s, 2, 48000, 1000.0, seconds - 0.4, {0.0});
    LoudnessMeter meter(write("short.wav", 2, 48000, s), "K-weighting", 0.4f);
    meter.integratedLoudness();

    double sum = 0.0;
    // Recomputes the level from the generated samples over the span the row names. Had the louder
    // rest after 0.4 s been included, the level would be clearly higher.
    for (int i = 0; i < measuredFrames * 2; ++i)
        sum += double(s[std::size_t(i)]) * double(s[std::size_t(i)]);
    const double expected = 20.0 * std::log10(std::sqrt(sum / (measuredFrames * 2)) + 1e-8);
    QCOMPARE(meter.sampleCount(), std::uint64_t(measuredFrames * 2));
    QVERIFY(std::fabs(meter.dbRms() - expected) < 1e-9);
    // With less than a second both getters give the RMS level.
    QCOMPARE(meter.lufs(), meter.dbRms());
    QCOMPARE(meter.blockCount(), std::size_t(1));
}

void TestLoudnessMeter::matchesPlainComputation_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("className");
    QTest::addColumn<double>("pinned");
    QTest::newRow("stereo 48k") << 2 << 48000 << 48000 * 7 + 12345 << "K-weighting" << -6.135041;
    QTest::newRow("stereo whole seconds") << 2 << 48000 << 48000 * 6 << "K-weighting" << -5.964570;
    QTest::newRow("mono 44.1k") << 1 << 44100 << 44100 * 5 + 77 << "K-weighting" << -8.327910;
    QTest::newRow("3 channels") << 3 << 32000 << 32000 * 4 + 5 << "K-weighting" << -4.182755;
    QTest::newRow("5.0 surround") << 5 << 48000 << 48000 * 4 << "K-weighting" << -1.496819;
    // The odd frame after the whole seconds must not change the result.
    QTest::newRow("5.1: LFE left out") << 6 << 22050 << 22050 * 3 + 1 << "K-weighting" << -1.742054;
    QTest::newRow("9 channels, plain filter path") << 9 << 16000 << 16000 * 3 << "K-weighting" << 0.523835;
    QTest::newRow("stereo DeMan") << 2 << 96000 << 96000 * 3 + 3 << "DeMan" << -6.187734;
    // Shorter than a second, so the pinned value is an RMS level and not a gated loudness.
    QTest::newRow("stereo 0.3 s") << 2 << 48000 << 14400 << "K-weighting" << -13.801624;
}

void TestLoudnessMeter::matchesPlainComputation()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, frames);
    QFETCH(QString, className);
    QFETCH(double, pinned);
    // The level changes three times a second, so blocks of 0.4 s often straddle a change.
    const std::vector<float> s = steppedNoise(channels, std::size_t(frames), std::size_t(rate) / 3, 11);
    const Reference ref = referenceMeasure(s, unsigned(channels), unsigned(rate), className.toStdString());
    LoudnessMeter meter(write("noise.wav", channels, rate, s), className.toStdString(), 0.4f);
    QCOMPARE(meter.activeClass(), className.toStdString());
    meter.integratedLoudness();
    // The tolerance covers just the rounding of sums added up in another order.
    QVERIFY2(close(meter.lufs(), ref.lufs, 1e-9),
             qPrintable(QString("%1 vs %2").arg(meter.lufs(), 0, 'g', 17).arg(ref.lufs, 0, 'g', 17)));
    QVERIFY2(close(meter.dbRms(), ref.dbRms, 1e-9),
             qPrintable(QString("%1 vs %2").arg(meter.dbRms(), 0, 'g', 17).arg(ref.dbRms, 0, 'g', 17)));
    // Two results of minus infinity would count as close, so the signal has to give a real
    // loudness for the comparison to mean something.
    QVERIFY2(ref.lufs > -60.0 && ref.lufs < 10.0, qPrintable(QString::number(ref.lufs))); // not gated out
    // The reference runs the same filter classes as the meter, so a change there would go
    // unnoticed above. The pinned reading catches it.
    QVERIFY2(close(meter.lufs(), pinned, PinTolerance), qPrintable(QString::number(meter.lufs(), 'f', 6)));
}

void TestLoudnessMeter::pieceSizesDoNotMatter()
{
    // The core fed in awkward pieces (single frames, runs around the
    // stereo loop's lag, quarter-sized runs) gives the numbers of one piece.
    const unsigned rate = 48000;
    // The extra 999 frames lie past the last block, and the accumulator must cope with being
    // handed them.
    const std::size_t frames = rate * 3 + 999;
    for (unsigned channels : {1u, 2u, 3u}) {
        const std::vector<float> s = steppedNoise(int(channels), frames, rate / 5, channels);
        const BlockPlan plan(frames, rate, 0.4f);

        // Each accumulator gets a chain of its own, because the filters keep state and are
        // compared after the run.
        std::vector<IIRFilter> chainA = FilterClass::build("K-weighting", rate);
        LoudnessAccumulator whole(rate, channels, plan, chainA);
        whole.addFrames(s.data(), frames);
        whole.finish();

        std::vector<IIRFilter> chainB = FilterClass::build("K-weighting", rate);
        LoudnessAccumulator pieces(rate, channels, plan, chainB);
        // A quarter block is 4800 frames at this rate, so the long pieces end just before, on and
        // just after its edge. The list adds up to 26422 frames and is gone through more than five
        // times, so pieces also start at shifting positions.
        const std::size_t sizes[] = {1, 3, 4, 5, 2, 4799, 4800, 4801, 7, 12000};
        std::size_t pos = 0;
        for (std::size_t i = 0; pos < frames; ++i) {
            // The last piece is cut to what is left.
            const std::size_t n = std::min(sizes[i % 10], frames - pos);
            pieces.addFrames(s.data() + pos * channels, n);
            pos += n;
        }
        pieces.finish();

        QVERIFY(std::fabs(whole.lufs() - pieces.lufs()) < 1e-12);
        QVERIFY(std::fabs(whole.dbRms() - pieces.dbRms()) < 1e-12);
        // Vectors compare element by element without tolerance: the state may not depend on how
        // the input was cut.
        QCOMPARE(chainA[1].y1, chainB[1].y1); // the filters end in the same state
        // Block by block as well, since errors in neighbouring blocks could cancel out in the
        // final figure. The bound is relative and includes equality, so silent blocks with 0 pass.
        for (std::size_t j = 0; j < plan.blockCount(); ++j)
            for (unsigned c = 0; c < channels; ++c)
                QVERIFY(std::fabs(whole.blockEnergy(c, j) - pieces.blockEnergy(c, j))
                        <= 1e-13 * whole.blockEnergy(c, j));
    }
}

void TestLoudnessMeter::stereoLoopsAgree_data()
{
    // Processors without AVX take the plain loop, those without AVX-512VL
    // the AVX one; all must weight alike. On a processor without the wider
    // set a row compares the plain loop with itself.
    QTest::addColumn<int>("widest");
    QTest::newRow("AVX-512VL") << int(FusedFilterPair::Isa::Avx512);
    QTest::newRow("AVX") << int(FusedFilterPair::Isa::Avx);
}

void TestLoudnessMeter::stereoLoopsAgree()
{
    QFETCH(int, widest);
    // Index 0 is the loop under test and index 1 the plain one that it is measured against.
    const FusedFilterPair::Isa isas[2] = {FusedFilterPair::Isa(widest), FusedFilterPair::Isa::Sse2};
    const std::size_t frames = 20000;
    const std::vector<float> s = steppedNoise(2, frames, 3000, 5);
    for (const char *cls : {"K-weighting", "DeMan"}) {
        double energy[2][2] = {}, raw[2][2] = {};
        std::vector<IIRFilter> chains[2] = {FilterClass::build(cls, 48000.0), FilterClass::build(cls, 48000.0)};
        for (int k = 0; k < 2; ++k) {
            std::vector<IIRFilter> &chain = chains[k];
            for (IIRFilter &f : chain)
                f.process(nullptr, 0, 2, true);
            const FusedFilterPair::Kernel kernel = FusedFilterPair::select(2, chain[0], chain[1], isas[k]);
            QVERIFY(kernel);
            // Cut after an odd number of frames, so that a wide loop has a remainder to finish and
            // the second call must pick up the state from there.
            kernel(s.data(), 7001, chain[0], chain[1], energy[k], raw[k]);
            kernel(s.data() + 2 * 7001, frames - 7001, chain[0], chain[1], energy[k], raw[k]);
        }
        for (int c = 0; c < 2; ++c) {
            // The sums may differ in rounding, as lanes can be added in another order; the filter
            // states below must match exactly.
            QVERIFY(std::fabs(energy[0][c] - energy[1][c]) <= 1e-13 * energy[0][c]);
            QVERIFY(std::fabs(raw[0][c] - raw[1][c]) <= 1e-13 * raw[0][c]);
        }
        for (std::size_t i = 0; i < 2; ++i) {
            QCOMPARE(chains[0][i].x1, chains[1][i].x1);
            QCOMPARE(chains[0][i].x2, chains[1][i].x2);
            QCOMPARE(chains[0][i].y1, chains[1][i].y1);
            QCOMPARE(chains[0][i].y2, chains[1][i].y2);
        }
    }
}

void TestLoudnessMeter::ebuTech3341_data()
{
    // 1 kHz sines; each segment is (seconds, peak level in dBFS per channel).
    using Segments = QList<QPair<double, QList<double>>>;
    QTest::addColumn<int>("channels");
    QTest::addColumn<Segments>("segments");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("pinned");
    QTest::newRow("case 1") << 2 << Segments{{20.0, {-23.0}}} << -23.0 << -23.034706;
    QTest::newRow("case 2") << 2 << Segments{{20.0, {-33.0}}} << -33.0 << -33.034706;
    // The -36 parts must drop out at the relative gate: the mean over all 80 s is about -24.2, so
    // the threshold is about -34.2 and the 60 s at -23 remain.
    QTest::newRow("case 3") << 2 << Segments{{10.0, {-36.0}}, {60.0, {-23.0}}, {10.0, {-36.0}}} << -23.0
                            << -23.055278;
    // The -72 parts lie under the absolute gate, so the pinned value is that of case 3.
    QTest::newRow("case 4") << 2
                            << Segments{{10.0, {-72.0}}, {10.0, {-36.0}}, {60.0, {-23.0}}, {10.0, {-36.0}}, {10.0, {-72.0}}}
                            << -23.0 << -23.055278;
    // Nothing is gated here: 40 s at -26 and 20.1 s at -20 average to -23.0.
    QTest::newRow("case 5") << 2 << Segments{{20.0, {-26.0}}, {20.1, {-20.0}}, {20.0, {-26.0}}} << -23.0
                            << -23.016427;
    // Weighted powers: twice -28, once -24 and twice -30 times 1.41 add up to about -20.0; a
    // sine's RMS lies 3.01 dB lower, which gives -23.0.
    QTest::newRow("case 6, 5.0") << 5 << Segments{{20.0, {-28.0, -28.0, -24.0, -30.0, -30.0}}} << -23.0
                                 << -23.057681;
}

void TestLoudnessMeter::ebuTech3341()
{
    using Segments = QList<QPair<double, QList<double>>>;
    QFETCH(int, channels);
    QFETCH(Segments, segments);
    QFETCH(double, expected);
    QFETCH(double, pinned);
    std::vector<float> s;
    for (const auto &seg : segments)
        appendSine(s, channels, 48000, 1000.0, seg.first, std::vector<double>(seg.second.begin(), seg.second.end()));
    LoudnessMeter meter(write("ebu.wav", channels, 48000, s), "K-weighting", 0.4f);
    const double lufs = meter.integratedLoudness();
    // The tolerance of the EBU test cases is 0.1 LU.
    QVERIFY2(std::fabs(lufs - expected) <= 0.1, qPrintable(QString::number(lufs, 'f', 3)));
    QVERIFY2(close(lufs, pinned, PinTolerance), qPrintable(QString::number(lufs, 'f', 6)));
}

void TestLoudnessMeter::nonFiniteSamplesCountAsSilence_data()
{
    // Broken samples (sample index, value) in a 997 Hz sine, mono or on both
    // channels: 5 s at half scale, then 5 s at full scale.
    using Damage = QList<QPair<int, float>>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::addColumn<int>("channels");
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<double>("expected");
    // Half scale has a quarter of the power, so the mean is (0.25 + 1) / 2 = 0.625, or 2.04 dB
    // under the full-scale reading of -3.05.
    QTest::newRow("one NaN") << 1 << Damage{{120000, nan}} << -5.09;
    QTest::newRow("infinity") << 1 << Damage{{120000, inf}} << -5.09;
    QTest::newRow("minus infinity, first sample") << 1 << Damage{{0, -inf}} << -5.09;
    QTest::newRow("stereo, several in both halves")
        << 2 << Damage{{7, nan}, {8, nan}, {240001, inf}, {479999, -inf}, {700000, nan}} << -2.08;
}

void TestLoudnessMeter::nonFiniteSamplesCountAsSilence()
{
    using Damage = QList<QPair<int, float>>;
    QFETCH(int, channels);
    QFETCH(Damage, damage);
    QFETCH(double, expected);
    std::vector<float> clean;
    appendSine(clean, channels, 48000, 997.0, 5.0, {-6.0206});
    appendSine(clean, channels, 48000, 997.0, 5.0, {0.0});
    std::vector<float> broken = clean;
    for (const auto &d : damage) {
        // A recursive filter that took in one NaN would give NaN from then on, so a single broken
        // sample could ruin the whole reading.
        broken[std::size_t(d.first)] = d.second;
        // The comparison signal has a true zero in the same place, which is what counting as
        // silence means.
        clean[std::size_t(d.first)] = 0.0f;
    }
    LoudnessMeter reference(write("clean.wav", channels, 48000, clean), "K-weighting", 0.4f);
    reference.integratedLoudness();

    const std::string path = write("broken.wav", channels, 48000, broken);
    LoudnessMeter meter(path, "K-weighting", 0.4f);
    // said once per file, with the count
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QString("Non-finite samples counted as silence: %1 in %2")
                                                      .arg(damage.size())
                                                      .arg(QString::fromStdString(path))));
    // The message expected above is used up by its first appearance; a second one counts as a
    // warning and fails the test.
    QTest::failOnWarning(QRegularExpression("Non-finite"));
    meter.integratedLoudness();
    QVERIFY(meter.isMeasured());
    QVERIFY2(close(meter.lufs(), expected, 0.01), qPrintable(QString::number(meter.lufs(), 'f', 3)));
    QVERIFY2(close(meter.lufs(), reference.lufs(), 1e-9), qPrintable(QString::number(meter.lufs(), 'f', 9)));
    QVERIFY2(close(meter.dbRms(), reference.dbRms(), 1e-9), qPrintable(QString::number(meter.dbRms(), 'f', 9)));
    // Broken samples still count towards the length, or the mean would be taken over fewer
    // samples.
    QCOMPARE(meter.sampleCount(), reference.sampleCount());
}

void TestLoudnessMeter::twoHalvesReadAsOnePass_data()
{
    QTest::addColumn<QString>("format"); // "float", "pcm16", "flac", "mp3"
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("filterClass");
    QTest::addColumn<bool>("split");
    QTest::newRow("stereo float, fused loop") << "float" << 2 << "K-weighting" << true;
    QTest::newRow("mono 16-bit") << "pcm16" << 1 << "K-weighting" << true;
    QTest::newRow("5 channels FLAC") << "flac" << 5 << "K-weighting" << true;
    QTest::newRow("DeMan filters") << "float" << 2 << "DeMan" << true;
    // MPEG audio cannot seek exactly: one pass.
    QTest::newRow("mp3") << "mp3" << 2 << "K-weighting" << false;
}

void TestLoudnessMeter::twoHalvesReadAsOnePass()
{
    QFETCH(QString, format);
    QFETCH(int, channels);
    QFETCH(QString, filterClass);
    QFETCH(bool, split);
    // 12.35 s: the halves meet inside the noise, and a trailing fraction
    // counts only for the peak (its loudest sample is there).
    std::vector<float> data = steppedNoise(channels, std::size_t(12.35 * 44100), 30000, 7);
    // Louder than the noise can get, 0.9, and in the last frames, after the 12 whole seconds that
    // are measured.
    data[data.size() - 3] = 0.97f;
    // The format's name also serves as the file's extension.
    const std::string path = m_dir.filePath(QStringLiteral("halves.") + format).toStdString();
    bool written = false;
    if (format == QLatin1String("mp3"))
        written = fixtures::writeMp3(path, channels, 44100, data);
    else if (format == QLatin1String("flac"))
        written = fixtures::writeFloats(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, channels, 44100, data);
    else
        written = fixtures::writeFloats(path, format == QLatin1String("float") ? FloatWav : SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                        channels, 44100, data);
    QVERIFY(written);

    LoudnessMeter onePass(path, filterClass.toStdString(), 0.4f);
    // Zero switches the splitting off, which the check of wasSplit() below confirms.
    onePass.setSplitFromSeconds(0.0);
    onePass.integratedLoudness();
    LoudnessMeter halves(path, filterClass.toStdString(), 0.4f);
    // From one second on, so this file of 12.35 s is split if its format allows it.
    halves.setSplitFromSeconds(1.0);
    halves.integratedLoudness();

    QVERIFY(!onePass.wasSplit());
    // For the mp3 row this must be false: the request to split is then passed over and the file
    // still measured.
    QCOMPARE(halves.wasSplit(), split);
    // The later half's chain has forgotten where it started: the blocks come
    // out as in one pass, the RMS sum only added up in another order.
    QCOMPARE(halves.lufs(), onePass.lufs());
    QVERIFY2(close(halves.dbRms(), onePass.dbRms(), 1e-9), qPrintable(QString::number(halves.dbRms(), 'f', 12)));
    QCOMPARE(halves.peak(), onePass.peak());
    QCOMPARE(halves.blockCount(), onePass.blockCount());
    // A frame counted twice or left out where the halves meet would show here.
    QCOMPARE(halves.sampleCount(), onePass.sampleCount());
}

void TestLoudnessMeter::twoHalves_fileCutShortFails()
{
    // The later half is where the data ends before its announced length.
    const std::string path = m_dir.filePath(QStringLiteral("cut.flac")).toStdString();
    QVERIFY(fixtures::writeFloats(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100,
                                  steppedNoise(2, 20 * 44100, 30000, 3)));
    const QString file = QString::fromStdString(path);
    // The header still announces 20 s, but a quarter of the bytes is gone from the end.
    QVERIFY(QFile::resize(file, QFileInfo(file).size() * 3 / 4));
    LoudnessMeter meter(path, "K-weighting", 0.4f);
    meter.setSplitFromSeconds(1.0);
    // The meter has to throw: figures taken from the part that can be read would look like those
    // of a whole file.
    try {
        meter.integratedLoudness();
        QFAIL("measured a file cut short");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("Error reading from source file (GetData)"));
    }
    QVERIFY(!meter.isMeasured());
}

void TestLoudnessMeter::readAhead_data()
{
    QTest::addColumn<int>("available");
    QTest::addColumn<bool>("failAtEnd");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("taken"); // blocks the caller takes before it gives up; -1 all
    QTest::addColumn<int>("delivered");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("depth"); // blocks in use; half of them free wake the reader
    QTest::newRow("shorter than wanted") << 1000 << false << 5000 << -1 << 1000 << false << 2;
    // 333 frames are 41 full blocks of 8 and one of 5, so the last block must come out short.
    QTest::newRow("stops at the wanted frames") << 1000 << false << 333 << -1 << 333 << false << 2;
    QTest::newRow("exact block multiple") << 96 << false << 96 << -1 << 96 << false << 2;
    QTest::newRow("nothing wanted") << 1000 << false << 0 << -1 << 0 << false << 2;
    // -1 leaves the amount open: what arrives before an error is not fixed, but it still has to be
    // in order.
    QTest::newRow("read error") << 1000 << true << 5000 << -1 << -1 << true << 2;
    // Two blocks of 8 frames are 16; the reader has far more to fetch and will be waiting when it
    // is destroyed.
    QTest::newRow("caller gives up") << 100000 << false << 100000 << 2 << 16 << false << 2;
    QTest::newRow("deep ring") << 1000 << false << 999 << -1 << 999 << false << 6;
    QTest::newRow("deep ring, caller gives up") << 100000 << false << 100000 << 9 << 72 << false << 6;
}

void TestLoudnessMeter::readAhead()
{
    QFETCH(int, available);
    QFETCH(bool, failAtEnd);
    QFETCH(int, wanted);
    QFETCH(int, taken);
    QFETCH(int, delivered);
    QFETCH(bool, failed);
    QFETCH(int, depth);
    CountingChannel channel(available, failAtEnd);
    std::vector<float> got;
    {
        // 8 frames a block and few blocks: the reader must wait for the caller
        ReadAhead reader(channel, std::uint64_t(wanted), 64, std::size_t(depth));
        const float *samples = nullptr;
        std::size_t frames = 0;
        // The count is tested before next() is called, so a caller that gives up does not take one
        // block too many.
        for (int blocks = 0; (taken < 0 || blocks < taken) && reader.next(samples, frames); ++blocks) {
            QVERIFY(frames > 0 && frames <= 8);
            // Copied at once, as the block goes back to the reader when the next one is asked for.
            got.insert(got.end(), samples, samples + 2 * frames);
        }
        QCOMPARE(reader.failed(), failed);
        if (taken < 0)
            QVERIFY(!reader.next(samples, frames)); // and stays at the end
    } // a reader still waiting for a free block is stopped and joined here
    if (delivered >= 0)
        QCOMPARE(got.size(), std::size_t(2 * delivered));
    if (taken < 0 && !failed)
        QCOMPARE(channel.position(), std::int64_t(delivered)); // nothing read past what was wanted
    for (std::size_t i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], float(i / 2)); // every frame once, in order
}

void TestLoudnessMeter::refusals()
{
    const std::string missing = m_dir.filePath("missing.wav").toStdString();
    try {
        LoudnessMeter meter(missing, "K-weighting", 0.4f);
        QFAIL("opened a missing file");
    } catch (const std::runtime_error &e) {
        // The constructor already throws, with the audio library's error number in the text.
        QCOMPARE(QString(e.what()), QString("Can't load file, error %1").arg(audiolib::FileOpenError));
    }

    const QString text = m_dir.filePath("notaudio.wav");
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is not audio data at all, just some words in a file");
    // Closed first, so that the text is on disk when the meter opens the file.
    f.close();
    try {
        LoudnessMeter meter(text.toStdString(), "K-weighting", 0.4f);
        QFAIL("opened a text file");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString(e.what()), QString("Can't load file, error %1").arg(audiolib::FileFormatError));
    }

    std::vector<float> s;
    appendSine(s, 1, 8000, 100.0, 1.0, {-6.0});
    const std::string ok = write("ok.wav", 1, 8000, s);
    try {
        // The name lacks the hyphen. Names have to match exactly, and the audio file is good, so
        // the class is the one thing to refuse.
        LoudnessMeter meter(ok, "K weighting", 0.4f);
        QFAIL("accepted an unknown class");
    } catch (const std::invalid_argument &e) {
        QCOMPARE(QString(e.what()), QString("Invalid filter class: K weighting"));
    }
    try {
        // The class is known, but its chain asks for a filter type that cannot be designed; this
        // must come up on construction and not during a measurement.
        LoudnessMeter meter(ok, "Fenton/Lee 1", 0.4f);
        QFAIL("accepted a chain without a design");
    } catch (const std::invalid_argument &e) {
        QCOMPARE(QString(e.what()), QString("Invalid filter type: peaking"));
    }

    // A second measurement gives the first result again.
    LoudnessMeter meter(ok, "K-weighting", 0.4f);
    const double first = meter.integratedLoudness();
    // Filter states and sums must start anew, or the second run would carry on from the end of the
    // first.
    QCOMPARE(meter.integratedLoudness(), first);
    QCOMPARE(meter.path(), ok);
}

QTEST_GUILESS_MAIN(TestLoudnessMeter)
#include "tst_loudness_meter.moc"
