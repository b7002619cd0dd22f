/*
 * Runs folder scans end to end and checks what reaches the queue, the window and the disk. Each
 * test builds its own FlowRig, waits until the presets have arrived, registers one folder through
 * watch() and writes files into it, then ticks the rig until the expected card, notice, box or
 * video task appears. The order matters because watch() takes the first preset of the list. The
 * folder timer works on the same settings while a test waits, so the polling code that looks into
 * scannedFiles takes settingsMutex first.
 */
#include "../video/mediatools.h"
#include "flowrig.h"
#include "windowtestkit.h"

#include "ui/dlgaddmultplefiles.h"
#include "queue/queuedfile.h"
#include "app/scanpath.h"
#include "video/videocodec.h"
#include "video/videofile.h"
#include "video/videosupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QStatusBar>
#include <QThreadPool>
#include <QVBoxLayout>

using windowtest::DialogAnswer;

// Watched folders through the real window, signed in to the development
// service: the folder timer runs by itself, the test drives the queue tick.
// What the window shows of a scan (the tray notice, the error box, the
// new-files dialog) and what comes back into the folder.
class TestFolderScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void audioFile_queuedOnceItsRecordIsOnDiskAndItsResultNotAgain();
    void dialogFolder_fiveFilesOneDialog_data();
    void dialogFolder_fiveFilesOneDialog();
    void refusedFiles_oneErrorBoxListingEach();
    void soundOfAnotherType_toldInANoticeAndTheStatusLine();
    void changedFile_errorCardWhoseSubmitAgainProcessesIt();
    void videoFile_becomesVideoTaskAndComesBackProcessedBesideIt();

private:
    // A watched folder "watched" in the rig's files, with the first preset.
    static ScanPath &watch(FlowRig &rig, bool showDialog = false, const QString &outputPath = QString());
    static QString settingsXml(const FlowRig &rig);
    static QStringList sources(const FlowRig &rig);
    // Signed in, one watched folder, a WAV saved into it: its path, or
    // empty when the service did not answer.
    QString startWatching(FlowRig &rig);
};

void TestFolderScanner::initTestCase()
{
    // The same text is a directory in the path that settingsXml() reads, so the two have to be
    // changed together.
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    // With a timeout of 0 an idle worker of the global pool ends at once instead of lingering for
    // Qt's default 30 seconds.
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    windowtest::useOwnTempFolder();
}

// The preset list must not be empty here, because front() on an empty list is undefined. The
// returned reference points at the last element of scanPaths, which is taken to be the folder just
// added, and it lasts only as long as that container is not changed.
ScanPath &TestFolderScanner::watch(FlowRig &rig, bool showDialog, const QString &outputPath)
{
    QDir(rig.files.path()).mkdir(QStringLiteral("watched"));
    ScanPath folder;
    folder.path = rig.path(QStringLiteral("watched"));
    folder.preset = rig.queue->presets().front();
    folder.showDialog = showDialog;
    folder.outputPath = outputPath;
    rig.settings->addScanPath(folder);
    return rig.settings->scanPaths.back();
}

// Chains the steps in the order they depend on each other: sign in, presets, folder, file. A
// failure in the first two gives an empty string, and the result of makeWav() is passed on as it
// is, so callers have a single value to check.
QString TestFolderScanner::startWatching(FlowRig &rig)
{
    if (!rig.start() || !rig.tickUntil([&] { return !rig.queue->presets().empty(); }))
        return QString();
    watch(rig);
    return rig.makeWav(QStringLiteral("watched/take.wav"), 1);
}

QString TestFolderScanner::settingsXml(const FlowRig &rig)
{
    QFile file(rig.config.path() + QStringLiteral("/Brivasto desktop/settings.xml"));
    // A file that cannot be opened reads as empty text, so the caller's contains() check fails and
    // reports it.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Keeps queue order and duplicates, so a file that was queued twice shows up as two equal entries.
QStringList TestFolderScanner::sources(const FlowRig &rig)
{
    QStringList list;
    for (QueuedFile *file : rig.queue->filesSnapshot())
        list << QString::fromStdString(file->originalSource());
    return list;
}

void TestFolderScanner::audioFile_queuedOnceItsRecordIsOnDiskAndItsResultNotAgain()
{
    FlowRig rig;
    const QString take = startWatching(rig);
    QVERIFY(!take.isEmpty());

    QString onDiskWhenQueued;
    // The settings file is read in the same pass that first sees a card. Reading it after the wait
    // could pick up a later save and would no longer prove that the record was written before the
    // file was queued.
    QVERIFY(rig.tickUntil([&] {
        if (rig.queue->filesSnapshot().empty())
            return false;
        onDiskWhenQueued = settingsXml(rig);
        return true;
    }));
    QCOMPARE(sources(rig), QStringList{take});
    QVERIFY2(onDiskWhenQueued.contains(QStringLiteral("<filePath>") + take + QStringLiteral("</filePath>")),
             qPrintable(onDiskWhenQueued));
    // The notice has a wait of its own, so the test does not require it in the same tick as the
    // card.
    QVERIFY(rig.tickUntil([&] { return rig.notices.contains(QStringLiteral("Added to queue:|take.wav\n")); }));

    QueuedFile *file = rig.queue->filesSnapshot().front();
    QVERIFY(rig.tickUntilCardState(file, FileState::Done));
    const QString result = QString::fromStdString(file->destination());
    // watch() was given no output path, so the result is expected beside its source. That puts it
    // inside the watched folder, where the next scans come across it.
    QCOMPARE(QFileInfo(result).absolutePath(), QFileInfo(take).absolutePath());
    QVERIFY(QFileInfo(result).isFile());
    // A few scans later the result has its digest and was not submitted.
    QVERIFY(rig.tickUntil([&] {
        // The lock is taken anew in each pass and released before the next tick, so the records
        // can be updated between two checks.
        std::lock_guard<std::mutex> lock(rig.settings->settingsMutex);
        for (const ScannedFile &seen : rig.settings->scanPaths.front().scannedFiles)
            if (seen.filePath == result)
                return seen.fileSize > 0;
        return false;
    }));
    // Had the result been submitted as well, its path would stand here as a second entry.
    QCOMPARE(sources(rig), QStringList{take});
}

void TestFolderScanner::dialogFolder_fiveFilesOneDialog_data()
{
    QTest::addColumn<int>("rowsWithB");
    QTest::addColumn<bool>("presetSwitched");
    // Four of five rows are exactly 80 %, which is not enough to change the folder's preset. Five
    // of five are 100 %, so the folder takes over preset B.
    QTest::newRow("four of five: not more than 80 %") << 4 << false;
    QTest::newRow("five of five") << 5 << true;
}

void TestFolderScanner::dialogFolder_fiveFilesOneDialog()
{
    QFETCH(int, rowsWithB);
    QFETCH(bool, presetSwitched);
    FlowRig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.tickUntil([&] { return rig.queue->presets().size() >= 2; }));
    const std::string presetA = rig.queue->presets().at(0);
    const QString presetB = QString::fromStdString(rig.queue->presets().at(1));
    watch(rig, true);
    // Minimised before the files arrive, so that the test can see the window come up for the
    // dialog and go back down afterwards.
    rig.window->showMinimized();
    for (int i = 1; i <= 5; ++i)
        QVERIFY(!rig.makeWav(QStringLiteral("watched/take%1.wav").arg(i), 1).isEmpty());

    int rowsShown = 0;
    int rowsChecked = 0;
    bool restoredWhileOpen = false;
    // The handler writes to the locals above while the dialog is open. They are declared first so
    // that they outlive the answer object that refers to them.
    DialogAnswer answer([&](QDialog *dialog) {
        auto *rows = dialog->findChild<QVBoxLayout *>(QStringLiteral("filesLayout"));
        // Rows that arrive later go straight into the open dialog.
        QVERIFY(QTest::qWaitFor([&] { return rows->count() == 5; }, 5000));
        rowsShown = rows->count();
        // The rows' widgets are told apart by their NAME property, which leaves the dialog's other
        // check boxes out of the count.
        for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
            rowsChecked += box->property("NAME").toString() == "chkFilename" && box->isChecked() ? 1 : 0;
        int changed = 0;
        for (QComboBox *combo : dialog->findChildren<QComboBox *>()) {
            // The counter moves only for preset boxes, because && stops at the first false
            // operand. With rowsWithB at 4 it passes for 0, 1, 2 and 3, and the fifth box keeps
            // preset A.
            if (combo->property("NAME").toString() == "comboPreset" && changed++ < rowsWithB)
                combo->setCurrentText(presetB);
        }
        // Has to be read before accept(), since the window is expected to be minimised again once
        // the dialog has closed.
        restoredWhileOpen = !rig.window->isMinimized();
        dialog->accept();
    });
    QVERIFY(rig.tickUntil([&] { return rig.queue->filesSnapshot().size() == 5; }));
    QCOMPARE(answer.seen(), QStringList{QStringLiteral("DlgAddMultpleFiles")});
    QCOMPARE(rowsShown, 5);
    QCOMPARE(rowsChecked, 5);
    QVERIFY(restoredWhileOpen);
    QVERIFY(rig.window->isMinimized()); // as it was before the dialog

    const ScanPath folder = rig.settings->scanPathsCopy().front();
    QCOMPARE(folder.preset, presetSwitched ? presetB.toStdString() : presetA);
    QVERIFY(folder.showDialog); // "Don't show this window again" left unchecked
    int withB = 0;
    for (QueuedFile *file : rig.queue->filesSnapshot())
        withB += file->preset == presetB.toStdString() ? 1 : 0;
    // The choice made in a row counts for its file whatever becomes of the folder: in the first
    // data row four files carry B although the folder stays with A.
    QCOMPARE(withB, rowsWithB);
}

void TestFolderScanner::refusedFiles_oneErrorBoxListingEach()
{
    FlowRig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.tickUntil([&] { return !rig.queue->presets().empty(); }));
    // The output folder is never created, which is what gets both files refused.
    watch(rig, false, rig.path(QStringLiteral("no such folder")));
    const QString first = rig.makeWav(QStringLiteral("watched/first.wav"), 1);
    const QString second = rig.makeWav(QStringLiteral("watched/second.wav"), 1);

    QMessageBox *box = nullptr;
    // The box is looked up among the window's children and left open, not answered by a
    // DialogAnswer, because the test goes on to check the window while it is showing.
    QVERIFY(rig.tickUntil([&] {
        const QList<QMessageBox *> boxes = rig.window->findChildren<QMessageBox *>();
        box = boxes.isEmpty() ? nullptr : boxes.front();
        return box && box->isVisible();
    }));
    QCOMPARE(box->windowTitle(), QStringLiteral("Error adding files"));
    QCOMPARE(box->icon(), QMessageBox::Critical);
    const QString reason = QStringLiteral("\n- Destination directory does not exist.");
    const QString text = box->text();
    // The two files may be met in either order, so both orders pass. What matters is that one text
    // holds both entries, each with its own reason.
    QVERIFY2(text == "\nFile: " + first + reason + "\nFile: " + second + reason
                 || text == "\nFile: " + second + reason + "\nFile: " + first + reason,
             qPrintable(text));
    // The window goes on while the box is up.
    QCOMPARE(rig.window->findChildren<QMessageBox *>().size(), 1);
    QVERIFY(rig.queue->filesSnapshot().empty());
    box->accept();
}

void TestFolderScanner::soundOfAnotherType_toldInANoticeAndTheStatusLine()
{
    FlowRig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.tickUntil([&] { return !rig.queue->presets().empty(); }));
    watch(rig);
    QFile flac(rig.path(QStringLiteral("watched/voice.flac")));
    // Only the four-byte marker that opens a FLAC stream is written, with no sound behind it. The
    // expected refusal is about the file type, so nothing more is needed.
    QVERIFY(flac.open(QIODevice::WriteOnly) && flac.write("fLaC") == 4);
    // Closing flushes QFile's buffer. Until then a scan could find the file empty.
    flac.close();

    const QString why = QStringLiteral("voice.flac: only WAV and MP3 files (and videos) can be submitted");
    QVERIFY(rig.tickUntil([&] { return rig.notices.contains(QStringLiteral("Files not added|") + why); }));
    const QString status = rig.window->statusBar()->currentMessage();
    // Other text stands in front of the refusal in the status line, so only the end is compared.
    QVERIFY2(status.endsWith(QStringLiteral(" - Not added: ") + why), qPrintable(status));
    QVERIFY(rig.queue->filesSnapshot().empty());
}

void TestFolderScanner::changedFile_errorCardWhoseSubmitAgainProcessesIt()
{
    FlowRig rig;
    const QString take = startWatching(rig);
    QVERIFY(!take.isEmpty());
    QVERIFY(rig.tickUntil([&] { return !rig.queue->filesSnapshot().empty(); }));
    QueuedFile *first = rig.queue->filesSnapshot().front();
    // The first version must be finished before the file is overwritten, otherwise this would not
    // be a change after processing.
    QVERIFY(rig.tickUntilCardState(first, FileState::Done));

    // Exported again under the same name: not sent by itself, but told.
    QVERIFY(!rig.makeWav(QStringLiteral("watched/take.wav"), 2).isEmpty());
    QueuedFile *changed = nullptr;
    QVERIFY(rig.tickUntil([&] {
        const std::vector<QueuedFile *> files = rig.queue->filesSnapshot();
        // The second card is the one for the changed file. The size is checked first because the
        // list holds a single card until a scan notices the new version.
        changed = files.size() > 1 ? files[1] : nullptr;
        return changed != nullptr;
    }));
    QCOMPARE(QString::fromStdString(changed->errorMessage()),
             QStringLiteral("take.wav changed after it was processed. Use Submit again to process the new version."));
    QVERIFY(rig.tickUntilCardState(changed, FileState::Error));

    // Its "Submit again" sends the new version, once.
    rig.window->scheduler().resubmit(changed->fileId);
    QVERIFY(rig.tickUntilCardState(changed, FileState::Done));
    // Two cards are expected at this point: the finished first version and the card that was
    // resubmitted. The scans that follow give a wrong third one time to appear before the count is
    // repeated.
    QVERIFY(rig.tickUntil([&] { return rig.queue->filesSnapshot().size() == 2; }));
    QVERIFY(rig.waitForScans(2));
    QCOMPARE(rig.queue->filesSnapshot().size(), std::size_t(2));
    QCOMPARE(sources(rig), (QStringList{take, take}));
}

void TestFolderScanner::videoFile_becomesVideoTaskAndComesBackProcessedBesideIt()
{
    setCodecFolder(QString());
    QVERIFY2(codecIsValid(), "ffmpeg must be installed for the video tests");
    FlowRig rig;
    QVERIFY(rig.start());
    QVERIFY(rig.tickUntil([&] { return !rig.queue->presets().empty(); }));
    watch(rig);
    // ffmpeg writes it straight into the folder: the scan waits until it is done.
    const QString clip = rig.path(QStringLiteral("watched/clip.mp4"));
    QVERIFY(mediatools::makeClip(clip));

    videoSupport *videos = rig.window->scheduler().videoQueue();
    // Tests for an empty list before calling front(), since no task exists until a scan has picked
    // up the clip.
    const auto finished = [&] {
        return !videos->files().empty() && videos->files().front()->state == videoFile::Finished;
    };
    // The long limit covers the whole way of the clip: being written completely, its sound going
    // through the queue and the new video being put together. On a timeout the message gives the
    // state in which the task stopped.
    QVERIFY2(rig.tickUntil(finished, 90000),
             qPrintable(videos->files().empty() ? QStringLiteral("no task") : videos->files().front()->stateText()));
    QCOMPARE(videos->files().size(), size_t(1));
    // A task from a watched folder carries origin 2, while a dropped video carries 0.
    QCOMPARE(videos->files().front()->origin, 2);

    // Only its sound track went through the queue, from the folder.
    const QStringList queued = sources(rig);
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued.front(), rig.path(QStringLiteral("watched/audioFrom-clip.mp4.wav")));
    const QString result = videos->files().front()->outputVideoPath;
    QCOMPARE(QFileInfo(result).absolutePath(), QFileInfo(clip).absolutePath());
    // Equal digests show that the picture stream came through unchanged and only the sound
    // differs.
    QCOMPARE(mediatools::videoStreamDigest(result), mediatools::videoStreamDigest(clip));

    // The processed video is the client's own: three scans later nothing
    // else was queued or made a task.
    const auto recorded = [&] {
        // A size of 0 is enough here, unlike in the audio test, because the entry only has to
        // exist. The path is compared with native separators, which makes a difference on Windows.
        std::lock_guard<std::mutex> lock(rig.settings->settingsMutex);
        for (const ScannedFile &seen : rig.settings->scanPaths.front().scannedFiles)
            if (seen.filePath == QDir::toNativeSeparators(result))
                return seen.fileSize >= 0;
        return false;
    };
    // The result must be on record before the scans are counted, otherwise the three scans might
    // pass before it was noticed at all.
    QVERIFY(rig.tickUntil(recorded));
    QVERIFY(rig.waitForScans(3));
    QCOMPARE(sources(rig).size(), 1);
    QCOMPARE(videos->files().size(), size_t(1));
}

// The class is declared in a .cpp file, so the moc output has to be included here for its
// meta-object to be linked.
QTEST_MAIN(TestFolderScanner)
#include "tst_ui_folderscanner.moc"
