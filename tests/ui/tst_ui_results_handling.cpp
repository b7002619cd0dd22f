#include "testwav.h"
#include "windowtestkit.h"

#include "queuedfile.h"
#include "queuefilewidget.h"
#include "queuestates.h"
#include "scanpath.h"
#include "videofile.h"
#include "videosupport.h"
#include "ywutil.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTabWidget>
#include <QThreadPool>

// What the main window does with results, one piece at a time on a window
// whose timers are not running: names of processed videos, the delete
// requests and the Queue menu's clean-up actions.
class TestResults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void videoResultPath_namesAndReservesFreshFiles();
    void videoResultPath_dedicatedFolder();
    void argumentValueForOutput_data();
    void argumentValueForOutput();
    void videoHandOff_data();
    void videoHandOff();
    void videoTick_duplicateTaskGetsTheEarlierTasksAudio();
    void videoTick_watchedFolderAudioMovedNextToTheVideo();
    void deleteRequests_oneRemovalPerTickAndFilesInUseKept();
    void clearDoneError_removesFinishedAndResetsTitles();
    void resubmitFilesWithErrors_onlyResubmittableGoBack();

private:
    QString path(const QString &name) const { return QDir::toNativeSeparators(m_dir->filePath(name)); }
    bool touch(const QString &name) const;

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<QueueManager> m_queue;
    std::unique_ptr<MainWindow> m_window;
};

void TestResults::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    windowtest::useOwnTempFolder();
}

void TestResults::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid() && m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
    setCodecFolder(QString());
    m_settings = std::make_unique<Settings>();
    // A user past the first run: no folder wizard 500 ms after init.
    m_settings->showFirstTime_AddWatchFolderDialog = false;
    // The results land in a watched folder: each must be on its records.
    ScanPath watched;
    watched.path = QDir::toNativeSeparators(m_dir->path());
    m_settings->scanPaths.push_back(watched);
    m_queue = std::make_unique<QueueManager>();
    m_window = std::make_unique<MainWindow>();
    m_window->setSettings(m_settings.get());
    m_window->setQueueManager(m_queue.get());
}

void TestResults::cleanup()
{
    m_window.reset();
    m_queue.reset();
    m_settings.reset();
}

bool TestResults::touch(const QString &name) const
{
    QFile file(m_dir->filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

void TestResults::videoResultPath_namesAndReservesFreshFiles()
{
    const QString video = QStringLiteral("/videos/Clip.take.mp4");
    const QString audio = path(QStringLiteral("Clip - 101_ Voice_ clean.wav"));
    QStringList results;
    for (int i = 0; i < 3; ++i)
        results << m_window->videoResultPath(video, audio, QStringLiteral(" - {presetName}"),
                                             QStringLiteral("101: Voice: clean"), false, QString());
    QCOMPARE(results, (QStringList{path(QStringLiteral("Clip.take - 101_ Voice_ clean.mp4")),
                                   path(QStringLiteral("Clip.take - 101_ Voice_ clean - 1.mp4")),
                                   path(QStringLiteral("Clip.take - 101_ Voice_ clean - 2.mp4"))}));
    std::vector<QString> recorded;
    for (const ScannedFile &seen : m_settings->scanPaths.front().scannedFiles)
        recorded.push_back(QDir::toNativeSeparators(seen.filePath));
    for (const QString &result : results) {
        QVERIFY2(QFileInfo(result).isFile(), qPrintable(result));
        QCOMPARE(QFileInfo(result).size(), qint64(0));
        QVERIFY2(std::find(recorded.cbegin(), recorded.cend(), result) != recorded.cend(), qPrintable(result));
    }

    // The time template: the result carries the moment it was named.
    const QString timed = m_window->videoResultPath(video, audio, QStringLiteral(" - {presetName} {time}"),
                                                    QStringLiteral("P"), false, QString());
    QVERIFY2(QRegularExpression(QStringLiteral("Clip\\.take - P \\d{6}\\.mp4$")).match(timed).hasMatch(),
             qPrintable(timed));
}

void TestResults::videoResultPath_dedicatedFolder()
{
    const QString audio = path(QStringLiteral("take - P -19 lufs.wav"));
    const QString result = m_window->videoResultPath(QStringLiteral("/videos/take.mov"), audio,
                                                     QStringLiteral(" - {presetName}"), QStringLiteral("P"), true,
                                                     QStringLiteral(" -19 LUFS"));
    // Two blanks between "Video" and the tag; the output's distinguishing
    // end follows the template.
    QCOMPARE(result, path(QStringLiteral("Video  -19 LUFS/take - P-19 lufs.mov")));
    QVERIFY(QFileInfo(result).isFile());

    // A file in the way of the folder: the audio's own folder instead.
    QVERIFY(touch(QStringLiteral("Video blocked")));
    const QString fallback = m_window->videoResultPath(QStringLiteral("/videos/take.mov"), audio,
                                                       QStringLiteral(" - {presetName}"), QStringLiteral("P"), true,
                                                       QStringLiteral("blocked"));
    QCOMPARE(fallback, path(QStringLiteral("take - P-19 lufs.mov")));
}

void TestResults::argumentValueForOutput_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("expected");
    const QString two = QStringLiteral("normOp00: -19 LUFS\nnormOp00: -16 LUFS\n");
    QTest::newRow("second target") << two << "take - 101_ Voice_ clean -16 lufs.wav" << "normOp00" << " -16 LUFS";
    QTest::newRow("first target") << two << "take - 101_ Voice_ clean -19 lufs (1).wav" << "normOp00" << " -19 LUFS";
    QTest::newRow("other tag") << two << "take - 101_ Voice_ clean -16 lufs.wav" << "vnrmOp00" << "";
    QTest::newRow("no target in the name") << two << "take - 101_ Voice_ clean.wav" << "normOp00" << "";
    QTest::newRow("video line") << QStringLiteral("vnrmOp00: -23 LUFS") << "take - 101_ Voice_ clean -23 lufs.wav"
                                << "vnrmOp00" << " -23 LUFS";
    QTest::newRow("three parts") << QStringLiteral("normOp00: -19 LUFS: x") << "take -19 lufs.wav" << "normOp00"
                                 << "";
    // The preset's name is taken out first: its own "-16" does not count.
    QTest::newRow("number in the preset") << QStringLiteral("normOp00: 16 LUFS")
                                          << "take - 101_ Voice_ 16 lufs.wav" << "normOp00" << "";
}

void TestResults::argumentValueForOutput()
{
    QFETCH(QString, arguments);
    QFETCH(QString, output);
    QFETCH(QString, tag);
    QFETCH(QString, expected);
    FileOptions options;
    options.postProcessing_Arguments = arguments;
    const QString preset = QTest::currentDataTag() == QByteArray("number in the preset")
        ? QStringLiteral("101: Voice: 16 lufs")
        : QStringLiteral("101: Voice: clean");
    QueuedFile file(path(QStringLiteral("take.wav")).toStdString(), std::string(), preset.toStdString(), options, 10);
    file.setOriginalSource(path(QStringLiteral("take.wav")).toStdString());
    QCOMPARE(MainWindow::argumentValueForOutput(path(output), file, tag), expected);
}

void TestResults::videoHandOff_data()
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
}

void TestResults::videoHandOff()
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
    for (int i = 1; i < outputs.size(); ++i)
        file.additionalOutputs.push_back(path(outputs.at(i)).toStdString());
    videoSupport *queue = m_window->videoQueue();
    videoFile *task = queue->addFile(QStringLiteral("/videos/clip.mp4"), extracted, 0, 1);
    task->extractedAudioPath = extracted;
    task->state = videoFile::WaitingForProcessedAudio;

    m_window->videoHandOff(task, &file);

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
    QMutexLocker lock(&m_window->deleteRequests.mutex);
    QCOMPARE(m_window->deleteRequests.paths, expectedRequests);
}

void TestResults::videoTick_duplicateTaskGetsTheEarlierTasksAudio()
{
    // The same video again: the second task takes the first one's extracted
    // audio, which the queue processed once, and must get its result too.
    QVERIFY(touch(QStringLiteral("clip - P 101010.mp4")));
    videoSupport *queue = m_window->videoQueue();
    videoFile *first = queue->addFile(QStringLiteral("/videos/clip.mp4"), path("x.wav"), 0, 1);
    first->extractedAudioPath = path(QStringLiteral("audioFrom-clip.wav"));
    first->processedAudioPath = path(QStringLiteral("clip - P.wav"));
    first->outputVideoPath = path(QStringLiteral("clip - P 101010.mp4"));
    first->state = videoFile::Finished;
    videoFile *again = queue->addFile(QStringLiteral("/videos/Clip.MP4"), path("y.wav"), 0, 2);
    again->extractedAudioPath = first->extractedAudioPath;
    again->state = videoFile::WaitingForProcessedAudio;

    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "tmr_videoQueue_Tick"));
    QCOMPARE(again->state, qint32(videoFile::WaitingToEncode));
    QCOMPARE(again->processedAudioPath, first->processedAudioPath);
    QCOMPARE(again->outputVideoPath, path(QStringLiteral("clip - P 101010 - 1.mp4")));
    QVERIFY(QFileInfo(again->outputVideoPath).isFile());
}

void TestResults::videoTick_watchedFolderAudioMovedNextToTheVideo()
{
    // A video found in a watched folder (the stand-in is a WAV file, which
    // ffmpeg reads whatever its name says).
    const QString video = path(QStringLiteral("clip.mp4"));
    QVERIFY(testwav::write(video, 1));
    videoSupport *queue = m_window->videoQueue();
    videoFile *task = queue->addFile(video, QDir::toNativeSeparators(queue->tempFolder() + "/audioFrom-watched.wav"), 2,
                                     queue->nextGroupId());
    QVERIFY(task);
    const auto tick = [this] { QMetaObject::invokeMethod(m_window.get(), "tmr_videoQueue_Tick"); };
    QVERIFY(QTest::qWaitFor([&] { tick(); return task->state >= videoFile::WaitingForProcessedAudio; }, 30000));
    QCOMPARE(task->state, qint32(videoFile::WaitingForProcessedAudio));
    // The folder's next scan finds the audio and submits it.
    QCOMPARE(task->extractedAudioPath, path(QStringLiteral("audioFrom-clip.mp4.wav")));
    QVERIFY(QFileInfo(task->extractedAudioPath).size() > 44);
    for (const ScannedFile &seen : m_settings->scanPaths.front().scannedFiles)
        QVERIFY(!ywutil::isSamePath(seen.filePath, task->extractedAudioPath));
}

void TestResults::deleteRequests_oneRemovalPerTickAndFilesInUseKept()
{
    for (const char *name : {"a.wav", "b.wav", "inuse.wav"})
        QVERIFY(touch(QString::fromLatin1(name)));
    videoSupport *videos = m_window->videoQueue();
    videoFile *task = videos->addFile(QStringLiteral("/videos/clip.mp4"), path(QStringLiteral("x.wav")), 0, 1);
    QVERIFY(task);
    // Waiting to mux this audio into the video.
    task->processedAudioPath = path(QStringLiteral("inuse.wav"));
    task->state = videoFile::WaitingToEncode;
    {
        QMutexLocker lock(&m_window->deleteRequests.mutex);
        m_window->deleteRequests.paths = QStringList{path(QStringLiteral("a.wav")), path(QStringLiteral("b.wav")),
                                                     path(QStringLiteral("inuse.wav"))};
    }
    const auto tick = [this] { QVERIFY(QMetaObject::invokeMethod(m_window.get(), "tmr_deleteRequests_Tick")); };
    const auto requests = [this] {
        QMutexLocker lock(&m_window->deleteRequests.mutex);
        return m_window->deleteRequests.paths.size();
    };

    tick(); // deletes a and b, keeps the file in use
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("a.wav"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("b.wav"))));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("inuse.wav"))));
    QCOMPARE(requests(), 3);
    tick();
    QCOMPARE(requests(), 2);
    tick();
    QCOMPARE(requests(), 1);
    tick();
    QCOMPARE(requests(), 1);
    QVERIFY(QFileInfo::exists(path(QStringLiteral("inuse.wav"))));

    task->state = videoFile::Finished;
    tick();
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("inuse.wav"))));
    tick();
    QCOMPARE(requests(), 0);
}

void TestResults::clearDoneError_removesFinishedAndResetsTitles()
{
    // The last one finished in the pass, but the queue tick has not run its
    // Done sequence (video and MP3 hand-offs) yet: it stays.
    QStringList names{"waiting.wav", "done.wav", "error.wav", "canceled.wav", "justdone.wav"};
    const int states[] = {FileState::Waiting, FileState::Done, FileState::Error, FileState::Canceled, FileState::Done};
    const int seen[] = {FileState::Waiting, FileState::Done, FileState::Error, FileState::Canceled, FileState::Waiting};
    std::vector<int> ids;
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(touch(names.at(i)));
        QueuedFile *file = m_queue->addFileToQueue(path(names.at(i)), 10, path(QStringLiteral("out-") + names.at(i)),
                                                   QStringLiteral("101: Voice: clean"), FileOptions());
        QVERIFY(file);
        file->setState(states[i]);
        ids.push_back(file->fileId);
        // As the queue tick leaves a card that has acted on the state.
        m_window->createQueueFileWidget(file->fileId)->lastState = seen[i];
    }
    // A video waiting for the audio of the failed file.
    videoFile *task = m_window->videoQueue()->addFile(QStringLiteral("/videos/clip.mp4"), path("x.wav"), 0, 1);
    task->extractedAudioPath = path(QStringLiteral("error.wav"));
    task->state = videoFile::WaitingForProcessedAudio;
    auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    tabs->setTabText(0, QStringLiteral("Done (1)"));
    tabs->setTabText(1, QStringLiteral("Error (1)"));

    m_window->findChild<QAction *>(QStringLiteral("actionClear_done_error"))->trigger();

    const std::vector<QueuedFile *> left = m_queue->filesSnapshot();
    QCOMPARE(left.size(), size_t(2));
    QCOMPARE(left.front()->fileId, ids.front());
    QCOMPARE(left.back()->fileId, ids.back());
    for (size_t i = 0; i < ids.size(); ++i)
        QCOMPARE(m_window->findQueueWidget(ids[i]) != nullptr, i == 0 || i == ids.size() - 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Done"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Error"));
    // Its audio is gone from the list: the video waits no longer.
    QCOMPARE(task->state, qint32(videoFile::Cancelled));
}

void TestResults::resubmitFilesWithErrors_onlyResubmittableGoBack()
{
    std::vector<QueuedFile *> files;
    for (const char *name : {"again.wav", "final.wav", "done.wav"}) {
        QVERIFY(touch(QString::fromLatin1(name)));
        files.push_back(m_queue->addFileToQueue(path(QString::fromLatin1(name)), 10,
                                                path(QStringLiteral("out-") + QString::fromLatin1(name)),
                                                QStringLiteral("101: Voice: clean"), FileOptions()));
        QVERIFY(files.back());
    }
    files[0]->fail("503 Service Unavailable", true);
    files[0]->preProcessingStatus = 3;
    files[1]->fail("Invalid preset", false);
    files[2]->setState(FileState::Done);

    m_window->findChild<QAction *>(QStringLiteral("actionResubmit_files_with_errors"))->trigger();

    QCOMPARE(files[0]->state(), int(FileState::Waiting));
    QCOMPARE(files[0]->errorMessage(), std::string());
    QCOMPARE(files[0]->preProcessingStatus.load(), 0);
    QCOMPARE(files[1]->state(), int(FileState::Error));
    QCOMPARE(files[2]->state(), int(FileState::Done));
}

QTEST_MAIN(TestResults)
#include "tst_ui_results_handling.moc"
