#include "testwav.h"

#include "engine/deleterequests.h"
#include "engine/localstages.h"
#include "engine/ownoutputs.h"
#include "queue/queuedfile.h"
#include "engine/queuescheduler.h"
#include "app/scanpath.h"
#include "app/settings.h"
#include "video/videocodec.h"
#include "video/videofile.h"
#include "engine/videohandoff.h"
#include "video/videosupport.h"
#include "app/ywutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <memory>

// What the engine does with results, one piece at a time: the client's own
// outputs, names of processed videos, the video hand-off and video tick, and
// the delete requests.
class TestEngineResults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void registerOwnOutput_onePlaceholderInHoldingFolder();
    void videoResultPath_namesAndReservesFreshFiles();
    void videoResultPath_dedicatedFolder();
    void videoHandOff_data();
    void videoHandOff();
    void videoHandOff_targetFromThePostProcessingReport();
    void videoTick_duplicateTaskGetsTheEarlierTasksAudio();
    void videoTick_watchedFolderAudioMovedNextToTheVideo();
    void deleteRequests_oneRemovalPerTickAndFilesInUseKept();

private:
    // Native separators, because the expected paths are compared as plain strings with those the
    // engine stores.
    QString path(const QString &name) const { return QDir::toNativeSeparators(m_dir->filePath(name)); }
    bool touch(const QString &name) const;
    // The reference belongs to the current scheduler and is dead after cleanup().
    VideoHandOff &handOff() { return *m_scheduler->videoHandOff(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Settings> m_settings;
    // Declared after m_settings: members are destroyed in reverse order, so the scheduler goes
    // before the settings it points to.
    std::unique_ptr<QueueScheduler> m_scheduler;
};

void TestEngineResults::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    // Idle pool threads exit at once instead of lingering between the tests.
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    // The extracted video audio goes into a temporary folder of our own.
    static QTemporaryDir scratch;
    // Set before init() asks for ywutil::tempFolder(). The folder object is static so that the
    // folder outlives this function and serves all the tests.
    qputenv("TMPDIR", scratch.path().toLocal8Bit());
    // The ffmpeg on PATH.
    setCodecFolder(QString());
}

// Runs before each test function and each data row, so no records, tasks or delete requests carry
// over from one row to the next.
void TestEngineResults::init()
{
    // Assigning the new folder destroys the previous QTemporaryDir, which removes that test's
    // files from disk. cleanup() therefore leaves m_dir alone.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settings = std::make_unique<Settings>();
    // The results land in a watched folder: each must be on its records.
    ScanPath watched;
    watched.path = QDir::toNativeSeparators(m_dir->path());
    // The first entry of scanPaths is this folder; the tests read its records through
    // scanPaths.front().
    m_settings->scanPaths.push_back(watched);
    m_scheduler = std::make_unique<QueueScheduler>(codecIsValid(), ywutil::tempFolder());
    // A plain pointer is handed over, so m_settings keeps the ownership and has to outlive the
    // scheduler.
    m_scheduler->setSettings(m_settings.get());
}

void TestEngineResults::cleanup()
{
    // The scheduler goes first, while the settings it points to still exist.
    m_scheduler.reset();
    m_settings.reset();
}

// Leaves a file of one byte. False means that it could not be opened or written, so callers wrap
// this in QVERIFY. The file is closed when the QFile goes out of scope.
bool TestEngineResults::touch(const QString &name) const
{
    QFile file(m_dir->filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

void TestEngineResults::registerOwnOutput_onePlaceholderInHoldingFolder()
{
    const QString watched = m_dir->filePath(QStringLiteral("watched"));
    const QString other = m_dir->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(watched + QStringLiteral("/sub")) && QDir().mkpath(other));
    Settings settings;
    ScanPath first;
    first.path = watched;
    ScanPath second;
    second.path = other;
    settings.addScanPath(first);
    settings.addScanPath(second);
    OwnOutputs own;
    own.setSettings(&settings);

    const QString output = watched + QStringLiteral("/result-Voice.wav");
    own.registerOwnOutput(output);
    own.registerOwnOutput(output);                               // twice: still one
    own.registerOwnOutput(watched + QStringLiteral("/sub/x.wav")); // a subfolder is not the folder

    const std::vector<ScanPath> paths = settings.scanPathsCopy();
    QCOMPARE(paths.at(0).scannedFiles.size(), size_t(1));
    const ScannedFile &placeholder = paths.at(0).scannedFiles.front();
    QCOMPARE(placeholder.filePath, QDir::toNativeSeparators(output));
    QCOMPARE(placeholder.fileSize, qint64(-1));
    QVERIFY(placeholder.MD5.empty());
    QVERIFY(paths.at(1).scannedFiles.empty());
}

// The folder comes from the audio, the base name and extension from the video. "Clip.take.mp4"
// loses only its last part, the template adds " - " and the preset name, and the colons of "101:
// Voice: clean" become underscores as in the audio's name.
void TestEngineResults::videoResultPath_namesAndReservesFreshFiles()
{
    const QString video = QStringLiteral("/videos/Clip.take.mp4");
    const QString audio = path(QStringLiteral("Clip - 101_ Voice_ clean.wav"));
    // The same call three times. Each result is reserved on disk at once, so the next call finds
    // the name taken and counts up: no number, then " - 1", then " - 2".
    QStringList results;
    for (int i = 0; i < 3; ++i)
        results << handOff().videoResultPath(video, audio, QStringLiteral(" - {presetName}"),
                                             QStringLiteral("101: Voice: clean"), false, QString());
    QCOMPARE(results, (QStringList{path(QStringLiteral("Clip.take - 101_ Voice_ clean.mp4")),
                                   path(QStringLiteral("Clip.take - 101_ Voice_ clean - 1.mp4")),
                                   path(QStringLiteral("Clip.take - 101_ Voice_ clean - 2.mp4"))}));
    // Copied with native separators, since the results are compared as strings.
    std::vector<QString> recorded;
    for (const ScannedFile &seen : m_settings->scanPaths.front().scannedFiles)
        recorded.push_back(QDir::toNativeSeparators(seen.filePath));
    for (const QString &result : results) {
        QVERIFY2(QFileInfo(result).isFile(), qPrintable(result));
        // The reservation is an empty file: it holds the name until the video is written.
        QCOMPARE(QFileInfo(result).size(), qint64(0));
        QVERIFY2(std::find(recorded.cbegin(), recorded.cend(), result) != recorded.cend(), qPrintable(result));
    }

    // The time template: the result carries the moment it was named.
    const QString timed = handOff().videoResultPath(video, audio, QStringLiteral(" - {presetName} {time}"),
                                                    QStringLiteral("P"), false, QString());
    QVERIFY2(QRegularExpression(QStringLiteral("Clip\\.take - P \\d{6}\\.mp4$")).match(timed).hasMatch(),
             qPrintable(timed));
}

// With the dedicated folder switched on, the video goes into a subfolder "Video " plus the given
// tag, beside the audio. From "take - P -19 lufs.wav" the template yields "take - P", and the rest
// of the audio's name, "-19 lufs", is appended without its blank.
void TestEngineResults::videoResultPath_dedicatedFolder()
{
    const QString audio = path(QStringLiteral("take - P -19 lufs.wav"));
    const QString result = handOff().videoResultPath(QStringLiteral("/videos/take.mov"), audio,
                                                     QStringLiteral(" - {presetName}"), QStringLiteral("P"), true,
                                                     QStringLiteral(" -19 LUFS"));
    // Two blanks between "Video" and the tag; the output's distinguishing
    // end follows the template.
    QCOMPARE(result, path(QStringLiteral("Video  -19 LUFS/take - P-19 lufs.mov")));
    // The file can only exist if the subfolder was created as well.
    QVERIFY(QFileInfo(result).isFile());

    // A file in the way of the folder: the audio's own folder instead.
    QVERIFY(touch(QStringLiteral("Video blocked")));
    // The tag "blocked" gives the folder name "Video blocked", which the plain file made above
    // already occupies, so the folder cannot be created. The file name is built as before.
    const QString fallback = handOff().videoResultPath(QStringLiteral("/videos/take.mov"), audio,
                                                       QStringLiteral(" - {presetName}"), QStringLiteral("P"), true,
                                                       QStringLiteral("blocked"));
    QCOMPARE(fallback, path(QStringLiteral("take - P-19 lufs.mov")));
}

void TestEngineResults::videoHandOff_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("customVideo");
    QTest::addColumn<QStringList>("outputs");         // destination first
    QTest::addColumn<QStringList>("videos");          // expected, the task's own first
    QTest::addColumn<QStringList>("deleteRequests");

    QTest::newRow("main output") << QString() << false << QStringList{"take - P.wav"}
                                 << QStringList{"clip - P.mp4"} << QStringList{};
    // Post-processing leaves its results as extra outputs only: the first
    // goes to the task itself, the next to a copy, each in its own folder.
    QTest::newRow("normalised outputs")
        << "normOp00: -19 LUFS\nnormOp00: -16 LUFS" << false
        << QStringList{"", "take - P -19 lufs.wav", "take - P -16 lufs.wav"}
        << QStringList{"Video  -19 LUFS/clip - P-19 lufs.mp4", "Video  -16 LUFS/clip - P-16 lufs.mp4"}
        << QStringList{};
    // Settings of its own for the video: only its output goes, and is
    // deleted once the video is written.
    QTest::newRow("video's own loudness")
        << "normOp00: -19 LUFS\nvnrmOp00: -23 LUFS" << true
        << QStringList{"", "take - P -19 lufs.wav", "take - P -23 lufs.wav"}
        << QStringList{"Video  -23 LUFS/clip - P-23 lufs.mp4"} << QStringList{"take - P -23 lufs.wav"};
    // A target written otherwise than the output's name says it: the
    // report, not the name, gives the folder.
    QTest::newRow("target with decimals")
        << "vnrmOp00: -23.0 LUFS" << true << QStringList{"", "take - P -23 lufs.wav"}
        << QStringList{"Video  -23.0 LUFS/clip - P-23 lufs.mp4"} << QStringList{"take - P -23 lufs.wav"};
}

void TestEngineResults::videoHandOff()
{
    QFETCH(QString, arguments);
    QFETCH(bool, customVideo);
    QFETCH(QStringList, outputs);
    QFETCH(QStringList, videos);
    QFETCH(QStringList, deleteRequests);
    FileOptions options;
    options.postProcessing_Arguments = arguments;
    options.dedicatedVideoFolder = true;
    options.videoNormCustomSettings = customVideo;
    const QString extracted = path(QStringLiteral("take.wav"));
    QueuedFile file(extracted.toStdString(), outputs.first().isEmpty() ? std::string() : path(outputs.first()).toStdString(),
                    "P", options, 10);
    file.setOriginalSource(extracted.toStdString());
    // Post-processing's report: one work file, so one output per target in
    // the order of the lines.
    const auto targets = file.steps.normalizations(customVideo);
    for (int i = 1; i < outputs.size(); ++i) {
        file.additionalOutputs.push_back(path(outputs.at(i)).toStdString());
        file.additionalOutputTargets.push_back(targets.at(i - 1));
    }
    videoSupport *queue = m_scheduler->videoQueue();
    videoFile *task = queue->addFile(QStringLiteral("/videos/clip.mp4"), extracted, 0, 1);
    task->extractedAudioPath = extracted;
    task->state = videoFile::WaitingForProcessedAudio;

    handOff().videoHandOff(task, &file);

    QVERIFY(file.handedToVideo);
    QStringList made;
    for (const auto &each : queue->files()) {
        QCOMPARE(each->state, qint32(videoFile::WaitingToEncode));
        QString name = QDir(m_dir->path()).relativeFilePath(QDir::fromNativeSeparators(each->outputVideoPath));
        // The names carry the time of the hand-off.
        name.remove(QRegularExpression(QStringLiteral(" \\d{6}")));
        made << name;
        QVERIFY(QFileInfo(each->outputVideoPath).isFile());
    }
    QCOMPARE(made, videos);
    QCOMPARE(task->processedAudioPath, path(customVideo ? outputs.last() : outputs.first().isEmpty() ? outputs.at(1) : outputs.first()));
    QStringList expectedRequests;
    for (const QString &name : deleteRequests)
        expectedRequests << path(name);
    QCOMPARE(m_scheduler->deleteRequests().paths(), expectedRequests);
}

void TestEngineResults::videoHandOff_targetFromThePostProcessingReport()
{
    // The download's name carries the video's target already, so the
    // results of both targets have "-23 lufs" in their names: only the one
    // post-processing made for the video may go to it.
    FileOptions options;
    options.postProcessing_Arguments = QStringLiteral("normOp00: -16 LUFS\nvnrmOp00: -23 LUFS");
    options.videoNormCustomSettings = true;
    options.dedicatedVideoFolder = true;
    const QString extracted = path(QStringLiteral("take.wav"));
    const QString download = path(QStringLiteral("clip -23 lufs - P.tmp"));
    QVERIFY(testwav::write(download, 1));
    QueuedFile file(extracted.toStdString(), download.toStdString(), "P", options, 10);
    file.setOriginalSource(extracted.toStdString());
    LocalStages &stages = m_scheduler->localStages();
    QVERIFY(QTest::qWaitFor(
        [&] {
            stages.postProcessingStep(file);
            return file.postDone.load();
        },
        30000));
    const QString forAll = path(QStringLiteral("clip -23 lufs - P -16 lufs.wav"));
    const QString forVideo = path(QStringLiteral("clip -23 lufs - P -23 lufs.wav"));
    QCOMPARE(file.additionalOutputs, (std::vector<std::string>{forAll.toStdString(), forVideo.toStdString()}));

    videoSupport *queue = m_scheduler->videoQueue();
    videoFile *task = queue->addFile(QStringLiteral("/videos/clip.mp4"), extracted, 0, 1);
    task->extractedAudioPath = extracted;
    task->state = videoFile::WaitingForProcessedAudio;
    handOff().videoHandOff(task, &file);

    QCOMPARE(queue->files().size(), std::size_t(1));
    QCOMPARE(task->state, qint32(videoFile::WaitingToEncode));
    QCOMPARE(task->processedAudioPath, forVideo);
    QCOMPARE(QFileInfo(task->outputVideoPath).absolutePath(), path(QStringLiteral("Video  -23 LUFS")));
    QCOMPARE(m_scheduler->deleteRequests().paths(), QStringList{forVideo});
}

void TestEngineResults::videoTick_duplicateTaskGetsTheEarlierTasksAudio()
{
    // The same video again: the second task takes the first one's extracted
    // audio, which the queue processed once, and must get its result too.
    QVERIFY(touch(QStringLiteral("clip - P 101010.mp4")));
    videoSupport *queue = m_scheduler->videoQueue();
    // The earlier task, already finished: its processed audio and its video's name are known.
    videoFile *first = queue->addFile(QStringLiteral("/videos/clip.mp4"), path("x.wav"), 0, 1);
    first->extractedAudioPath = path(QStringLiteral("audioFrom-clip.wav"));
    first->processedAudioPath = path(QStringLiteral("clip - P.wav"));
    first->outputVideoPath = path(QStringLiteral("clip - P 101010.mp4"));
    first->state = videoFile::Finished;
    // Same video, other capitals. The result expected below still starts with "clip" and ends in
    // ".mp4", as the first task's output does.
    videoFile *again = queue->addFile(QStringLiteral("/videos/Clip.MP4"), path("y.wav"), 0, 2);
    // The shared extracted audio is what links the two tasks.
    again->extractedAudioPath = first->extractedAudioPath;
    again->state = videoFile::WaitingForProcessedAudio;

    m_scheduler->videoTick();
    QCOMPARE(again->state, qint32(videoFile::WaitingToEncode));
    QCOMPARE(again->processedAudioPath, first->processedAudioPath);
    // The first video exists on disk, so its name is taken and the second gets " - 1" in place of
    // overwriting it.
    QCOMPARE(again->outputVideoPath, path(QStringLiteral("clip - P 101010 - 1.mp4")));
    QVERIFY(QFileInfo(again->outputVideoPath).isFile());
}

void TestEngineResults::videoTick_watchedFolderAudioMovedNextToTheVideo()
{
    // A video found in a watched folder (the stand-in is a WAV file, which
    // ffmpeg reads whatever its name says).
    const QString video = path(QStringLiteral("clip.mp4"));
    QVERIFY(testwav::write(video, 1));
    videoSupport *queue = m_scheduler->videoQueue();
    // The path passed in lies in the temporary folder. The audio must end up beside the video
    // instead, under a name made from the video's full file name.
    videoFile *task = queue->addFile(video, QDir::toNativeSeparators(queue->tempFolder() + "/audioFrom-watched.wav"), 2,
                                     queue->nextGroupId());
    QVERIFY(task);
    // The extraction runs in the background, so the tick is repeated for up to 30 seconds. A later
    // state ends the wait too, which is why the next line checks the exact one.
    QVERIFY(QTest::qWaitFor([&] { m_scheduler->videoTick(); return task->state >= videoFile::WaitingForProcessedAudio; }, 30000));
    QCOMPARE(task->state, qint32(videoFile::WaitingForProcessedAudio));
    // The folder's next scan finds the audio and submits it.
    QCOMPARE(task->extractedAudioPath, path(QStringLiteral("audioFrom-clip.mp4.wav")));
    // A plain WAV header takes 44 bytes, so a larger file holds sound as well.
    QVERIFY(QFileInfo(task->extractedAudioPath).size() > 44);
    // The audio must not be on the folder's records, or the scan would take it for a known file
    // and never submit it.
    for (const ScannedFile &seen : m_settings->scanPaths.front().scannedFiles)
        QVERIFY(!ywutil::isSamePath(seen.filePath, task->extractedAudioPath));
}

// A request outlives its file: one tick deletes the files, and later ticks strike the entries off
// the list, one at a time.
void TestEngineResults::deleteRequests_oneRemovalPerTickAndFilesInUseKept()
{
    for (const char *name : {"a.wav", "b.wav", "inuse.wav"})
        QVERIFY(touch(QString::fromLatin1(name)));
    videoSupport *videos = m_scheduler->videoQueue();
    videoFile *task = videos->addFile(QStringLiteral("/videos/clip.mp4"), path(QStringLiteral("x.wav")), 0, 1);
    QVERIFY(task);
    // Waiting to mux this audio into the video.
    task->processedAudioPath = path(QStringLiteral("inuse.wav"));
    task->state = videoFile::WaitingToEncode;
    DeleteRequests &list = m_scheduler->deleteRequests();
    for (const char *name : {"a.wav", "b.wav", "inuse.wav"})
        list.add(path(QString::fromLatin1(name)));
    const auto tick = [this] { m_scheduler->deleteRequestsTick(); };
    const auto requests = [&list] { return list.paths().size(); };

    tick(); // deletes a and b, keeps the file in use
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("a.wav"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("b.wav"))));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("inuse.wav"))));
    // Both files are gone, yet all three entries remain. The next ticks bring the list to 2 and
    // then 1.
    QCOMPARE(requests(), 3);
    tick();
    QCOMPARE(requests(), 2);
    tick();
    QCOMPARE(requests(), 1);
    tick();
    // The remaining entry belongs to a file in use: neither the file nor its entry may go, however
    // often the tick runs.
    QCOMPARE(requests(), 1);
    QVERIFY(QFileInfo::exists(path(QStringLiteral("inuse.wav"))));

    // Once finished, the task no longer needs the audio, so the next tick deletes it and the one
    // after drops the entry.
    task->state = videoFile::Finished;
    tick();
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("inuse.wav"))));
    tick();
    QCOMPARE(requests(), 0);
}

// Supplies main() with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestEngineResults)
#include "tst_engine_results.moc"
