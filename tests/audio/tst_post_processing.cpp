/*
 * Exercises the PostProcessing stage end to end on small audio files generated in a temporary
 * directory: normalisation to LUFS or dB RMS targets, the mono fold, the true peak ceiling,
 * failures, cancelling and progress. Many tests go through one helper that fills in the stage's
 * fields, starts it and waits for the end; those that need a ceiling, an early end or a look at
 * the running stage drive it by hand. Results are checked from outside, by measuring or comparing
 * the written files, and against the stage's own lists, status and figures. The fields have to be
 * set before start(), which a stage accepts once.
 */
#include "fulldisk.h"
#include "audiofixtures.h"

#include "audio/gainwriter.h"
#include "audio/loudnessmeter.h"
#include "audio/postprocessing.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

// Shared by the generated signals and the files they are written to, so that the tone really has
// 997 Hz in the file. The one-hour file uses 8000 instead.
constexpr int kRate = 48000;
constexpr int Pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Three seconds of a 997 Hz sine; amplitude 0.0797 puts a mono file close
// to -25 LUFS.
std::vector<float> sine(int channels, double amplitude, int seconds = 3)
{
    // Interleaved samples: two channels for 3 seconds take 2 * 48000 * 3 = 288000 floats, with
    // frame f of channel c at f * channels + c. The channels get the same value, so a stereo
    // result is dual mono.
    std::vector<float> s(std::size_t(channels) * kRate * seconds);
    for (std::size_t f = 0; f < s.size() / channels; ++f)
        for (int c = 0; c < channels; ++c)
            s[f * channels + c] = float(amplitude * std::sin(2.0 * M_PI * 997.0 * double(f) / kRate));
    return s;
}

// Root mean square in raw 16-bit units, not in dB; the caller divides two of these, so the unit
// cancels out. An empty vector gives 0.0 / 0.0, a NaN, which makes a "less than" check fail.
double rms(const std::vector<short> &s)
{
    double sum = 0.0;
    for (short v : s)
        sum += double(v) * v;
    return std::sqrt(sum / double(s.size()));
}

// Reads a whole file as 16-bit samples. The channel count is handed back on request, for the test
// that has to tell a folded file from a stereo one.
std::vector<short> samples(const QString &path, int *channels = nullptr)
{
    SF_INFO info;
    std::vector<short> s = fixtures::readShorts(path.toStdString(), info);
    if (channels)
        *channels = info.channels;
    return s;
}

// Measures with a meter of its own, apart from the stage's figures, so that a wrong number in the
// stage cannot confirm itself. integratedLoudness() runs first and its return value is dropped;
// the figure is then read on the scale the caller chose.
double measure(const QString &path, bool lufs)
{
    LoudnessMeter meter(path.toStdString(), "K-weighting", 0.4f);
    meter.integratedLoudness();
    return lufs ? meter.lufs() : meter.dbRms();
}

} // namespace

// QTest calls init() before each test function and before each row of a _data function, so a name
// taken in one test cannot push the output of another to a numbered name.
class TestPostProcessing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void lufsTarget_gainAndName();
    void dbRmsTarget_usesRmsLevel();
    void twoTargets_bothFromUnnormalisedFile();
    void parameterParsing_data();
    void parameterParsing();
    void silentFile_gainOne();
    void monoFold_data();
    void monoFold();
    void meterFailure_skipsFileAndSaysSo();
    void fullDisk_nothingHalfWrittenAndTheReasonSaid();
    void existingTarget_isNotOverwritten();
    void clipWarning_oncePerOutputThatWouldClip();
    void ceiling_limitsAndSaysBy();
    void quitDuringLongFile_endsAtOnce();
    void start_secondCallThrows();
    void progress_countsEveryPass_data();
    void progress_countsEveryPass();
    void passes_reportTheirShare_data();
    void passes_reportTheirShare();

private:
    // Returns the stage once it has finished, or after 30 seconds with a warning. It is handed
    // back in both cases, so a test that depends on the end checks isFinished() itself. The true
    // peak ceiling is not a parameter here.
    std::unique_ptr<PostProcessing> run(const QString &input, const QString &arguments, bool isVideo = false,
                                        bool toMono = false, bool keepStereo = false);
    // Native separators, because these paths are compared as strings with the ones the stage
    // reports.
    QString path(const QString &name) const { return QDir::toNativeSeparators(dir->filePath(name)); }

    // Owns the directory of the current test; replacing it in init() deletes the previous one with
    // its files.
    std::unique_ptr<QTemporaryDir> dir;
    QString song;
};

void TestPostProcessing::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    song = path("song.wav");
    // If this check fails inside init(), QTest does not run the test function.
    QVERIFY(fixtures::writeFloats(song.toStdString(), Pcm16, 1, kRate, sine(1, 0.0797)));
}

std::unique_ptr<PostProcessing> TestPostProcessing::run(const QString &input, const QString &arguments, bool isVideo,
                                                        bool toMono, bool keepStereo)
{
    auto post = std::make_unique<PostProcessing>();
    post->inputFile = input;
    post->steps = ProcessingSteps::fromPostProcessingArguments(arguments);
    post->isVideo = isVideo;
    post->convertToMono = toMono;
    post->keepStereo = keepStereo;
    post->start();
    // qWaitFor keeps the event loop running while it polls, so events queued for this thread are
    // delivered during the wait.
    if (!QTest::qWaitFor([&] { return post->isFinished(); }, 30000))
        qWarning("post-processing did not finish");
    return post;
}

void TestPostProcessing::lufsTarget_gainAndName()
{
    // The expected gain is worked out from this measurement, not from the nominal level: from -25
    // to -19 is 6 dB, and 10^(6 / 20) = 1.9953.
    const double measured = measure(song, true);
    QVERIFY(std::abs(measured - -25.0) < 0.1);

    auto post = run(song, QStringLiteral("normOp00: -19 LUFS"));
    QVERIFY(post->isFinished());
    QCOMPARE(post->outputFiles(), QStringList{path("song -19 lufs.tmp")});
    // The card keeps the last status: the result's own figures. A sine's
    // true peak is its amplitude: 0.0797 * 1.9953 is -15.97 dBTP.
    QCOMPARE(post->results().size(), std::size_t(1));
    const double truePeak = post->results().front().figures.truePeakDb();
    QVERIFY2(std::fabs(truePeak - -15.97) < 0.1, qPrintable(QString::number(truePeak)));
    QCOMPARE(post->currentStatus(), QStringLiteral("Post processing finished: -19.0 LUFS, %1 dBTP")
                                        .arg(QString::number(truePeak, 'f', 1)));
    QVERIFY(post->errors().isEmpty());

    // The ratio of the two RMS values is the gain really applied to the samples, whatever the
    // stage reports. The first check is strict and uses the measured level; the second is looser
    // and uses the nominal 6 dB, so it does not depend on the meter.
    const double gain = rms(samples(path("song -19 lufs.tmp"))) / rms(samples(song));
    QVERIFY2(std::abs(gain - std::pow(10.0, (-19.0 - measured) / 20.0)) < 1e-3, qPrintable(QString::number(gain)));
    QVERIFY(std::abs(gain - 1.9953) < 0.03);
    QVERIFY(std::abs(measure(path("song -19 lufs.tmp"), true) - -19.0) < 0.05);
    QVERIFY(QFile::exists(song));
}

void TestPostProcessing::dbRmsTarget_usesRmsLevel()
{
    auto post = run(song, QStringLiteral("normOp00: -20 dBrms"));
    QCOMPARE(post->outputFiles(), QStringList{path("song -20 dbrms.tmp")});
    // Measured with lufs false, on the same scale as the target.
    QVERIFY(std::abs(measure(path("song -20 dbrms.tmp"), false) - -20.0) < 0.05);
}

void TestPostProcessing::twoTargets_bothFromUnnormalisedFile()
{
    // From about -25 LUFS the two gains are 6 and 9 dB. The second output's name carries its own
    // target alone, not the first one's as well, and the results keep the order of the lines, here
    // with an empty line between them.
    auto post = run(song, QStringLiteral("normOp00: -19 LUFS\n\nnormOp00: -16 LUFS"));
    QCOMPARE(post->outputFiles(), QStringList({path("song -19 lufs.tmp"), path("song -16 lufs.tmp")}));
    QVERIFY(std::abs(measure(path("song -19 lufs.tmp"), true) - -19.0) < 0.05);
    QVERIFY(std::abs(measure(path("song -16 lufs.tmp"), true) - -16.0) < 0.05);
}

// An empty output means that no file is expected, for two different reasons: a line that is not
// understood or does not apply is passed over quietly, while a number outside -70 to 0 is refused
// aloud. Both limits themselves are accepted.
void TestPostProcessing::parameterParsing_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("isVideo");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("refused"); // out of range: a warning, and the status says so
    QTest::newRow("no blank before the unit") << "normOp00: -19LUFS" << false << "song -19 lufs.tmp" << false;
    QTest::newRow("any letter case") << "normOp00:   -23.5 DbRmS  " << false << "song -23.5 dbrms.tmp" << false;
    QTest::newRow("unit not known") << "normOp00: -19 LU" << false << "" << false;
    QTest::newRow("no number") << "normOp00: loud lufs" << false << "" << false;
    QTest::newRow("video line, no video") << "vnrmOp00: -16 LUFS" << false << "" << false;
    QTest::newRow("video line for a video") << "vnrmOp00: -16 LUFS" << true << "song -16 lufs.tmp" << false;
    QTest::newRow("other lines are ignored") << "toWavOp0\nmstOp00" << false << "" << false;
    QTest::newRow("lowest target") << "normOp00: -70 dBrms" << false << "song -70 dbrms.tmp" << false;
    QTest::newRow("highest target") << "normOp00: 0 LUFS" << false << "song 0 lufs.tmp" << false;
    QTest::newRow("below the range") << "normOp00: -70.5 LUFS" << false << "" << true;
    QTest::newRow("above full scale") << "normOp00: 3 dBrms" << false << "" << true;
    QTest::newRow("infinite gain") << "normOp00: 1e30 LUFS" << false << "" << true;
    QTest::newRow("video line out of range") << "vnrmOp00: -1e30 LUFS" << true << "" << true;
}

void TestPostProcessing::parameterParsing()
{
    QFETCH(QString, arguments);
    QFETCH(bool, isVideo);
    QFETCH(QString, output);
    QFETCH(bool, refused);
    // Has to be registered before the run. ignoreMessage also fails the test when the message does
    // not come, so this checks that the warning is given.
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Refused the loudness target \".*\": only -70 to 0 "
                                                              "LUFS or dB RMS are used$"));
    // At 0 LUFS the tone needs about 25 dB of gain. Its peak of 0.0797 is -22 dBFS, so it would
    // end near +3 dBFS and the clip warning is expected.
    if (output == QLatin1String("song 0 lufs.tmp"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("would clip by"));
    auto post = run(song, arguments, isVideo);
    QCOMPARE(post->outputFiles(), output.isEmpty() ? QStringList() : QStringList{path(output)});
    // song.wav is counted too: 1 means that nothing was written, 2 that exactly one output was.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files).size(), output.isEmpty() ? 1 : 2);
    QCOMPARE(post->currentStatus().contains(QLatin1String("; loudness targets refused (-70 to 0 only): ")), refused);
}

void TestPostProcessing::silentFile_gainOne()
{
    const QString silent = path("silence.wav");
    // Two seconds of stereo zeros, 2 * 48000 * 2 = 192000 samples. Silence gives no level from
    // which a gain could be worked out, yet an output is still expected, equal to the input sample
    // for sample.
    QVERIFY(fixtures::writeFloats(silent.toStdString(), Pcm16, 2, kRate, std::vector<float>(2 * kRate * 2, 0.0f)));
    auto post = run(silent, QStringLiteral("normOp00: -19 LUFS"));
    QCOMPARE(post->outputFiles(), QStringList{path("silence -19 lufs.tmp")});
    QVERIFY(samples(path("silence -19 lufs.tmp")) == samples(silent));
}

void TestPostProcessing::monoFold_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("keepStereo");
    QTest::addColumn<QStringList>("outputs");
    QTest::newRow("no normalisation: the mono file is the result")
        << "" << false << QStringList{"song - voice.tmp"};
    // The vnrmOp00 line is for videos and the test passes isVideo as false, so nothing is
    // normalised and the two unnormalised files are the results, stereo first.
    QTest::newRow("kept stereo, no normalisation")
        << "vnrmOp00: -16 LUFS" << true << QStringList{"song - voice-dualmono.tmp", "song - voice.tmp"};
    QTest::newRow("kept stereo, both normalised") << "normOp00: -19 LUFS" << true
                                                 << QStringList{"song - voice-dualmono -19 lufs.tmp",
                                                                "song - voice -19 lufs.tmp"};
    QTest::newRow("mono normalised") << "normOp00: -19 LUFS" << false << QStringList{"song - voice -19 lufs.tmp"};
}

void TestPostProcessing::monoFold()
{
    QFETCH(QString, arguments);
    QFETCH(bool, keepStereo);
    QFETCH(QStringList, outputs);
    // The mono file takes the name without "-dualmono". With a target the results are the
    // normalised files, but convertedFile() still names the plain mono file.
    const QString download = path("song - voice-dualmono.tmp");
    QVERIFY(fixtures::writeFloats(download.toStdString(), Pcm16, 2, kRate, sine(2, 0.0797)));

    auto post = run(download, arguments, false, true, keepStereo);
    QVERIFY(post->converted());
    QCOMPARE(post->convertedFile(), path("song - voice.tmp"));
    QStringList expected;
    for (const QString &name : std::as_const(outputs))
        expected.append(path(name));
    QCOMPARE(post->outputFiles(), expected);
    // The download goes only when it is not kept, and only after the mono
    // file exists.
    QCOMPARE(QFile::exists(download), keepStereo);
    int channels = 0;
    samples(post->convertedFile(), &channels);
    QCOMPARE(channels, 1);
}

void TestPostProcessing::meterFailure_skipsFileAndSaysSo()
{
    const QString broken = path("broken-dualmono.wav");
    // The 21 bytes start like a WAV file but hold no format or samples. They are closed before the
    // run so that they are on disk when the stage opens the file.
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("RIFF and nothing else");
    f.close();

    // The fold cannot read it either, so the file itself is measured.
    auto post = run(broken, QStringLiteral("normOp00: -19 LUFS"), false, true, false);
    QVERIFY(post->isFinished());
    QVERIFY(!post->converted());
    QVERIFY(post->outputFiles().isEmpty());
    // The error gives the full path and the cause, the status just the file name. The input stays
    // although keepStereo is false, because no mono file was made to replace it.
    QCOMPARE(post->errors().size(), 1);
    QVERIFY(post->errors().first().startsWith("Loudness measurement failed for " + broken + ": Can't load file"));
    QVERIFY(post->currentStatus().contains("loudness measurement failed for: broken-dualmono.wav"));
    QVERIFY(QFile::exists(broken));
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({"broken-dualmono.wav", "song.wav"}));
}

void TestPostProcessing::fullDisk_nothingHalfWrittenAndTheReasonSaid()
{
    if (!FullDisk::available())
        QSKIP("needs the full-disk shim (not in sanitizer builds)");
    std::unique_ptr<PostProcessing> post;
    {
        // The shim lasts for this block, and run() waits for the stage inside it. song.wav was
        // written earlier, by init(). The output needs 3 * 48000 * 2 = 288000 bytes of samples, so
        // writing it runs out of room.
        const FullDisk full(dir->path(), 20000);
        post = run(song, QStringLiteral("normOp00: -19 LUFS"));
    }
    QVERIFY(post->isFinished());
    QVERIFY(post->outputFiles().isEmpty());
    // A failed write is reported through writeErrors(); the status line stays the plain one, and
    // the partial file is gone.
    QCOMPARE(post->writeErrors(), QStringList{"Cannot write song -19 lufs.tmp: No space left on device"});
    QCOMPARE(post->currentStatus(), QStringLiteral("Post processing finished"));
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"song.wav"});
}

void TestPostProcessing::existingTarget_isNotOverwritten()
{
    QFile mine(path("song -19 lufs.tmp"));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("user data");
    mine.close();
    auto post = run(song, QStringLiteral("normOp00: -19 LUFS"));
    // The taken name gets " (1)" before the extension, and the file that held it keeps its
    // content.
    QCOMPARE(post->outputFiles(), QStringList{path("song -19 lufs (1).tmp")});
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll(), QByteArray("user data"));
}

void TestPostProcessing::clipWarning_oncePerOutputThatWouldClip()
{
    // RMS -24 dB with one sample at -1 dBFS: +6 dB clips it by 5 dB, -6 dB
    // does not.
    std::vector<float> spiky = sine(1, std::sqrt(2.0) * std::pow(10.0, -24.0 / 20.0));
    // One sample among 144000 adds about 0.006 dB to the RMS level, so the level stays at -24 dB
    // while the peak rises to 0.891. The gains then put the peak at +5 dBFS for the -18 target and
    // at -7 dBFS for the -30 one.
    spiky[kRate + 77] = float(std::pow(10.0, -1.0 / 20.0));
    const QString file = path("spiky.wav");
    QVERIFY(fixtures::writeFloats(file.toStdString(), Pcm16, 1, kRate, spiky));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(path("spiky -18 dbrms.tmp") + " would clip by 5.0 dB"));
    // The line above takes up the one expected warning; a further one that matches, for the -30
    // target or a repeat, fails the test.
    QTest::failOnWarning(QRegularExpression("would clip"));
    auto post = run(file, QStringLiteral("normOp00: -18 dBrms\nnormOp00: -30 dBrms"));
    // Written as asked all the same, and the card says so.
    QCOMPARE(post->outputFiles(), QStringList({path("spiky -18 dbrms.tmp"), path("spiky -30 dbrms.tmp")}));
    QVERIFY2(post->currentStatus().contains(QStringLiteral("dBTP, would clip by 5.0 dB; ")), qPrintable(post->currentStatus()));
    QCOMPARE(post->currentStatus().count(QStringLiteral("would clip")), 1);
}

void TestPostProcessing::ceiling_limitsAndSaysBy()
{
    // Speech-like: a tone in bursts with a spike in each, 14 dB above the
    // tone's peak. Normalised to -16 LUFS the spikes would pass full scale.
    std::vector<float> s = sine(1, 0.05, 6);
    // Half-second blocks of 24000 frames alternate between full level and a fifth of it.
    for (std::size_t f = 0; f < s.size(); ++f)
        s[f] *= (f / (kRate / 2)) % 2 ? 0.2f : 1.0f;
    // Placed after the shaping above, so the spikes are not scaled down. They start 1000 frames
    // into each second, inside a loud block, and last 40 samples, under a millisecond. 0.25 is
    // about -12 dBFS, so a gain above 12 dB takes them past full scale.
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 40; ++i)
            s[std::size_t(k * kRate + 1000 + i)] = (i % 2 ? -0.25f : 0.25f);
    const QString file = path("spiky.wav");
    QVERIFY(fixtures::writeFloats(file.toStdString(), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, kRate, s));

    QTest::failOnWarning(QRegularExpression("would clip"));
    auto post = std::make_unique<PostProcessing>();
    post->inputFile = file;
    post->steps = ProcessingSteps::fromPostProcessingArguments(QStringLiteral("normOp00: -16 LUFS"));
    // run() has no argument for the ceiling, so this stage is set up by hand. With a ceiling the
    // peaks are limited and the clip warning must not appear.
    post->truePeakCeiling = -1.0;
    post->start();
    QVERIFY(QTest::qWaitFor([&] { return post->isFinished(); }, 30000));
    QCOMPARE(post->results().size(), std::size_t(1));
    const PostProcessing::Result &r = post->results().front();
    QVERIFY2(r.figures.truePeakDb() <= -0.9, qPrintable(QString::number(r.figures.truePeakDb())));
    // Limiting takes away a little loudness, hence the wider tolerance than in the tests without a
    // ceiling.
    QVERIFY(std::fabs(r.figures.lufs - -16.0) <= 0.5);
    QVERIFY(r.limitedDb > 3.0);
    QVERIFY2(post->currentStatus().contains(QStringLiteral(" dBTP, limited by ") + QString::number(r.limitedDb, 'f', 1)),
             qPrintable(post->currentStatus()));
    // 24-bit stays 24-bit.
    SF_INFO info{};
    // libsndfile expects a zeroed format when it opens a file for reading. The mask then picks the
    // sample encoding out of the format and leaves the container aside.
    SNDFILE *f = sf_open(r.output.toUtf8().constData(), SFM_READ, &info);
    QVERIFY(f);
    sf_close(f);
    QCOMPARE(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
}

void TestPostProcessing::quitDuringLongFile_endsAtOnce()
{
    // A 60-minute file (8 kHz mono, so that the test stays small). Deleting
    // the stage is what quitting does: it asks the cancel and joins.
    const QString file = path("hour.wav");
    {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = Pcm16;
        SNDFILE *f = sf_open(file.toUtf8().constData(), SFM_WRITE, &info);
        QVERIFY(f);
        // One minute of tone is built once and written 60 times, which saves memory. 440 * 60 is a
        // whole number of cycles, so the minutes join without a jump.
        const std::vector<short> minute = [] {
            std::vector<short> m(8000 * 60);
            for (std::size_t i = 0; i < m.size(); ++i)
                m[i] = short(3000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / 8000.0));
            return m;
        }();
        for (int m = 0; m < 60; ++m)
            QCOMPARE(sf_write_short(f, minute.data(), sf_count_t(minute.size())), sf_count_t(minute.size()));
        sf_close(f);
    }
    auto post = std::make_unique<PostProcessing>();
    post->inputFile = file;
    post->steps = ProcessingSteps::fromPostProcessingArguments(QStringLiteral("normOp00: -16 LUFS\nnormOp00: -23 LUFS"));
    post->truePeakCeiling = -1.0;
    post->start();
    // Waits until the measurement is over and an output is being made, so that the stage is
    // destroyed at the point where a partial file could be left behind.
    QVERIFY(QTest::qWaitFor([&] { return post->currentStatus().startsWith(QStringLiteral("Normalizing to:")); }, 30000));
    QElapsedTimer quit;
    quit.start();
    post.reset();
    // The time is logged for information and not checked, as it depends on the machine.
    qInfo("the stage ended %lld ms after the quit", quit.elapsed());
    // Nothing half-written is left, and nothing failed loudly.
    QCOMPARE(QDir(dir->path()).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());
}

void TestPostProcessing::start_secondCallThrows()
{
    // The first run has no steps and has already ended; a second start is refused even then.
    auto post = run(song, QString());
    try {
        post->start();
        QFAIL("second start accepted");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("PostProcessing: started already called"));
    }
}

void TestPostProcessing::progress_countsEveryPass_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("toMono");
    QTest::addColumn<bool>("keepStereo");
    QTest::addColumn<int>("passes");

    // Each output: the source measured, the output written and measured.
    QTest::newRow("one target") << QStringLiteral("normOp00: -19 LUFS") << false << false << 3;
    QTest::newRow("two targets, a line without one")
        << QStringLiteral("normOp00: -19 LUFS\nnormOp00: loud\nnormOp00: -16 LUFS") << false << false << 6;
    // The fold counts as one pass: 1 + 3 = 4 with one output, and 1 + 2 * 3 = 7 when the stereo
    // file is kept and normalised as well. In the row above, the line "loud" adds no passes.
    QTest::newRow("mono fold, then a target") << QStringLiteral("normOp00: -19 LUFS") << true << false << 4;
    QTest::newRow("mono fold keeping both") << QStringLiteral("normOp00: -19 LUFS") << true << true << 7;
}

void TestPostProcessing::progress_countsEveryPass()
{
    QFETCH(QString, arguments);
    QFETCH(bool, toMono);
    QFETCH(bool, keepStereo);
    QFETCH(int, passes);

    const QString input = toMono ? path("song-dualmono.wav") : song;
    if (toMono)
        QVERIFY(fixtures::writeFloats(input.toStdString(), Pcm16, 2, kRate, sine(2, 0.0797)));
    auto post = std::make_unique<PostProcessing>();
    post->inputFile = input;
    post->steps = ProcessingSteps::fromPostProcessingArguments(arguments);
    post->convertToMono = toMono;
    post->keepStereo = keepStereo;
    // The total is not known until start(), so a reader has to cope with a total of zero.
    QCOMPARE(post->progress().total, qint64(0));
    post->start();
    // Read as the queue tick reads it: the bar never goes back, and never
    // passes the whole.
    qint64 last = 0;
    bool backwards = false;
    while (!post->isFinished()) {
        // done and total are taken from one snapshot, so that the comparison does not mix two
        // moments.
        const PassProgress::Figures now = post->progress();
        backwards = backwards || now.done < last || now.done > now.total;
        last = now.done;
        QTest::qWait(1);
    }
    QVERIFY(!backwards);
    const PassProgress::Figures end = post->progress();
    // Checks the plan as well as the end: the total must match the passes in the table, and done
    // must reach it exactly.
    QCOMPARE(end.total, passes * PassProgress::kUnitsPerPass);
    QCOMPARE(end.done, end.total);
}

void TestPostProcessing::passes_reportTheirShare_data()
{
    QTest::addColumn<int>("pass");
    QTest::newRow("measurement") << 0;
    QTest::newRow("write") << 1;
    QTest::newRow("write through the limiter") << 2;
}

void TestPostProcessing::passes_reportTheirShare()
{
    QFETCH(int, pass);
    // Twenty seconds of stereo: several of the meter's read blocks.
    const QString file = path("long.wav");
    QVERIFY(fixtures::writeFloats(file.toStdString(), Pcm16, 2, kRate, sine(2, 0.0797, 20)));
    std::vector<float> shares;
    const auto report = [&shares](float share) { shares.push_back(share); };
    if (pass == 0) {
        // Called directly, without the stage, so the callback gets the share of this one pass,
        // from 0 to 1. The shares are looked at after the call has returned.
        LoudnessFigures::measure(file.toStdString(), {}, report);
    } else {
        GainWriter writer;
        writer.setInput(file.toStdString());
        writer.setOutput(path("out.wav").toStdString());
        writer.setKeepSourceFormat(true);
        if (pass == 2)
            writer.setTruePeakCeiling(-1.0);
        writer.setProgressReport(report);
        QVERIFY(writer.run([] { return false; }));
    }
    // This check comes first because front() and back() below need a vector that is not empty.
    QVERIFY2(shares.size() > 3, qPrintable(QString::number(shares.size())));
    QVERIFY(std::is_sorted(shares.begin(), shares.end()));
    QVERIFY(shares.front() >= 0.0f && shares.back() <= 1.0f);
    // Rules out a pass that reports just its start and end: 0, 0, 1, 1 is sorted and in range, but
    // has nothing between 0.1 and 0.9.
    const auto between = std::count_if(shares.begin(), shares.end(), [](float s) { return s > 0.1f && s < 0.9f; });
    QVERIFY2(between >= 2, qPrintable(QString::number(between)));
    QVERIFY(shares.back() > 0.9f);
}

// Provides a QCoreApplication without a GUI; the waits above need its event loop. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestPostProcessing)
#include "tst_post_processing.moc"
