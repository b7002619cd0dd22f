// The figures beyond integrated loudness: true peak, loudness range, the
// largest momentary and short-term loudness, 5.1 weighting; and the
// normaliser that uses them: the limiter's ceiling, the kept sample format,
// cancels. Built signals with known answers, and real-like material compared
// with libebur128 (used here only, never by the program).
#include "audiofixtures.h"
#include "audio/loudnessmeter.h"
#include "audio/normalization.h"
#include "audio/peaklimiter.h"
#include "audio/truepeak.h"

#include <ebur128.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <random>

namespace {

using fixtures::appendSine;

// Float samples are stored without rounding or clipping, so peaks above full scale and exact
// comparisons survive the file.
constexpr int FloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// For amplitudes, not powers: 0.5 gives -6.02 dB. Zero gives minus infinity.
double dbOf(double linear)
{
    return 20.0 * std::log10(linear);
}

// Music-like material: filtered noise under a slow envelope with phrases
// and pauses, a few partials on top, different in each channel.
std::vector<float> musicLike(int channels, int rate, double seconds, unsigned seed)
{
    // The seed fixes the noise, so the same arguments give the same material within one run and
    // one standard library.
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const auto frames = std::size_t(seconds * rate);
    std::vector<float> out(frames * std::size_t(channels));
    std::vector<float> low(std::size_t(channels), 0.0f);
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = double(n) / rate;
        // Swings between 0 and 1 once every 7 s. Cubing it below stretches the quiet parts:
        // halfway up, 0.5 becomes 0.125.
        const double phrase = 0.5 + 0.5 * std::sin(2.0 * M_PI * t / 7.0);
        // The last 1.5 s of each 11 s drop to a twentieth, 26 dB down, which gives the gates and
        // the loudness range something to work on.
        const double envelope = std::pow(phrase, 3.0) * (std::fmod(t, 11.0) < 9.5 ? 1.0 : 0.05);
        for (int c = 0; c < channels; ++c) {
            float &l = low[std::size_t(c)];
            // One-pole low-pass: the value moves 8 % of the way to a new random number per frame.
            // Each channel keeps its own value and draws its own numbers, so the channels are not
            // copies of each other.
            l += 0.08f * (noise(rng) - l);
            // The lower partial is 220 Hz in the first channel and 275 Hz in the second; the upper
            // one has the same pitch in all channels but is shifted by one radian per channel.
            const double tone = 0.3 * std::sin(2.0 * M_PI * (220.0 + 55.0 * c) * t)
                + 0.15 * std::sin(2.0 * M_PI * 3520.0 * t + c);
            out[n * std::size_t(channels) + std::size_t(c)] = float(envelope * (0.9 * l + tone));
        }
    }
    return out;
}

// About 90 s of speech: the voice samples of alsa-utils (48 kHz mono),
// one after another at changing levels, with pauses between them.
std::vector<float> speech()
{
    const char *names[] = {"Front_Center", "Front_Left", "Front_Right", "Rear_Center",
                           "Rear_Left",    "Rear_Right", "Side_Left",   "Side_Right"};
    const double levelsDb[] = {0.0, -4.0, -9.0, -2.0, -6.0};
    std::vector<float> out;
    // Eight names and five levels repeat together after 40 takes, so the same recording comes back
    // at different levels before that.
    for (int i = 0; i < 48; ++i) {
        SF_INFO info;
        const std::vector<float> take =
            fixtures::readFloats(std::string("/usr/share/sounds/alsa/") + names[i % 8] + ".wav", info);
        // An empty result tells the caller that the recordings are not there or not in the form
        // the 48 kHz mono file needs. The caller then fails instead of comparing something else.
        if (take.empty() || info.channels != 1 || info.samplerate != 48000)
            return {};
        // The levels are decibels of amplitude: -4 dB becomes a factor of 0.63.
        const float g = float(std::pow(10.0, levelsDb[i % 5] / 20.0));
        for (float v : take)
            out.push_back(g * v);
        // Growing the vector appends zeros: pauses of 0.2, 0.35, 0.5 and 0.65 s in turn.
        out.resize(out.size() + std::size_t(48000 * (0.2 + 0.15 * (i % 4))), 0.0f);
    }
    return out;
}

struct Reference
{
    double lufs = 0.0;
    double range = 0.0;
    double truePeakDb = 0.0;
};

// Reads the whole file and has libebur128 compute the same three figures, as a second opinion that
// shares no code with the meter.
Reference ebur128Reference(const std::string &path)
{
    SF_INFO info;
    const std::vector<float> samples = fixtures::readFloats(path, info);
    // The mode flags decide what the library keeps while frames are added. A figure whose flag is
    // not set here cannot be asked for afterwards.
    ebur128_state *st = ebur128_init(unsigned(info.channels), unsigned(info.samplerate),
                                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    // The library counts frames, so the interleaved sample count is divided by the channels.
    ebur128_add_frames_float(st, samples.data(), samples.size() / std::size_t(info.channels));
    Reference r;
    ebur128_loudness_global(st, &r.lufs);
    ebur128_loudness_range(st, &r.range);
    double peak = 0.0;
    for (int c = 0; c < info.channels; ++c) {
        double p = 0.0;
        ebur128_true_peak(st, unsigned(c), &p);
        // The library reports the true peak per channel and as a linear value; the largest one
        // stands for the file.
        peak = std::max(peak, p);
    }
    r.truePeakDb = dbOf(peak);
    // Frees the state, so all figures must have been read before this line.
    ebur128_destroy(&st);
    return r;
}

struct Figures
{
    double lufs = 0.0;
    double range = 0.0;
    double truePeakDb = 0.0;
    double momentary = 0.0;
    double shortTerm = 0.0;
    std::size_t curvePoints = 0;
};

// One complete measurement with the true peak switched on. The option has to be set before
// integratedLoudness(), which does the pass; the getters then return what it found.
Figures measure(const QString &path)
{
    LoudnessMeter meter(path.toStdString(), "K-weighting", 0.4f);
    meter.setMeasureTruePeak(true);
    meter.integratedLoudness();
    // The values fill Figures by position, so their order must follow its fields; a swap between
    // two doubles would still compile.
    return {meter.lufs(), meter.loudnessRange(), dbOf(meter.truePeak()), meter.maxMomentary(),
            meter.maxShortTerm(), meter.shortTermCurve().size()};
}

int subtypeOf(const QString &path)
{
    // Zeroed because libsndfile expects the format field to be 0 when it opens a file for reading.
    SF_INFO info{};
    SNDFILE *f = sf_open(path.toUtf8().constData(), SFM_READ, &info);
    if (!f)
        return -1;
    sf_close(f);
    // Drops the container bits, so WAV and WAVEX files with the same samples compare equal. The -1
    // above matches no subtype.
    return info.format & SF_FORMAT_SUBMASK;
}

} // namespace

class TestLoudnessFigures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void truePeak_data();
    void truePeak();
    void truePeakLocation_data();
    void truePeakLocation();
    void loudnessRange_data();
    void loudnessRange();
    void fiveOneWeighting_data();
    void fiveOneWeighting();
    void agreesWithEbur128_data();
    void agreesWithEbur128();
    void ceilingHoldsTruePeak_data();
    void ceilingHoldsTruePeak();
    void limiterLinksChannelsAndRampsDown();
    void sampleFormatIsKept_data();
    void sampleFormatIsKept();
    void cancelsReachTheWork();

private:
    // Rows reuse the same file names in here and overwrite what the row before them wrote. The
    // directory goes away with the test object.
    QTemporaryDir m_dir;
};

void TestLoudnessFigures::truePeak_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("phase");
    QTest::addColumn<double>("levelDb");
    QTest::addColumn<double>("expectedDb");
    // A quarter of the rate with a 45 degree phase: every sample is at
    // 0.707 of the crest, which lies between them (3.01 dB above).
    QTest::newRow("48k quarter rate 45deg") << 48000 << 12000.0 << 45.0 << 0.0 << 0.0;
    // The samples themselves peak at about -9.01 dBFS here, so a meter that did not interpolate
    // would miss the expected -6 by 3 dB, far beyond the tolerance of 0.2.
    QTest::newRow("44.1k quarter rate 45deg") << 44100 << 11025.0 << 45.0 << -6.0 << -6.0;
    QTest::newRow("96k quarter rate 45deg (2x)") << 96000 << 24000.0 << 45.0 << 0.0 << 0.0;
    // At this low frequency the samples come close to the crest on their own; interpolation must
    // not push the reading above it.
    QTest::newRow("48k 997 Hz") << 48000 << 997.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("48k 5 kHz -3") << 48000 << 5000.0 << 30.0 << -3.0 << -3.0;
    // Near half the sample rate of 24 kHz, where an interpolation filter that falls off too early
    // would read low.
    QTest::newRow("48k 19 kHz") << 48000 << 19000.0 << 10.0 << -1.0 << -1.0;
}

void TestLoudnessFigures::truePeak()
{
    QFETCH(int, rate);
    QFETCH(double, frequency);
    QFETCH(double, phase);
    QFETCH(double, levelDb);
    QFETCH(double, expectedDb);
    std::vector<float> s;
    appendSine(s, 2, rate, frequency, 2.0, {levelDb}, phase);
    const QString path = m_dir.filePath(QStringLiteral("tp.wav"));
    QVERIFY(fixtures::writeFloats(path.toStdString(), FloatWav, 2, rate, s));
    const Figures f = measure(path);
    QVERIFY2(std::fabs(f.truePeakDb - expectedDb) <= 0.2, qPrintable(QString::number(f.truePeakDb)));

    // Without the option the meter reads the sample peak, as before.
    LoudnessMeter plain(path.toStdString(), "K-weighting", 0.4f);
    plain.integratedLoudness();
    // With the option off both getters must give the same number.
    QCOMPARE(plain.truePeak(), plain.peak());
}

void TestLoudnessFigures::truePeakLocation_data()
{
    QTest::addColumn<double>("at"); // seconds
    // 90 s are measured in two halves: a peak in either is found where it is.
    QTest::newRow("earlier half") << 12.25;
    QTest::newRow("later half") << 71.5;
    // The signal is 89.95 s long, so this click lies after the last whole second and still has to
    // count for the peak.
    QTest::newRow("in the last fraction of a second") << 89.9;
}

void TestLoudnessFigures::truePeakLocation()
{
    QFETCH(double, at);
    // The low rate keeps a signal long enough to be split small: 89.95 s are 719600 frames.
    constexpr int rate = 8000;
    std::vector<float> s;
    appendSine(s, 2, rate, 440.0, 89.95, {-20.0});
    const auto frame = std::size_t(std::llround(at * rate));
    // Overwrites a single sample. The tone around it peaks at 0.1, so nothing else comes near the
    // click.
    s[frame * 2 + 1] = 0.9f; // right channel
    const QString path = m_dir.filePath(QStringLiteral("click.wav"));
    QVERIFY(fixtures::writeFloats(path.toStdString(), FloatWav, 2, rate, s));
    LoudnessMeter meter(path.toStdString(), "K-weighting", 0.4f);
    meter.setMeasureTruePeak(true);
    meter.integratedLoudness();
    // Guards the purpose of the rows: without a split there would be no peaks and positions to
    // bring together from two halves.
    QVERIFY(meter.wasSplit());
    QVERIFY(meter.truePeak(1) >= 0.89); // the click itself, 0.9f
    // The left channel holds just the tone, about 0.1. A reading near 0.9 would mean that the
    // channels were mixed up.
    QVERIFY(meter.truePeak(0) < 0.2);
    // Two frames of room, 0.25 ms at this rate. A position counted from the start of the later
    // half would be off by many seconds.
    QVERIFY2(std::fabs(meter.truePeakSeconds() - at) <= 2.0 / rate, qPrintable(QString::number(meter.truePeakSeconds())));
}

void TestLoudnessFigures::loudnessRange_data()
{
    QTest::addColumn<QList<double>>("levels"); // 20 s of a 1 kHz stereo tone each, dBFS
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("loudest"); // the largest short-term and momentary loudness
    QTest::newRow("-20 then -30") << QList<double>{-20, -30} << 10.0 << -20.0;
    QTest::newRow("-20 then -15") << QList<double>{-20, -15} << 5.0 << -15.0;
    QTest::newRow("-40 then -20") << QList<double>{-40, -20} << 20.0 << -20.0;
    // The mean power of the five parts is about -26.7, which puts the relative gate of the range,
    // 20 LU lower, at about -46.7. The -50 parts fall out and -35 to -20 remain, so 15 is expected
    // and not 30.
    QTest::newRow("-50 -35 -20 -35 -50") << QList<double>{-50, -35, -20, -35, -50} << 15.0 << -20.0;
    QTest::newRow("steady") << QList<double>{-23} << 0.0 << -23.0;
}

void TestLoudnessFigures::loudnessRange()
{
    QFETCH(QList<double>, levels);
    QFETCH(double, expected);
    QFETCH(double, loudest);
    std::vector<float> s;
    for (double level : levels)
        appendSine(s, 2, 48000, 1000.0, 20.0, {level});
    const QString path = m_dir.filePath(QStringLiteral("lra.wav"));
    QVERIFY(fixtures::writeFloats(path.toStdString(), FloatWav, 2, 48000, s));
    const Figures f = measure(path);
    // The wide tolerance leaves room for the short-term readings whose 3 s window spans a change
    // of level.
    QVERIFY2(std::fabs(f.range - expected) <= 1.0, qPrintable(QString::number(f.range)));
    QVERIFY2(std::fabs(f.shortTerm - loudest) <= 0.1, qPrintable(QString::number(f.shortTerm)));
    QVERIFY2(std::fabs(f.momentary - loudest) <= 0.1, qPrintable(QString::number(f.momentary)));
    // One short-term reading every 0.1 s from 3 s on.
    QCOMPARE(qsizetype(f.curvePoints), qsizetype(levels.size()) * 200 - 29);
}

void TestLoudnessFigures::fiveOneWeighting_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("channel");   // the one channel with the tone
    QTest::addColumn<double>("offset"); // expected reading minus the reading of the tone in L
    QTest::newRow("5.1 centre") << 6 << 2 << 0.0;
    // A weight of 1.41 on the power raises the reading by 1.49 dB.
    QTest::newRow("5.1 left surround") << 6 << 4 << 10.0 * std::log10(1.41);
    QTest::newRow("5.1 right surround") << 6 << 5 << 10.0 * std::log10(1.41);
    // Without an LFE channel the surrounds move down by one, to channels 3 and 4.
    QTest::newRow("5-channel surround") << 5 << 3 << 10.0 * std::log10(1.41);
}

void TestLoudnessFigures::fiveOneWeighting()
{
    QFETCH(int, channels);
    QFETCH(int, channel);
    QFETCH(double, offset);
    const auto lufsWithToneIn = [&](int c) {
        // NaN marks the channels that carry no tone; one of them is then given its level.
        std::vector<double> levels(std::size_t(channels), NAN);
        levels[std::size_t(c)] = -20.0;
        std::vector<float> s;
        appendSine(s, channels, 48000, 1000.0, 5.0, levels);
        const QString path = m_dir.filePath(QStringLiteral("surround.wav"));
        fixtures::writeFloats(path.toStdString(), SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, channels, 48000, s);
        LoudnessMeter meter(path.toStdString(), "K-weighting", 0.4f);
        return meter.integratedLoudness();
    };
    const double left = lufsWithToneIn(0);
    // Both readings come from the same tone, so errors common to the two cancel out and the
    // tolerance can be tight.
    QVERIFY2(std::fabs(lufsWithToneIn(channel) - left - offset) < 0.01, qPrintable(QString::number(lufsWithToneIn(channel) - left)));
    if (channels == 6) {
        // The LFE channel does not count: alone it is silence to the gates.
        QVERIFY(!(lufsWithToneIn(3) > -70.0));
        // Everything but the LFE at once: L + R + C + 1.41 (Ls + Rs).
        std::vector<float> s;
        appendSine(s, 6, 48000, 1000.0, 5.0, {-20.0, -20.0, -20.0, -20.0, -20.0, -20.0});
        const QString path = m_dir.filePath(QStringLiteral("all.wav"));
        QVERIFY(fixtures::writeFloats(path.toStdString(), SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 6, 48000, s));
        LoudnessMeter meter(path.toStdString(), "K-weighting", 0.4f);
        // The weights add up to 5.82, or 7.65 dB above left alone. If the LFE tone counted as
        // well, the sum would be 6.82 and the reading 0.69 dB higher.
        QVERIFY(std::fabs(meter.integratedLoudness() - left - 10.0 * std::log10(3.0 + 2 * 1.41)) < 0.01);
    }
}

void TestLoudnessFigures::agreesWithEbur128_data()
{
    QTest::addColumn<QString>("material");
    QTest::newRow("speech") << QStringLiteral("speech");
    QTest::newRow("music-like stereo") << QStringLiteral("music");
}

void TestLoudnessFigures::agreesWithEbur128()
{
    QFETCH(QString, material);
    const QString path = m_dir.filePath(material + QStringLiteral(".wav"));
    if (material == QLatin1String("speech")) {
        const std::vector<float> s = speech();
        // Recordings that cannot be used fail the row here instead of letting it pass on an empty
        // file.
        QVERIFY(!s.empty());
        QVERIFY(fixtures::writeFloats(path.toStdString(), FloatWav, 1, 48000, s));
    } else {
        QVERIFY(fixtures::writeFloats(path.toStdString(), FloatWav, 2, 44100, musicLike(2, 44100, 180.0, 7)));
    }
    // Both sides read the same file, so rounding or layout in writing cannot cause a difference
    // between them.
    const Reference ref = ebur128Reference(path.toStdString());
    const Figures f = measure(path);
    QVERIFY2(std::fabs(f.lufs - ref.lufs) < 0.05, qPrintable(QStringLiteral("%1 %2").arg(f.lufs).arg(ref.lufs)));
    QVERIFY2(std::fabs(f.truePeakDb - ref.truePeakDb) <= 0.2,
             qPrintable(QStringLiteral("%1 %2").arg(f.truePeakDb).arg(ref.truePeakDb)));
    QVERIFY2(std::fabs(f.range - ref.range) <= 0.2, qPrintable(QStringLiteral("%1 %2").arg(f.range).arg(ref.range)));
}

void TestLoudnessFigures::ceilingHoldsTruePeak_data()
{
    QTest::addColumn<double>("target");
    QTest::addColumn<bool>("heavy"); // the limiter must take more than 3 dB off
    QTest::newRow("-11 LUFS: a little limiting") << -11.0 << false;
    QTest::newRow("-9 LUFS: heavy limiting") << -9.0 << true;
}

void TestLoudnessFigures::ceilingHoldsTruePeak()
{
    QFETCH(double, target);
    QFETCH(bool, heavy);
    const QString in = m_dir.filePath(QStringLiteral("loud-in.wav"));
    // Float input, so that the material reaches the gain unchanged even where it goes past full
    // scale.
    QVERIFY(fixtures::writeFloats(in.toStdString(), FloatWav, 2, 48000, musicLike(2, 48000, 30.0, 3)));
    LoudnessMeter meter(in.toStdString(), "K-weighting", 0.4f);
    meter.setMeasureTruePeak(true);
    meter.integratedLoudness();
    const float gain = normalization::gainFor(float(target), meter.lufs());
    // Without a ceiling this gain clips: that is what the warning names.
    QVERIFY(normalization::clipExcessDb(gain, meter.truePeak()) > 0.0);

    const QString out = m_dir.filePath(QStringLiteral("loud-out.wav"));
    const normalization::Written w = normalization::writeNormalized(
        in.toStdString(), out.toStdString(), gain, -1.0, {float(target), true}, [] { return false; });
    QVERIFY(w.ok);
    // Checked in both directions: the light row must stay at or below the reported limit and the
    // heavy one must exceed it.
    QCOMPARE(w.limitedDb > normalization::kReportedLimitingDb, heavy);
    const Reference ref = ebur128Reference(out.toStdString());
    const Figures f = measure(out);
    // The ceiling is -1 dBTP; 0.1 dB is allowed for the difference between one true peak filter
    // and another. The library's reading comes first because it does not share the limiter's code.
    QVERIFY2(ref.truePeakDb <= -0.9, qPrintable(QString::number(ref.truePeakDb)));
    QVERIFY2(f.truePeakDb <= -0.9, qPrintable(QString::number(f.truePeakDb)));
    // The loudness is measured again on the output, so what the limiter took away must not leave
    // it more than 0.5 from the target.
    QVERIFY2(std::fabs(f.lufs - target) <= 0.5, qPrintable(QString::number(f.lufs)));
}

void TestLoudnessFigures::limiterLinksChannelsAndRampsDown()
{
    // A burst in the left channel only, the right one steady: the right one
    // is turned down with it (one gain), the gain falls before the burst
    // rather than at it, and comes back up after it.
    constexpr int rate = 48000;
    std::vector<float> in;
    appendSine(in, 2, rate, 1000.0, 2.0, {-20.0, -20.0});
    // The burst lasts 480 frames, 10 ms, from frame 24000 on.
    for (std::size_t f = rate / 2; f < rate / 2 + 480; ++f)
        in[f * 2] *= 20.0f; // +26 dB: +6 dBFS, well past a -1 dBTP ceiling
    // The ceiling is passed as a linear amplitude, here about 0.891.
    PeakLimiter limiter(rate, 2, std::pow(10.0, -1.0 / 20.0));
    std::vector<float> out;
    // Fed 1000 frames at a time, stepping by samples. The burst starts exactly where a new piece
    // begins, so the limiter cannot find it within the piece before.
    for (std::size_t at = 0; at < in.size(); at += 2 * 1000)
        limiter.process(in.data() + at, std::min<std::size_t>(1000, (in.size() - at) / 2), out);
    // Hands out what the limiter still holds back; without it the output would be shorter than the
    // input.
    limiter.finish(out);
    QCOMPARE(out.size(), in.size());
    // From +6 down to -1 takes about 7 dB; half a decibel less is accepted.
    QVERIFY(limiter.maxReductionDb() > 6.5); // +6 dBFS down to -1 dBTP
    double lowestRight = 1.0;
    for (std::size_t f = 0; f < in.size() / 2; ++f) {
        QVERIFY(std::fabs(out[f * 2]) <= std::pow(10.0, -1.0 / 20.0));
        // The gain is recovered as output divided by input. Near the zero crossings that would
        // magnify rounding, so frames below half the tone's crest of 0.1 are passed over.
        if (std::fabs(in[f * 2 + 1]) > 0.05f) {
            const double left = out[f * 2] / in[f * 2];
            const double right = out[f * 2 + 1] / in[f * 2 + 1];
            QVERIFY2(std::fabs(left - right) < 1e-4, qPrintable(QStringLiteral("frame %1").arg(f)));
            lowestRight = std::min(lowestRight, right);
            // Down a little already 2 ms before the burst; back to unity
            // 0.8 s after it.
            if (f == std::size_t(rate / 2 - rate / 500))
                QVERIFY(right < 0.99);
            // From frame 62880 on, with the signal ending at 96000.
            if (f > std::size_t(rate / 2 + 480 + rate * 8 / 10))
                QVERIFY(right > 0.99);
        }
    }
    // 7 dB of reduction is a factor of about 0.45, and it must reach the right channel although
    // that one was never loud.
    QVERIFY(lowestRight < 0.5);
}

void TestLoudnessFigures::sampleFormatIsKept_data()
{
    QTest::addColumn<int>("subtype");
    QTest::addColumn<double>("ceiling");
    QTest::newRow("16-bit") << int(SF_FORMAT_PCM_16) << -1.0;
    QTest::newRow("24-bit") << int(SF_FORMAT_PCM_24) << -1.0;
    // NaN stands for no ceiling, so the writer is also tried without the limiter.
    QTest::newRow("24-bit, no ceiling") << int(SF_FORMAT_PCM_24) << double(NAN);
    QTest::newRow("32-bit integer") << int(SF_FORMAT_PCM_32) << -1.0;
    QTest::newRow("float") << int(SF_FORMAT_FLOAT) << -1.0;
    QTest::newRow("float, no ceiling") << int(SF_FORMAT_FLOAT) << double(NAN);
    QTest::newRow("double") << int(SF_FORMAT_DOUBLE) << -1.0;
}

void TestLoudnessFigures::sampleFormatIsKept()
{
    QFETCH(int, subtype);
    QFETCH(double, ceiling);
    const QString in = m_dir.filePath(QStringLiteral("format-in.wav"));
    const QString out = m_dir.filePath(QStringLiteral("format-out.wav"));
    std::vector<float> s;
    appendSine(s, 2, 44100, 440.0, 1.5, {-12.0});
    QVERIFY(fixtures::writeFloats(in.toStdString(), SF_FORMAT_WAV | subtype, 2, 44100, s));
    // The gain of 2 lifts the tone from -12 to about -6 dBFS, so a ceiling of -1 does not change
    // it and the samples stay predictable.
    QVERIFY(normalization::writeNormalized(in.toStdString(), out.toStdString(), 2.0f, ceiling, {NAN, true},
                                           [] { return false; })
                .ok);
    QCOMPARE(subtypeOf(out), subtype);
    SF_INFO info;
    const std::vector<float> written = fixtures::readFloats(out.toStdString(), info);
    // A limiter delay that was not taken out, or a tail that was cut off, would change the length.
    QCOMPARE(written.size(), s.size());
    // The gain is there, and nothing moved in time (the limiter's delay is
    // taken out): 6 dB up, well below the ceiling.
    for (std::size_t i = 0; i < s.size(); i += 997)
        QVERIFY(std::fabs(written[i] - 2.0f * s[i]) < 2e-4f);
}

void TestLoudnessFigures::cancelsReachTheWork()
{
    // A long file (measured in two halves): the cancel is asked while the
    // work runs and ends it, in both halves and in the writer.
    const QString in = m_dir.filePath(QStringLiteral("long.wav"));
    std::vector<float> s;
    appendSine(s, 2, 8000, 440.0, 120.0, {-10.0});
    QVERIFY(fixtures::writeFloats(in.toStdString(), FloatWav, 2, 8000, s));

    // Atomic because the two halves may ask at the same time.
    std::atomic<int> asked{0};
    // fetch_add returns the old value: the first question gets no and later ones yes, so the work
    // has begun when it is stopped.
    const auto cancelAfterFirst = [&asked] { return asked.fetch_add(1) >= 1; };
    LoudnessMeter meter(in.toStdString(), "K-weighting", 0.4f);
    meter.setMeasureTruePeak(true);
    meter.setCancelCheck(cancelAfterFirst);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, meter.integratedLoudness());
    // A cancelled measurement must not leave figures behind that look finished.
    QVERIFY(!meter.isMeasured());

    // Reset so that the writer gets its first no as well; the loop does the same before its second
    // round.
    asked = 0;
    const QString out = m_dir.filePath(QStringLiteral("long-out.wav"));
    // With and without a ceiling, so that the cancel is tried on both ways of writing.
    for (double ceiling : {-1.0, double(NAN)}) {
        const normalization::Written w =
            normalization::writeNormalized(in.toStdString(), out.toStdString(), 1.0f, ceiling, {-16.0f, true},
                                           cancelAfterFirst);
        QVERIFY(!w.ok);
        // A cancelled write must leave no partial file at the target path.
        QVERIFY(!QFile::exists(out));
        asked = 0;
    }
}

QTEST_GUILESS_MAIN(TestLoudnessFigures)
#include "tst_loudness_figures.moc"
