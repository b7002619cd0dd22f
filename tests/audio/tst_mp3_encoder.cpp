/*
 * Runs the MP3 encoder end to end on generated WAV files and checks what a caller can see: the
 * status line, the state, the output file and the list of delete requests. Every test starts in a
 * fresh temporary directory holding a short and a long stereo input. Tests that need a complete
 * result start the encoder and poll until it reports finished, while those for cancelling, release
 * and write errors use the long input so that the work is still going on when they step in.
 */
#include "fulldisk.h"
#include "audiofixtures.h"

#include "audio/deleterequestlist.h"
#include "audio/mp3encoder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace audiolib;

namespace {

constexpr int kRate = 44100;
// libsndfile takes the container and the sample type combined in one format value.
constexpr int Pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Polls for up to 60000 ms, handling events meanwhile, and returns false on timeout. An encoder
// that was never started also counts as finished, so check that start() succeeded before relying
// on this.
bool waitFinished(const mp3Encoder &encoder)
{
    return QTest::qWaitFor([&] { return encoder.isFinished(); }, 60000);
}

} // namespace

// Qt Test calls the private slots itself: init() before each test function and again before each
// data row, and a slot ending in _data to fill the table for its namesake.
class TestMp3Encoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void setSettings_data();
    void setSettings();
    void encode_statusLinesAndOutput();
    void start_refusedWhileWorkerExists();
    void start_undecodableInputFailsWithReason();
    void start_outputOverInputRefused();
    void deleteRequest_addedOnceAfterCompleteMp3_data();
    void deleteRequest_addedOnceAfterCompleteMp3();
    void stop_cancelsAndRemovesPartialOutput();
    void release_whileEncoding();
    void fullDisk_failsWithTheSystemsReason();

private:
    // Native separators matter because the results are compared as strings with paths the encoder
    // reports.
    QString path(const QString &name) const { return QDir::toNativeSeparators(dir->filePath(name)); }
    std::unique_ptr<mp3Encoder> encoderFor(const QString &input, const QString &output);

    // Owns the directory on disk; destroying or replacing it removes the files inside.
    std::unique_ptr<QTemporaryDir> dir;
    QString shortWav, longWav;
};

void TestMp3Encoder::init()
{
    // The new directory is created before the assignment destroys the previous one, so no output
    // of an earlier test can satisfy a later check for existence.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    shortWav = path("short.wav");
    longWav = path("long.wav");
    // Half a second of audio, 22050 frames, against 60 seconds for the long file below.
    QVERIFY(fixtures::writeFloats(shortWav.toStdString(), Pcm16, 2, kRate, fixtures::signal(2, kRate, kRate / 2)));
    QVERIFY(fixtures::writeFloats(longWav.toStdString(), Pcm16, 2, kRate, fixtures::signal(2, kRate, kRate * 60)));
}

std::unique_ptr<mp3Encoder> TestMp3Encoder::encoderFor(const QString &input, const QString &output)
{
    auto encoder = std::make_unique<mp3Encoder>();
    encoder->setInput(input);
    encoder->setOutput(output);
    return encoder;
}

void TestMp3Encoder::setSettings_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("result");
    QTest::newRow("256") << "-b256" << "-b256";
    QTest::newRow("32") << "-b32" << "-b32";
    QTest::newRow("320") << "-b320" << "-b320";
    // Anything but an exact, listed option falls back to the default as a whole: "-b128 -q0" gives
    // -b160, not -b128.
    QTest::newRow("not a listed rate") << "-b100" << "-b160";
    QTest::newRow("blank") << "-b 160" << "-b160";
    QTest::newRow("capital") << "-B160" << "-b160";
    QTest::newRow("trailing option") << "-b128 -q0" << "-b160";
    QTest::newRow("empty") << "" << "-b160";
}

void TestMp3Encoder::setSettings()
{
    QFETCH(QString, options);
    QFETCH(QString, result);
    mp3Encoder encoder;
    QCOMPARE(encoder.settings(), QStringLiteral("-b160"));
    // Moves away from the default first. Otherwise a rejected option that merely left the old
    // value in place would look the same as one that resets it to -b160.
    encoder.setSettings(QStringLiteral("-b64"));
    encoder.setSettings(options);
    QCOMPARE(encoder.settings(), result);
}

void TestMp3Encoder::encode_statusLinesAndOutput()
{
    // Passes the path without native separators on purpose, since the next check expects the
    // encoder to convert it.
    auto encoder = encoderFor(longWav, dir->filePath("song.mp3"));
    QCOMPARE(encoder->outputPath(), path("song.mp3"));
    QCOMPARE(encoder->statusLine(), QStringLiteral("MP3: song.mp3: Waiting"));
    QVERIFY(encoder->isFinished()); // never started counts as finished
    encoder->setSettings(QStringLiteral("-b96"));
    QVERIFY(encoder->start());

    // Two decimals; the last pull, just below 1.0, rounds to 1.00.
    static const QRegularExpression encoding(QStringLiteral("^MP3: song\\.mp3: Encoding: (0\\.\\d\\d|1\\.00)$"));
    QStringList seen;
    while (!encoder->isFinished()) {
        const QString line = encoder->statusLine();
        // The worker may finish between the loop test and this read, so a line that no longer says
        // Encoding is skipped.
        if (line.contains("Encoding"))
            seen.append(line);
        QTest::qWait(5);
    }
    QVERIFY(!seen.isEmpty());
    for (const QString &line : std::as_const(seen))
        QVERIFY2(encoding.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(encoder->statusLine(), QStringLiteral("MP3: song.mp3: Finished"));
    // Progress does not reach 1.0 even after success, so completion has to be read from the state
    // and not from this value.
    QVERIFY(encoder->progress() < 1.0f);

    AudioDecoder mp3;
    QVERIFY(mp3.open(path("song.mp3").toStdString(), StreamDecode));
    QCOMPARE(mp3.info().channels, 2u);
    // LAME may pick a lower output rate for a low bitrate; the length stays.
    const double seconds = double(mp3.lengthBytes() / 4) / mp3.info().sampleRate;
    // The decoded length counts 4 bytes per stereo frame: at 44100 Hz, 10584000 bytes are 2646000
    // frames, or 60 s. Dividing by the output's own rate keeps this valid if LAME resamples.
    QVERIFY2(std::abs(seconds - 60.0) < 0.1, qPrintable(QString::number(seconds)));
    // 96 kbit/s over 60 s.
    QVERIFY(std::abs(QFileInfo(path("song.mp3")).size() - 96000 / 8 * 60) < 20000);
}

void TestMp3Encoder::start_refusedWhileWorkerExists()
{
    auto encoder = encoderFor(shortWav, path("short.mp3"));
    QVERIFY(encoder->start());
    QVERIFY(!encoder->start());
    QVERIFY(waitFinished(*encoder));
    QVERIFY(!encoder->start()); // started once; the worker still exists
    QCOMPARE(encoder->statusLine(), QStringLiteral("MP3: short.mp3: Finished"));
}

void TestMp3Encoder::start_undecodableInputFailsWithReason()
{
    QFile junk(path("junk.wav"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("no audio here");
    junk.close();
    auto encoder = encoderFor(junk.fileName(), path("junk.mp3"));
    // Here the failure shows in the return value of start() itself, so there is nothing to wait
    // for.
    QVERIFY(!encoder->start());
    QCOMPARE(encoder->statusLine(), QStringLiteral("MP3: junk.mp3: Failed: not an audio file the encoder reads"));
    QVERIFY(encoder->isFinished());
    QVERIFY(!encoder->start()); // not tried again
    QVERIFY(!QFile::exists(path("junk.mp3")));
}

void TestMp3Encoder::start_outputOverInputRefused()
{
    QVERIFY(fixtures::writeMp3(path("source.mp3").toStdString(), 2, kRate, fixtures::signal(2, kRate, kRate)));
    // Keeps the bytes from before the attempt, because a refusal that came after opening the
    // output would already have truncated the source.
    const QByteArray before = [&] { QFile f(path("source.mp3")); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    auto encoder = encoderFor(path("source.mp3"), path("source.mp3"));
    QVERIFY(!encoder->start());
    QFile f(path("source.mp3"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestMp3Encoder::deleteRequest_addedOnceAfterCompleteMp3_data()
{
    QTest::addColumn<bool>("deleteInput");
    QTest::addColumn<bool>("withList");
    QTest::newRow("asked for") << true << true;
    QTest::newRow("not asked for") << false << true;
    QTest::newRow("no list") << true << false;
}

void TestMp3Encoder::deleteRequest_addedOnceAfterCompleteMp3()
{
    QFETCH(bool, deleteInput);
    QFETCH(bool, withList);
    // Declared before the encoder so that it is destroyed after it; the encoder holds only a plain
    // pointer to the list.
    DeleteRequestList requests;
    auto encoder = encoderFor(shortWav, path("short.mp3"));
    encoder->deleteInputWhenDone = deleteInput;
    encoder->deleteRequests = withList ? &requests : nullptr;
    QVERIFY(encoder->start());
    QVERIFY(waitFinished(*encoder));
    // Once finished is seen the MP3 is complete and the request (if any)
    // is in the list.
    QVERIFY(QFileInfo(path("short.mp3")).size() > 0);
    QCOMPARE(requests.paths, deleteInput && withList ? QStringList{shortWav} : QStringList());
    // Neither stopping a finished encoder nor destroying it may add a second request, so the count
    // stays at 1 or 0.
    encoder->stop();
    encoder.reset();
    QCOMPARE(requests.paths.size(), deleteInput && withList ? 1 : 0);
    QVERIFY(QFile::exists(shortWav)); // the list's owner deletes, not the encoder
}

void TestMp3Encoder::stop_cancelsAndRemovesPartialOutput()
{
    DeleteRequestList requests;
    auto encoder = encoderFor(longWav, path("long.mp3"));
    encoder->deleteInputWhenDone = true;
    encoder->deleteRequests = &requests;
    QVERIFY(encoder->start());
    // Returns true only when there was something to cancel, and the checks below run without
    // waiting, so the worker must have ended and the partial file be gone by the time it returns.
    QVERIFY(encoder->stop());
    QCOMPARE(encoder->statusLine(), QStringLiteral("MP3: long.mp3: Cancelled"));
    QVERIFY(encoder->isFinished());
    QVERIFY(!QFile::exists(path("long.mp3")));
    QVERIFY(requests.paths.isEmpty());
    QVERIFY(!encoder->stop());

    // After stop it may be started again.
    QVERIFY(encoder->start());
    QVERIFY(waitFinished(*encoder));
    QCOMPARE(encoder->statusLine(), QStringLiteral("MP3: long.mp3: Finished"));
    // Exactly one entry: the cancelled run added none, the completed one added its input.
    QCOMPARE(requests.paths, QStringList{longWav});
}

void TestMp3Encoder::release_whileEncoding()
{
    auto encoder = encoderFor(longWav, path("long.mp3"));
    QVERIFY(encoder->start());
    // Gives the worker time to get going, so that the release meets an encode in progress.
    QTest::qWait(20);
    encoder.reset(); // cancels and waits; no half-written MP3 stays
    QVERIFY(!QFile::exists(path("long.mp3")));

    // Through the interface, as the list views release them.
    std::unique_ptr<audioEncoderParent> base = encoderFor(longWav, path("long2.mp3"));
    QVERIFY(base->start());
    // Deletes through the base type, so the cancelling and the removal of the file must be reached
    // by a virtual destructor.
    base.reset();
    QVERIFY(!QFile::exists(path("long2.mp3")));
}

void TestMp3Encoder::fullDisk_failsWithTheSystemsReason()
{
    if (!FullDisk::available())
        QSKIP("needs the full-disk shim (not in sanitizer builds)");
    auto encoder = encoderFor(longWav, path("long.mp3"));
    {
        // At the default 160 kbit/s the long input needs about 160000 / 8 * 60 = 1200000 bytes,
        // far above the 50000 given here. The wait stays inside this block because the limit has
        // to last until the worker has failed.
        const FullDisk full(dir->path(), 50000);
        QVERIFY(encoder->start());
        QVERIFY(QTest::qWaitFor([&] { return encoder->isFinished(); }, 60000));
    }
    // start() returned true, so a write error during encoding is reported only through the state
    // and the status line.
    QCOMPARE(encoder->encoderState(), mp3Encoder::Failed);
    QCOMPARE(encoder->statusLine(), QStringLiteral("MP3: long.mp3: Failed: No space left on device"));
    QVERIFY(!QFile::exists(path("long.mp3")));
}

// Runs with an event loop but no GUI. The moc file is included below because the Q_OBJECT class is
// defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestMp3Encoder)
#include "tst_mp3_encoder.moc"
