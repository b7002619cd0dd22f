/*
 * Runs the converter, the gain writer and the shared pull loop on small generated files and reads
 * the results back with libsndfile. The usual path is to write a fixture, set input and output,
 * start, wait for the end, then compare samples, format and status. Failure cases also compare the
 * exact line on standard error, which is redirected to a file meanwhile. Wherever a run fails, is
 * cancelled or has nothing to do, the tests insist that no output file is left.
 */
#include "audiofixtures.h"

#include "audio/gainwriter.h"
#include "audio/monostereoconverter.h"
#include "audio/pullloop.h"
#include "audio/wavwriter.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <unistd.h>

using namespace audiolib;

namespace {

// Captures what the code under test writes to standard error.
class StderrCapture
{
public:
    // Redirects descriptor 2 itself, so output through std::cerr and through C stdio is both
    // caught. The flush first sends older text to the real standard error.
    explicit StderrCapture(const QString &file)
        : path(file)
    {
        std::cerr.flush();
        saved = ::dup(2);
        std::FILE *f = std::fopen(qPrintable(path), "w");
        ::dup2(::fileno(f), 2);
        // Descriptor 2 is now a duplicate of its own, so the file stays open for writing after
        // this close.
        std::fclose(f);
    }
    // A failed check returns from the test early; the destructor then still gives standard error
    // back.
    ~StderrCapture() { restore(); }
    QString text()
    {
        // Ends the capture before reading, so that everything is flushed to the file. Output after
        // the first call to text() is no longer caught.
        restore();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    void restore()
    {
        // -1 marks a capture that has ended, so the destructor does nothing after text() and the
        // saved descriptor is closed once.
        if (saved < 0)
            return;
        std::cerr.flush();
        ::dup2(saved, 2);
        ::close(saved);
        saved = -1;
    }
    QString path;
    int saved = -1;
};

constexpr int kRate = 22050;
constexpr int kFrames = 11025;

} // namespace

class TestAudioConvert : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // If this first step fails, QTest runs none of the other tests.
    void initTestCase() { QVERIFY(dir.isValid()); }
    void monoToStereo_data();
    void monoToStereo();
    void stereoToMono_keepsLeftChannel();
    void notApplicable_data();
    void notApplicable();
    void converter_failuresAndSecondStart();
    void converter_withoutWaiting();
    void gain_doublesEverySample();
    void gain_mp3AtUnityIsWrittenUnchanged();
    void gain_nonFiniteSamplesAreWrittenAsZero_data();
    void gain_nonFiniteSamplesAreWrittenAsZero();
    void gain_refusesWhatCannotBeWritten();
    void gain_stopNeverLeavesAPartialFile();
    void pullLoop_data();
    void pullLoop();

private:
    std::string path(const QString &name) const { return dir.filePath(name).toStdString(); }
    // One folder serves the whole run, so files of earlier tests and rows are still there. New
    // tests need names of their own.
    QTemporaryDir dir;
};

void TestAudioConvert::monoToStereo_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("outSubtype");

    QTest::newRow("16-bit") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16) << int(SF_FORMAT_PCM_16);
    QTest::newRow("24-bit gives 16-bit") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_24) << int(SF_FORMAT_PCM_16);
    QTest::newRow("float stays float") << int(SF_FORMAT_WAV | SF_FORMAT_FLOAT) << int(SF_FORMAT_FLOAT);
    QTest::newRow("flac") << int(SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << int(SF_FORMAT_PCM_16);
}

// Two identical channels, same rate and frame count, the source's samples.
void TestAudioConvert::monoToStereo()
{
    QFETCH(int, format);
    QFETCH(int, outSubtype);
    const std::vector<float> mono = fixtures::signal(1, kRate, kFrames);
    // The name has no extension because the rows write both WAV and FLAC to it, so the type has to
    // be found from the content.
    const std::string in = path("mono_in");
    const std::string out = path("stereo_out.wav");
    QVERIFY(fixtures::writeFloats(in, format, 1, kRate, mono));

    MonoStereoConverter conv;
    conv.setInput(in);
    conv.setOutput(out);
    conv.setMode(MonoStereoConverter::MonoToStereo);
    // With true, start() returns after the work is done, so status and output can be checked at
    // once.
    QVERIFY(conv.start(true));
    QCOMPARE(conv.currentStatus(), MonoStereoConverter::Converted);
    QVERIFY(conv.isFinished());

    SF_INFO info;
    const std::vector<float> stereo = fixtures::readFloats(out, info);
    QCOMPARE(info.channels, 2);
    QCOMPARE(info.samplerate, kRate);
    QCOMPARE(info.frames, sf_count_t(kFrames));
    QCOMPARE(info.format & SF_FORMAT_SUBMASK, outSubtype);
    // Float output has to match exactly; 16-bit output may be off by one step, 1/32768 or about
    // 0.00003.
    const float tolerance = outSubtype == SF_FORMAT_FLOAT ? 0.0f : 1.0f / 32768.0f;
    for (int f = 0; f < kFrames; ++f) {
        // Samples are interleaved: mono sample 3 must appear as samples 6 and 7.
        QCOMPARE(stereo[2 * f], stereo[2 * f + 1]);
        QVERIFY(std::fabs(stereo[2 * f] - mono[f]) <= tolerance);
    }
}

void TestAudioConvert::stereoToMono_keepsLeftChannel()
{
    // The two channels differ in pitch and level (440 Hz at 0.5, 880 Hz at 0.25), so a mix of both
    // or the right channel would not pass for the left.
    const std::vector<float> stereo = fixtures::signal(2, kRate, kFrames);
    const std::string in = path("stereo_in.wav");
    const std::string out = path("mono_out.wav");
    QVERIFY(fixtures::writeFloats(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, stereo));

    MonoStereoConverter conv;
    conv.setInput(in);
    conv.setOutput(out);
    conv.setMode(MonoStereoConverter::StereoToMono);
    QVERIFY(conv.start(true));
    QCOMPARE(conv.currentStatus(), MonoStereoConverter::Converted);

    SF_INFO info;
    const std::vector<float> mono = fixtures::readFloats(out, info);
    QCOMPARE(info.channels, 1);
    QCOMPARE(info.samplerate, kRate);
    QCOMPARE(info.format & SF_FORMAT_SUBMASK, int(SF_FORMAT_FLOAT));
    QCOMPARE(mono.size(), std::size_t(kFrames));
    for (int f = 0; f < kFrames; ++f)
        QCOMPARE(mono[f], stereo[2 * f]);
}

// Modes are plain numbers, so that 7, which stands for no conversion, can be tried too. Having
// nothing to do counts as a successful start; just the reduction of six channels to mono is
// refused with a message.
void TestAudioConvert::notApplicable_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("message");

    QTest::newRow("stereo, to stereo") << 2 << 0u << true << QString();
    QTest::newRow("mono, to mono") << 1 << 1u << true << QString();
    QTest::newRow("six channels, to stereo") << 6 << 0u << true << QString();
    QTest::newRow("six channels, to mono") << 6 << 1u << false << "File > stereo. Not supported";
    QTest::newRow("unknown mode") << 1 << 7u << true << QString();
}

// Nothing to convert: no file is written.
void TestAudioConvert::notApplicable()
{
    QFETCH(int, channels);
    QFETCH(uint, mode);
    QFETCH(bool, started);
    QFETCH(QString, message);

    const std::string in = path("na_in.wav");
    const QString out = dir.filePath("na_out.wav");
    QVERIFY(fixtures::writeFloats(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, kRate, fixtures::signal(channels, kRate, 1000)));

    MonoStereoConverter conv;
    conv.setInput(in);
    conv.setOutput(out.toStdString());
    conv.setMode(mode);
    StderrCapture err(dir.filePath("stderr.txt"));
    QCOMPARE(conv.start(true), started);
    const QString written = err.text();
    // The status is the same whether start() gave true or false, so a true result alone does not
    // mean that a file was written.
    QCOMPARE(conv.currentStatus(), MonoStereoConverter::NotApplicable);
    QVERIFY(!QFile::exists(out));
    if (!message.isEmpty())
        QVERIFY2(written.contains(message), qPrintable(written));
}

void TestAudioConvert::converter_failuresAndSecondStart()
{
    {
        MonoStereoConverter conv;
        conv.setInput(path("does_not_exist.wav"));
        conv.setOutput(path("never.wav"));
        StderrCapture err(dir.filePath("stderr.txt"));
        QVERIFY(!conv.start(true));
        QCOMPARE(err.text().trimmed(), QString("Error creating stream from file: %1").arg(int(FileOpenError)));
        QCOMPARE(conv.currentStatus(), MonoStereoConverter::ConversionError);
        QVERIFY(!conv.start(true)); // used once
        QVERIFY(!QFile::exists(dir.filePath("never.wav")));
    }
    // The output may not replace its own source.
    const std::string in = path("self.wav");
    QVERIFY(fixtures::writeFloats(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, fixtures::signal(1, kRate, 1000)));
    MonoStereoConverter conv;
    conv.setInput(in);
    conv.setOutput(in);
    // Uses the same file as the capture above, which has ended with its block; opening with "w"
    // empties it first.
    StderrCapture err(dir.filePath("stderr.txt"));
    QVERIFY(!conv.start(true));
    QCOMPARE(err.text().trimmed(), QString("Error starting encoder on processed stream: %1").arg(int(ArgumentError)));
    QCOMPARE(conv.currentStatus(), MonoStereoConverter::ConversionError);
    SF_INFO info;
    // All 1000 samples are still readable, so the refusal came before the file was opened for
    // writing.
    QCOMPARE(fixtures::readFloats(in, info).size(), std::size_t(1000));
}

void TestAudioConvert::converter_withoutWaiting()
{
    const std::string in = path("async_in.wav");
    QVERIFY(fixtures::writeFloats(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, fixtures::signal(1, kRate, kFrames)));
    // No mode is set, so this also fixes the default, mono to stereo: 11025 frames must come back
    // as 22050 samples.
    MonoStereoConverter conv;
    conv.setInput(in);
    conv.setOutput(path("async_out.wav"));
    QVERIFY(conv.start(false));
    // Keeps the event loop running while it waits. The status below is read after the end, when it
    // is final.
    QTRY_VERIFY_WITH_TIMEOUT(conv.isFinished(), 20000);
    QCOMPARE(conv.currentStatus(), MonoStereoConverter::Converted);
    SF_INFO info;
    QCOMPARE(fixtures::readFloats(path("async_out.wav"), info).size(), std::size_t(2 * kFrames));
}

void TestAudioConvert::gain_doublesEverySample()
{
    std::vector<short> samples;
    // The values -8000 to 7999 double to -16000 to 15998, which fits 16 bits, so no sample is
    // clipped and each can be compared exactly.
    for (int i = -8000; i < 8000; ++i)
        samples.push_back(short(i));
    const std::string in = path("gain_in.wav");
    QVERIFY(fixtures::writeShorts(in, 2, kRate, samples));

    GainWriter writer;
    QVERIFY(!writer.stop()); // nothing started
    writer.setInput(in);
    writer.setOutput(path("gain_out.wav"));
    writer.setGain(2.0f);
    // True before any start as well: it says that nothing is running, not that something was done.
    QVERIFY(writer.isFinished());
    QVERIFY(writer.start());
    // Refused whether or not the first run has already ended by now.
    QVERIFY(!writer.start());
    QTRY_VERIFY_WITH_TIMEOUT(writer.isFinished(), 20000);
    QVERIFY(writer.stop());
    QVERIFY(writer.succeeded());
    QCOMPARE(writer.outputPath(), path("gain_out.wav"));

    SF_INFO info;
    const std::vector<short> out = fixtures::readShorts(path("gain_out.wav"), info);
    QCOMPARE(info.format & SF_FORMAT_SUBMASK, int(SF_FORMAT_PCM_16));
    QCOMPARE(info.channels, 2);
    QCOMPARE(info.samplerate, kRate);
    QCOMPARE(out.size(), samples.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        QCOMPARE(int(out[i]), 2 * samples[i]);
}

void TestAudioConvert::gain_mp3AtUnityIsWrittenUnchanged()
{
    const std::string mp3 = path("gain.mp3");
    QVERIFY(fixtures::writeMp3(mp3, 2, 44100, fixtures::signal(2, 44100, 44100)));
    AudioDecoder decoder;
    QVERIFY(decoder.open(mp3, StreamDecode));
    const std::vector<short> decoded = fixtures::pullAll<short>(decoder);
    // MP3 codes blocks of 1152 samples per channel, and 44100 is no multiple of that. The exact
    // length shows that the padding has been removed.
    QCOMPARE(decoded.size(), std::size_t(2 * 44100));

    // No gain is set, so the default has to be 1.
    GainWriter writer;
    writer.setInput(mp3);
    writer.setOutput(path("mp3_unity.wav"));
    QVERIFY(writer.start());
    QTRY_VERIFY_WITH_TIMEOUT(writer.isFinished(), 20000);
    QVERIFY(writer.succeeded());
    SF_INFO info;
    QCOMPARE(fixtures::readShorts(path("mp3_unity.wav"), info), decoded);
}

void TestAudioConvert::gain_nonFiniteSamplesAreWrittenAsZero_data()
{
    QTest::addColumn<float>("gain");
    QTest::newRow("unity") << 1.0f;
    QTest::newRow("halved") << 0.5f;
}

void TestAudioConvert::gain_nonFiniteSamplesAreWrittenAsZero()
{
    QFETCH(float, gain);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> clean = fixtures::signal(2, kRate, kFrames);
    std::vector<float> broken = clean;
    // The clean copy has zeros exactly where the other gets its bad values. The places include the
    // very first and last sample and both channels: index 3 is the right sample of frame 1, index
    // 1001 that of frame 500.
    for (const std::size_t i : {std::size_t(0), std::size_t(3), std::size_t(1001), std::size_t(2 * kFrames - 1)})
        clean[i] = 0.0f;
    broken[0] = nan;
    broken[3] = inf;
    broken[1001] = -inf;
    broken[2 * kFrames - 1] = -nan;

    // Any failure gives an empty vector, which the size check on the clean run rules out before
    // the two results are compared.
    auto run = [&](const std::vector<float> &data, const QString &name) -> std::vector<short> {
        const std::string in = path(name + ".wav");
        if (!fixtures::writeFloats(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, data))
            return std::vector<short>();
        GainWriter writer;
        writer.setInput(in);
        writer.setOutput(path(name + "_out.wav"));
        writer.setGain(gain);
        if (!writer.start())
            return std::vector<short>();
        SF_INFO info;
        return QTest::qWaitFor([&] { return writer.isFinished(); }, 20000) && writer.succeeded() ? fixtures::readShorts(path(name + "_out.wav"), info) : std::vector<short>();
    };
    const std::vector<short> expected = run(clean, QStringLiteral("finite"));
    QCOMPARE(expected.size(), clean.size());
    // One message for the whole file is expected, with the total of 4. It uses up this entry; a
    // second one would meet failOnWarning below and fail the test.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QString("Non-finite samples written as 0: 4 in %1")
                                                      .arg(dir.filePath("nonfinite.wav"))));
    QTest::failOnWarning(QRegularExpression("Non-finite"));
    QCOMPARE(run(broken, QStringLiteral("nonfinite")), expected);
}

// Fault mended: a writer that cannot create its output does not start, so
// no caller waits for a file that never comes.
void TestAudioConvert::gain_refusesWhatCannotBeWritten()
{
    GainWriter missing;
    missing.setInput(path("no_input.wav"));
    missing.setOutput(path("no_output.wav"));
    {
        StderrCapture err(dir.filePath("stderr.txt"));
        QVERIFY(!missing.start());
        QCOMPARE(err.text().trimmed(), QString("Error creating stream from file: %1").arg(int(FileOpenError)));
    }
    QVERIFY(!QFile::exists(dir.filePath("no_output.wav")));

    const std::string in = path("ok_in.wav");
    QVERIFY(fixtures::writeShorts(in, 1, kRate, std::vector<short>(1000, 5)));
    GainWriter unwritable;
    unwritable.setInput(in);
    unwritable.setOutput(path("missing_folder/out.wav"));
    StderrCapture err(dir.filePath("stderr.txt"));
    QVERIFY(!unwritable.start());
    QCOMPARE(err.text().trimmed(), QString("Error starting encoder: %1").arg(int(CreateError)));
    // A writer that did not start counts as finished, so a caller polling for the end does not
    // hang; succeeded() tells the difference.
    QVERIFY(unwritable.isFinished());
    QVERIFY(!unwritable.succeeded());
}

// Stopped at any moment, the output is either whole or absent.
void TestAudioConvert::gain_stopNeverLeavesAPartialFile()
{
    // Ten seconds of stereo make it likely that stop() arrives mid-run. The timing is not
    // controlled, so both endings are accepted below.
    const int frames = 10 * 44100;
    const std::string in = path("long.wav");
    QVERIFY(fixtures::writeFloats(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, fixtures::signal(2, 44100, frames)));
    const QString out = dir.filePath("long_out.wav");
    GainWriter writer;
    writer.setInput(in);
    writer.setOutput(out.toStdString());
    QVERIFY(writer.start());
    // True here means that there was a run to stop, not that the output is complete. stop() also
    // waits for the end, as the next check needs no waiting.
    QVERIFY(writer.stop());
    QVERIFY(writer.isFinished());
    if (writer.succeeded()) {
        SF_INFO info;
        QCOMPARE(fixtures::readShorts(out.toStdString(), info).size(), std::size_t(2 * frames));
    } else {
        QVERIFY(!QFile::exists(out));
    }
}

// Both numbers count from 0: 3 cancels at the fourth question or fails in the fourth block. The
// counters in the test start at 0, so -1 never matches.
void TestAudioConvert::pullLoop_data()
{
    QTest::addColumn<int>("cancelBeforePull"); // -1: never
    QTest::addColumn<int>("failInBlock");      // -1: never
    QTest::addColumn<int>("expected");
    QTest::newRow("runs to the end") << -1 << -1 << int(PullOutcome::Complete);
    QTest::newRow("cancelled before the first pull") << 0 << -1 << int(PullOutcome::Cancelled);
    QTest::newRow("cancelled part-way") << 3 << -1 << int(PullOutcome::Cancelled);
    QTest::newRow("stage fails part-way") << -1 << 3 << int(PullOutcome::Failed);
}

// The loop shared by the writers: only a run that reached the end leaves a
// file, and only a failure writes its line.
void TestAudioConvert::pullLoop()
{
    QFETCH(int, cancelBeforePull);
    QFETCH(int, failInBlock);
    QFETCH(int, expected);
    const int frames = 44100; // several pulls of two 16-bit channels
    const std::string in = path("pull_in.wav");
    QVERIFY(fixtures::writeShorts(in, 2, 44100, std::vector<short>(2 * frames, 100)));
    const QString out = dir.filePath("pull_out.wav");
    AudioDecoder source;
    QVERIFY(source.open(in, StreamDecode));
    WavWriter writer;
    QVERIFY(writer.start(source, out.toStdString(), WavNative));

    int asked = 0;
    int blocks = 0;
    std::vector<float> progress;
    StderrCapture err(dir.filePath("pull_stderr.txt"));
    const PullOutcome outcome = pullIntoWriter(
        source, writer, {"Pull failed: ", "Finish failed: "}, [&] { return asked++ == cancelBeforePull; },
        [&](float done) { progress.push_back(done); },
        [&](const void *, std::uint32_t, int &code) {
            if (blocks++ != failInBlock)
                return true;
            // The code set here is the number that follows "Pull failed: " on standard error.
            code = ArgumentError;
            return false;
        });
    const QString errText = err.text().trimmed();

    QCOMPARE(int(outcome), expected);
    // All rows write to the same path and the first leaves a complete file there. The later rows
    // therefore also show that a cancelled or failed run leaves no older file behind.
    QCOMPARE(QFile::exists(out), outcome == PullOutcome::Complete);
    QCOMPARE(errText, outcome == PullOutcome::Failed ? QString("Pull failed: %1").arg(int(ArgumentError)) : QString());
    if (outcome != PullOutcome::Complete)
        return;
    SF_INFO info;
    QCOMPARE(fixtures::readShorts(out.toStdString(), info).size(), std::size_t(2 * frames));
    QCOMPARE(progress.front(), 0.0f);
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    // Progress starts at 0, never falls and does not report 1, so the end has to be taken from the
    // outcome.
    QVERIFY(progress.back() < 1.0f);
}

QTEST_GUILESS_MAIN(TestAudioConvert)
#include "tst_audio_convert.moc"
