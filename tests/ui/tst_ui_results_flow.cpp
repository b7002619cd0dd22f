/*
 * Runs whole jobs through a real window and the development service, once for a dropped video and
 * once for a file whose first submit fails. FlowRig starts the window and the service, and its
 * tickUntil() drives the queue until a condition holds. The video test follows the sound through
 * the queue and back into a new video, then compares picture and sound with the source. The other
 * test follows one card from the Error tab through the queue to Done and then clears it.
 */
#include "../video/mediatools.h"
#include "flowrig.h"
#include "windowtestkit.h"

#include "queue/queuedfile.h"
#include "ui/queuefilewidget.h"
#include "engine/queuescheduler.h"
#include "video/videofile.h"
#include "video/videosupport.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>

using windowtest::DialogAnswer;

// Results through the whole road: a window signed in to the development
// service, the queue tick driven as its timer would, the other timers
// running. A dropped video comes back as a processed video; a failed file
// goes to the Error tab, is submitted again and cleared away.
class TestResultsFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test. If a check in it fails, the tests are not
    // run.
    void initTestCase();
    void droppedVideo_comesBackWithItsPictureAndTheServicesSound();
    void failedFile_resubmittedFromErrorTabThenCleared();
};

void TestResultsFlow::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    // Idle pool threads end at once instead of lingering for their default time. This applies to
    // threads started later, so it is set before any work begins.
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    windowtest::useOwnTempFolder();
    // The ffmpeg on PATH; the window reads the probe when it is made.
    setCodecFolder(QString());
    QVERIFY2(codecIsValid(), "ffmpeg must be installed for the video tests");
}

void TestResultsFlow::droppedVideo_comesBackWithItsPictureAndTheServicesSound()
{
    FlowRig rig;
    QVERIFY(rig.start());
    // Waits for the presets to arrive, because the result's file name is made with the preset's
    // name.
    QVERIFY(rig.tickUntil([&] { return !rig.queue->presets().empty(); }));
    const QString clip = rig.path(QStringLiteral("clip.mp4"));
    QVERIFY(mediatools::makeClip(clip));

    QString shownDestination;
    // Has to be in place before the drop, which opens the dialog it answers.
    DialogAnswer answer([&shownDestination](QDialog *dialog) {
        // Read before accept(), while the dialog and its label still exist.
        shownDestination = dialog->findChild<QLabel *>(QStringLiteral("lblDestFile"))->text();
        dialog->accept();
    });
    windowtest::drop(rig.window.get(), {clip});

    videoSupport *videos = rig.window->scheduler().videoQueue();
    // A state of 512 or more also ends the wait, so a task that stops there fails at the state
    // check below instead of using up the 60 seconds.
    const auto ended = [videos] {
        return !videos->files().empty()
               && (videos->files().front()->state == videoFile::Finished || videos->files().front()->state >= 512);
    };
    QVERIFY2(rig.tickUntil(ended, 60000), qPrintable(videos->files().empty() ? QStringLiteral("no task")
                                                                             : videos->files().front()->stateText()));
    const videoFile &task = *videos->files().front();
    QCOMPARE(task.state, qint32(videoFile::Finished));
    QCOMPARE(videos->files().size(), size_t(1));

    // The sound track went through the queue named after the video.
    QCOMPARE(answer.seen(), QStringList{QStringLiteral("dlgAddFile")});
    // The dialog still shows the placeholder. The preset's name is filled in later, as the
    // finished file's destination below shows.
    QCOMPARE(shownDestination, rig.path(QStringLiteral("clip - {presetName}.wav")));
    const std::vector<QueuedFile *> files = rig.queue->filesSnapshot();
    QCOMPARE(files.size(), size_t(1));
    QCOMPARE(files.front()->state(), int(FileState::Done));
    QVERIFY(files.front()->handedToVideo);
    const QString processedAudio = QString::fromStdString(files.front()->destination());
    QCOMPARE(processedAudio, rig.path(QStringLiteral("clip - 101_ Voice_ clean.wav")));
    // Its card names the video, never the private work file of its sound.
    QueueFileWidget *card = rig.card(files.front()->fileId);
    QVERIFY(card);
    // The card makes its labels late; without this call findChild() could return null and the next
    // line would crash.
    card->ensureLines();
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("lblName"))->text(), QStringLiteral("clip.mp4"));
    QCOMPARE(card->findChild<QLabel *>(QStringLiteral("lblSource"))->text(), QDir::toNativeSeparators(clip));

    const QString result = task.outputVideoPath;
    // The video takes the name of the processed sound plus a space and six digits, for example
    // "clip - 101_ Voice_ clean 123456.mp4".
    QVERIFY2(QRegularExpression(QStringLiteral("^clip - 101_ Voice_ clean \\d{6}\\.mp4$"))
                 .match(QFileInfo(result).fileName())
                 .hasMatch(),
             qPrintable(result));
    QCOMPARE(QFileInfo(result).absolutePath(), QFileInfo(clip).absolutePath());

    // The picture is the original's, packet for packet.
    const QByteArray digest = mediatools::videoStreamDigest(clip);
    // Without this check two failed digests could be equal and pass the comparison.
    QVERIFY(digest.startsWith("MD5="));
    QCOMPARE(mediatools::videoStreamDigest(result), digest);

    // The sound is the service's result (the preset halves the level).
    const QString resultSound = rig.path(QStringLiteral("check-result.wav"));
    const QString sourceSound = rig.path(QStringLiteral("check-source.wav"));
    // Both sound tracks are decoded to 16 bit samples, so their peaks are on the same scale as
    // each other.
    QVERIFY(mediatools::ffmpeg({"-i", result, "-map", "0:a:0", "-c:a", "pcm_s16le", resultSound}));
    QVERIFY(mediatools::ffmpeg({"-i", clip, "-map", "0:a:0", "-c:a", "pcm_s16le", sourceSound}));
    const int servicePeak = mediatools::wavPeak(processedAudio);
    const int resultPeak = mediatools::wavPeak(resultSound);
    const int sourcePeak = mediatools::wavPeak(sourceSound);
    // Encoding the sound into the video shifts the peak a little, so a difference below a tenth is
    // accepted: with a peak of 8000, less than 800. The test for more than 0 rules out silence.
    QVERIFY2(servicePeak > 0 && std::abs(resultPeak - servicePeak) < servicePeak / 10,
             qPrintable(QStringLiteral("%1 %2").arg(resultPeak).arg(servicePeak)));
    // Half the level with some room: a source peak of 16000 needs a result between 6400 and 9600,
    // so sound that came back unprocessed fails.
    QVERIFY2(servicePeak > sourcePeak * 4 / 10 && servicePeak < sourcePeak * 6 / 10,
             qPrintable(QStringLiteral("%1 %2").arg(servicePeak).arg(sourcePeak)));

    auto *tree = rig.window->findChild<QTreeWidget *>(QStringLiteral("videoTree"));
    // The task can be finished before the tree shows it, so this keeps ticking until the row has
    // caught up.
    QVERIFY(rig.tickUntil([&] { return tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->text(2) == "finished"; }));
    QCOMPARE(tree->topLevelItem(0)->text(3), result);
    QVERIFY(rig.tickUntil([&] {
        return rig.notices.contains(QStringLiteral("Video files ready|\nFiles processed: 1"));
    }));
}

void TestResultsFlow::failedFile_resubmittedFromErrorTabThenCleared()
{
    FlowRig rig;
    QVERIFY(rig.start());
    // The fault is used up after one submit. The first try fails with status 500 and the second
    // one goes through.
    QVERIFY(rig.service->addFault(QStringLiteral("kind=status,endpoint=submit,status=500,count=1")));
    QueuedFile *file = rig.add(rig.makeWav(QStringLiteral("take.wav")), rig.path(QStringLiteral("take-out.wav")),
                               FileOptions());
    QVERIFY(file);
    auto *queueList = rig.window->findChild<QVBoxLayout *>(QStringLiteral("verticalLayout"));
    auto *errorTab = rig.window->findChild<QVBoxLayout *>(QStringLiteral("verticalLayoutError"));
    auto *doneTab = rig.window->findChild<QVBoxLayout *>(QStringLiteral("verticalLayoutDone"));
    auto *tabs = rig.window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));

    QVERIFY(rig.tickUntilCardState(file, FileState::Error));
    QueueFileWidget *card = rig.card(file->fileId);
    // indexOf() gives -1 for a widget that is not in the layout, so this tells which tab holds the
    // card.
    QVERIFY(errorTab->indexOf(card) >= 0);
    QCOMPARE(tabs->tabText(1), QStringLiteral("Error (1)"));

    rig.window->findChild<QAction *>(QStringLiteral("actionResubmit_files_with_errors"))->trigger();
    // Looks for the same card pointer: submitting again moves the card between the layouts and
    // does not make a new one.
    QVERIFY(rig.tickUntil([&] { return queueList->indexOf(card) >= 0; }));
    QCOMPARE(errorTab->indexOf(card), -1);
    QVERIFY(rig.tickUntilCardState(file, FileState::Done));
    QVERIFY(doneTab->indexOf(card) >= 0);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Done (1)"));
    QVERIFY(QFileInfo(rig.path(QStringLiteral("take-out.wav"))).isFile());

    // Copied now because file must not be used after the clearing.
    const int fileId = file->fileId; // the record goes with the clearing
    rig.window->findChild<QAction *>(QStringLiteral("actionClear_done_error"))->trigger();
    // An empty tab shows its bare name, without a count of 0.
    QCOMPARE(tabs->tabText(0), QStringLiteral("Done"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Error"));
    QVERIFY(rig.queue->filesSnapshot().empty());
    QVERIFY(!rig.window->findQueueWidget(fileId));
    // The result itself stays where it is.
    QVERIFY(QFileInfo(rig.path(QStringLiteral("take-out.wav"))).isFile());
}

QTEST_MAIN(TestResultsFlow)
#include "tst_ui_results_flow.moc"
