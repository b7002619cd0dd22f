#include "fulldisk.h"
#include "audiofixtures.h"

#include "audio/preprocessing.h"
#include "app/ywutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <stdexcept>

namespace {

// 5000 frames at this rate last under a quarter of a second, which keeps the runs short.
constexpr int kRate = 22050;
constexpr int kFrames = 5000;

// Gives an empty array both for an empty file and for one that cannot be opened, so tests that
// care about the difference check the file's existence or size as well.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY marks the test as failed but returns from this helper alone; the calling test
// goes on. The file is closed, and so flushed, when f goes out of scope.
void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The cast cuts towards zero: 0.5 becomes 16383, not 16384. Tests call this again to get the
// expected samples, so it has to give the same values for the same channel count.
std::vector<short> shortSignal(int channels)
{
    const std::vector<float> s = fixtures::signal(channels, kRate, kFrames);
    std::vector<short> out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        out[i] = short(s[i] * 32767.0f);
    return out;
}

} // namespace

class TestPreProcessing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void outputSuffix_data();
    void outputSuffix();
    void start_reordersWavFirstAndRefusesSecondCall();
    void skip_leavesEverythingAlone_data();
    void skip_leavesEverythingAlone();
    void denoiser_data();
    void denoiser();
    void denoiser_missingProgramFails();
    void wavThenDenoiser_chainsWorkFilesAndCommandLine();
    void denoiserThenMono_chainsIntoTwoChannels();
    void monoToStereo_data();
    void monoToStereo();
    void fullDisk_saysWhy_data();
    void fullDisk_saysWhy();
    void statusUpdated_progressAndFileReady();
    void destruction_waitsForRunningOperation();
    void destruction_endsWavConversionOfLongFile();

private:
    // A run on song.wav with the caller's reserved song.wav.temp; waits
    // until it has finished.
    std::unique_ptr<PreProcessing> run(const QString &arguments, unsigned graceMs = 60000, unsigned killMs = 10000);
    QString path(const QString &name) const { return dir->filePath(name); }

    // Owns the directory of the current test; init() replaces it, which deletes the old one with
    // its files.
    std::unique_ptr<QTemporaryDir> dir;
    // The output path is also the base of the work file names: output + "0", then output + "1".
    QString source, output;
};

void TestPreProcessing::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    source = path(QStringLiteral("song.wav"));
    output = path(QStringLiteral("song.wav.temp"));
    QVERIFY(fixtures::writeShorts(source.toStdString(), 1, kRate, shortSignal(1)));
    // An empty file stands for the name the caller has reserved. A size of 0 after a run therefore
    // means that no result was put there.
    writeText(output, QByteArray());
}

std::unique_ptr<PreProcessing> TestPreProcessing::run(const QString &arguments, unsigned graceMs, unsigned killMs)
{
    auto pre = std::make_unique<PreProcessing>();
    // FAKEDENOISER_PATH is defined by the build. The two times below let a test shorten the wait
    // for a denoiser that does not end by itself.
    pre->denoiserExe = QStringLiteral(FAKEDENOISER_PATH);
    pre->denoiserGraceMs = graceMs;
    pre->denoiserKillMs = killMs;
    pre->inputFile = source;
    pre->outputFile = output;
    pre->steps = ProcessingSteps::fromPreProcessingArguments(arguments);
    pre->start();
    // Waits with the event loop running. On a timeout the stage is still returned, so the tests
    // check how it ended.
    if (!QTest::qWaitFor([&] { return pre->isFinished(); }, 30000))
        qWarning("pre-processing did not finish");
    return pre;
}

// The suffix follows the order in which the lines are written. A SKIP line and the WAV conversion
// add nothing to it, and a code in the wrong letter case is not recognised.
void TestPreProcessing::outputSuffix_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("skip only") << "nredOp00: SKIP" << "";
    QTest::newRow("denoise then mono") << "nredOp00: --alwayson\nmstOp00" << "-nr-dualmono";
    QTest::newRow("written order") << "mstOp00\n\nnredOp00: -stmlength 0.5 -mtslength 2.0" << "-dualmono-nr";
    QTest::newRow("skipped denoiser, mono, wav") << "nredOp00: SKIP\nmstOp00\ntoWavOp0" << "-dualmono";
    QTest::newRow("codes are case-sensitive") << "NREDOP00: --alwayson\nMSTOP00" << "";
}

void TestPreProcessing::outputSuffix()
{
    QFETCH(QString, arguments);
    QFETCH(QString, suffix);
    PreProcessing pre;
    // The stage is not started: the suffix is worked out from the steps alone, before there is a
    // result to name.
    pre.steps = ProcessingSteps::fromPreProcessingArguments(arguments);
    QCOMPARE(pre.outputSuffix(), suffix);
}

void TestPreProcessing::start_reordersWavFirstAndRefusesSecondCall()
{
    // The third code line has a trailing blank, so it is not an exact match and keeps its place,
    // although it still runs as a conversion.
    auto pre = run(QStringLiteral("nredOp00: SKIP\n\nmstOp00: SKIP\ntoWavOp0\ntoWavOp0 \ntoWavOp0"));
    QVERIFY(pre->isFinished());
    // Only the first exact "toWavOp0" moves; empty lines are dropped.
    QCOMPARE(pre->operations(), QStringList({"toWavOp0", "nredOp00: SKIP", "mstOp00: SKIP", "toWavOp0 ", "toWavOp0"}));
    QVERIFY(pre->succeeded());
    // The three WAV lines count, including the one with the blank; the two SKIP lines do not.
    QCOMPARE(pre->operationsDone(), 3);

    try {
        pre->start();
        QFAIL("second start accepted");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("PreProcessing: Start already called"));
    }
}

void TestPreProcessing::skip_leavesEverythingAlone_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::newRow("denoiser skipped") << "nredOp00: SKIP";
    QTest::newRow("both skipped") << "nredOp00: SKIP\nmstOp00: SKIP";
    QTest::newRow("unknown line") << "somethingElse: 1";
}

void TestPreProcessing::skip_leavesEverythingAlone()
{
    QFETCH(QString, arguments);
    // Known content instead of an empty file, so that even a truncation of the reserved file would
    // be noticed.
    writeText(output, "reserved");
    const QByteArray before = readAll(source);
    auto pre = run(arguments);
    QVERIFY(pre->isFinished());
    QVERIFY(pre->succeeded());
    // Skipped and unknown lines succeed without counting as done.
    QCOMPARE(pre->operationsDone(), 0);
    QCOMPARE(readAll(output), QByteArray("reserved"));
    QCOMPARE(readAll(source), before);
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files).size(), 2);
    QCOMPARE(pre->currentStatus(), QStringLiteral("Pre processing finished"));
}

// The error column is compared as a whole, down to the line break that comes from the denoiser's
// stderr. In the hanging row the grace time is short, as the test has to sit it out.
void TestPreProcessing::denoiser_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<uint>("graceMs");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("error");
    QTest::newRow("ends after File Ready") << "-fake ready" << 60000u << true << "";
    QTest::newRow("ends within the grace time") << "-fake linger -linger 300" << 20000u << true << "";
    QTest::newRow("hangs after File Ready: killed, still done") << "-fake hang" << 300u << true << "";
    QTest::newRow("crash") << "-fake crash" << 60000u << false << "Process crashed.";
    QTest::newRow("never says File Ready") << "-fake silent" << 60000u << false << "Noise reduction did not finish";
    QTest::newRow("File Ready without a file") << "-fake noout" << 60000u << false
                                               << "Noise reduction wrote no output file";
    QTest::newRow("error on stderr") << "-fake fail" << 60000u << false << "denoiser failed\n";
}

void TestPreProcessing::denoiser()
{
    QFETCH(QString, options);
    QFETCH(uint, graceMs);
    QFETCH(bool, success);
    QFETCH(QString, error);

    // A grace time of 60000 ms is longer than the 30000 ms run() waits, so a stage that sat it out
    // for no reason would show up as not finished. The kill time is cut to 1000 ms.
    auto pre = run(QStringLiteral("nredOp00: ") + options, graceMs, 1000);
    QVERIFY(pre->isFinished());
    QCOMPARE(pre->succeeded(), success);
    QCOMPARE(pre->lastError(), error);
    // Never a work file left behind, and never a half-written result.
    QVERIFY(!QFile::exists(output + "0"));
    if (success) {
        QCOMPARE(pre->operationsDone(), 1);
        QCOMPARE(readAll(output), readAll(source));
    } else {
        QCOMPARE(pre->operationsDone(), 0);
        QCOMPARE(QFileInfo(output).size(), 0);
    }
}

void TestPreProcessing::denoiser_missingProgramFails()
{
    auto pre = std::make_unique<PreProcessing>();
    // The default path holds a placeholder for the program's folder. Just its beginning is
    // compared, which leaves the end of the file name open.
    QVERIFY(pre->denoiserExe.startsWith("{ExecutableFolder}/deepfilternet/deepfilternet"));
    pre->denoiserExe = path("no-such-denoiser");
    pre->inputFile = source;
    pre->outputFile = output;
    pre->steps = ProcessingSteps::fromPreProcessingArguments(QStringLiteral("nredOp00: --alwayson"));
    pre->start();
    QTRY_VERIFY_WITH_TIMEOUT(pre->isFinished(), 20000);
    QVERIFY(!pre->succeeded());
    // A reason must be given, but its wording is not fixed.
    QVERIFY(!pre->lastError().isEmpty());
    QCOMPARE(QFileInfo(output).size(), 0);
}

void TestPreProcessing::wavThenDenoiser_chainsWorkFilesAndCommandLine()
{
    const QString argsFile = path("args.txt");
    // The steps are written in the opposite order to show that the conversion is moved to the
    // front. The option names a file in which the arguments the denoiser received are found
    // afterwards, one on each line.
    auto pre = run(QStringLiteral("nredOp00: --alwayson -argsfile ") + argsFile + QStringLiteral("\ntoWavOp0"));
    QVERIFY(pre->succeeded());
    QCOMPARE(pre->operationsDone(), 2);
    QCOMPARE(pre->operations().first(), QStringLiteral("toWavOp0"));

    // The WAV conversion ran first into ".temp0", the denoiser read that
    // and wrote ".temp1"; both work files are gone.
    const QStringList args = QString::fromUtf8(readAll(argsFile)).split('\n', Qt::SkipEmptyParts);
    const QString model = ywutil::expandExecutableFolder(QStringLiteral("{ExecutableFolder}/deepfilternet/model"));
    // The fixed arguments come first, then the options in the order they were written. Input and
    // output are two different work files, so the denoiser does not write over what it reads.
    QCOMPARE(args, QStringList({"-input", QDir::toNativeSeparators(output + "0"), "-modelpath",
                                QDir::toNativeSeparators(model), "-output", QDir::toNativeSeparators(output + "1"),
                                "--alwayson", "-argsfile", argsFile}));
    QVERIFY(!QFile::exists(output + "0"));
    QVERIFY(!QFile::exists(output + "1"));

    SF_INFO info;
    const std::vector<short> result = fixtures::readShorts(output.toStdString(), info);
    QCOMPARE(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    QCOMPARE(info.channels, 1);
    // The source is 16-bit already, so the conversion must not change a single sample.
    QVERIFY(result == shortSignal(1));
}

void TestPreProcessing::denoiserThenMono_chainsIntoTwoChannels()
{
    auto pre = run(QStringLiteral("nredOp00: -stmlength 0.5 -mtslength 2.0\nmstOp00"));
    QVERIFY(pre->succeeded());
    QCOMPARE(pre->operationsDone(), 2);
    QCOMPARE(pre->monoConversions(), 1);
    QCOMPARE(pre->outputSuffix(), QStringLiteral("-nr-dualmono"));
    SF_INFO info;
    const std::vector<short> result = fixtures::readShorts(output.toStdString(), info);
    QCOMPARE(info.channels, 2);
    // The frame count stays at 5000 while the sample count doubles to 10000; frame f has its two
    // equal samples at 2 * f and 2 * f + 1.
    QCOMPARE(int(info.frames), kFrames);
    const std::vector<short> mono = shortSignal(1);
    for (int f = 0; f < kFrames; ++f) {
        QCOMPARE(result[2 * f], mono[f]);
        QCOMPARE(result[2 * f + 1], mono[f]);
    }
    // The source and the output remain, and no work file.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files).size(), 2);
}

void TestPreProcessing::monoToStereo_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("conversions");
    // A stereo source counts as a finished operation but not as a conversion. That keeps
    // operationsDone() and monoConversions() apart: 1 and 0 for that row.
    QTest::newRow("mono source is converted") << 1 << true << 1;
    QTest::newRow("stereo source: done, no file") << 2 << true << 0;
    QTest::newRow("undecodable source fails") << 0 << false << 0;
}

void TestPreProcessing::monoToStereo()
{
    QFETCH(int, channels);
    QFETCH(bool, success);
    QFETCH(int, conversions);
    // 0 channels is this table's mark for a source that is plain text.
    if (channels == 0)
        writeText(source, "not audio at all");
    else
        QVERIFY(fixtures::writeShorts(source.toStdString(), channels, kRate, shortSignal(channels)));

    auto pre = run(QStringLiteral("mstOp00"));
    QCOMPARE(pre->succeeded(), success);
    QCOMPARE(pre->monoConversions(), conversions);
    QCOMPARE(pre->operationsDone(), success ? 1 : 0);
    if (!success)
        QCOMPARE(pre->lastError(), QStringLiteral("Mono to stereo conversion failed: not a supported audio file"));
    SF_INFO info;
    fixtures::readShorts(output.toStdString(), info);
    // info is looked at just for the converted row; in the other rows the output has no audio and
    // its size is checked instead.
    if (conversions == 1)
        QCOMPARE(info.channels, 2);
    else
        QCOMPARE(QFileInfo(output).size(), 0); // left as the caller made it
    QVERIFY(!QFile::exists(output + "0"));
}

void TestPreProcessing::fullDisk_saysWhy_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("mono to stereo") << "mstOp00" << "Mono to stereo conversion failed: No space left on device";
    QTest::newRow("to WAV") << "toWavOp0" << "WAV conversion failed: No space left on device";
}

void TestPreProcessing::fullDisk_saysWhy()
{
    if (!FullDisk::available())
        QSKIP("needs the full-disk shim (not in sanitizer builds)");
    QFETCH(QString, arguments);
    QFETCH(QString, error);
    std::unique_ptr<PreProcessing> pre;
    {
        // The results would hold 5000 * 2 * 2 = 20000 and 5000 * 2 = 10000 bytes of samples, so
        // both run out of room. The source was written before the shim was set up, and the shim
        // ends before the checks.
        const FullDisk full(dir->path(), 3000);
        pre = run(arguments);
    }
    QVERIFY(!pre->succeeded());
    QCOMPARE(pre->lastError(), error);
    QCOMPARE(QFileInfo(output).size(), 0); // nothing half-written left in the work file
}

void TestPreProcessing::statusUpdated_progressAndFileReady()
{
    PreProcessing pre;
    QCOMPARE(pre.currentStatus(), QStringLiteral("Processing"));
    // Called directly on a stage that was not started, as if the denoiser had sent the text. 2 of
    // 5 gives the 40%.
    pre.StatusUpdated(QStringLiteral("Progress 2_of_5 (40%)"));
    QCOMPARE(pre.currentStatus(), QStringLiteral("Progress 2_of_5 (40%)"));
    pre.StatusUpdated(QStringLiteral("loading model"));
    QCOMPARE(pre.currentStatus(), QStringLiteral("Progress 2_of_5 (40%)"));
    // The counter is matched with its letter case, and other text leaves the last progress in
    // place.
    pre.StatusUpdated(QStringLiteral("2_OF_5"));
    QCOMPARE(pre.currentStatus(), QStringLiteral("Progress 2_of_5 (40%)"));
    pre.StatusUpdated(QStringLiteral("File Ready"));
    QCOMPARE(pre.currentStatus(), QStringLiteral("Noise reduction finished"));
    // Two messages that reached the pipe together are both seen.
    PreProcessing merged;
    merged.StatusUpdated(QStringLiteral("3_of_3\nFile Ready"));
    QCOMPARE(merged.currentStatus(), QStringLiteral("Noise reduction finished"));
}

void TestPreProcessing::destruction_waitsForRunningOperation()
{
    auto *pre = new PreProcessing;
    pre->denoiserExe = QStringLiteral(FAKEDENOISER_PATH);
    pre->inputFile = source;
    pre->outputFile = output;
    pre->steps = ProcessingSteps::fromPreProcessingArguments(QStringLiteral("nredOp00: -fake linger -linger 400\nmstOp00"));
    pre->start();
    // Gives the denoiser time to start, while its 400 ms of lingering are still ahead when the
    // stage is deleted.
    QTest::qWait(50);
    delete pre; // waits for the denoiser run; the mono step is not started
    QVERIFY(!QFile::exists(output + "0"));
    QVERIFY(!QFile::exists(output + "1"));

    // A finished one may be released with deleteLater from the caller's thread.
    auto *done = new PreProcessing;
    done->inputFile = source;
    done->outputFile = output;
    done->steps = ProcessingSteps::fromPreProcessingArguments(QStringLiteral("nredOp00: SKIP"));
    done->start();
    QTRY_VERIFY_WITH_TIMEOUT(done->isFinished(), 20000);
    // The spy has to exist before deleteLater(), and the deletion itself happens in the event loop
    // that the next check keeps running.
    QSignalSpy destroyed(done, &QObject::destroyed);
    done->deleteLater();
    QTRY_COMPARE_WITH_TIMEOUT(destroyed.size(), 1, 20000);
}

void TestPreProcessing::destruction_endsWavConversionOfLongFile()
{
    // 60 minutes (8 kHz mono, so that the test stays small) being converted
    // to WAV when the stage goes, as at exit: the conversion stops at its
    // next block and leaves no work file behind.
    const QString hour = path(QStringLiteral("hour.wav"));
    // 8000 * 3600 = 28.8 million samples, about 58 MB, at a constant value that costs nothing to
    // compute.
    QVERIFY(fixtures::writeShorts(hour.toStdString(), 1, 8000, std::vector<short>(8000 * 3600, 1000)));
    auto pre = std::make_unique<PreProcessing>();
    pre->inputFile = hour;
    pre->outputFile = output;
    pre->steps = ProcessingSteps::fromPreProcessingArguments(QStringLiteral("toWavOp0"));
    pre->start();
    // Quit as soon as the conversion writes its work file: on a fast disk
    // the whole hour is written in a few tens of milliseconds, so a fixed
    // wait could let it finish first.
    const QString workFile = output + QStringLiteral("0");
    QElapsedTimer started;
    started.start();
    // A tight poll without the event loop, to catch the work file as soon as it has any content.
    // It gives up after 20 seconds.
    while (QFileInfo(workFile).size() == 0 && !pre->isFinished() && started.elapsed() < 20000)
        QThread::yieldCurrentThread();
    // With the conversion over there is nothing left to interrupt, so the test is skipped instead
    // of failed.
    if (pre->isFinished())
        QSKIP("the conversion ended before the stage could be told to quit");
    QElapsedTimer quit;
    quit.start();
    pre.reset();
    qInfo("the stage ended %lld ms after the quit", quit.elapsed());
    // The caller's reserved file stays as it was: empty.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({"hour.wav", "song.wav", "song.wav.temp"}));
    QCOMPARE(QFileInfo(output).size(), qint64(0));
}

// Gives the tests a QCoreApplication without a GUI, which the waits and deleteLater() rely on.
QTEST_GUILESS_MAIN(TestPreProcessing)
#include "tst_pre_processing.moc"
