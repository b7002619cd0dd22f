/*
 * Puts files into the window as a user would and compares what the dialogs showed with what ended
 * up in the queue and among the video tasks. A DialogAnswer is set up before the action, because
 * it has to fill in and close the dialogs that the action opens, and its seen() list then tells
 * which ones came and in what order. Audio goes from the dialog straight to the queue. A video
 * first becomes a task, its sound is extracted and offered in a dialog, and the task then waits
 * for the processed sound. Each test has its own SignedInWindow, so queue contents do not carry
 * over.
 */
#include "../video/mediatools.h"
#include "testwav.h"
#include "windowtestkit.h"

#include "queue/queuedfile.h"
#include "engine/queuescheduler.h"
#include "queue/queuestates.h"
#include "video/videofile.h"
#include "video/videosupport.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QThreadPool>
#include <QTreeWidget>

#include <algorithm>

using windowtest::DialogAnswer;
using windowtest::SignedInWindow;

// Files taken in by hand: dropped on the main window or added through the
// add-file dialog, with a real queue manager signed in to the development
// service.
class TestIntake : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void drop_withoutPresetListQueuesNothingButLogs();
    void drop_singleFileAsksWithTemplatedDestination();
    void drop_otherTypesRefusedAtOnceWithTheReason();
    void drop_severalAudioAndAVideo_data();
    void drop_severalAudioAndAVideo();
    void drop_twoVideosOfferTheirAudioInOneDialog();
    void drop_videosWhoseDialogIsCancelledAreGivenUpTogether();
    void addFile_cancelledQueuesNothing();
    void addFile_serviceNotReadySaysWhy();
    void doneFile_submitWithAnotherPresetQueuesTheSourceAgain();
};

void TestIntake::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    windowtest::useOwnTempFolder();
}

void TestIntake::drop_withoutPresetListQueuesNothingButLogs()
{
    SignedInWindow fixture;
    QVERIFY2(fixture.start(false), qPrintable(fixture.error));
    const QString audio = fixture.file(QStringLiteral("take.wav"));
    const QString video = fixture.file(QStringLiteral("clip.mp4"));
    QVERIFY(testwav::write(audio, 1));
    QVERIFY(testwav::write(video, 1)); // never opened: only its name counts

    windowtest::LogRecord log;
    // No dialog is expected. If one opens all the same, it is closed here so that the test does
    // not hang, and seen() reports it below.
    DialogAnswer answer([](QDialog *dialog) { dialog->reject(); });
    windowtest::drop(fixture.window.get(), {audio, video});
    QTRY_VERIFY(log.contains(QStringLiteral("Dropped file:")));
    // That something does not happen cannot be waited for. Once the drop has been logged, this
    // pause gives a late dialog or queue entry time to show up.
    QTest::qWait(300);

    QVERIFY2(answer.seen().isEmpty(), qPrintable(answer.seen().join(' ')));
    QVERIFY(fixture.queue->filesSnapshot().empty());
    QVERIFY(fixture.window->scheduler().videoQueue()->files().empty());
    bool audioLogged = false;
    // The marker and the path must stand in the same line, since either alone could come from
    // another message.
    for (const QString &line : log.lines())
        audioLogged = audioLogged || (line.contains(QStringLiteral("Dropped file:")) && line.contains(audio));
    QVERIFY(audioLogged);
}

void TestIntake::drop_singleFileAsksWithTemplatedDestination()
{
    SignedInWindow fixture;
    QVERIFY2(fixture.start(), qPrintable(fixture.error));
    // The second dot is deliberate: the template's addition goes in before the first one, so
    // "take.1.wav" becomes "take - {presetName}.1.wav" and ".1.wav" is kept as the ending.
    const QString take = fixture.file(QStringLiteral("take.1.wav"));
    QVERIFY(testwav::write(take, 1));

    QString shownDestination;
    DialogAnswer answer([&shownDestination](QDialog *dialog) {
        // Read before the preset is changed, so this is the text the dialog opened with,
        // placeholder included.
        shownDestination = dialog->findChild<QLabel *>(QStringLiteral("lblDestFile"))->text();
        dialog->findChild<QComboBox *>(QStringLiteral("comboPreset"))->setCurrentIndex(1);
        dialog->accept();
    });
    windowtest::drop(fixture.window.get(), {take});
    QTRY_VERIFY(!fixture.queue->filesSnapshot().empty());

    QCOMPARE(answer.seen(), QStringList{QStringLiteral("dlgAddFile")});
    // The template is filled in with the preset chosen in the dialog.
    QCOMPARE(shownDestination, QDir::toNativeSeparators(fixture.file(QStringLiteral("take - {presetName}.1.wav"))));
    const std::vector<QueuedFile *> files = fixture.queue->filesSnapshot();
    QCOMPARE(files.size(), size_t(1));
    QCOMPARE(QString::fromStdString(files.front()->source()), QDir::toNativeSeparators(take));
    // Index 1 is "102: Music master". Its colon, which Windows does not allow in file names, turns
    // into an underscore in the path, while the preset stored with the file keeps it.
    QCOMPARE(QString::fromStdString(files.front()->destination()),
             QDir::toNativeSeparators(fixture.file(QStringLiteral("take - 102_ Music master.1.wav"))));
    QCOMPARE(files.front()->preset, std::string("102: Music master"));
    QCOMPARE(files.front()->priority, 10);
}

void TestIntake::drop_otherTypesRefusedAtOnceWithTheReason()
{
    SignedInWindow fixture;
    QVERIFY2(fixture.start(), qPrintable(fixture.error));
    const QString take = fixture.file(QStringLiteral("take.wav"));
    QVERIFY(testwav::write(take, 1));
    const QString notes = fixture.file(QStringLiteral("notes.txt"));
    const QString m4a = fixture.file(QStringLiteral("voice.m4a"));
    QVERIFY(testwav::write(notes, 1) && testwav::write(m4a, 1)); // the name decides, not the bytes

    QString refusal;
    // Two kinds of dialog pass through this handler. The message box is noted and closed, and the
    // early return keeps the combo box lookup away from it, where findChild() would give null.
    DialogAnswer answer([&refusal](QDialog *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            refusal = box->windowTitle() + QLatin1Char('|') + box->text();
            dialog->reject();
            return;
        }
        dialog->findChild<QComboBox *>(QStringLiteral("comboPreset"))->setCurrentIndex(1);
        dialog->accept();
    });
    // The good file lies between the two refused ones, so the test also shows that a refusal does
    // not stop the files after it.
    windowtest::drop(fixture.window.get(), {notes, take, m4a});
    QTRY_VERIFY(!fixture.queue->filesSnapshot().empty());
    // Told first, before anything is queued; what can go, goes.
    QCOMPARE(answer.seen(), (QStringList{QStringLiteral("QMessageBox"), QStringLiteral("dlgAddFile")}));
    const QString why = QStringLiteral("only WAV and MP3 files (and videos) can be submitted");
    // One box covers the whole drop, with the refused files in the order they were dropped.
    QCOMPARE(refusal, QStringLiteral("Files not added|These files were not added:\nnotes.txt: ") + why
                          + QStringLiteral("\nvoice.m4a: ") + why);
    const std::vector<QueuedFile *> files = fixture.queue->filesSnapshot();
    QCOMPARE(files.size(), size_t(1));
    QCOMPARE(QString::fromStdString(files.front()->source()), QDir::toNativeSeparators(take));
}

void TestIntake::drop_severalAudioAndAVideo_data()
{
    QTest::addColumn<bool>("videoEnabled");
    QTest::newRow("video support") << true;
    QTest::newRow("no video support") << false;
}

void TestIntake::drop_severalAudioAndAVideo()
{
    QFETCH(bool, videoEnabled);
    SignedInWindow fixture;
    QVERIFY2(fixture.start(), qPrintable(fixture.error));
    // Switched before the drop, because the same three files are expected to take a different way
    // in each data row.
    fixture.window->scheduler().videoQueue()->setEnabled(videoEnabled);
    const QString first = fixture.file(QStringLiteral("one.wav"));
    const QString second = fixture.file(QStringLiteral("two.wav"));
    const QString video = fixture.file(QStringLiteral("clip.mp4"));
    QVERIFY(testwav::write(first, 1));
    QVERIFY(testwav::write(second, 1));
    QVERIFY(testwav::write(video, 1)); // extraction is not what this test is about

    QStringList rows;
    DialogAnswer answer([&rows](QDialog *dialog) {
        // Without video support the video is refused at once, in a box.
        if (qobject_cast<QMessageBox *>(dialog)) {
            dialog->reject();
            return;
        }
        // Only the new-files dialog is of interest here; the audio of the
        // video may come up for a dialog of its own later.
        if (!rows.isEmpty()) {
            dialog->reject();
            return;
        }
        // Collects the names of the rows in the order the dialog lists them, which is compared
        // with the drop order later.
        for (QCheckBox *check : dialog->findChildren<QCheckBox *>())
            if (check->property("NAME").toString() == QLatin1String("chkFilename"))
                rows << check->text();
        dialog->accept();
    });
    // The video is dropped between the two sound files, so the rows prove that it is taken out
    // without disturbing the order of the others.
    windowtest::drop(fixture.window.get(), {first, video, second});
    // Stays at two in both data rows: sound extracted from the video could only add to the queue
    // through a further dialog, and the handler rejects that one.
    QTRY_COMPARE(fixture.queue->filesSnapshot().size(), size_t(2));

    // Only the first dialogs are compared. With video support a later one for the extracted sound
    // may or may not have come up by now, so the list is cut to one entry. Without it the refusal
    // box comes first, which makes two.
    QCOMPARE(answer.seen().mid(0, videoEnabled ? 1 : 2),
             videoEnabled ? QStringList{QStringLiteral("DlgAddMultpleFiles")}
                          : (QStringList{QStringLiteral("QMessageBox"), QStringLiteral("DlgAddMultpleFiles")}));
    QCOMPARE(rows, (QStringList{QStringLiteral("one.wav"), QStringLiteral("two.wav")}));
    for (QueuedFile *file : fixture.queue->filesSnapshot()) {
        QCOMPARE(file->priority, 10);
        // The folder's default suffix and the preset the dialog offered.
        const QString name = QFileInfo(QString::fromStdString(file->source())).completeBaseName();
        QCOMPARE(QString::fromStdString(file->destination()),
                 QDir::toNativeSeparators(fixture.file(name + QStringLiteral("-101_ Voice_ clean.wav"))));
    }
    const auto &tasks = fixture.window->scheduler().videoQueue()->files();
    QCOMPARE(tasks.size(), size_t(videoEnabled ? 1 : 0));
    if (videoEnabled) {
        QCOMPARE(tasks.front()->sourcePath, QDir::toNativeSeparators(video));
        QCOMPARE(tasks.front()->origin, 0);
        // For a dropped video the extension is left out of the name, whereas the sound of a video
        // from a watched folder is called "audioFrom-clip.mp4.wav".
        QCOMPARE(QFileInfo(tasks.front()->audioTargetPath).fileName(), QStringLiteral("audioFrom-clip.wav"));
        auto *tree = fixture.window->findChild<QTreeWidget *>(QStringLiteral("videoTree"));
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("clip"));
        // The tree row carries the task's id in its first column, and that is the link from a row
        // back to its task.
        QCOMPARE(tree->topLevelItem(0)->data(0, Qt::UserRole).toInt(), tasks.front()->id);
    }
}

void TestIntake::drop_twoVideosOfferTheirAudioInOneDialog()
{
    SignedInWindow fixture;
    QVERIFY2(fixture.start(), qPrintable(fixture.error));
    // WAV files under video names: ffmpeg reads them by their contents.
    const QString first = fixture.file(QStringLiteral("first.mp4"));
    const QString second = fixture.file(QStringLiteral("second.mkv"));
    QVERIFY(testwav::write(first, 1));
    QVERIFY(testwav::write(second, 1));

    QStringList names;
    DialogAnswer answer([&names](QDialog *dialog) {
        // Picks the save-as fields by their NAME property, as the dialog has one for every row.
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
            if (edit->property("NAME").toString() == QLatin1String("txtSaveAs"))
                names << edit->text();
        dialog->accept();
    });
    windowtest::drop(fixture.window.get(), {first, second});
    // The sound of both videos has to be extracted before the dialog can open, hence the longer
    // limit.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.queue->filesSnapshot().size(), size_t(2), 30000);

    // One dialog for the whole drop, the results named after the videos.
    QCOMPARE(answer.seen(), QStringList{QStringLiteral("DlgAddMultpleFiles")});
    QCOMPARE(names, (QStringList{QStringLiteral("first.wav"), QStringLiteral("second.wav")}));
    QStringList destinations;
    for (QueuedFile *file : fixture.queue->filesSnapshot())
        destinations << QString::fromStdString(file->destination());
    // The names offered in the dialog get the same suffix as ordinary sound files: "first.wav" is
    // saved as "first-101_ Voice_ clean.wav".
    QCOMPARE(destinations, (QStringList{QDir::toNativeSeparators(fixture.file("first-101_ Voice_ clean.wav")),
                                        QDir::toNativeSeparators(fixture.file("second-101_ Voice_ clean.wav"))}));
    const auto &tasks = fixture.window->scheduler().videoQueue()->files();
    QCOMPARE(tasks.size(), size_t(2));
    // A shared group id marks the two tasks as coming from one drop.
    QCOMPARE(tasks.front()->groupId, tasks.back()->groupId);
    // Processing goes on while the test looks, so the exact state is not known and a range is
    // accepted. The check relies on the order of the enum: a state placed between these two values
    // counts as good.
    for (const auto &task : tasks)
        QVERIFY(task->state >= videoFile::WaitingForProcessedAudio && task->state < videoFile::Cancelled);
}

void TestIntake::drop_videosWhoseDialogIsCancelledAreGivenUpTogether()
{
    SignedInWindow fixture;
    QVERIFY2(fixture.start(), qPrintable(fixture.error));
    const QString first = fixture.file(QStringLiteral("first.mp4"));
    const QString second = fixture.file(QStringLiteral("second.mkv"));
    QVERIFY(testwav::write(first, 1));
    QVERIFY(testwav::write(second, 1));

    DialogAnswer answer([](QDialog *dialog) { dialog->reject(); });
    windowtest::drop(fixture.window.get(), {first, second});
    // A reference to the live list, so each retry of the wait below sees the current tasks and
    // states.
    const auto &tasks = fixture.window->scheduler().videoQueue()->files();
    // The size is tested as well because all_of() is true for an empty list, which would end the
    // wait before any task exists.
    QTRY_VERIFY_WITH_TIMEOUT(tasks.size() == 2
                                 && std::all_of(tasks.begin(), tasks.end(),
                                                [](const auto &task) { return task->state == videoFile::Cancelled; }),
                             30000);
    // Their audio never went to the queue, so no video waits for it.
    QCOMPARE(answer.seen(), QStringList{QStringLiteral("DlgAddMultpleFiles")});
    QVERIFY(fixture.queue->filesSnapshot().empty());
    // Giving up the tasks must leave the user's own videos on disk.
    QVERIFY(QFileInfo::exists(first) && QFileInfo::exists(second));
}

void TestIntake::addFile_cancelledQueuesNothing()
{
    SignedInWindow fixture;
    QVERIFY2(fixture.start(), qPrintable(fixture.error));
    const QString take = fixture.file(QStringLiteral("take.wav"));
    QVERIFY(testwav::write(take, 1));

    DialogAnswer answer([](QDialog *dialog) { dialog->reject(); });
    // The return value is known only after the dialog has been closed, so seen() and the queue can
    // be checked straight away without a wait.
    QVERIFY(!fixture.window->addSingleFile(take, fixture.file(QStringLiteral("out.wav"))));
    QCOMPARE(answer.seen(), QStringList{QStringLiteral("dlgAddFile")});
    QVERIFY(fixture.queue->filesSnapshot().empty());
}

void TestIntake::addFile_serviceNotReadySaysWhy()
{
    DevServiceFixture::Options options;
    // Makes the service answer requests for the presets with status 503, so the sign-in can
    // succeed while the preset list never arrives.
    options.faults << QStringLiteral("kind=status,endpoint=presets,status=503");
    SignedInWindow fixture(options);
    QVERIFY2(fixture.start(true, false), qPrintable(fixture.error));
    // rfind() with position 0 is a test for the beginning of the string. The failure must have
    // reached the queue's status before a file is added, because the box is expected to quote it.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.queue->statusText().rfind("Getting presets: 503 - ", 0) == 0, 30000);

    QString shown;
    DialogAnswer answer([&shown](QDialog *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            shown = box->text();
        dialog->reject();
    });
    // Empty paths are enough, since the refusal has to come before any file is looked at.
    QVERIFY(!fixture.window->addSingleFile(QString(), QString()));
    QCOMPARE(answer.seen(), QStringList{QStringLiteral("QMessageBox")});
    QVERIFY2(shown.startsWith(QStringLiteral("The service is not ready: Getting presets: 503 - ")), qPrintable(shown));
    QVERIFY(fixture.queue->filesSnapshot().empty());
    // The status line gives the same reason.
    QTRY_VERIFY(fixture.window->statusBar()->currentMessage().startsWith(QStringLiteral("Getting presets: 503 - ")));
}

void TestIntake::doneFile_submitWithAnotherPresetQueuesTheSourceAgain()
{
    SignedInWindow fixture;
    QVERIFY2(fixture.start(), qPrintable(fixture.error));
    const QString take = fixture.file(QStringLiteral("take.wav"));
    QVERIFY(testwav::write(take, 1));
    // Added directly to the queue without a dialog, because the test only needs a finished file to
    // start from. Its destination does not follow the template, which matters for the comparison
    // below.
    QueuedFile *done = fixture.queue->addFileToQueue(take, 10, fixture.file(QStringLiteral("take - first.wav")),
                                                     QStringLiteral("101: Voice: clean"), FileOptions());
    QVERIFY(done);
    QTRY_COMPARE_WITH_TIMEOUT(done->state(), int(FileState::Done), 30000);

    QString shownSource;
    QString shownDestination;
    DialogAnswer answer([&](QDialog *dialog) {
        shownSource = dialog->findChild<QLabel *>(QStringLiteral("lblSrcFile"))->text();
        shownDestination = dialog->findChild<QLabel *>(QStringLiteral("lblDestFile"))->text();
        dialog->findChild<QComboBox *>(QStringLiteral("comboPreset"))->setCurrentIndex(2);
        dialog->accept();
    });
    // Calls the menu's handler directly with the name of the action, so no menu has to be opened.
    fixture.window->on_queueFileContextMenuClicked(nullptr, done->fileId, QStringLiteral("mnuReSubmit"));
    QTRY_COMPARE(fixture.queue->filesSnapshot().size(), size_t(2));

    QCOMPARE(shownSource, QDir::toNativeSeparators(take));
    // The suggestion is built anew from the source and the template. The first run's "take -
    // first.wav" is not reused, so its result is not overwritten.
    QCOMPARE(shownDestination, QDir::toNativeSeparators(fixture.file(QStringLiteral("take - {presetName}.wav"))));
    // The new entry is expected at the end of the queue, behind the finished one. Index 2 in the
    // dialog is "103: Unchanged".
    QueuedFile *again = fixture.queue->filesSnapshot().back();
    QCOMPARE(again->preset, std::string("103: Unchanged"));
    QCOMPARE(QString::fromStdString(again->destination()),
             QDir::toNativeSeparators(fixture.file(QStringLiteral("take - 103_ Unchanged.wav"))));
    // The finished file stays as it was.
    QCOMPARE(done->state(), int(FileState::Done));
}

QTEST_MAIN(TestIntake)
#include "tst_ui_intake_drops.moc"
