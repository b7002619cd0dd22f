/*
 * Runs whole files through a FlowRig and checks what the stages on this computer leave behind. A
 * typical test makes a source file, sets FileOptions, adds the file to the queue and ticks until
 * its card shows Done or Error; then it compares the queue entry, the card's labels and the files
 * on disk. Some tests stop at Running first, because the intermediate names can be seen only
 * before the later stages clear them away. The order matters: whatever a test wants to observe at
 * Running has to be read before it ticks on to the final state.
 */
#include "cardpart.h"
#include "flowrig.h"
#include "fulldisk.h"

#include "ui/encoderitemmodel.h"
#include "ui/encoderlistview.h"
#include "ui/loudnesscurvedialog.h"
#include "ui/loudnesscurvewidget.h"
#include "audio/loudnessmeter.h"
#include "audio/mp3encoder.h"
#include "app/scanpath.h"
#include "app/ywutil.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cmath>

// Files through the local stages around the service: the names they end
// up with, what post-processing makes of them, their MP3 copies, and which
// intermediate files are gone at Done.
class TestUiFlowStages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void addedByHand_reachesDoneUnderTemplatedName();
    void normalisation_twoWavOutputsAtTheirTargets();
    void normalisation_noUsableTargetKeepsTheDownloadAsWav_data();
    void normalisation_noUsableTargetKeepsTheDownloadAsWav();
    void normalisation_fullDiskFailsTheFileWithTheReason();
    void mp3Copy_besideTheResult_data();
    void mp3Copy_besideTheResult();
    void mp3Source_wavResultSavedAsWav_data();
    void mp3Source_wavResultSavedAsWav();
    void dualMonoConversion_comesBackMono();
    void noiseReductionSuffix_data();
    void noiseReductionSuffix();
};

namespace {

// Measures the finished file from disk, so the result does not depend on the figures that the card
// displays.
double loudnessOf(const QString &file)
{
    LoudnessMeter meter(file.toStdString(), "K-weighting", 0.4f);
    return meter.integratedLoudness();
}

int channelsOf(const QString &file)
{
    LoudnessMeter meter(file.toStdString(), "K-weighting", 0.4f);
    return int(meter.channels());
}

// A missing label reads as empty text, so a null pointer is never dereferenced.
QString labelText(QueueFileWidget *card, const char *name)
{
    const auto *label = cardPart(card, name);
    return label ? label->text() : QString();
}

// The layout is found by its object name. An unknown layout and a card that is not in it
// (indexOf() gives -1) both return false, which is why a check that a card has left one list is
// paired with a check that it is in another.
bool inLayout(MainWindow &window, const char *layout, QWidget *card)
{
    const auto *found = window.findChild<QVBoxLayout *>(QLatin1String(layout));
    return found && found->indexOf(card) >= 0;
}

} // namespace

void TestUiFlowStages::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    // See tst_ui_mainwindow: no pool thread lives across the service's fork.
    QThreadPool::globalInstance()->setExpiryTimeout(0);
}

void TestUiFlowStages::addedByHand_reachesDoneUnderTemplatedName()
{
    FlowRig rig;
    QVERIFY(rig.start());
    // The inner dot checks that only the last part of the name is treated as the extension.
    const QString source = rig.makeWav(QStringLiteral("take.1.wav"));
    const QByteArray original = FlowRig::contents(source);
    // The add-file routine fills in the preset once the user has chosen it.
    const QString destination = ywutil::expandTemplatesInFileName(
        rig.path(QStringLiteral("take - {presetName}.1.wav")), QStringLiteral("103: Unchanged"));
    QueuedFile *file = rig.add(source, destination, FileOptions());
    QVERIFY(file);

    QVERIFY(rig.tickUntilCardState(file, FileState::Done));
    // The colon of "103: Unchanged" becomes an underscore in the file name, while the ".1" before
    // the extension is kept.
    const QString expected = rig.path(QStringLiteral("take - 103_ Unchanged.1.wav"));
    QCOMPARE(QString::fromStdString(file->destination()), expected);
    // This preset returns what was uploaded, so equal bytes show that no local stage altered the
    // audio on its way.
    QCOMPARE(FlowRig::contents(expected), original);
    QCOMPARE(FlowRig::contents(source), original);
    QVERIFY2(rig.leftovers(QStringLiteral(".temp")).isEmpty(), qPrintable(rig.leftovers(".temp").join(',')));

    QueueFileWidget *card = rig.card(file->fileId);
    QVERIFY(inLayout(*rig.window, "verticalLayoutDone", card));
    QVERIFY(!inLayout(*rig.window, "verticalLayout", card));
    QCOMPARE(labelText(card, "lblDestination"), expected);
    QCOMPARE(labelText(card, "lblStatus"), QStringLiteral("Done"));
    QCOMPARE(rig.window->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->tabText(0), QStringLiteral("Done (1)"));
    QCOMPARE(rig.notices, QStringList{QStringLiteral("Audio files ready|\nFiles processed: 1")});
}

void TestUiFlowStages::normalisation_noUsableTargetKeepsTheDownloadAsWav_data()
{
    QTest::addColumn<QString>("arguments");
    // Both rows contain a normOp00 line, so post-processing is requested and the download gets its
    // intermediate name, yet neither line yields a target to normalise to.
    QTest::newRow("refused target") << "normOp00: 3 LUFS";
    QTest::newRow("no unit") << "normOp00: -16";
}

void TestUiFlowStages::normalisation_noUsableTargetKeepsTheDownloadAsWav()
{
    // The download went to an intermediate name for post-processing, which
    // then had nothing to do: the result is the download, under a WAV name.
    QFETCH(QString, arguments);
    FlowRig rig;
    QVERIFY(rig.start());
    const QString source = rig.makeWav(QStringLiteral("voice.wav"));
    FileOptions options;
    options.postProcessing_Arguments = arguments;
    QueuedFile *file = rig.add(source, rig.path(QStringLiteral("voice-out.wav")), options);
    QVERIFY(file);
    QVERIFY(rig.tickUntilCardState(file, FileState::Done));
    const QString result = rig.path(QStringLiteral("voice-out.wav"));
    QCOMPARE(QString::fromStdString(file->destination()), result);
    // The name alone would not prove the format; a WAV file begins with the bytes "RIFF".
    QVERIFY(FlowRig::contents(result).startsWith("RIFF"));
    // With no normalised output the result stays in destination(). When there are outputs, as in
    // normalisation_twoWavOutputsAtTheirTargets(), they are listed here and destination() is
    // emptied instead.
    QVERIFY(file->additionalOutputs.empty());
    QVERIFY2(rig.leftovers(QStringLiteral(".tmp")).isEmpty(), qPrintable(rig.leftovers(".tmp").join(',')));
    QCOMPARE(labelText(rig.card(file->fileId), "lblDestination"), result);
}

void TestUiFlowStages::normalisation_twoWavOutputsAtTheirTargets()
{
    FlowRig rig;
    QVERIFY(rig.start());
    const QString source = rig.makeWav(QStringLiteral("voice.wav"));
    FileOptions options;
    // One target per line; the outputs are expected in the order of the lines.
    options.postProcessing_Arguments = QStringLiteral("normOp00: -19 LUFS\nnormOp00: -16 LUFS");
    QueuedFile *file = rig.add(source, rig.path(QStringLiteral("voice-out.wav")), options);
    QVERIFY(file);

    // The download is an intermediate file.
    QVERIFY(rig.tickUntil([&] { return file->state() == FileState::Running; }));
    // Has to be read while the file is Running, since destination() is empty by the time the card
    // shows Done.
    QCOMPARE(QString::fromStdString(file->destination()), rig.path(QStringLiteral("voice-out.tmp")));

    QVERIFY(rig.tickUntilCardState(file, FileState::Done));
    // Each target is added to the requested name before the extension: voice-out.wav with -19 LUFS
    // gives "voice-out -19 lufs.wav".
    const QStringList expected{rig.path(QStringLiteral("voice-out -19 lufs.wav")),
                               rig.path(QStringLiteral("voice-out -16 lufs.wav"))};
    QStringList outputs;
    for (const std::string &output : file->additionalOutputs)
        outputs << QString::fromStdString(output);
    QCOMPARE(outputs, expected);
    // Adding the target's magnitude leaves the deviation: a measured -19.04 gives 0.04 and passes,
    // while -18.8 gives 0.2 and fails.
    QVERIFY(std::fabs(loudnessOf(outputs.at(0)) + 19.0) < 0.1);
    QVERIFY(std::fabs(loudnessOf(outputs.at(1)) + 16.0) < 0.1);

    // The download was only raw material for the two outputs, so both its file and its entry as
    // the destination are gone.
    QVERIFY(file->destination().empty());
    QVERIFY(!QFile::exists(rig.path(QStringLiteral("voice-out.tmp"))));
    QVERIFY2(rig.leftovers(QStringLiteral(".tmp")).isEmpty(), qPrintable(rig.leftovers(".tmp").join(',')));
    QueueFileWidget *card = rig.card(file->fileId);
    QCOMPARE(labelText(card, "lblDestination"), QString());
    // Each output with what it came to: its loudness and true peak.
    const QStringList lines = labelText(card, "lblAdditionalOutput").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // The path is escaped because its dots would otherwise match any character. For the first
        // output the line must end like "(-19.0 LUFS, -3.2 dBTP)"; -19.1 would not match. The true
        // peak may have any value with one decimal, with or without a minus sign.
        const QRegularExpression line(QRegularExpression::escape(expected.at(i) + QStringLiteral("  (")) + (i ? "-16" : "-19")
                                      + QStringLiteral("\\.0 LUFS, -?\\d+\\.\\d dBTP\\)$"));
        QVERIFY2(line.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
    }
    QVERIFY(cardPart(card, "lblAdditionalOutput")->isVisibleTo(card));

    // A click on the card shows both results' curves.
    QVERIFY(card->toolTip().startsWith(QLatin1String("Click to see the loudness")));
    QTest::mouseClick(card, Qt::LeftButton);
    LoudnessCurveDialog *curves = nullptr;
    // The dialog and its curves may take a while to appear, so the lookup is repeated with events
    // processed in between. The pointer is set inside the lambda and is valid below only because
    // the wait has succeeded.
    QVERIFY(QTest::qWaitFor([&] {
        curves = rig.window->findChild<LoudnessCurveDialog *>();
        return curves && curves->isComplete();
    }, 10000));
    QCOMPARE(curves->findChildren<LoudnessCurveWidget *>().size(), 2);
    curves->close();
}

void TestUiFlowStages::normalisation_fullDiskFailsTheFileWithTheReason()
{
    // Without the shim the disk never fills up, and the file would reach Done instead of Error.
    if (!FullDisk::available())
        QSKIP("needs the full-disk shim (not in sanitizer builds)");
    FlowRig rig;
    QVERIFY(rig.start());
    const QString source = rig.makeWav(QStringLiteral("voice.wav"));
    FileOptions options;
    options.postProcessing_Arguments = QStringLiteral("normOp00: -19 LUFS");
    QueuedFile *file = rig.add(source, rig.path(QStringLiteral("voice-out.wav")), options);
    QVERIFY(file);
    // The limit is set only now, so that the stages before Running have the whole disk. The
    // source's size plus 4096 bytes holds a download as large as the source, but not a second file
    // of that length.
    QVERIFY(rig.tickUntil([&] { return file->state() == FileState::Running; }));
    // Room for the download, none for the normalised file.
    const FullDisk full(rig.files.path(), QFileInfo(source).size() + 4096);
    QVERIFY(rig.tickUntilCardState(file, FileState::Error));
    // The message names the .tmp file because the normalised audio is written under that name
    // first and gets its .wav name only when complete. The text after the last colon is the
    // system's own for a full disk.
    const QString reason = QStringLiteral("Error post processing: Cannot write voice-out -19 lufs.tmp: No space left on device");
    QCOMPARE(QString::fromStdString(file->errorMessage()), reason);
    QCOMPARE(labelText(rig.card(file->fileId), "lblError"), reason);
    // What the service returned stays; nothing half-written is left.
    QVERIFY(QFile::exists(rig.path(QStringLiteral("voice-out.tmp"))));
    QVERIFY(!QFile::exists(rig.path(QStringLiteral("voice-out -19 lufs.tmp"))));
    QVERIFY(!QFile::exists(rig.path(QStringLiteral("voice-out -19 lufs.wav"))));
}

void TestUiFlowStages::mp3Copy_besideTheResult_data()
{
    QTest::addColumn<bool>("deleteWav");
    QTest::newRow("WAV kept") << false;
    QTest::newRow("WAV deleted") << true;
}

void TestUiFlowStages::mp3Copy_besideTheResult()
{
    QFETCH(bool, deleteWav);
    FlowRig rig;
    QVERIFY(rig.start());
    const QString source = rig.makeWav(QStringLiteral("song.wav"));
    FileOptions options;
    // These options are set by hand to what a file from a watched folder would carry, because the
    // test adds the file itself.
    options.fromWatchedFolder = true;
    options.folderPath = rig.files.path();
    options.encodeToMP3 = true;
    options.encodeToMP3_bitRate = QStringLiteral("128");
    options.deleteWAVafterMP3Encoding = deleteWav;
    const QString wav = rig.path(QStringLiteral("song-out.wav"));
    // An MP3 of that name is already there, the user's own: it stays.
    const QString taken = rig.path(QStringLiteral("song-out-103_ Unchanged.mp3"));
    {
        // The block closes the file, which flushes its content to disk before the flow looks for a
        // free MP3 name.
        QFile user(taken);
        QVERIFY(user.open(QIODevice::WriteOnly));
        user.write("user's own file");
    }
    // The folder is watched (the scan itself is off): whatever the client
    // writes there must be known to it as its own.
    ScanPath folder;
    folder.path = rig.files.path();
    folder.enabled = false;
    // Must be in the settings before the file is added, so that names can be registered as they
    // are written. The check below reads the list through front() and so relies on this being the
    // first entry.
    rig.settings->scanPaths.push_back(folder);
    QueuedFile *file = rig.add(source, wav, options);
    QVERIFY(file);
    QVERIFY(rig.tickUntilCardState(file, FileState::Done));

    auto *list = rig.window->findChild<EncoderListView *>(QStringLiteral("encoderList"));
    // A failed comparison ends the test here, so the first row is not used below unless it exists.
    QCOMPARE(list->encoderModel()->rowCount(), 1);
    auto *encoder = static_cast<mp3Encoder *>(list->encoderModel()->encoderAt(0));
    // The copy's name is built from the result's name and the preset, with the colon replaced:
    // song-out.wav gives "song-out-103_ Unchanged.mp3". As that name is taken, " (1)" goes before
    // the extension.
    const QString mp3 = rig.path(QStringLiteral("song-out-103_ Unchanged (1).mp3"));
    QCOMPARE(encoder->outputPath(), mp3);
    QCOMPARE(encoder->inputPath(), wav);
    QCOMPARE(encoder->settings(), QStringLiteral("-b128"));
    // Done on the card does not mean that the MP3 is complete, so the encoder is awaited
    // separately.
    QTRY_VERIFY_WITH_TIMEOUT(encoder->isFinished(), 20000);
    // isFinished() is also true for an encoder that was never started, so the state is needed to
    // show that the encoding succeeded.
    QCOMPARE(encoder->encoderState(), mp3Encoder::Finished);
    QVERIFY(QFileInfo(mp3).size() > 1000);
    QCOMPARE(FlowRig::contents(taken), QByteArray("user's own file"));
    QStringList registered;
    for (const ScannedFile &seen : rig.settings->scanPaths.front().scannedFiles)
        registered << seen.filePath;
    for (const QString &own : {wav, mp3})
        QVERIFY2(registered.contains(own), qPrintable(own));
    // The work file was in the private temporary folder, never beside the source.
    QVERIFY(!registered.contains(source + QStringLiteral(".temp")));
    // This file was there before the flow began and was not written by the client, so it must not
    // count as the client's own.
    QVERIFY(!registered.contains(taken));

    // The delete-request tick removes what is requested; before it has
    // run the request is in the list.
    const QStringList requests = rig.deleteRequests();
    // The delete tick may or may not have run by now, so two outcomes are right: the request is
    // still listed, or the WAV is already gone. Without the option there must be neither a request
    // nor a deletion.
    if (deleteWav)
        QVERIFY2(requests.contains(wav) || !QFile::exists(wav), qPrintable(requests.join(',')));
    else
        QVERIFY(requests.isEmpty() && QFile::exists(wav));
}

void TestUiFlowStages::mp3Source_wavResultSavedAsWav_data()
{
    QTest::addColumn<bool>("folderAsksForMp3");
    QTest::newRow("as it is") << false;
    QTest::newRow("folder asks for MP3") << true;
}

void TestUiFlowStages::mp3Source_wavResultSavedAsWav()
{
    QFETCH(bool, folderAsksForMp3);
    FlowRig rig;
    QVERIFY(rig.start());
    const QString source = rig.path(QStringLiteral("take.mp3"));
    {
        // The MP3 source is made on the spot. The block ends the encoder's life before the file is
        // added to the queue.
        mp3Encoder make;
        make.setInput(rig.makeWav(QStringLiteral("take-source.wav")));
        make.setOutput(source);
        QVERIFY(make.start());
        QTRY_VERIFY_WITH_TIMEOUT(make.isFinished(), 20000);
        QCOMPARE(make.encoderState(), mp3Encoder::Finished);
    }
    FileOptions options;
    // Without these options the MP3 extension of the source and of the destination must not lead
    // to an encoding on its own.
    if (folderAsksForMp3) {
        options.fromWatchedFolder = true;
        options.folderPath = rig.files.path();
        options.encodeToMP3 = true;
    }
    // "Voice: clean" of the development service answers with WAV.
    QueuedFile *file = rig.add(source, rig.path(QStringLiteral("take-out.mp3")), options, QStringLiteral("101: Voice: clean"));
    QVERIFY(file);
    QVERIFY(rig.tickUntilCardState(file, FileState::Done));

    // The extension follows what the service returned, not what was asked for: take-out.mp3
    // becomes take-out.wav, so that no WAV data sits under an MP3 name.
    const QString wav = rig.path(QStringLiteral("take-out.wav"));
    QCOMPARE(QString::fromStdString(file->destination()), wav);
    QVERIFY(FlowRig::contents(wav).startsWith("RIFF"));
    QVERIFY(!QFile::exists(rig.path(QStringLiteral("take-out.mp3"))));
    QCOMPARE(labelText(rig.card(file->fileId), "lblDestination"), wav);

    auto *list = rig.window->findChild<EncoderListView *>(QStringLiteral("encoderList"));
    QCOMPARE(list->encoderModel()->rowCount(), folderAsksForMp3 ? 1 : 0);
    if (!folderAsksForMp3)
        return;
    // The MP3 the folder asks for is encoded from the WAV.
    auto *encoder = static_cast<mp3Encoder *>(list->encoderModel()->encoderAt(0));
    QCOMPARE(encoder->inputPath(), wav);
    QTRY_VERIFY_WITH_TIMEOUT(encoder->isFinished(), 20000);
    QCOMPARE(encoder->encoderState(), mp3Encoder::Finished);
    const QByteArray mp3 = FlowRig::contents(encoder->outputPath());
    QVERIFY(encoder->outputPath().endsWith(QLatin1String(".mp3")));
    // An MP3 starts either with an ID3 tag or directly with a frame, whose first byte is 0xFF. The
    // size is tested before at(0) is read, and the cast is needed because a signed char holding
    // 0xFF would compare as -1.
    QVERIFY(mp3.startsWith("ID3") || (mp3.size() > 1 && quint8(mp3.at(0)) == 0xFF));
}

void TestUiFlowStages::dualMonoConversion_comesBackMono()
{
    FlowRig rig;
    QVERIFY(rig.start());
    const QString source = rig.makeWav(QStringLiteral("mono.wav"), 2, 1);
    const QByteArray original = FlowRig::contents(source);
    FileOptions options;
    options.monoProcessing_ConvertToDualStereo = true;
    QueuedFile *file = rig.add(source, rig.path(QStringLiteral("mono-out.wav")), options);
    QVERIFY(file);

    // What goes up is a two-channel copy under a name of its own; the
    // user's file is never replaced by it.
    QVERIFY(rig.tickUntil([&] { return file->state() == FileState::Running; }));
    // From here on source() names the converted copy and no longer mono.wav. Both the upload and
    // the download carry "-dualmono", which leaves mono-out.wav free for the mono result.
    const QString uploaded = rig.path(QStringLiteral("mono-dualmono.wav"));
    QCOMPARE(QString::fromStdString(file->source()), uploaded);
    QCOMPARE(channelsOf(uploaded), 2);
    QCOMPARE(QString::fromStdString(file->destination()), rig.path(QStringLiteral("mono-out-dualmono.wav")));
    QVERIFY(file->monoConverted);

    QVERIFY(rig.tickUntilCardState(file, FileState::Done));
    // The mono file made from the download is listed as an additional output under the name first
    // requested. The two-channel download and the uploaded copy are then deleted, and
    // destination() is emptied.
    QCOMPARE(file->additionalOutputs.size(), std::size_t(1));
    const QString result = QString::fromStdString(file->additionalOutputs.front());
    QCOMPARE(result, rig.path(QStringLiteral("mono-out.wav")));
    QCOMPARE(channelsOf(result), 1);
    QVERIFY(file->destination().empty());
    QVERIFY(!QFile::exists(rig.path(QStringLiteral("mono-out-dualmono.wav"))));
    QVERIFY(!QFile::exists(uploaded));
    QCOMPARE(FlowRig::contents(source), original);
}

void TestUiFlowStages::noiseReductionSuffix_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("uploaded");
    // Tells whether the uploaded file still exists at Done. In the first row that file is the
    // source itself, so it has to stay.
    QTest::addColumn<bool>("uploadedKept");
    QTest::newRow("0: replace original") << 0 << "talk.wav" << true;
    QTest::newRow("2: NR suffix") << 2 << "talk-nr.wav" << true;
    QTest::newRow("6: NR suffix, delete after submission") << 6 << "talk-nr.wav" << false;
}

void TestUiFlowStages::noiseReductionSuffix()
{
    QFETCH(int, result);
    QFETCH(QString, uploaded);
    QFETCH(bool, uploadedKept);
    FlowRig rig;
    QVERIFY(rig.start());
    const QString source = rig.makeWav(QStringLiteral("talk.wav"));
    const QByteArray original = FlowRig::contents(source);
    FileOptions options;
    options.preProcessing_Arguments = QStringLiteral("nredOp00: -chunks 2 -delay 10");
    options.preProcessing_Result = result;
    QueuedFile *file = rig.add(source, rig.path(QStringLiteral("talk-out.wav")), options);
    QVERIFY(file);

    QVERIFY(rig.tickUntilCardState(file, FileState::Done));
    // source() follows the denoised file: it is unchanged for result 0 and names the "-nr" copy
    // for 2 and 6, even after that copy has been deleted.
    QCOMPARE(QString::fromStdString(file->source()), rig.path(uploaded));
    // The result's name gets "-nr" in all three rows, also when the uploaded file keeps its
    // original name.
    const QString destination = rig.path(QStringLiteral("talk-out-nr.wav"));
    QCOMPARE(QString::fromStdString(file->destination()), destination);
    // The stand-in denoiser copies, and the preset gives back what went up.
    QCOMPARE(FlowRig::contents(destination), original);
    QCOMPARE(QFile::exists(rig.path(uploaded)), uploadedKept);
    // This holds for "replace original" too, because the denoiser used here writes back the same
    // bytes.
    QCOMPARE(FlowRig::contents(source), original);
    // Counts the files so that a stray work file would show up. Result 0 leaves talk.wav and
    // talk-out-nr.wav, which makes 2; result 2 also keeps talk-nr.wav, which makes 3; result 6
    // deletes that copy and is back at 2. The test for 0 is needed because there the kept upload
    // and the source are one file.
    QCOMPARE(QDir(rig.files.path()).entryList(QDir::Files).size(), uploadedKept && result != 0 ? 3 : 2);
    // The arguments hold a single nredOp00 line, so exactly one operation must have been counted.
    QCOMPARE(file->preOperationsDone, 1);
}

QTEST_MAIN(TestUiFlowStages)
#include "tst_ui_flow_stages.moc"
