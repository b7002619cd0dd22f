/*
 * Exercises an audio library with real files: fixtures generate a known signal, write it to disk,
 * and the tests decode it and compare samples, lengths and error codes. A pull on the decoder is
 * also what feeds a writer started on it, so the writer tests run start(), then pull the channel
 * to its end, then stop(), and then read the output back. The tests share one temporary directory,
 * where a file name used twice is simply written again. Failures are checked through the object's
 * errorCode() and in places through the library-wide lastErrorCode().
 */
#include "audiofixtures.h"

#include "audio/audiodecoder.h"
#include "audio/audiolib.h"
#include "audio/mp3writer.h"
#include "audio/pushstream.h"
#include "audio/wavwriter.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace audiolib;

class TestAudioLib : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void decode_formats_data();
    void decode_formats();
    void decode_sixteenBitDelivery();
    void decode_errors();
    void decode_mpeg_data();
    void decode_mpeg();
    void decode_dataEndingBeforeItsLengthIsAnError();
    void gain_appliesToLaterPulls();
    void pushStream_queuesAndEnds();
    void wavWriter_formats_data();
    void wavWriter_formats();
    void writers_refuseBusyChannelAndOwnSource();
    void writers_abortRemovesOutput();
    void mp3Writer_optionsAndVersion();

private:
    // Gives the std::string form that the library and the fixtures take. Checks made through QFile
    // use dir.filePath() directly, and both lead to the same file.
    std::string path(const char *name) const { return dir.filePath(name).toStdString(); }
    // Lives as long as the test object and removes its contents when destroyed, so the tests need
    // no clean-up of their own.
    QTemporaryDir dir;
};

namespace {
// Both are per channel: a stereo signal of kFrames frames holds 44100 floats.
constexpr int kRate = 44100;
constexpr int kFrames = 22050; // half a second
}

void TestAudioLib::initTestCase()
{
    // A failure in here makes Qt Test skip the test functions, so none of them runs without a
    // directory or an initialised library.
    QVERIFY(dir.isValid());
    QVERIFY(audiolib::init());
    QCOMPARE(audiolib::lastErrorCode(), int(NoError));
}

// Two zero values steer decode_formats(): a format of 0 has the file written by the MP3 fixture
// instead of writeFloats(), and bits of 0 marks a lossy format, judged by its rms error instead of
// its worst sample.
void TestAudioLib::decode_formats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<uint>("bits");
    QTest::addColumn<bool>("isFloat");
    QTest::addColumn<double>("tolerance"); // largest allowed sample error

    // The integer rows allow about one step of their resolution: 1/127 is 0.0079 for 8 bits,
    // 1/32767 is 0.00003 for 16 bits.
    QTest::newRow("wav 8-bit") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_U8) << "wav" << 8u << false << 1.0 / 127;
    QTest::newRow("wav 16-bit") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16) << "wav" << 16u << false << 1.0 / 32767;
    QTest::newRow("wav 24-bit") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_24) << "wav" << 24u << false << 1e-6;
    QTest::newRow("wav 32-bit") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_32) << "wav" << 32u << false << 1e-7;
    // No error at all is allowed here, because the float samples are stored and delivered
    // unchanged.
    QTest::newRow("wav float") << int(SF_FORMAT_WAV | SF_FORMAT_FLOAT) << "wav" << 32u << true << 0.0;
    QTest::newRow("wav double") << int(SF_FORMAT_WAV | SF_FORMAT_DOUBLE) << "wav" << 64u << true << 1e-7;
    QTest::newRow("aiff 16-bit") << int(SF_FORMAT_AIFF | SF_FORMAT_PCM_16) << "aiff" << 16u << false << 1.0 / 32767;
    QTest::newRow("flac 24-bit") << int(SF_FORMAT_FLAC | SF_FORMAT_PCM_24) << "flac" << 24u << false << 1e-6;
    // Lossy: only the length and the rough shape can be compared.
    QTest::newRow("ogg vorbis") << int(SF_FORMAT_OGG | SF_FORMAT_VORBIS) << "ogg" << 0u << false << 0.05;
    QTest::newRow("mp3") << 0 << "mp3" << 0u << false << 0.05;
}

// Each format decodes to float with its rate, channels, source resolution,
// exact length and samples within the format's precision.
void TestAudioLib::decode_formats()
{
    QFETCH(int, format);
    QFETCH(QString, suffix);
    QFETCH(uint, bits);
    QFETCH(bool, isFloat);
    QFETCH(double, tolerance);

    const std::vector<float> original = fixtures::signal(2, kRate, kFrames);
    // Blanks in the row's name are replaced before the suffix goes in: "wav 8-bit" becomes
    // in_wav_8-bit.wav. Each row thus has its own file.
    const std::string file = path(qPrintable(QString("in_%1.%2").arg(QTest::currentDataTag()).replace(' ', '_').arg(suffix)));
    if (format)
        QVERIFY(fixtures::writeFloats(file, format, 2, kRate, original));
    else
        QVERIFY(fixtures::writeMp3(file, 2, kRate, original));

    AudioDecoder decoder;
    QVERIFY2(decoder.open(file, StreamDecode | StreamFloat | StreamPrescan), errorText(decoder.errorCode()));
    const ChannelInfo info = decoder.info();
    QCOMPARE(info.sampleRate, uint(kRate));
    QCOMPARE(info.channels, 2u);
    QCOMPARE(info.sourceBits, bits);
    QCOMPARE(info.sourceIsFloat, isFloat);
    QVERIFY(info.floatSamples);
    // Lengths are in bytes of the delivered format, not of the file: 22050 frames of 2 channels at
    // 4 bytes make 176400, whatever the source resolution.
    QCOMPARE(decoder.lengthBytes(), qint64(kFrames) * 2 * 4);

    const std::vector<float> decoded = fixtures::pullAll<float>(decoder);
    // Must hold before the loop below, which indexes the original by the decoded size.
    QCOMPARE(decoded.size(), original.size());
    QCOMPARE(decoder.positionBytes(), decoder.lengthBytes());
    double worst = 0.0, errorEnergy = 0.0;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const double e = std::fabs(double(decoded[i]) - original[i]);
        worst = std::max(worst, e);
        errorEnergy += e * e;
    }
    // A lossy codec may miss single samples by a lot, so only the average error says something
    // there. A signal shifted by some hundred samples would still fail it.
    if (bits != 0)
        QVERIFY2(worst <= tolerance, qPrintable(QString("worst error %1").arg(worst)));
    else // the encoder delay must have been removed, or the error is huge
        QVERIFY2(std::sqrt(errorEnergy / decoded.size()) < tolerance, qPrintable(QString("rms error %1").arg(std::sqrt(errorEnergy / decoded.size()))));
    // At the regular end a further pull gives 0, not -1. The buffer is reused just as a target;
    // its 176400 bytes are more than the 20000 asked for.
    QCOMPARE(decoder.read(const_cast<float *>(decoded.data()), 20000), qint64(0));
}

// 16-bit sources come out exactly; float sources are rounded and clipped.
void TestAudioLib::decode_sixteenBitDelivery()
{
    // Both ends of the 16-bit range and the steps next to zero are included, where a wrong scale
    // or rounding shows first. The 8 values make 4 stereo frames, 16 bytes.
    const std::vector<short> shorts = { 0, 1, -1, 32767, -32768, 12345, -23456, 7 };
    const std::string wav16 = path("exact16.wav");
    QVERIFY(fixtures::writeShorts(wav16, 2, 8000, shorts));
    AudioDecoder d16;
    QVERIFY(d16.open(wav16, StreamDecode));
    QVERIFY(!d16.info().floatSamples);
    QCOMPARE(d16.lengthBytes(), qint64(shorts.size() * 2));
    QCOMPARE(fixtures::pullAll<short>(d16), shorts);

    // The same file as float is s / 32768.
    AudioDecoder dFloat;
    QVERIFY(dFloat.open(wav16, StreamDecode | StreamFloat));
    const std::vector<float> floats = fixtures::pullAll<float>(dFloat);
    QCOMPARE(floats.size(), shorts.size());
    // The divisor is 32768 for both signs, so -32768 gives exactly -1.0 while 32767 stays just
    // below 1.0. QCOMPARE on floats allows a tiny relative difference.
    for (std::size_t i = 0; i < shorts.size(); ++i)
        QCOMPARE(floats[i], shorts[i] / 32768.0f);

    const std::vector<float> values = { 0.5f, -0.5f, 1.5f, -1.5f, 0.25f / 32768.0f, 0.75f / 32768.0f };
    const std::string wavF = path("float.wav");
    QVERIFY(fixtures::writeFloats(wavF, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, values));
    AudioDecoder d;
    QVERIFY(d.open(wavF, StreamDecode));
    // 0.5 * 32768 is 16384, and the values of 1.5 stop at the ends of the range instead of
    // wrapping round. A quarter of a step rounds to 0 and three quarters to 1, so plain truncation
    // would fail on the last value.
    const std::vector<short> expected = { 16384, -16384, 32767, -32768, 0, 1 };
    QCOMPARE(fixtures::pullAll<short>(d), expected);
}

// One decoder goes through all the failures in turn, so each call must set its own error code over
// the one before, and a failed open must leave the object fit for the next.
void TestAudioLib::decode_errors()
{
    AudioDecoder d;
    QVERIFY(!d.open(path("missing.wav"), StreamDecode));
    QCOMPARE(d.errorCode(), int(FileOpenError));
    QCOMPARE(lastErrorCode(), int(FileOpenError));
    QVERIFY(!d.isOpen());

    // The name promises a WAV file but the content is text, so the decoder has to judge by
    // content.
    QFile text(dir.filePath("notes.wav"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("these are not samples, just some words in a file\n");
    text.close();
    QVERIFY(!d.open(path("notes.wav"), StreamDecode | StreamFloat));
    QCOMPARE(d.errorCode(), int(FileFormatError));
    QCOMPARE(lastErrorCode(), int(FileFormatError));

    // The same file gave a format error above. Now the refused flag value must win, so the flags
    // are checked ahead of the content.
    QVERIFY(!d.open(path("notes.wav"), 0x4));
    QCOMPARE(d.errorCode(), int(ArgumentError));

    // The last open failed, so there is no stream: read and length both answer -1, which keeps
    // this apart from the 0 of a stream at its end.
    char buf[64];
    QCOMPARE(d.read(buf, sizeof buf), qint64(-1));
    QCOMPARE(d.errorCode(), int(HandleError));
    QCOMPARE(d.lengthBytes(), qint64(-1));

    // A request smaller than one frame cannot be served.
    QVERIFY(fixtures::writeFloats(path("six.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 6, 8000, std::vector<float>(600)));
    // A frame of six floats takes 24 bytes. A pull of 20 is refused, while one of 64 delivers two
    // frames, 48 bytes, and leaves the last 16 bytes of the request unserved. The refused pull
    // does not spoil the later one.
    QVERIFY(d.open(path("six.wav"), StreamDecode | StreamFloat));
    QCOMPARE(d.read(buf, 20), qint64(-1));
    QCOMPARE(d.errorCode(), int(ArgumentError));
    QCOMPARE(d.read(buf, sizeof buf), qint64(48)); // whole frames only
}

void TestAudioLib::decode_mpeg_data()
{
    // The options go to the lame program as they stand, one list entry for each argument.
    QTest::addColumn<QStringList>("lameOptions");
    QTest::addColumn<double>("keptFraction"); // of the file's bytes; 1 = whole
    QTest::addColumn<bool>("gapless");        // a LAME header tells delay and padding

    QTest::newRow("cbr") << QStringList{"-b128"} << 1.0 << true;
    QTest::newRow("cbr, no header") << QStringList{"-t", "-b160"} << 1.0 << false;
    QTest::newRow("vbr, lame header") << QStringList{"-V2"} << 1.0 << true;
    QTest::newRow("vbr, no header") << QStringList{"-t", "-V2"} << 1.0 << false;
    QTest::newRow("free format") << QStringList{"--freeformat", "-b200"} << 1.0 << true;
    // Not gapless although lame writes its header here too: the header describes the whole file,
    // and 40 percent of the bytes are gone.
    QTest::newRow("vbr, cut") << QStringList{"-V2"} << 0.6 << false;
}

// MP3 as lame writes it: the length is exact up front, every pull of it
// arrives (16-bit and float alike), and a file cut short gives what it has.
// VBR without a header once came out as a quarter of its announced length.
void TestAudioLib::decode_mpeg()
{
    QFETCH(QStringList, lameOptions);
    QFETCH(double, keptFraction);
    QFETCH(bool, gapless);
    // The encoder is an outside program, so a machine without it skips the row instead of failing.
    const QString lame = QStandardPaths::findExecutable("lame");
    if (lame.isEmpty())
        QSKIP("the lame program is not installed");

    // A tone, then noise: VBR frames of very different sizes.
    constexpr int seconds = 4;
    // Counts frames for one channel, 176400 in all. The vector below holds twice as many samples,
    // the first half of them tone.
    constexpr qint64 original = qint64(seconds) * kRate;
    std::vector<float> samples = fixtures::signal(2, kRate, int(original) / 2);
    // A fixed seed gives the same noise in each run. The generator relies on unsigned arithmetic
    // wrapping at 32 bits.
    std::uint32_t seed = 12345;
    while (samples.size() < std::size_t(original) * 2) {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, 0 to 16777215. Taking off 8388608 centres them on zero, and
        // the division and factor bring them to between -0.3 and 0.3. Such even noise has an rms
        // of about 0.17, which the energy check further down relies on.
        samples.push_back(float(int(seed >> 8) - (1 << 23)) / float(1 << 23) * 0.3f);
    }
    const std::string wav = path("forlame.wav");
    QVERIFY(fixtures::writeFloats(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate, samples));
    // The row "cbr, no header" becomes cbr_no_header.mp3.
    const QString mp3 = dir.filePath(QString("%1.mp3").arg(QTest::currentDataTag()).replace(' ', '_').remove(','));
    // QProcess::execute() gives the program's exit code, or a negative value if it crashed or did
    // not start, so 0 also proves that lame ran.
    QCOMPARE(QProcess::execute(lame, QStringList{"--quiet"} + lameOptions + QStringList{QString::fromStdString(wav), mp3}), 0);
    if (keptFraction < 1.0)
        QVERIFY(QFile::resize(mp3, qint64(QFileInfo(mp3).size() * keptFraction)));

    AudioDecoder d;
    QVERIFY2(d.open(mp3.toStdString(), StreamDecode | StreamFloat | StreamPrescan), errorText(d.errorCode()));
    QCOMPARE(d.info().sampleRate, uint(kRate));
    QCOMPARE(d.info().channels, 2u);
    QCOMPARE(d.info().sourceBits, 0u);
    const qint64 length = d.lengthBytes();
    const std::vector<float> decoded = fixtures::pullAll<float>(d);
    // The loop inside pullAll() cannot tell an end from a failure by the data alone, so the error
    // code is checked apart from the length.
    QCOMPARE(d.errorCode(), int(NoError));
    QCOMPARE(qint64(decoded.size() * 4), length);
    // One stereo float frame is 8 bytes.
    const qint64 frames = length / 8;
    // With delay and padding known, the count is exactly 176400. Without them up to 3456 extra
    // frames may remain, three MPEG frames of 1152 samples. For the cut file the bounds are wide,
    // because in VBR 60 percent of the bytes are not 60 percent of the playing time.
    if (gapless)
        QCOMPARE(frames, original);
    else if (keptFraction == 1.0) // decoder delay and padding stay in
        QVERIFY2(frames >= original && frames < original + 3 * 1152, qPrintable(QString::number(frames)));
    else
        QVERIFY2(frames > original * 0.4 && frames < original * 0.8, qPrintable(QString::number(frames)));
    if (keptFraction == 1.0) {
        // The noise half is there, not silence.
        double energy = 0.0;
        // From 3.0 to 3.5 seconds, well inside the noise that begins at 2 seconds. As interleaved
        // samples that is 264600 to 308700, within the 352800 or more that the checks above have
        // assured.
        const std::size_t from = std::size_t(3 * kRate) * 2, to = std::size_t(3.5 * kRate) * 2;
        for (std::size_t i = from; i < to; ++i)
            energy += double(decoded[i]) * decoded[i];
        QVERIFY(std::sqrt(energy / double(to - from)) > 0.1);
    }

    // Two bytes a sample instead of four, so half the byte length for the same frames.
    // StreamPrescan is left out here, and the length must agree all the same.
    AudioDecoder d16;
    QVERIFY(d16.open(mp3.toStdString(), StreamDecode));
    QCOMPARE(d16.lengthBytes(), length / 2);
    QCOMPARE(qint64(fixtures::pullAll<short>(d16).size() * 2), length / 2);
    QCOMPARE(d16.errorCode(), int(NoError));
}

// A file that announces more than it holds (a FLAC cut short) fails the pull
// that reaches the end instead of ending as if it were complete, and keeps
// failing: no caller may take the part for the whole.
void TestAudioLib::decode_dataEndingBeforeItsLengthIsAnError()
{
    const QString flac = dir.filePath("cut.flac");
    QVERIFY(fixtures::writeFloats(flac.toStdString(), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, kRate,
                                  fixtures::signal(2, kRate, 4 * kRate)));
    // The header at the front survives the cut and still announces the full four seconds.
    QVERIFY(QFile::resize(flac, QFileInfo(flac).size() / 2));

    AudioDecoder d;
    QVERIFY(d.open(flac.toStdString(), StreamDecode | StreamFloat));
    // The announced length is reported, not the one that can be reached: 176400 frames * 8 bytes.
    QCOMPARE(d.lengthBytes(), qint64(4 * kRate) * 2 * 4);
    // 5000 floats are the 20000 bytes of each pull, or 2500 whole stereo frames.
    std::vector<float> buf(5000);
    qint64 got = 0, total = 0;
    while ((got = d.read(buf.data(), 20000)) > 0)
        total += got;
    // The loop stops on 0 and on -1 alike; this tells the failure from a regular end.
    QCOMPARE(got, qint64(-1));
    QCOMPARE(d.errorCode(), int(DecodeError));
    QVERIFY(total > 0 && total < d.lengthBytes());
    QCOMPARE(d.read(buf.data(), 20000), qint64(-1));
}

void TestAudioLib::gain_appliesToLaterPulls()
{
    const std::vector<short> shorts = { 1000, -1000, 20000, -20000 };
    QVERIFY(fixtures::writeShorts(path("gain.wav"), 1, 8000, shorts));

    AudioDecoder d;
    QVERIFY(d.open(path("gain.wav"), StreamDecode));
    short s[2];
    // Four bytes are two mono samples, so this pull takes the first pair at the default gain and
    // leaves the second pair for after the change.
    QCOMPARE(d.read(s, 4), qint64(4));
    QCOMPARE(s[0], short(1000));
    d.setGain(2.0f);
    QCOMPARE(d.read(s, 4), qint64(4));
    QCOMPARE(s[0], short(32767)); // 40000 clipped
    QCOMPARE(s[1], short(-32768));

    AudioDecoder f;
    QVERIFY(f.open(path("gain.wav"), StreamDecode | StreamFloat));
    // Float delivery is s / 32768 and the gain halves it, hence the divisor 65536 below: 20000
    // becomes about 0.305.
    f.setGain(0.5f);
    const std::vector<float> half = fixtures::pullAll<float>(f);
    QCOMPARE(half.size(), shorts.size());
    for (std::size_t i = 0; i < half.size(); ++i)
        QCOMPARE(half[i], shorts[i] / 65536.0f);
}

void TestAudioLib::pushStream_queuesAndEnds()
{
    PushStream push;
    QVERIFY(!push.open(0, 2, StreamFloat));
    QCOMPARE(push.errorCode(), int(ArgumentError));
    // The refused rate of 0 above must not keep the same object from opening now. A frame is 8
    // bytes from here on.
    QVERIFY(push.open(48000, 2, StreamDecode | StreamFloat));
    const float in[6] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f };
    QVERIFY(!push.put(in, 4)); // half a frame
    QVERIFY(push.put(in, sizeof in));
    float out[6] = {};
    // Takes the first of the three queued frames, 0.1 and 0.2, and must leave the other two in
    // order.
    QCOMPARE(push.read(out, 8), qint64(8));
    QCOMPARE(out[1], 0.2f);
    // Asks for 24 bytes while 16 are queued: a short pull gives what is there instead of failing.
    QCOMPARE(push.read(out, sizeof out), qint64(16));
    QCOMPARE(out[3], 0.6f);
    QCOMPARE(push.read(out, sizeof out), qint64(0)); // nothing queued
    // An empty queue does not end the stream. This empty put does, and from then on further data
    // is refused.
    QVERIFY(push.put(nullptr, 0));
    QVERIFY(push.isEnded());
    QVERIFY(!push.put(in, sizeof in));
    QCOMPARE(push.errorCode(), int(HandleError));
}

void TestAudioLib::wavWriter_formats_data()
{
    QTest::addColumn<bool>("floatChannel");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<int>("subtype");

    // The last column is the sample format that must be found in the written file. WavNative keeps
    // the channel's own format, so the same flag leads to float in one row and 16-bit in another.
    QTest::newRow("float, native") << true << uint(WavNative) << int(SF_FORMAT_FLOAT);
    QTest::newRow("float, as 16-bit") << true << uint(WavInt16) << int(SF_FORMAT_PCM_16);
    QTest::newRow("16-bit, native") << false << uint(WavNative) << int(SF_FORMAT_PCM_16);
}

// The writer receives exactly what is pulled, in the format its flags ask.
void TestAudioLib::wavWriter_formats()
{
    QFETCH(bool, floatChannel);
    QFETCH(uint, flags);
    QFETCH(int, subtype);

    const std::vector<float> original = fixtures::signal(2, kRate, kFrames);
    const std::string src = path("writer_src.wav");
    QVERIFY(fixtures::writeFloats(src, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kRate, original));
    const std::string out = path("writer_out.wav");

    AudioDecoder d;
    QVERIFY(d.open(src, StreamDecode | (floatChannel ? std::uint32_t(StreamFloat) : 0u)));
    WavWriter w;
    // A refused flag value must leave both the writer and the channel free, as the next start()
    // uses the same pair.
    QVERIFY(!w.start(d, out, 0x40));
    QCOMPARE(w.errorCode(), int(ArgumentError));
    QVERIFY(w.start(d, out, flags));
    QVERIFY(w.isActive());
    // Pulled as plain bytes, since the channel's sample type changes from row to row and the
    // samples themselves are not looked at here.
    fixtures::pullAll<char>(d);
    QVERIFY(w.stop());
    QVERIFY(!w.isActive());

    SF_INFO info;
    const std::vector<float> written = fixtures::readFloats(out, info);
    QCOMPARE(info.format & SF_FORMAT_TYPEMASK, int(SF_FORMAT_WAV));
    QCOMPARE(info.format & SF_FORMAT_SUBMASK, subtype);
    QCOMPARE(info.samplerate, kRate);
    QCOMPARE(info.channels, 2);
    QCOMPARE(written.size(), original.size());
    // Half a 16-bit step, about 0.000015: the samples must be rounded to the nearest value, as
    // truncating could miss by nearly a whole step. Float output must match exactly.
    const float tolerance = subtype == SF_FORMAT_FLOAT ? 0.0f : 0.5f / 32768.0f;
    for (std::size_t i = 0; i < written.size(); ++i)
        QVERIFY(std::fabs(written[i] - original[i]) <= tolerance);
}

void TestAudioLib::writers_refuseBusyChannelAndOwnSource()
{
    const std::string src = path("busy.wav");
    QVERIFY(fixtures::writeShorts(src, 1, 8000, std::vector<short>(800, 100)));
    const qint64 size = QFileInfo(QString::fromStdString(src)).size();

    AudioDecoder d;
    QVERIFY(d.open(src, StreamDecode));
    WavWriter own;
    // Creating the output would empty the file being decoded. The unchanged size shows that the
    // refusal came before the file was touched.
    QVERIFY(!own.start(d, src, WavNative));
    QCOMPARE(own.errorCode(), int(ArgumentError));
    QCOMPARE(QFileInfo(QString::fromStdString(src)).size(), size);

    WavWriter first, second;
    // A channel carries one writer at a time. The second one must be turned away before it creates
    // its file, or an empty file would be left behind.
    QVERIFY(first.start(d, path("busy_out.wav"), WavNative));
    QVERIFY(!second.start(d, path("busy_out2.wav"), WavNative));
    QCOMPARE(second.errorCode(), int(BusyError));
    QVERIFY(!QFile::exists(dir.filePath("busy_out2.wav")));

    WavWriter unwritable;
    AudioDecoder d2;
    QVERIFY(d2.open(src, StreamDecode));
    QVERIFY(!unwritable.start(d2, path("no/such/folder/out.wav"), WavNative));
    QCOMPARE(unwritable.errorCode(), int(CreateError));
    QCOMPARE(lastErrorCode(), int(CreateError));
    // The writer must not stay attached after failing to create its file, or the channel would
    // count as busy for the next one.
    QVERIFY(d2.encoder() == nullptr);
}

void TestAudioLib::writers_abortRemovesOutput()
{
    const std::string src = path("abort.wav");
    QVERIFY(fixtures::writeShorts(src, 1, 8000, std::vector<short>(8000, 100)));
    AudioDecoder d;
    QVERIFY(d.open(src, StreamDecode));
    const std::string out = path("abort_out.wav");
    {
        WavWriter w;
        QVERIFY(w.start(d, out, WavNative));
        short buf[100];
        // Some data has to pass first, so that abort() is tried on a file already begun.
        QCOMPARE(d.read(buf, sizeof buf), qint64(sizeof buf));
        QVERIFY(QFile::exists(QString::fromStdString(out)));
        w.abort();
        QVERIFY(!QFile::exists(QString::fromStdString(out)));
        QVERIFY(d.encoder() == nullptr);
    }
    // A writer that outlives its channel still completes its file.
    WavWriter w;
    {
        // The decoder goes at the closing brace while the writer is still active, so stop() has to
        // finish the file without it. The output name is free again because abort() removed the
        // earlier file.
        AudioDecoder d2;
        QVERIFY(d2.open(src, StreamDecode));
        QVERIFY(w.start(d2, out, WavNative));
        fixtures::pullAll<short>(d2);
    }
    QVERIFY(w.stop());
    SF_INFO info;
    QCOMPARE(fixtures::readShorts(out, info).size(), std::size_t(8000));
}

void TestAudioLib::mp3Writer_optionsAndVersion()
{
    const std::uint32_t version = Mp3Writer::version();
    // The major number sits in the top byte.
    QCOMPARE(version >> 24, 3u); // LAME 3.x
    QCOMPARE(version, mp3EncoderVersion());

    const std::string src = path("mp3src.wav");
    QVERIFY(fixtures::writeFloats(src, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, fixtures::signal(1, 48000, 48000)));
    AudioDecoder d;
    QVERIFY(d.open(src, StreamDecode));
    Mp3Writer mp3;
    // The option text is taken strictly: 100 is not a standard Layer III bit rate, and the others
    // miss the accepted form by a blank, a capital, a different option or a digit too many. The
    // same writer then has to accept "-b96".
    for (const char *bad : { "-b100", "-b 160", "-B160", "--preset", "-b1600" }) {
        QVERIFY2(!mp3.start(d, bad, path("bad.mp3")), bad);
        QCOMPARE(mp3.errorCode(), int(ArgumentError));
    }
    QVERIFY(!QFile::exists(dir.filePath("bad.mp3")));
    QVERIFY(mp3.start(d, "-b96", path("mono.mp3")));
    fixtures::pullAll<short>(d);
    QVERIFY(mp3.stop());

    AudioDecoder check;
    QVERIFY(check.open(path("mono.mp3"), StreamDecode | StreamFloat));
    QCOMPARE(check.info().channels, 1u);
    QCOMPARE(check.info().sampleRate, 48000u);
    // Exactly one second comes back, 192000 bytes of mono float, so the encoder's delay and
    // padding are taken off.
    QCOMPARE(check.lengthBytes(), qint64(48000) * 4);
    // About 96 kbit/s for one second.
    const qint64 size = QFileInfo(dir.filePath("mono.mp3")).size();
    // 96000 bits are 12000 bytes; the margin of 2000 either way leaves room for the header and
    // padding frames.
    QVERIFY2(size > 10000 && size < 14000, qPrintable(QString::number(size)));

    QVERIFY(fixtures::writeFloats(path("six.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 6, 8000, std::vector<float>(600)));
    AudioDecoder six;
    // The decoder accepts six channels, so the refusal below comes from the MP3 writer.
    QVERIFY(six.open(path("six.wav"), StreamDecode));
    Mp3Writer sixWriter;
    QVERIFY(!sixWriter.start(six, "-b160", path("six.mp3")));
    QCOMPARE(sixWriter.errorCode(), int(ArgumentError));
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestAudioLib)
#include "tst_audio_lib.moc"
