#include "windowtestkit.h"

#include "queue/queuedfile.h"
#include "ui/queuefilewidget.h"
#include "engine/queuescheduler.h"
#include "queue/queuestates.h"
#include "app/scanpath.h"
#include "video/videofile.h"
#include "video/videosupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <QThreadPool>

// The Queue menu's clean-up actions, on a window whose timers are not
// running; the queue tick is called by hand.
class TestResults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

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

void TestResults::clearDoneError_removesFinishedAndResetsTitles()
{
    // The last one finished in the pass, but the queue tick has not run its
    // Done sequence (video and MP3 hand-offs) yet: it stays.
    QStringList names{"waiting.wav", "done.wav", "error.wav", "canceled.wav", "justdone.wav"};
    const int states[] = {FileState::Waiting, FileState::Done, FileState::Error, FileState::Canceled, FileState::Done};
    const int seen[] = {FileState::Waiting, FileState::Done, FileState::Error, FileState::Canceled, FileState::Waiting};
    std::vector<QueuedFile *> files;
    std::vector<int> ids;
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(touch(names.at(i)));
        QueuedFile *file = m_queue->addFileToQueue(path(names.at(i)), 10, path(QStringLiteral("out-") + names.at(i)),
                                                   QStringLiteral("101: Voice: clean"), FileOptions());
        QVERIFY(file);
        files.push_back(file);
        ids.push_back(file->fileId);
    }
    // The queue tick makes the cards and acts on each state it sees, so that
    // the cards' lastState is seen[i]; the last file finishes only after it.
    const auto tick = [this] { QVERIFY(QMetaObject::invokeMethod(m_window.get(), "tmr_queueManager_Tick")); };
    tick();
    for (int i = 0; i < names.size(); ++i)
        files[i]->setState(seen[i]);
    tick();
    for (int i = 0; i < names.size(); ++i) {
        files[i]->setState(states[i]);
        QCOMPARE(m_window->findQueueWidget(ids[i])->lastState, seen[i]);
    }
    // A video waiting for the audio of the failed file.
    videoFile *task = m_window->scheduler().videoQueue()->addFile(QStringLiteral("/videos/clip.mp4"), path("x.wav"), 0, 1);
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
