/*
 * Checks how ProcessingSteps reads the pre- and post-processing texts, which hold one operation
 * per line, and that it gives them back unchanged. One table drives readsOneLine(), which feeds
 * each line to both readers: the post side yields normalizations with a target and unit, the pre
 * side yields operations with a kind, a parameter and denoiser options. The other tests cover
 * which lines count for audio and for video, and the way of both texts through FileOptions and a
 * saved settings document.
 */
#include "app/fileoptions.h"
#include "app/processingsteps.h"
#include "app/scanpath.h"
#include "app/settings.h"
#include "app/settingsfile.h"

#include <QBuffer>
#include <QTest>

class TestProcessingSteps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsOneLine_data();
    void readsOneLine();
    void videoLinesOnlyForAVideo();
    void textsWrittenBackAsRead_data();
    void textsWrittenBackAsRead();
};

void TestProcessingSteps::readsOneLine_data()
{
    // Each line is read both as a pre- and as a post-processing text.
    QTest::addColumn<QString>("line");
    // Holds the unit as unitText() returns it, in lower case whatever the line used.
    QTest::addColumn<QString>("unit"); // empty: no usable target
    // Only compared when the step is usable; the 0.0 in rows without a unit is a filler.
    QTest::addColumn<float>("target");
    // Tells a readable number outside -70 to 0 from a text that gives no usable target at all;
    // only the first sets the flag.
    QTest::addColumn<bool>("outOfRange");
    QTest::addColumn<int>("kind"); // of the line before upload
    QTest::addColumn<bool>("skipped");
    QTest::addColumn<QStringList>("denoiserOptions");
    QTest::addColumn<QString>("switchLengths"); // "stm/mts"; empty: not both named

    using Kind = ProcessingSteps::Operation::Kind;
    // Kinds travel through the table as int, as the column needs a type that Qt Test already
    // knows.
    const int other = int(Kind::Other);
    const int noise = int(Kind::NoiseReduction);
    const QStringList none;
    QTest::newRow("lufs") << "normOp00: -19 LUFS" << "lufs" << -19.0f << false << other << false << none << "";
    // The number and unit touch and the case is mixed, yet the result is -23.5 and "dbrms".
    QTest::newRow("no blank, any case") << "normOp00:   -23.5DbRmS  " << "dbrms" << -23.5f << false << other << false
                                        << none << "";
    // Both ends of the range belong to it: -70 and 0 are usable, while -70.5 and 3 in the rows
    // below are not.
    QTest::newRow("lowest") << "normOp00: -70 dBrms" << "dbrms" << -70.0f << false << other << false << none << "";
    QTest::newRow("highest") << "normOp00: 0 LUFS" << "lufs" << 0.0f << false << other << false << none << "";
    QTest::newRow("unit not known") << "normOp00: -19 LU" << "" << 0.0f << false << other << false << none << "";
    QTest::newRow("no unit") << "normOp00: -16" << "" << 0.0f << false << other << false << none << "";
    QTest::newRow("no number") << "normOp00: loud lufs" << "" << 0.0f << false << other << false << none << "";
    // A number parser may accept "nan", and a NaN fails every range comparison, so it has to be
    // turned away by itself. It counts as no number, not as out of range.
    QTest::newRow("not a number") << "normOp00: nan LUFS" << "" << 0.0f << false << other << false << none << "";
    QTest::newRow("below the range") << "normOp00: -70.5 LUFS" << "" << 0.0f << true << other << false << none << "";
    QTest::newRow("above full scale") << "normOp00: 3 dBrms" << "" << 0.0f << true << other << false << none << "";
    QTest::newRow("huge") << "normOp00: 1e30 LUFS" << "" << 0.0f << true << other << false << none << "";
    QTest::newRow("video line") << "vnrmOp00: -16 LUFS" << "lufs" << -16.0f << false << other << false << none << "";
    QTest::newRow("video line, decimals") << "vnrmOp00: -23.0 dBrms" << "dbrms" << -23.0f << false << other << false
                                          << none << "";
    QTest::newRow("video line out of range") << "vnrmOp00: 5 LUFS" << "" << 0.0f << true << other << false << none
                                             << "";

    QTest::newRow("noise reduction skipped") << "nredOp00: SKIP" << "" << 0.0f << false << noise << true << none
                                             << "";
    // The panel shows "None" for it, and the queue sees nothing to do.
    QTest::newRow("skip in lower case") << "nredOp00: skip" << "" << 0.0f << false << noise << true << none << "";
    QTest::newRow("always on") << "nredOp00: --alwayson" << "" << 0.0f << false << noise << false
                               << QStringList{"--alwayson"} << "";
    QTest::newRow("switch lengths") << "nredOp00: -stmlength 0.7 -mtslength 1.5" << "" << 0.0f << false << noise
                                    << false << QStringList{"-stmlength", "0.7", "-mtslength", "1.5"} << "0.7/1.5";
    // The options keep the order and spelling of the line, while the lengths are sorted by name:
    // speech to music first gives "1.0/2.00", with the text "2.00" not shortened to a number.
    QTest::newRow("switch lengths, any order and blanks")
        << "nredOp00:   -mtslength 2.00  -stmlength 1.0 " << "" << 0.0f << false << noise << false
        << QStringList{"-mtslength", "2.00", "-stmlength", "1.0"} << "1.0/2.00";
    QTest::newRow("one switch length") << "nredOp00: -stmlength 0.7" << "" << 0.0f << false << noise << false
                                       << QStringList{"-stmlength", "0.7"} << "";
    // The dangling option stays in the denoiser's options, but the pair does not count as both
    // named.
    QTest::newRow("length without a value") << "nredOp00: -mtslength 1 -stmlength" << "" << 0.0f << false << noise
                                            << false << QStringList{"-mtslength", "1", "-stmlength"} << "";
    // The line becomes an operation of kind Other instead of being discarded, so it still counts
    // as work before upload.
    QTest::newRow("operation codes are case-sensitive") << "NREDOP00: --alwayson" << "" << 0.0f << false << other
                                                        << false << none << "";
    QTest::newRow("mono") << "mstOp00" << "" << 0.0f << false << int(Kind::MonoToStereo) << false << none << "";
    QTest::newRow("mono skipped") << "mstOp00: SKIP" << "" << 0.0f << false << int(Kind::MonoToStereo) << true
                                  << none << "";
    QTest::newRow("wav") << "toWavOp0" << "" << 0.0f << false << int(Kind::ToWav) << false << none << "";
}

void TestProcessingSteps::readsOneLine()
{
    QFETCH(QString, line);
    QFETCH(QString, unit);
    QFETCH(float, target);
    QFETCH(bool, outOfRange);
    QFETCH(int, kind);
    QFETCH(bool, skipped);
    QFETCH(QStringList, denoiserOptions);
    QFETCH(QString, switchLengths);

    // Asked for a video, since vnrmOp00 lines are left out for audio. A line of any other code has
    // to give an empty list here.
    const auto steps = ProcessingSteps::fromPostProcessingArguments(line).normalizations(true);
    const bool normalizes = line.startsWith(QLatin1String("normOp00")) || line.startsWith(QLatin1String("vnrmOp00"));
    QCOMPARE(steps.size(), normalizes ? 1 : 0);
    if (normalizes) {
        const ProcessingSteps::Normalization &step = steps.first();
        // Nine characters cover an eight-letter code and its colon, and trimmed() removes the
        // blanks. For "mstOp00: SKIP" they also take the blank, which again leaves "SKIP";
        // "toWavOp0" has nothing there and leaves an empty parameter.
        QCOMPARE(step.parameter, line.mid(9).trimmed());
        QCOMPARE(step.isUsable(), !unit.isEmpty());
        QCOMPARE(step.unitText(), unit);
        QCOMPARE(step.outOfRange, outOfRange);
        if (step.isUsable())
            QCOMPARE(step.target, target);
    }

    const ProcessingSteps pre = ProcessingSteps::fromPreProcessingArguments(line);
    const auto operations = pre.preOperations();
    // The pre-processing reader keeps each of these lines as exactly one operation, normalization
    // lines included, which it files under Other.
    QCOMPARE(operations.size(), 1);
    const ProcessingSteps::Operation &operation = operations.first();
    QCOMPARE(int(operation.kind), kind);
    QCOMPARE(operation.line, line);
    QCOMPARE(operation.parameter, line.mid(9).trimmed());
    QCOMPARE(operation.isSkipped(), skipped);
    // Denoiser options are only asked of a noise-reduction line; for the other kinds the table's
    // empty list is compared with an empty one.
    QCOMPARE(operation.kind == ProcessingSteps::Operation::Kind::NoiseReduction ? operation.denoiserOptions()
                                                                                  : QStringList(),
             denoiserOptions);
    // The noise-reduction line the panel loads is this one.
    QCOMPARE(int(pre.noiseReduction().kind), kind == int(ProcessingSteps::Operation::Kind::NoiseReduction)
                                                 ? kind
                                                 : int(ProcessingSteps::Operation::Kind::Other));
    ProcessingSteps::SwitchLengths lengths;
    const bool both = ProcessingSteps::switchLengthsOf(pre.noiseReduction().parameter, lengths);
    // Joins the two lengths in the table's form. A null QString equals an empty one in QCOMPARE,
    // so "not both" matches the empty column.
    QCOMPARE(both ? lengths.speechToMusic + QLatin1Char('/') + lengths.musicToSpeech : QString(), switchLengths);
    // Work before upload is whatever runs, and also a line of another
    // code (only a skipped noise reduction is none).
    QCOMPARE(pre.hasPreProcessingWork(), !(skipped && kind == int(ProcessingSteps::Operation::Kind::NoiseReduction)));
}

void TestProcessingSteps::videoLinesOnlyForAVideo()
{
    // Order is kept, blank lines and other operations are not steps, and a
    // wrong letter case in the operation name is not one either.
    const auto steps = ProcessingSteps::fromPostProcessingArguments(
        QStringLiteral("normOp00: -19 LUFS\n\nvnrmOp00: -23 dBrms\nnormop00: -16 LUFS\nmonoOp00\nnormOp00: -16 LUFS"));
    // Of the five lines with text, two are normOp00, one is vnrmOp00, and two are no
    // normalization. Audio therefore gets 2 steps and video 3, with the video line staying between
    // its neighbours.
    const auto audio = steps.normalizations(false);
    const auto video = steps.normalizations(true);
    QCOMPARE(audio.size(), 2);
    QCOMPARE(audio.at(0).parameter, QStringLiteral("-19 LUFS"));
    QCOMPARE(audio.at(1).parameter, QStringLiteral("-16 LUFS"));
    QCOMPARE(video.size(), 3);
    QCOMPARE(video.at(1).parameter, QStringLiteral("-23 dBrms"));
    QVERIFY(video.at(1).videoOnly);
    QVERIFY(!video.at(0).videoOnly);
}

void TestProcessingSteps::textsWrittenBackAsRead_data()
{
    QTest::addColumn<QString>("pre");
    QTest::addColumn<QString>("post");
    // Null and empty are separate rows because the test also checks that isNull() survives.
    QTest::newRow("null") << QString() << QString();
    QTest::newRow("empty") << "" << "";
    QTest::newRow("the panel's lines") << "nredOp00: -stmlength 0.7 -mtslength 1.5"
                                       << "normOp00: -19 LUFS\nnormOp00: -18 dBrms\nvnrmOp00: -14 LUFS";
    // Blank lines, odd blanks, other codes and letter cases, a CR, a last
    // line break: none of it is tidied away.
    QTest::newRow("as a user wrote them") << "\nNREDOP00: --ALWAYSON\r\nmstOp00: x\n\n"
                                          << "normop00: -19 LUFS\n\n  normOp00:  -16lufs  \nmonoOp00\n";
}

// Compares the texts after reading them into steps, then once more after a full write and read of
// the settings. Any tidying on the way would alter what the user typed.
void TestProcessingSteps::textsWrittenBackAsRead()
{
    QFETCH(QString, pre);
    QFETCH(QString, post);
    FileOptions options;
    options.preProcessing_Arguments = pre;
    options.postProcessing_Arguments = post;
    const ProcessingSteps steps = ProcessingSteps::fromFileOptions(options);
    QCOMPARE(steps.preProcessingArguments(), pre);
    QCOMPARE(steps.postProcessingArguments(), post);
    // QCOMPARE treats a null and an empty QString as equal, so the difference needs a check of its
    // own.
    QCOMPARE(steps.preProcessingArguments().isNull(), pre.isNull());
    QCOMPARE(steps.postProcessingArguments().isNull(), post.isNull());

    // The same through settings.xml: saved, read back, and read again.
    ScanPath folder;
    folder.path = QStringLiteral("/watched");
    folder.preProcessing_Arguments = pre;
    folder.postProcessing_Arguments = post;
    Settings settings;
    settings.scanPaths.push_back(folder);
    QBuffer stored;
    QVERIFY(stored.open(QIODevice::WriteOnly));
    QVERIFY(SettingsFile::write(stored, settings));
    // Closing and opening again for reading puts the buffer back to its first byte.
    stored.close();
    QVERIFY(stored.open(QIODevice::ReadOnly));
    Settings read;
    QVERIFY(SettingsFile::read(stored, read));
    QCOMPARE(read.scanPaths.size(), std::size_t(1));
    FileOptions readOptions;
    read.scanPaths.front().toFileOptions(readOptions);
    const ProcessingSteps again = ProcessingSteps::fromFileOptions(readOptions);
    // Compared with the first reading, where null and empty count as the same text.
    QCOMPARE(again.preProcessingArguments(), steps.preProcessingArguments());
    QCOMPARE(again.postProcessingArguments(), steps.postProcessingArguments());
}

QTEST_GUILESS_MAIN(TestProcessingSteps)
#include "tst_processing_steps.moc"
