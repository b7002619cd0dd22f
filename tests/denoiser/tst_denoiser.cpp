/*
 * Runs the denoiser program on sounds with a known clean signal and measures what it did to them.
 * Speech-like words with silent pauses get white noise of a fixed level, go through a WAV file
 * into the program, and the output is compared with the clean or the noisy samples held in memory.
 * Further tests check exit codes, messages and the files left over after bad arguments or a stop
 * signal, and run the same program once through PreProcessing. The tests share a temporary folder
 * that init() makes anew before each data row.
 */
#include "audio/preprocessing.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <vector>

// The real denoiser: does it reduce noise and leave speech alone, does it
// keep the command-line contract the pre-processing relies on, and does it
// leave nothing behind when it fails. Every sound is made here at test time.
namespace {

constexpr int kRate = 48000;

struct Sound
{
    int rate = kRate;
    int channels = 1;
    std::vector<float> samples; // interleaved
    // A frame is one sample per channel: 96000 samples in stereo are 48000 frames, one second at
    // 48 kHz.
    long frames() const { return long(samples.size()) / channels; }
};

// A short read counts as a failure, but by then the sound already has the file's rate, channels
// and size, so use it only after true.
bool readSound(const QString &path, Sound &sound)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return false;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    sound.samples.resize(std::size_t(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(file, sound.samples.data(), info.frames);
    sf_close(file);
    return got == info.frames;
}

bool writeSound(const QString &path, const Sound &sound, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    SF_INFO info {};
    info.samplerate = sound.rate;
    info.channels = sound.channels;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t put = sf_writef_float(file, sound.samples.data(), sound.frames());
    sf_close(file);
    return put == sound.frames();
}

// Container and sample format in one number, as libsndfile combines them; 0 when the file can't be
// opened.
int formatOf(const QString &path)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (file)
        sf_close(file);
    return file ? info.format : 0;
}

// A voice-like stand-in: syllables of a gliding harmonic tone with short
// gaps between them, as speech has.
std::vector<float> generatedWord(int syllables, double pitch)
{
    // 8640 frames of tone and 3360 of gap make 12000 per syllable, so a word of five lasts 60000
    // frames or 1.25 s.
    const int syllableFrames = kRate * 18 / 100;
    const int gapFrames = kRate * 7 / 100;
    std::vector<float> word;
    for (int s = 0; s < syllables; ++s) {
        for (int i = 0; i < syllableFrames; ++i) {
            const double t = double(i) / kRate;
            // Every second syllable starts 10 % higher: 120 Hz, 132 Hz, 120 Hz and so on. Within a
            // syllable the factor climbs from 1.0 to nearly 1.3.
            const double f0 = pitch * (1.0 + 0.3 * i / syllableFrames) * (s % 2 ? 1.1 : 1.0);
            double v = 0.0;
            // Harmonics fall off as 1/k. Even at the highest pitch used here, 200 Hz, the
            // twentieth stays well below half the sample rate, so nothing folds back.
            for (int k = 1; k <= 20; ++k)
                v += std::sin(2.0 * M_PI * f0 * k * t) / k;
            // The squared sine starts and ends at about zero, so a syllable joins its gap without
            // a click.
            const double envelope = std::pow(std::sin(M_PI * i / syllableFrames), 2);
            word.push_back(float(0.12 * envelope * v));
        }
        word.insert(word.end(), std::size_t(gapFrames), 0.0f);
    }
    return word;
}

// Two words (spoken samples of the system when asked and present) with
// 1.5 s of silence before, between and after them.
bool speechWithPauses(bool systemSamples, Sound &clean)
{
    // False comes only from missing or unsuitable system samples, and clean is not touched then.
    // The generated words can't fail: 5 and 4 syllables with three pauses make 324000 frames, 6.75
    // s.
    std::vector<float> words[2];
    if (systemSamples) {
        const char *names[2] = {"/usr/share/sounds/alsa/Front_Center.wav", "/usr/share/sounds/alsa/Front_Left.wav"};
        for (int i = 0; i < 2; ++i) {
            Sound sample;
            if (!readSound(QString::fromLatin1(names[i]), sample) || sample.rate != kRate || sample.channels != 1)
                return false;
            words[i] = sample.samples;
        }
    } else {
        words[0] = generatedWord(5, 120.0);
        words[1] = generatedWord(4, 150.0);
    }
    const std::vector<float> pause(std::size_t(kRate * 3 / 2), 0.0f);
    clean.samples = pause;
    for (const auto &word : words) {
        clean.samples.insert(clean.samples.end(), word.begin(), word.end());
        clean.samples.insert(clean.samples.end(), pause.begin(), pause.end());
    }
    return true;
}

Sound toChannels(const Sound &mono, int channels)
{
    // The rate stays at the default kRate, so the mono sound must have that rate too.
    Sound out;
    out.channels = channels;
    for (float v : mono.samples)
        out.samples.insert(out.samples.end(), std::size_t(channels), v);
    return out;
}

// White noise at rmsDb dBFS added to every sample (uniform: rms = a / sqrt 3).
Sound withNoise(const Sound &clean, double rmsDb, quint32 seed)
{
    // The fixed seed gives the same noise in every run, so the measured levels don't vary by
    // chance.
    QRandomGenerator random(seed);
    // For -30 dB the RMS is 0.0316 and the amplitude 0.0548. Each sample draws its own value, so
    // stereo channels with the same voice get different noise.
    const double amplitude = std::pow(10.0, rmsDb / 20.0) * std::sqrt(3.0);
    Sound noisy = clean;
    for (float &v : noisy.samples)
        v += float(amplitude * (2.0 * random.generateDouble() - 1.0));
    return noisy;
}

// Energy of each 50 ms frame, all channels together.
std::vector<double> frameEnergies(const Sound &sound)
{
    const long frame = sound.rate / 20;
    std::vector<double> energies;
    // An incomplete last frame is left out; at 48 kHz a frame is 2400 samples per channel.
    for (long start = 0; start + frame <= sound.frames(); start += frame) {
        double sum = 0.0;
        for (long i = start * sound.channels; i < (start + frame) * sound.channels; ++i)
            sum += double(sound.samples[std::size_t(i)]) * sound.samples[std::size_t(i)];
        energies.push_back(sum / double(frame * sound.channels));
    }
    return energies;
}

// Averages the energies before taking the logarithm. The 1e-20 keeps pure silence finite, at -200
// dB. The list of frames must not be empty, as its size is the divisor.
double levelDb(const std::vector<double> &energies, const std::vector<std::size_t> &frames)
{
    double sum = 0.0;
    for (std::size_t f : frames)
        sum += energies.at(f);
    return 10.0 * std::log10(sum / double(frames.size()) + 1e-20);
}

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends. After two minutes it is killed, and the second wait collects it,
// so that the run shows up as a crash instead of hanging the test.
Run runDenoiser(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(DENOISER_PATH), arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The order matters: failures() replaces the output path by its index, 5, and further options are
// appended at the end.
QStringList contract(const QString &input, const QString &output, const QString &model = QStringLiteral(DENOISER_MODEL_DIR))
{
    return {"-input", input, "-modelpath", model, "-output", output};
}

} // namespace

class TestDenoiser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void reducesNoiseKeepsSpeech_data();
    void reducesNoiseKeepsSpeech();
    void leavesHeldMusicAloneUnlessAlwaysOn();
    void failures_data();
    void failures();
    void stopRequest_leavesNothing();
    void preProcessing_runsTheRealDenoiser();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Replacing the pointer in init() deletes the previous folder with its files, so a folder
    // listing shows only what the current row made.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDenoiser::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDenoiser::reducesNoiseKeepsSpeech_data()
{
    QTest::addColumn<bool>("systemSamples");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("options");
    QTest::newRow("system speech, always on") << true << 1 << "--alwayson";
    QTest::newRow("system speech, music gate") << true << 1 << "-stmlength 0.5 -mtslength 2.0";
    QTest::newRow("generated voice, always on") << false << 1 << "--alwayson";
    QTest::newRow("generated voice, stereo, music gate") << false << 2 << "-stmlength 0.5 -mtslength 2.0";
}

void TestDenoiser::reducesNoiseKeepsSpeech()
{
    QFETCH(bool, systemSamples);
    QFETCH(int, channels);
    QFETCH(QString, options);

    Sound mono;
    if (!speechWithPauses(systemSamples, mono))
        QSKIP("no 48 kHz mono speech samples under /usr/share/sounds/alsa (alsa-utils)");
    const Sound clean = toChannels(mono, channels);
    const Sound noisy = withNoise(clean, -30.0, 16);
    QVERIFY(writeSound(path("noisy.wav"), noisy));

    // The output name doesn't end in .wav, so the format check below also shows that the program
    // writes WAV whatever the suffix.
    const Run run = runDenoiser(contract(path("noisy.wav"), path("clean.wav.temp1"))
                                + options.split(QLatin1Char(' ')));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Progress lines, then "File Ready" last and on its own line.
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.last(), QByteArray("File Ready"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(lines.at(i).contains("_of_"), lines.at(i).constData());

    Sound denoised;
    QVERIFY(readSound(path("clean.wav.temp1"), denoised));
    QCOMPARE(formatOf(path("clean.wav.temp1")), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    QCOMPARE(denoised.channels, channels);
    // The levels below compare frames by index, which needs input and output of equal length.
    QCOMPARE(denoised.frames(), noisy.frames());

    // Speech-free: the clean signal is silent; speech: within 20 dB of its
    // loudest frame.
    const std::vector<double> cleanFrames = frameEnergies(clean);
    const double loudest = *std::max_element(cleanFrames.begin(), cleanFrames.end());
    std::vector<std::size_t> quiet, speech;
    // Energies are mean squares: 1e-9 is -90 dB, and a hundredth of the loudest is 20 dB below it.
    // Frames between the two limits, such as the faint edges of a syllable, count as neither.
    for (std::size_t f = 0; f < cleanFrames.size(); ++f) {
        if (cleanFrames[f] < 1e-9)
            quiet.push_back(f);
        else if (cleanFrames[f] > loudest / 100.0)
            speech.push_back(f);
    }
    // Also keeps levelDb() from dividing by zero. The three pauses alone give about 90 frames of
    // 50 ms.
    QVERIFY(quiet.size() > 40 && speech.size() > 10);
    const std::vector<double> noisyFrames = frameEnergies(noisy);
    const std::vector<double> outFrames = frameEnergies(denoised);
    // The noise lies at about -30 dB in the pauses, so a drop of 10 dB means -40 dB or less in the
    // output.
    const double noiseDrop = levelDb(noisyFrames, quiet) - levelDb(outFrames, quiet);
    // Measured against the clean sound, since the noise adds to the level of the noisy one.
    const double speechChange = levelDb(outFrames, speech) - levelDb(cleanFrames, speech);
    qInfo("noise floor drop %.1f dB, speech level change %.2f dB", noiseDrop, speechChange);
    QVERIFY2(noiseDrop >= 10.0, qPrintable(QString::number(noiseDrop)));
    QVERIFY2(std::fabs(speechChange) < 2.0, qPrintable(QString::number(speechChange)));
}

void TestDenoiser::leavesHeldMusicAloneUnlessAlwaysOn()
{
    // Speech with pauses, then six seconds of a held chord, all in noise.
    Sound clean;
    QVERIFY(speechWithPauses(false, clean));
    const long chordStart = clean.frames();
    for (long i = 0; i < 6 * kRate; ++i) {
        const double t = double(i) / kRate;
        double v = 0.0;
        for (double f : {220.0, 277.2, 329.6, 440.0})
            v += 0.05 * std::sin(2.0 * M_PI * f * t);
        clean.samples.push_back(float(v));
    }
    const Sound noisy = withNoise(clean, -30.0, 17);
    // Stored as float, so the file holds the very samples that the output is subtracted from
    // later, without rounding to 16 bits.
    QVERIFY(writeSound(path("mixed.wav"), noisy, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    // What each run took away in the middle of the chord (seconds 2 to 5).
    auto removedDb = [&](const QString &options) {
        const QString out = path("out.wav");
        const Run run = runDenoiser(contract(path("mixed.wav"), out) + options.split(QLatin1Char(' ')));
        Sound denoised;
        // 1000 dB lies outside both limits checked below, so a failed run can't pass as one that
        // removed little.
        if (run.exitCode != 0 || !readSound(out, denoised) || denoised.frames() != noisy.frames())
            return 1000.0;
        double sum = 0.0;
        // The first two seconds are skipped so that what happens while the chord is still new
        // doesn't count.
        const long from = chordStart + 2 * kRate;
        const long to = chordStart + 5 * kRate;
        for (long i = from; i < to; ++i) {
            // The difference is the part taken away, not what is left. An untouched chord gives a
            // sum of 0 and so -200 dB.
            const double d = double(denoised.samples[std::size_t(i)]) - noisy.samples[std::size_t(i)];
            sum += d * d;
        }
        return 10.0 * std::log10(sum / double(to - from) + 1e-20);
    };
    const double gated = removedDb(QStringLiteral("-stmlength 0.5 -mtslength 2.0"));
    const double alwaysOn = removedDb(QStringLiteral("--alwayson"));
    qInfo("removed from the chord: %.1f dBFS with the music gate, %.1f dBFS always on", gated, alwaysOn);
    QVERIFY2(gated < -60.0, qPrintable(QString::number(gated)));
    // Always on, the noise under the chord goes too (it was at -30 dBFS).
    QVERIFY2(alwaysOn > -40.0 && alwaysOn < -20.0, qPrintable(QString::number(alwaysOn)));
}

void TestDenoiser::failures_data()
{
    // Exit code 1 stands for files or a model that can't be used, 2 for wrong arguments. A text in
    // badModel becomes the denoiser.conf of a model folder made for that row.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("badModel");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("missing input") << "missing.wav" << QStringList() << "" << 1;
    QTest::newRow("not audio") << "notes.txt" << QStringList() << "" << 1;
    QTest::newRow("output folder missing") << "in.wav" << QStringList{"-output", "nofolder/out.wav"} << "" << 1;
    QTest::newRow("bad model parameter") << "in.wav" << QStringList() << "reduction_db = 500\n" << 1;
    QTest::newRow("unknown model key") << "in.wav" << QStringList() << "reduction = 12\n" << 1;
    QTest::newRow("length not a number") << "in.wav" << QStringList{"-stmlength", "soon"} << "" << 2;
    QTest::newRow("negative length") << "in.wav" << QStringList{"-mtslength", "-1"} << "" << 2;
    QTest::newRow("length without value") << "in.wav" << QStringList{"-mtslength"} << "" << 2;
    QTest::newRow("unknown option") << "in.wav" << QStringList{"--fast"} << "" << 2;
}

void TestDenoiser::failures()
{
    QFETCH(QString, input);
    QFETCH(QStringList, extra);
    QFETCH(QString, badModel);
    QFETCH(int, exitCode);

    Sound tone;
    tone.samples = generatedWord(2, 200.0);
    QVERIFY(writeSound(path("in.wav"), tone));
    QFile notes(path("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a sound\n");
    notes.close();
    QString model = QStringLiteral(DENOISER_MODEL_DIR);
    if (!badModel.isEmpty()) {
        model = path("model");
        QVERIFY(QDir().mkpath(model));
        QFile conf(model + "/denoiser.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(badModel.toUtf8());
    }
    // Taken after all of the test's own files are written; the model folder is not listed, as only
    // files are.
    const QStringList before = QDir(m_dir->path()).entryList(QDir::Files);

    QStringList arguments = contract(path(input), path("out.wav"), model);
    // Replaced in place, so that the row tests a missing folder and not an option given twice. For
    // an empty list value(0) is an empty string, and nothing is added.
    if (extra.value(0) == "-output")
        arguments[5] = path(extra.value(1));
    else
        arguments += extra;
    const Run run = runDenoiser(arguments);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(run.err.startsWith("deepfilternet: "));
    QVERIFY(!run.out.contains("File Ready"));
    // Nothing written: not the output, not a temporary file beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), before);
}

void TestDenoiser::stopRequest_leavesNothing()
{
    // Long enough that the run is still going when the stop arrives.
    Sound noisy = withNoise(Sound {16000, 1, std::vector<float>(std::size_t(16000 * 600), 0.0f)}, -30.0, 3);
    // Ten minutes at 16 kHz, 9.6 million frames.
    QVERIFY(writeSound(path("long.wav"), noisy));
    QProcess process;
    process.start(QStringLiteral(DENOISER_PATH), contract(path("long.wav"), path("out.wav")) << "--alwayson");
    QVERIFY(process.waitForStarted());
    // Stopped once the second pass is under way (past the first tenth).
    QByteArray out;
    // The last line may have arrived only in part, so it counts only once it ends in "_of_100":
    // "15_of_100" gives 15 and is enough, a lone "15" is not.
    auto started = [&out] {
        const QList<QByteArray> lines = out.trimmed().split('\n');
        return lines.last().endsWith("_of_100") && lines.last().split('_').first().toInt() >= 15;
    };
    // Also ends when the program exits early, and the state check after the loop then fails the
    // test instead of waiting forever.
    while (!started() && process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
    }
    QCOMPARE(process.state(), QProcess::Running);
    // kill() with a process id of 0 would signal the test's own process group.
    QVERIFY(process.processId() > 0);
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(60000));
    out += process.readAllStandardOutput();
    // A program that simply died of SIGTERM would be reported as a crash; a normal exit with code
    // 1 shows that it caught the signal and ended by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(!out.contains("File Ready"));
    QVERIFY(process.readAllStandardError().contains("stopped"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"long.wav"});
}

void TestDenoiser::preProcessing_runsTheRealDenoiser()
{
    Sound clean;
    QVERIFY(speechWithPauses(false, clean));
    const Sound noisy = withNoise(clean, -30.0, 5);
    QVERIFY(writeSound(path("take.wav"), noisy));

    PreProcessing pre;
    pre.denoiserExe = QStringLiteral(DENOISER_PATH);
    pre.denoiserModel = QStringLiteral(DENOISER_MODEL_DIR);
    pre.inputFile = path("take.wav");
    pre.outputFile = path("take.wav.temp");
    pre.steps = ProcessingSteps::fromPreProcessingArguments(QStringLiteral("nredOp00: -stmlength 0.5 -mtslength 2.0"));
    pre.start();
    // Keeps the event loop running while it waits, so the child process can report back to pre.
    QTRY_VERIFY_WITH_TIMEOUT(pre.isFinished(), 120000);
    QVERIFY2(pre.succeeded(), qPrintable(pre.lastError()));
    QCOMPARE(pre.operationsDone(), 1);
    Sound result;
    QVERIFY(readSound(path("take.wav.temp"), result));
    QCOMPARE(result.frames(), noisy.frames());
    // Only the recording and the result may remain; a leftover intermediate file would show up
    // here.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), (QStringList{"take.wav", "take.wav.temp"}));
}

QTEST_GUILESS_MAIN(TestDenoiser)
#include "tst_denoiser.moc"
