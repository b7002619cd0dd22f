/*
 * Drives a video task queue through its life cycle: extracting audio from a clip, waiting for
 * processed audio, then muxing that audio with the original picture. Each test adds tasks to a
 * fresh queue and either runs passes until a condition holds or sets states by hand to check one
 * rule in isolation. The clip and the tone are made once and shared by the tests, while the work
 * folder and the queue are replaced around each one. Teardown destroys the queue before it looks
 * for leftover temporary audio, so each test also checks that tasks clean up after themselves.
 */
#include "video/videocodec.h"
#include "video/videosupport.h"

#include "mediatools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// The video task queue driven the way the main window drives it, with the
// installed ffmpeg on clips the test makes itself.
class TestVideoQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void extraction_yieldsPcmWavWithTheVideosSound();
    void existingAudioTarget_getsNumberedName_data();
    void existingAudioTarget_getsNumberedName();
    void mux_copiesVideoTakesNewAudioOverwritesTarget();
    void muxOntoTheSourceVideo_isRefused();
    void corruptInput_endsInErrorExtracting();
    void maxParallel_limitsRunsAtOnce();
    void duplicateSource_waitsThenTakesFirstTasksAudio();
    void duplicateOfFailedTask_extractsItself();
    void duplicateOfTaskWhoseAudioIsGone_extractsItself();
    void tempAudio_goesWithItsTask();
    void groupsCountsAndLookups();
    void addMuxCopy_isAnIndependentTask();
    void moveFile_neverOverwritesOrLoses();
    void isVideoFile_data();
    void isVideoFile();
    void stateText_data();
    void stateText();
    void emptyTempFolder_disablesVideo();

private:
    // Runs passes as the main window's timer does (faster) until done()
    // holds; every pass's changed tasks go to onPass.
    bool drive(const std::function<bool()> &done,
               const std::function<void(const std::vector<videoFile *> &)> &onPass = {});
    videoFile *extracted(const QString &source);
    static void writeFile(const QString &path, const QByteArray &data);
    static QByteArray readFile(const QString &path);

    // Lives as long as the test object, so the clip and tone in it are shared. Tests that could
    // damage a source work on a copy in m_work instead.
    QTemporaryDir m_fixtures;
    QString m_clip;
    QString m_tone;
    // Replaced for each test. The queue's temporary folder lies inside it, so the queue has to be
    // gone before this is.
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_temp;
    std::unique_ptr<videoSupport> m_queue;
};

// Runs once before the other tests. When a check fails here Qt Test runs none of them, so a
// machine without the tools gives one clear message instead of many failures.
void TestVideoQueue::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable("ffmpeg").isEmpty(), "ffmpeg must be installed for the video tests");
    QVERIFY2(!QStandardPaths::findExecutable("ffprobe").isEmpty(), "ffprobe must be installed for the video tests");
    setCodecFolder(QString());
    QVERIFY(codecIsValid());
    // Blanks and quotes in the folder name: nothing may go through a shell.
    const QString folder = m_fixtures.filePath("clips 'with' \"quotes\"");
    QVERIFY(QDir().mkpath(folder));
    m_clip = folder + "/clip.mp4";
    QVERIFY(mediatools::makeClip(m_clip));
    m_tone = folder + "/processed tone.wav";
    // Stereo at 22050 Hz on purpose: the clip's own sound is mono at 44100 Hz, so the mux test can
    // tell which of the two ended up in the output.
    QVERIFY(mediatools::makeTone(m_tone, 1000, 22050, 2));
}

// Called before every test function and every data row. A new queue numbers its tasks from 1
// again, which the checks on task ids and temporary file names rely on.
void TestVideoQueue::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    m_temp = m_work->filePath("temp");
    QVERIFY(QDir().mkpath(m_temp));
    m_queue = std::make_unique<videoSupport>(true, m_temp);
}

void TestVideoQueue::cleanup()
{
    // The order matters. Destroying the queue is what removes the tasks' temporary files, so it
    // comes before the listing; deleting the work folder first would leave nothing to find and the
    // check would pass without proving anything.
    m_queue.reset();
    // Every task removed its temporary audio.
    const QStringList left = QDir(m_temp).entryList({"brivasto-temp-*"}, QDir::Files);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
    m_work.reset();
}

// Gives up after 30 seconds and returns false, so a stuck task fails the test instead of hanging
// it. At least one pass runs even if done() already holds, and onPass is called before done() is
// asked, so the callback also sees the pass that ends the loop.
bool TestVideoQueue::drive(const std::function<bool()> &done,
                           const std::function<void(const std::vector<videoFile *> &)> &onPass)
{
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        std::vector<videoFile *> changed;
        const bool any = m_queue->processQueue(changed);
        // Checks the contract of processQueue on every pass: it returns true exactly when it put
        // at least one task into the list.
        if (any != !changed.empty())
            return false;
        if (onPass)
            onPass(changed);
        if (done())
            return true;
        // Waits with the event loop running, so events are still delivered between passes.
        QTest::qWait(20);
    }
    return false;
}

// Brings a new task in its own group past extraction. The states are ordered numbers and the error
// states lie above ExtractedAudioReady, so a failed extraction also ends the wait and returns the
// task; callers check the state themselves. Null means the task was refused or the time ran out.
videoFile *TestVideoQueue::extracted(const QString &source)
{
    videoFile *task = m_queue->addFile(source, m_temp + "/audioFrom-clip.wav", 0, m_queue->nextGroupId());
    if (!task || !drive([task] { return task->state >= videoFile::ExtractedAudioReady; }))
        return nullptr;
    return task;
}

// A failed check in here leaves only this helper. The test is marked as failed, but its remaining
// lines still run.
void TestVideoQueue::writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// A file that can't be opened reads as empty, so comparing with non-empty expected data also
// proves that the file exists.
QByteArray TestVideoQueue::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestVideoQueue::extraction_yieldsPcmWavWithTheVideosSound()
{
    const QString target = m_temp + "/audioFrom-clip.wav";
    videoFile *task = m_queue->addFile(m_clip, target, 2, 4);
    QVERIFY(task);
    QCOMPARE(task->id, 1);
    QCOMPARE(task->state, qint32(videoFile::WaitingToExtract));
    QCOMPARE(task->stateText(), QStringLiteral("waitingA"));
    // The temporary name is built from the task id, so id 1 gives brivasto-temp-1.wav.
    QCOMPARE(task->tempAudioPath, QDir::toNativeSeparators(m_temp + "/brivasto-temp-1.wav"));

    QList<qint32> reported;
    // Ends on any state other than waiting or extracting, errors included, so a failure shows up
    // at once in the comparison below rather than as a timeout.
    QVERIFY(drive([task] { return task->state != videoFile::Extracting && task->state != videoFile::WaitingToExtract; },
                  [&reported](const std::vector<videoFile *> &changed) {
                      for (videoFile *file : changed)
                          reported << file->state;
                  }));
    // Each state change is reported once. A task listed again while ffmpeg is still running would
    // make this list longer.
    QCOMPARE(reported, (QList<qint32>{videoFile::Extracting, videoFile::ExtractedAudioReady}));
    QCOMPARE(task->stateText(), QStringLiteral("extractedAudioReady"));
    QCOMPARE(task->statusText, QStringLiteral("ready"));
    QCOMPARE(task->extractedAudioPath, QDir::toNativeSeparators(target));
    QVERIFY(!QFile::exists(task->tempAudioPath));

    const QJsonArray streams = mediatools::streams(target);
    // A single stream shows that the picture was left out of the extracted file.
    QCOMPARE(streams.size(), 1);
    const QJsonObject audio = streams.first().toObject();
    QCOMPARE(audio.value("codec_type").toString(), QStringLiteral("audio"));
    QCOMPARE(audio.value("codec_name").toString(), QStringLiteral("pcm_s16le"));
    QCOMPARE(audio.value("sample_rate").toString(), QStringLiteral("44100"));
    // ffprobe writes the duration as a JSON string, hence the detour through toString(). The range
    // allows a tenth either way around two seconds.
    const double seconds = audio.value("duration").toString().toDouble();
    QVERIFY2(seconds > 1.8 && seconds < 2.2, qPrintable(QString::number(seconds)));
    // The tone is there, not silence.
    QVERIFY(mediatools::wavPeak(target) > 1000);
}

void TestVideoQueue::existingAudioTarget_getsNumberedName_data()
{
    QTest::addColumn<bool>("otherFolder");
    // The temporary audio is written to m_temp, so a target in the same folder needs only a
    // rename, while a target elsewhere goes through a copy. Both ways must avoid a name that is
    // taken.
    QTest::newRow("temporary folder (renamed)") << false;
    QTest::newRow("another folder (copied)") << true;
}

void TestVideoQueue::existingAudioTarget_getsNumberedName()
{
    QFETCH(bool, otherFolder);
    const QString folder = otherFolder ? m_work->filePath("out folder") : m_temp;
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + "/audioFrom-clip.wav";
    writeFile(target, "keep me");

    videoFile *task = m_queue->addFile(m_clip, target, 0, 1);
    QVERIFY(drive([task] { return task->state > videoFile::Extracting; }));
    QCOMPARE(task->state, qint32(videoFile::ExtractedAudioReady));
    // The number goes before the extension: audioFrom-clip.wav is taken, so the task gets
    // "audioFrom-clip - 1.wav" and records that path, not the one asked for.
    QCOMPARE(task->extractedAudioPath, QDir::toNativeSeparators(folder + "/audioFrom-clip - 1.wav"));
    QCOMPARE(readFile(target), QByteArray("keep me"));
    QVERIFY(mediatools::wavPeak(task->extractedAudioPath) > 1000);
    QVERIFY(!QFile::exists(task->tempAudioPath));
    // No part file of the copy is left behind.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestVideoQueue::mux_copiesVideoTakesNewAudioOverwritesTarget()
{
    videoFile *task = extracted(m_clip);
    QVERIFY(task);
    QCOMPARE(task->state, qint32(videoFile::ExtractedAudioReady));
    task->state = videoFile::WaitingForProcessedAudio; // the main window queued the audio

    const QString output = m_work->filePath("clip - Voice 120000.mp4");
    // Unlike an extracted audio target, an existing output video is replaced and gets no numbered
    // name.
    writeFile(output, "an older result");
    // The key is matched through the path normalisation (letter case here).
    QCOMPARE(m_queue->setProcessedAudio(task->extractedAudioPath.toUpper(), m_tone, output), task);
    QCOMPARE(task->state, qint32(videoFile::WaitingToEncode));
    QCOMPARE(task->stateText(), QStringLiteral("waitingB"));
    // The processed audio counts as in use from the moment it is assigned, before encoding starts,
    // and is released once the task has finished.
    QVERIFY(m_queue->isProcessedAudioInUse(m_tone));

    QList<qint32> reported;
    QVERIFY(drive([task] { return task->state != videoFile::Encoding && task->state != videoFile::WaitingToEncode; },
                  [&reported](const std::vector<videoFile *> &changed) {
                      for (videoFile *file : changed)
                          reported << file->state;
                  }));
    QCOMPARE(reported, (QList<qint32>{videoFile::Encoding, videoFile::Finished}));
    QCOMPARE(task->stateText(), QStringLiteral("finished"));
    QVERIFY(!m_queue->isProcessedAudioInUse(m_tone));

    const QJsonObject video = mediatools::firstStream(output, "video");
    QCOMPARE(video.value("codec_name").toString(), QStringLiteral("mpeg4"));
    QCOMPARE(video.value("width").toInt(), 160);
    // Rules out two failed digests, which would both be empty and compare equal on the next line.
    // Equal digests then show that the video stream was copied and not encoded again.
    QVERIFY(!mediatools::videoStreamDigest(m_clip).isEmpty());
    QCOMPARE(mediatools::videoStreamDigest(output), mediatools::videoStreamDigest(m_clip));
    // The new audio: stereo 22050 Hz instead of the clip's mono 44100 Hz.
    const QJsonObject audio = mediatools::firstStream(output, "audio");
    QCOMPARE(audio.value("sample_rate").toString(), QStringLiteral("22050"));
    QCOMPARE(audio.value("channels").toInt(), 2);
}

// setProcessedAudio still accepts the output path; the refusal comes on a later pass. The loop
// stops as soon as the task leaves WaitingToEncode, so it must go straight to the error and never
// be seen as Encoding. A private copy of the clip is used because a missing refusal would destroy
// the fixture for the other tests.
void TestVideoQueue::muxOntoTheSourceVideo_isRefused()
{
    const QString video = m_work->filePath("mine.mp4");
    QVERIFY(QFile::copy(m_clip, video));
    const QByteArray before = readFile(video);
    videoFile *task = extracted(video);
    QVERIFY(task);
    task->state = videoFile::WaitingForProcessedAudio;
    QVERIFY(m_queue->setProcessedAudio(task->extractedAudioPath, m_tone, video));
    QVERIFY(drive([task] { return task->state != videoFile::WaitingToEncode; }));
    QCOMPARE(task->state, qint32(videoFile::ErrorEncoding));
    QCOMPARE(task->stateText(), QStringLiteral("errorEncoding"));
    QCOMPARE(readFile(video), before);
}

void TestVideoQueue::corruptInput_endsInErrorExtracting()
{
    const QString broken = m_work->filePath("broken.mp4");
    writeFile(broken, QByteArray(4096, 'x'));
    const QString target = m_temp + "/audioFrom-broken.wav";
    videoFile *task = m_queue->addFile(broken, target, 0, 1);
    QVERIFY(drive([task] { return task->state > videoFile::Extracting; }));
    QCOMPARE(task->state, qint32(videoFile::ErrorExtracting));
    QCOMPARE(task->stateText(), QStringLiteral("errorExtracting"));
    QCOMPARE(task->statusText, QStringLiteral("error"));
    QVERIFY(task->extractedAudioPath.isEmpty());
    QVERIFY(!QFile::exists(target));
    // A failed task counts as done for its group, so one bad file doesn't hold up the rest.
    QVERIFY(m_queue->groupExtractionDone(1));
    qint32 total, inProgress, finished, cancelled, errors;
    m_queue->counts(total, inProgress, finished, cancelled, errors);
    // The one task appears in the total and under errors, and no longer as in progress.
    QCOMPARE((QList<qint32>{total, inProgress, finished, cancelled, errors}), (QList<qint32>{1, 0, 0, 0, 1}));
}

void TestVideoQueue::maxParallel_limitsRunsAtOnce()
{
    QCOMPARE(m_queue->maxParallel(), 1);
    videoFile *first = m_queue->addFile(m_clip, m_temp + "/a.wav", 0, 1);
    // A copy under another name is needed: adding the same path twice would make the second task
    // wait as a duplicate, and the limit would not be tested.
    const QString second_clip = m_work->filePath("second.mp4");
    QVERIFY(QFile::copy(m_clip, second_clip));
    videoFile *second = m_queue->addFile(second_clip, m_temp + "/b.wav", 0, 1);

    bool together = false;
    bool secondStartedEarly = false;
    QVERIFY(drive(
        [&] { return first->state == videoFile::ExtractedAudioReady && second->state == videoFile::ExtractedAudioReady; },
        [&](const std::vector<videoFile *> &) {
            // Both flags stay set once raised, so a breach in any single pass is remembered until
            // the checks after the loop. The second task may start in the same pass in which the
            // first becomes ready.
            together = together || m_queue->activeFiles().size() > 1;
            secondStartedEarly = secondStartedEarly
                                 || (second->state != videoFile::WaitingToExtract
                                     && first->state != videoFile::ExtractedAudioReady);
        }));
    QVERIFY(!together);
    QVERIFY(!secondStartedEarly);
    QVERIFY(m_queue->groupExtractionDone(1));

    // With two slots both start on the same pass.
    m_queue->setMaxParallel(2);
    QVERIFY(QFile::copy(m_clip, m_work->filePath("third.mp4")));
    QVERIFY(QFile::copy(m_clip, m_work->filePath("fourth.mp4")));
    videoFile *third = m_queue->addFile(m_work->filePath("third.mp4"), m_temp + "/c.wav", 0, 2);
    videoFile *fourth = m_queue->addFile(m_work->filePath("fourth.mp4"), m_temp + "/d.wav", 0, 2);
    std::vector<videoFile *> changed;
    QVERIFY(m_queue->processQueue(changed));
    QCOMPARE(changed.size(), size_t(2));
    QCOMPARE(third->state, qint32(videoFile::Extracting));
    QCOMPARE(fourth->state, qint32(videoFile::Extracting));
    QVERIFY(drive([&] { return third->state == videoFile::ExtractedAudioReady
                               && fourth->state == videoFile::ExtractedAudioReady; }));
}

// Covers two tasks with the same source: the second doesn't extract but takes over the audio of
// the first, and only after the first has been given its processed audio.
void TestVideoQueue::duplicateSource_waitsThenTakesFirstTasksAudio()
{
    m_queue->setMaxParallel(2);
    videoFile *first = m_queue->addFile(m_clip, m_temp + "/audioFrom-clip.wav", 0, 1);
    // Differs from the first path in letter case only and must still count as the same source. No
    // file needs to exist under this spelling, because the second task never runs ffmpeg on it.
    const QString upper = QFileInfo(m_clip).absolutePath() + "/Clip.MP4";
    videoFile *second = m_queue->addFile(upper, m_temp + "/audioFrom-Clip.wav", 0, 2);
    QCOMPARE(second->state, qint32(videoFile::WaitingForDuplicate));
    QCOMPARE(second->stateText(), QStringLiteral("unknown"));

    bool secondReported = false;
    auto watch = [&](const std::vector<videoFile *> &changed) {
        // The takeover is silent: the second task changes state without appearing in the list of
        // changed tasks.
        secondReported = secondReported || std::find(changed.begin(), changed.end(), second) != changed.end();
    };
    QVERIFY(drive([&] { return first->state == videoFile::ExtractedAudioReady; }, watch));
    // Extracted is not enough: the duplicate waits until the first task's
    // audio has come back processed.
    std::vector<videoFile *> changed;
    m_queue->processQueue(changed);
    QCOMPARE(second->state, qint32(videoFile::WaitingForDuplicate));

    first->state = videoFile::WaitingForProcessedAudio;
    QVERIFY(m_queue->setProcessedAudio(first->extractedAudioPath, m_tone, m_work->filePath("out.mp4")));
    QVERIFY(drive([&] { return second->state != videoFile::WaitingForDuplicate; }, watch));
    QCOMPARE(second->state, qint32(videoFile::WaitingForProcessedAudio));
    QCOMPARE(second->extractedAudioPath, first->extractedAudioPath);
    // The second task gives up the target it was added with and points to the first one's file.
    QCOMPARE(second->audioTargetPath, first->audioTargetPath);
    // Zero means that no extraction process was ever started for this task.
    QCOMPARE(second->extractProcessId, 0);
    QVERIFY(!secondReported);
    QVERIFY(drive([&] { return first->state == videoFile::Finished; }));
}

// A duplicate doesn't inherit the failure of the task it waits for. It goes back to extracting and
// fails on its own account.
void TestVideoQueue::duplicateOfFailedTask_extractsItself()
{
    const QString broken = m_work->filePath("broken.mp4");
    writeFile(broken, QByteArray(4096, 'x'));
    videoFile *first = m_queue->addFile(broken, m_temp + "/a.wav", 0, 1);
    videoFile *second = m_queue->addFile(m_work->filePath("BROKEN.mp4"), m_temp + "/b.wav", 0, 1);
    QCOMPARE(second->state, qint32(videoFile::WaitingForDuplicate));
    QVERIFY(drive([&] { return first->hasError() && second->hasError(); }));
    QCOMPARE(first->state, qint32(videoFile::ErrorExtracting));
    // A process id above the first one's shows that the second task started its own, later run;
    // had it merely copied the error, the id would still be 0.
    QVERIFY(second->extractProcessId > first->extractProcessId);
}

void TestVideoQueue::duplicateOfTaskWhoseAudioIsGone_extractsItself()
{
    videoFile *first = m_queue->addFile(m_clip, m_temp + "/a.wav", 0, 1);
    // State and path are set by hand to imitate a finished task whose audio file has since been
    // deleted. gone.wav is never created.
    first->state = videoFile::Finished;
    first->extractedAudioPath = m_temp + "/gone.wav";
    videoFile *second = m_queue->addFile(m_clip, m_temp + "/b.wav", 0, 1);
    std::vector<videoFile *> changed;
    m_queue->processQueue(changed);
    // The pass that releases the duplicate only puts it back in line. Extraction would start on a
    // later pass, and the release itself isn't reported as a change.
    QCOMPARE(second->state, qint32(videoFile::WaitingToExtract));
    QVERIFY(changed.empty());
}

void TestVideoQueue::tempAudio_goesWithItsTask()
{
    // A leftover of an earlier session is cleared when the id is reused.
    writeFile(m_temp + "/brivasto-temp-1.wav", "stale");
    videoFile *task = m_queue->addFile(m_clip, m_temp + "/a.wav", 0, 1);
    // The stale file is gone right after addFile, before any pass has run.
    QVERIFY(!QFile::exists(task->tempAudioPath));

    // Destroyed during a running extraction: ffmpeg is stopped and the
    // partial audio removed (cleanup() checks the folder).
    std::vector<videoFile *> changed;
    m_queue->processQueue(changed);
    QCOMPARE(task->state, qint32(videoFile::Extracting));
    QCOMPARE(task->stateText(), QStringLiteral("extractingAudio - waiting"));
    // This task has the same source as the running one, so it waits as a duplicate and never
    // writes audio itself. The file placed at its temporary path checks that waiting tasks clean
    // up as well.
    writeFile(m_queue->addFile(m_clip, m_temp + "/b.wav", 0, 1)->tempAudioPath, "partial");
    m_queue.reset();
}

void TestVideoQueue::groupsCountsAndLookups()
{
    // Adds a task already in the given state. The name uses the current queue size (v0.mp4, v1.mp4
    // and so on), so no two tasks are duplicates. The files don't exist, which is harmless because
    // this test never runs a pass.
    auto add = [this](qint32 group, qint32 state) {
        videoFile *file = m_queue->addFile(m_work->filePath(QStringLiteral("v%1.mp4").arg(m_queue->files().size())),
                                           QString(), 0, group);
        file->state = state;
        return file;
    };
    add(5, videoFile::ExtractedAudioReady);
    add(5, videoFile::ExtractedAudioReady);
    videoFile *failed = add(5, videoFile::ErrorExtracting);
    QVERIFY(m_queue->groupExtractionDone(5));
    videoFile *waiting = add(6, videoFile::ExtractedAudioReady);
    add(6, videoFile::WaitingForProcessedAudio);
    // A task that has moved on to WaitingForProcessedAudio keeps its group from counting as done,
    // whereas ready and failed tasks do not. A group without tasks, such as 99, counts as done.
    QVERIFY(!m_queue->groupExtractionDone(6));
    QVERIFY(m_queue->groupExtractionDone(99));
    add(7, videoFile::Finished);
    add(7, videoFile::Encoding)->processedAudioPath = m_work->filePath("p.wav");
    add(7, videoFile::Extracting);

    QCOMPARE(m_queue->filesOfGroup(5).size(), size_t(3));
    QCOMPARE(m_queue->findById(failed->id), failed);
    QCOMPARE(m_queue->findById(999), nullptr);
    // The two active tasks are the ones encoding and extracting, both in group 7.
    QCOMPARE(m_queue->activeFiles().size(), size_t(2));
    QVERIFY(m_queue->isProcessedAudioInUse(m_work->filePath("P.WAV")));

    m_queue->cancelGroup(6);
    QCOMPARE(waiting->state, qint32(videoFile::Cancelled));
    QCOMPARE(waiting->stateText(), QStringLiteral("cancelled"));
    qint32 total, inProgress, finished, cancelled, errors;
    m_queue->counts(total, inProgress, finished, cancelled, errors);
    // Of the eight tasks, four are in progress: the two ready ones of group 5 and the encoding and
    // extracting ones of group 7. Cancelling group 6 gives the two cancelled, and one finished and
    // one failed task make up the rest.
    QCOMPARE((QList<qint32>{total, inProgress, finished, cancelled, errors}), (QList<qint32>{8, 4, 1, 2, 1}));

    // Empty keys never match tasks that have no extracted audio.
    QCOMPARE(m_queue->findByExtractedAudio(QString()), nullptr);
    QCOMPARE(m_queue->setProcessedAudio(QString(), "p.wav", "o.mp4"), nullptr);
    QVERIFY(!m_queue->isProcessedAudioInUse(QString()));
    // The "//" rule of the normalisation.
    waiting->extractedAudioPath = "/tmp/x/a.wav";
    // Two rules at once: the doubled leading slash is reduced to one, and letter case is ignored.
    QCOMPARE(m_queue->findByExtractedAudio("//tmp/x/A.wav"), waiting);
}

void TestVideoQueue::addMuxCopy_isAnIndependentTask()
{
    videoFile *model = m_queue->addFile(m_clip, m_temp + "/a.wav", 2, 3);
    model->extractedAudioPath = m_temp + "/a.wav";
    model->state = videoFile::WaitingToEncode;
    // Stands for audio that belongs to the model. Adding a task clears whatever lies at its own
    // temporary path, so a copy that shared the model's path would delete this file.
    writeFile(model->tempAudioPath, "model's own");

    // The first argument has no effect on the stored path: the copy keeps the model's extracted
    // audio, as checked below.
    videoFile *copy = m_queue->addMuxCopy("ignored", m_tone, m_work->filePath("o2.mp4"), *model);
    QCOMPARE(copy->id, model->id + 1);
    QCOMPARE(copy->state, qint32(videoFile::WaitingToEncode));
    QCOMPARE(copy->sourcePath, model->sourcePath);
    QCOMPARE(copy->groupId, 3);
    QCOMPARE(copy->origin, 2);
    QCOMPARE(copy->extractedAudioPath, model->extractedAudioPath);
    QCOMPARE(copy->processedAudioPath, m_tone);
    QCOMPARE(copy->outputVideoPath, m_work->filePath("o2.mp4"));
    QVERIFY(copy->tempAudioPath != model->tempAudioPath);
    QVERIFY(QFile::exists(model->tempAudioPath));
    QCOMPARE(m_queue->files().size(), size_t(2));
}

void TestVideoQueue::moveFile_neverOverwritesOrLoses()
{
    const QString a = m_work->filePath("a");
    const QString b = m_work->filePath("b");
    QVERIFY(QDir().mkpath(a) && QDir().mkpath(b));
    // The odd 17 bytes keep the size off any round block boundary, so a copy made in blocks must
    // also handle a short last one. The varying pattern makes zeroed or missing parts visible.
    QByteArray payload(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 31);

    // Across folders: copied, verified, source gone; taken names skipped.
    writeFile(a + "/s.wav", payload);
    writeFile(b + "/t.wav", "taken");
    writeFile(b + "/t - 1.wav", "taken too");
    // Both t.wav and "t - 1.wav" are taken, so the search goes on to 2. The return value is the
    // path really used, in native separators.
    QCOMPARE(videoSupport::moveFile(a + "/s.wav", b + "/t.wav"), QDir::toNativeSeparators(b + "/t - 2.wav"));
    QCOMPARE(readFile(b + "/t - 2.wav"), payload);
    QVERIFY(!QFile::exists(a + "/s.wav"));
    QCOMPARE(readFile(b + "/t.wav"), QByteArray("taken"));
    QCOMPARE(QDir(b).entryList(QDir::Files | QDir::Hidden).size(), 3);

    // Within a folder: renamed.
    QCOMPARE(videoSupport::moveFile(b + "/t - 2.wav", b + "/u.wav"), QDir::toNativeSeparators(b + "/u.wav"));
    QCOMPARE(readFile(b + "/u.wav"), payload);

    // A copy that cannot be written keeps the source.
    writeFile(a + "/s.wav", payload);
    // The target folder is not created on demand. An empty result tells the caller that nothing
    // was moved.
    QVERIFY(videoSupport::moveFile(a + "/s.wav", m_work->filePath("missing/x.wav")).isEmpty());
    QCOMPARE(readFile(a + "/s.wav"), payload);

    // Nothing to move.
    QVERIFY(videoSupport::moveFile(a + "/none.wav", b + "/v.wav").isEmpty());
    QVERIFY(!QFile::exists(b + "/v.wav"));
}

void TestVideoQueue::isVideoFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("video");
    // The rows pin down that only the last extension counts, in any letter case. A name without a
    // dot is no video, and webm is not among the accepted types.
    QTest::newRow("MOV in capitals") << "/x/Holiday.MOV" << true;
    QTest::newRow("mp4") << "/x/a.b.mp4" << true;
    QTest::newRow("mpeg") << "/x/a.mpeg" << true;
    QTest::newRow("wmv") << "/x/a.Wmv" << true;
    QTest::newRow("webm") << "/x/a.webm" << false;
    QTest::newRow("wav") << "/x/a.wav" << false;
    QTest::newRow("mp4 in the name only") << "/x/mp4" << false;
}

void TestVideoQueue::isVideoFile()
{
    QFETCH(QString, path);
    QFETCH(bool, video);
    QCOMPARE(videoSupport::isVideoFile(path), video);
}

// The texts the main window shows for each task state.
void TestVideoQueue::stateText_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    // Plain numbers instead of the enumerators, so renumbering a state makes a row fail. Only rows
    // 2 and 6 show the status text after the state; numbers without a text of their own give
    // "unknown".
    QTest::newRow("1") << 1 << "waitingA";
    QTest::newRow("2") << 2 << "extractingAudio - working";
    QTest::newRow("3") << 3 << "extractedAudioReady";
    QTest::newRow("4") << 4 << "waitingForProcessedAudio";
    QTest::newRow("5") << 5 << "waitingB";
    QTest::newRow("6") << 6 << "reencodingVideo - working";
    QTest::newRow("7") << 7 << "finished";
    QTest::newRow("512") << 512 << "cancelled";
    QTest::newRow("1024") << 1024 << "error";
    QTest::newRow("1056") << 1056 << "errorExtracting";
    QTest::newRow("1088") << 1088 << "errorEncoding";
    QTest::newRow("2048") << 2048 << "unknown";
    QTest::newRow("other") << 8 << "unknown";
}

void TestVideoQueue::stateText()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    videoFile task;
    task.state = state;
    // Set for every row, so the rows whose text lacks "working" prove that the status is left out
    // there.
    task.statusText = QStringLiteral("working");
    QCOMPARE(task.stateText(), text);
}

void TestVideoQueue::emptyTempFolder_disablesVideo()
{
    videoSupport noTemp(true, QString());
    // Asking for the feature in the constructor or through setEnabled has no effect without a
    // temporary folder, and a disabled queue answers addFile with null.
    QVERIFY(!noTemp.enabled());
    noTemp.setEnabled(true);
    QVERIFY(!noTemp.enabled());
    QCOMPARE(noTemp.addFile(m_clip, "a.wav", 0, 1), nullptr);

    QVERIFY(m_queue->enabled());
    m_queue->setEnabled(false);
    QVERIFY(!m_queue->enabled());
}

// Creates an application object without a GUI, which the event loop needs. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestVideoQueue)
#include "tst_video_queue.moc"
