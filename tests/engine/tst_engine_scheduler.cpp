#include "devservicefixture.h"
#include "testwav.h"

#include "queue/journal.h"
#include "audio/mp3encoder.h"
#include "queue/queuedfile.h"
#include "queue/queuemanager.h"
#include "engine/backgroundpass.h"
#include "engine/cardmirror.h"
#include "engine/enginerunner.h"
#include "engine/queuescheduler.h"
#include "queue/queuestates.h"
#include "app/wakeupcall.h"
#include "app/ywutil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <memory>

// The queue tick without a window: what it reports for the cards, the tabs
// and the tray, what it does at Done, and that it never waits for the pass.
// The files' states are set by hand; with no session the pass does nothing.
class TestEngineScheduler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void queueTick_newFilesOnceThenOnlyChanges();
    void pass_wakesTheTickOnceItHasEnded();
    void queueTick_newFilesAtMostABatchPerTick();
    void queueTick_filesWithoutACardYetStillCount();
    void finishedFiles_movedCountedAndNoticedOnceNothingRuns();
    void resubmittedFile_backToQueueListWithoutError();
    void journal_followsEachEndAndTheUsersActions();
    void done_intermediateSourceDropped_data();
    void done_intermediateSourceDropped();
    void done_mp3CopyOfEachResult();
    void queueTick_neverWaitsAndRunsOnePassAtATime();
    void runner_sleepsUntilAChangeWakesTheTick();

private:
    QString path(const QString &name) const { return QDir::toNativeSeparators(m_dir->filePath(name)); }
    // Returns null if the file cannot be written, so callers check the pointer first. The queue
    // owns the QueuedFile.
    QueuedFile *addFile(const QString &name, const FileOptions &options = FileOptions());
    static const CardChange *changeOf(const QueueTickResult &result, int fileId);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QueueManager> m_queue;
    // Declared after m_queue, so that it is destroyed before the queue it points to.
    std::unique_ptr<QueueScheduler> m_scheduler;
};

void TestEngineScheduler::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    // No pool thread lives across the service's fork (ThreadSanitizer).
    QThreadPool::globalInstance()->setExpiryTimeout(0);
}

// Gives each test function and data row an empty queue and a scheduler that has not ticked yet.
void TestEngineScheduler::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_queue = std::make_unique<QueueManager>();
    // False is passed where the results tests pass codecIsValid(), so no codec is looked up here.
    m_scheduler = std::make_unique<QueueScheduler>(false, ywutil::tempFolder());
    m_scheduler->setQueueManager(m_queue.get());
}

void TestEngineScheduler::cleanup()
{
    // The scheduler holds a plain pointer to the queue and goes first. A test may have reset it
    // already; resetting an empty pointer does nothing.
    m_scheduler.reset();
    m_queue.reset();
}

QueuedFile *TestEngineScheduler::addFile(const QString &name, const FileOptions &options)
{
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly) || file.write("RIFF") != 4)
        return nullptr;
    // Closed before queueing, so that the bytes are on disk when the queue gets the path.
    file.close();
    return m_queue->addFileToQueue(path(name), 10, path(QStringLiteral("out-") + name),
                                   QStringLiteral("101: Voice: clean"), options);
}

// Null means that the tick had nothing to report for this file. The pointer leads into
// result.cards, so it is dead once the result is assigned anew.
const CardChange *TestEngineScheduler::changeOf(const QueueTickResult &result, int fileId)
{
    for (const CardChange &change : result.cards)
        if (change.fileId == fileId)
            return &change;
    return nullptr;
}

void TestEngineScheduler::pass_wakesTheTickOnceItHasEnded()
{
    // The tick a pass wakes must be able to start the next pass: a wake
    // while the pass still counts as running would find nothing to start,
    // and a pass asked for meanwhile would wait for some later change.
    QueueManager queue;
    BackgroundPass pass;
    auto wakeup = std::make_shared<WakeupCall>();
    std::atomic<int> calls{0};
    std::atomic<int> whileRunning{0};
    wakeup->setTarget([&] {
        if (pass.isRunning())
            ++whileRunning;
        ++calls;
    });
    pass.setWakeup(wakeup);
    pass.setQueueManager(&queue);
    for (int round = 1; round <= 3; ++round) {
        pass.request();
        pass.startIfWanted();
        QTRY_COMPARE(calls.load(), round);
        wakeup->taken();
    }
    QCOMPARE(whileRunning.load(), 0);
    wakeup->clear();
}

void TestEngineScheduler::queueTick_newFilesOnceThenOnlyChanges()
{
    QueuedFile *first = addFile(QStringLiteral("a.wav"));
    QueuedFile *second = addFile(QStringLiteral("b.wav"));
    QVERIFY(first && second);

    QueueTickResult result = m_scheduler->queueTick();
    QCOMPARE(result.cards.size(), size_t(2));
    QCOMPARE(result.cards.at(0).fileId, first->fileId); // in list order
    for (const CardChange &change : result.cards) {
        QVERIFY(change.created);
        QCOMPARE(change.status, std::optional<QString>(QStringLiteral("Waiting")));
        // A Waiting file at its first tick has no state to act on.
        QVERIFY(!change.enteredState);
        QCOMPARE(change.move, CardChange::Move::Stay);
    }
    QCOMPARE(*result.cards.at(1).source, path(QStringLiteral("b.wav")));
    QCOMPARE(*result.cards.at(1).destination, QString::fromStdString(second->destination()));
    QVERIFY(!result.counts && !result.notice);

    // Nothing changed: nothing to show.
    QVERIFY(m_scheduler->queueTick().cards.empty());

    // The card's line and bar come from the step's numbers, not its text.
    second->setDetails("Uploading File: 1024 KB");
    QVERIFY(m_scheduler->queueTick().cards.empty());
    second->setProgress(StepProgress{StepProgress::Upload, 1 << 20, 10 << 20});
    second->setState(FileState::Running);
    result = m_scheduler->queueTick();
    QCOMPARE(result.cards.size(), size_t(1));
    const CardChange &change = result.cards.front();
    QCOMPARE(change.fileId, second->fileId);
    QVERIFY(!change.created && !change.error);
    QCOMPARE(change.status, std::optional<QString>(QStringLiteral("Running")));
    // A new state is a new step: what the one before reached is gone.
    QCOMPARE(change.details, std::optional<QString>(QStringLiteral("Starting the upload")));
    second->setProgress(StepProgress{StepProgress::Upload, 1 << 20, 10 << 20});
    result = m_scheduler->queueTick();
    QCOMPARE(result.cards.size(), size_t(1));
    QCOMPARE(result.cards.front().details, std::optional<QString>(QStringLiteral("Uploading 1.0 MB of 10.0 MB")));
    QCOMPARE(result.cards.front().progress, std::optional<int>(100));
}

// New cards are spread over several ticks, so that a large drop of files does not have to be shown
// in one go.
void TestEngineScheduler::queueTick_newFilesAtMostABatchPerTick()
{
    const int batch = CardMirror::maxNewCardsPerTick;
    // Two full batches and 20 more: the ticks must create batch, batch and 20 cards.
    for (int i = 0; i < 2 * batch + 20; ++i)
        QVERIFY(addFile(QStringLiteral("many%1.wav").arg(i)));
    QList<int> made;
    // The fourth tick shows that no card is created twice.
    for (int tick = 0; tick < 4; ++tick) {
        int created = 0;
        for (const CardChange &change : m_scheduler->queueTick().cards)
            created += change.created ? 1 : 0;
        made << created;
    }
    QCOMPARE(made, (QList<int>{batch, batch, 20, 0}));
}

void TestEngineScheduler::queueTick_filesWithoutACardYetStillCount()
{
    // Only changed files are looked at, so what a file did before its card
    // was made must not be lost: a file with the service still holds the
    // notice back, and one taken off the list never gets a card.
    const int count = CardMirror::maxNewCardsPerTick + 10;
    std::vector<QueuedFile *> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(addFile(QStringLiteral("f%1.wav").arg(i)));
        QVERIFY(files.back());
    }
    files.front()->setState(FileState::Done);
    files.back()->setState(FileState::Running);
    std::unique_ptr<QueuedFile> taken = m_queue->removeFile(files[count - 2]->fileId);
    QVERIFY(taken);

    QueueTickResult result = m_scheduler->queueTick();
    QVERIFY(changeOf(result, files.front()->fileId));
    QVERIFY(result.counts);
    QVERIFY(!changeOf(result, files.back()->fileId)); // its card comes next tick
    QVERIFY(!result.notice);

    result = m_scheduler->queueTick();
    const CardChange *running = changeOf(result, files.back()->fileId);
    QVERIFY(running && running->created);
    QCOMPARE(running->status, std::optional<QString>(QStringLiteral("Running")));
    QVERIFY(!changeOf(result, taken->fileId));
    QVERIFY(!result.notice);

    // Every file still waiting holds it back too, a paused one does not.
    files.back()->setState(FileState::Waiting);
    QVERIFY(!m_scheduler->queueTick().notice);
    for (QueuedFile *file : m_queue->filesSnapshot()) {
        if (file->state() == FileState::Waiting)
            file->setState(FileState::Paused);
    }
    result = m_scheduler->queueTick();
    QVERIFY(result.notice);
    QCOMPARE(result.notice->message, QStringLiteral("\nFiles processed: 1"));
    QVERIFY(m_scheduler->queueTick().cards.empty());
}

void TestEngineScheduler::finishedFiles_movedCountedAndNoticedOnceNothingRuns()
{
    QueuedFile *done1 = addFile(QStringLiteral("d1.wav"));
    QueuedFile *done2 = addFile(QStringLiteral("d2.wav"));
    QueuedFile *failed = addFile(QStringLiteral("e.wav"));
    QueuedFile *running = addFile(QStringLiteral("r.wav"));
    QVERIFY(done1 && done2 && failed && running);
    m_scheduler->queueTick();

    done1->additionalOutputs = {path(QStringLiteral("d1 -19 lufs.wav")).toStdString()};
    done1->setDestination(std::string());
    done1->setState(FileState::Done);
    done2->setState(FileState::Done);
    failed->fail("500 - Internal Server Error", true);
    running->setState(FileState::Running);
    QueueTickResult result = m_scheduler->queueTick();

    const CardChange *change = changeOf(result, done1->fileId);
    QVERIFY(change);
    QCOMPARE(change->enteredState, std::optional<int>(int(FileState::Done)));
    QCOMPARE(change->move, CardChange::Move::ToDoneTab);
    QCOMPARE(change->status, std::optional<QString>(QStringLiteral("Done")));
    // Post-processing emptied the destination: the card shows that too.
    QCOMPARE(change->destination, std::optional<QString>(QString()));
    QCOMPARE(change->additionalOutputs, QStringList{path(QStringLiteral("d1 -19 lufs.wav"))});
    change = changeOf(result, failed->fileId);
    QVERIFY(change);
    QCOMPARE(change->move, CardChange::Move::ToErrorTab);
    QCOMPARE(change->error, std::optional<QString>(QStringLiteral("500 - Internal Server Error")));
    change = changeOf(result, running->fileId);
    QVERIFY(change);
    QCOMPARE(change->enteredState, std::optional<int>(int(FileState::Running)));
    QCOMPARE(change->move, CardChange::Move::Stay);
    QVERIFY(result.counts);
    QCOMPARE(result.counts->done, 2u);
    QCOMPARE(result.counts->errors, 1u);
    // A file with the service holds the notice back.
    QVERIFY(!result.notice);
    // The batch: three of four finished.
    QVERIFY(result.batch);
    QCOMPARE(result.batch->finished, 3u);
    QCOMPARE(result.batch->total, 4u);
    QVERIFY(result.batch->msLeft >= 0);

    // Nor does one in post-processing: its result is not there yet.
    running->setState(FileState::PostProcessing);
    running->postDone = true; // nothing for the stage to do
    QVERIFY(!m_scheduler->queueTick().notice);

    // The last one: one notice with the batch's counts.
    running->setState(FileState::Done);
    result = m_scheduler->queueTick();
    QVERIFY(result.notice);
    QCOMPARE(result.notice->title, QStringLiteral("Audio files ready"));
    QCOMPARE(result.notice->message, QStringLiteral("\nFiles processed: 3\nErrors: 1"));
    QVERIFY(result.batch && !result.batch->active()); // the batch is over
    QVERIFY(!m_scheduler->queueTick().notice);

    // The count starts again after a notice.
    QueuedFile *later = addFile(QStringLiteral("l.wav"));
    QVERIFY(later);
    QVERIFY(!m_scheduler->queueTick().notice);
    later->setState(FileState::Done);
    result = m_scheduler->queueTick();
    QCOMPARE(result.counts->done, 1u);
    QCOMPARE(result.counts->errors, 0u);
    QCOMPARE(result.notice->message, QStringLiteral("\nFiles processed: 1"));
}

// Sending a failed file again must bring its card back from the error tab and clear the old error
// text.
void TestEngineScheduler::resubmittedFile_backToQueueListWithoutError()
{
    QueuedFile *file = addFile(QStringLiteral("again.wav"));
    QVERIFY(file);
    file->fail("503 Service Unavailable", true);
    // The file failed before its first tick, so its card is new and goes to the error tab in the
    // same change.
    QCOMPARE(m_scheduler->queueTick().cards.front().move, CardChange::Move::ToErrorTab);

    m_scheduler->resubmit(file->fileId);
    QCOMPARE(file->state(), int(FileState::Waiting));
    QueueTickResult result = m_scheduler->queueTick();
    QCOMPARE(result.cards.size(), size_t(1));
    const CardChange &back = result.cards.front();
    QCOMPARE(back.move, CardChange::Move::ToQueueList);
    // An optional holding an empty text tells the card to clear its error. An empty optional would
    // mean no change and leave the old text standing.
    QCOMPARE(back.error, std::optional<QString>(QString()));
    QCOMPARE(back.source, std::optional<QString>(path(QStringLiteral("again.wav"))));

    // An error text that comes later is shown again.
    file->setErrorMessage("still failing");
    result = m_scheduler->queueTick();
    QCOMPARE(result.cards.front().error, std::optional<QString>(QStringLiteral("still failing")));
    // A new error text alone does not move the card: the file's state is still Waiting.
    QCOMPARE(result.cards.front().move, CardChange::Move::Stay);
}

void TestEngineScheduler::journal_followsEachEndAndTheUsersActions()
{
    Journal journal;
    QVERIFY(journal.open(path(QStringLiteral("journal.db")), QDateTime::currentMSecsSinceEpoch()).reason.isEmpty());
    m_queue->setJournal(&journal);
    JournalEntry earlier;
    earlier.source = path(QStringLiteral("yesterday.wav"));
    earlier.stage = JournalEntry::Done;
    earlier.finishedAtMs = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    journal.add(earlier);
    QueuedFile *shownAgain = m_queue->restoreFile(earlier, FileState::Done);
    shownAgain->restored = true;
    QueuedFile *done = addFile(QStringLiteral("a.wav"));
    QueuedFile *failed = addFile(QStringLiteral("b.wav"));
    QueuedFile *removed = addFile(QStringLiteral("c.wav"));
    QVERIFY(done && failed && removed);
    m_scheduler->queueTick();

    done->additionalOutputs = {path(QStringLiteral("a -16 lufs.wav")).toStdString()};
    done->setState(FileState::Done);
    failed->fail("Error processing file (err 11)", true);
    const QueueTickResult result = m_scheduler->queueTick();
    // The earlier run's card is no news of this one.
    QVERIFY(result.counts);
    QCOMPARE(result.counts->done, 1u);
    m_scheduler->removeFile(removed->fileId);
    QVERIFY(journal.flush());
    journal.close();
    {
        Journal reread;
        reread.open(path(QStringLiteral("journal.db")), QDateTime::currentMSecsSinceEpoch());
        QCOMPARE(reread.loaded().size(), std::size_t(3)); // c.wav went with its card
        // The earlier run's card first: oldest first, and left as it was.
        QCOMPARE(reread.loaded()[0].source, earlier.source);
        QCOMPARE(reread.loaded()[0].finishedAtMs, earlier.finishedAtMs);
        const auto entryOf = [&reread](const QString &source) {
            for (const JournalEntry &entry : reread.loaded())
                if (entry.source == source)
                    return entry;
            return JournalEntry();
        };
        const JournalEntry b = entryOf(path(QStringLiteral("b.wav")));
        QCOMPARE(b.stage, int(JournalEntry::Failed));
        QCOMPARE(b.error, QStringLiteral("Error processing file (err 11)"));
        QVERIFY(b.resubmittable);
        const JournalEntry a = entryOf(path(QStringLiteral("a.wav")));
        QCOMPARE(a.stage, int(JournalEntry::Done));
        QCOMPARE(a.outputs, QStringList{path(QStringLiteral("a -16 lufs.wav"))});
    }

    // Submit again: taken on anew, nothing of its end kept.
    Journal again;
    again.open(path(QStringLiteral("journal.db")), QDateTime::currentMSecsSinceEpoch());
    m_queue->setJournal(&again);
    m_scheduler->resubmit(failed->fileId);
    QVERIFY(again.flush());
    again.close();
    m_queue->setJournal(nullptr);
    Journal reread;
    reread.open(path(QStringLiteral("journal.db")), QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(reread.loaded().front().source, path(QStringLiteral("b.wav")));
    QCOMPARE(reread.loaded().front().stage, int(JournalEntry::Taken));
    QVERIFY(reread.loaded().front().error.isEmpty());
    QCOMPARE(reread.loaded().front().finishedAtMs, 0);
}

// The source goes when it is marked for deletion, or when it is a two-channel copy and that was
// the one operation done. With a second operation, or with no mark at all, it stays.
void TestEngineScheduler::done_intermediateSourceDropped_data()
{
    QTest::addColumn<bool>("deleteSourceWhenDone");
    QTest::addColumn<bool>("monoConverted");
    QTest::addColumn<int>("operations");
    QTest::addColumn<bool>("sourceKept");
    QTest::newRow("NR copy, delete after submission") << true << false << 1 << false;
    QTest::newRow("two-channel copy only") << false << true << 1 << false;
    QTest::newRow("two channels and noise reduction") << false << true << 2 << true;
    QTest::newRow("nothing to drop") << false << false << 0 << true;
}

// The source is the file that addFile() wrote; whether it still exists after Done is the whole
// result.
void TestEngineScheduler::done_intermediateSourceDropped()
{
    QFETCH(bool, deleteSourceWhenDone);
    QFETCH(bool, monoConverted);
    QFETCH(int, operations);
    QFETCH(bool, sourceKept);
    QueuedFile *file = addFile(QStringLiteral("take.wav"));
    QVERIFY(file);
    // Gives the file its card while it is Waiting, so that Done arrives as a change of state.
    m_scheduler->queueTick();
    // The flags are set before the state, because the tick that sees Done decides by them.
    file->deleteSourceWhenDone = deleteSourceWhenDone;
    file->monoConverted = monoConverted;
    file->preOperationsDone = operations;
    file->setState(FileState::Done);
    m_scheduler->queueTick();
    QCOMPARE(QFileInfo::exists(path(QStringLiteral("take.wav"))), sourceKept);
}

// Each result of a finished file, the destination as well as the additional output, gets an
// encoder of its own.
void TestEngineScheduler::done_mp3CopyOfEachResult()
{
    FileOptions options;
    options.fromWatchedFolder = true;
    options.encodeToMP3 = true;
    options.encodeToMP3_bitRate = QStringLiteral("128");
    // The preset name is made fit for a file name: "101: Voice: clean" becomes "101_ Voice_
    // clean", so "out-song.wav" turns into "out-song-101_ Voice_ clean.mp3".
    options.encodeToMP3_suffix = QStringLiteral("-{presetName}");
    options.deleteWAVafterMP3Encoding = true;
    QueuedFile *file = addFile(QStringLiteral("song.wav"), options);
    QVERIFY(file);
    const QStringList results{path(QStringLiteral("out-song.wav")), path(QStringLiteral("out-song -16 lufs.wav"))};
    // Real WAV files this time, since the encoders do read them.
    for (const QString &result : results)
        QVERIFY(testwav::write(result, 1));
    file->additionalOutputs = {results.at(1).toStdString()};
    file->setState(FileState::Done);

    QueueTickResult result = m_scheduler->queueTick();
    // The destination's encoder comes first, then that of the additional output.
    QCOMPARE(result.encoders.size(), size_t(2));
    QCOMPARE(result.encoders.at(0)->inputPath(), path(QStringLiteral("out-song.wav")));
    QCOMPARE(result.encoders.at(0)->outputPath(), path(QStringLiteral("out-song-101_ Voice_ clean.mp3")));
    QCOMPARE(result.encoders.at(1)->outputPath(), path(QStringLiteral("out-song -16 lufs-101_ Voice_ clean.mp3")));
    for (const auto &encoder : result.encoders) {
        // The bit rate "128" from the options becomes the encoder's switch.
        QCOMPARE(encoder->settings(), QStringLiteral("-b128"));
        QVERIFY(encoder->deleteInputWhenDone);
        // The encoders point into the scheduler's own list, so they must not outlive the
        // scheduler.
        QCOMPARE(encoder->deleteRequests, &m_scheduler->deleteRequests().list());
    }
    // Once encoded, the WAV results are on the delete requests. The encoders
    // go before the list they report to.
    for (const auto &encoder : result.encoders)
        QTRY_VERIFY_WITH_TIMEOUT(encoder->isFinished(), 20000);
    QStringList requested = m_scheduler->deleteRequests().paths();
    QStringList expected = results;
    requested.sort(); // the encoders finish in either order
    expected.sort();
    QCOMPARE(requested, expected);
    // Finished is not enough: the MP3 must hold data.
    QVERIFY(QFileInfo(result.encoders.at(1)->outputPath()).size() > 0);
    result.encoders.clear();

    // Asked for no MP3: none.
    QueuedFile *plain = addFile(QStringLiteral("plain.wav"));
    QVERIFY(plain);
    plain->setState(FileState::Done);
    QVERIFY(m_scheduler->queueTick().encoders.empty());
}

// The pass that talks to the service runs beside the tick. A tick must return while a pass hangs
// and must not start another.
void TestEngineScheduler::queueTick_neverWaitsAndRunsOnePassAtATime()
{
    DevServiceFixture service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    // The first log-in request is left without an answer, which keeps the pass busy for the rest
    // of the test.
    QVERIFY(service.addFault(QStringLiteral("kind=hang,endpoint=login,count=1")));
    // Without a session the pass would do nothing and never reach the log-in.
    QVERIFY(m_queue->createSessions(service.httpUrl().toStdString(), 1));
    m_queue->setCredentials("test@brivasto.test", "secret");

    // The first tick starts a pass that hangs in the log-in; the ticks that
    // follow return at once and start no second pass.
    QElapsedTimer clock;
    clock.start();
    // Ten ticks with pauses of 100 ms take about one second, so the limit of ten seconds below is
    // only exceeded if a tick blocks.
    for (int i = 0; i < 10; ++i) {
        m_scheduler->queueTick();
        QTest::qWait(100);
    }
    QVERIFY2(clock.elapsed() < 10000, "the tick waited for the pass");
    QVERIFY(m_scheduler->passRunning());
    // The request may reach the service a little late, so this retries until it is counted.
    QTRY_COMPARE(service.requestCount(QStringLiteral("login")), 1);
    // Leaves time for a second log-in to show up before the count is checked again.
    QTest::qWait(300);
    QCOMPARE(service.requestCount(QStringLiteral("login")), 1);

    // Ending the service ends the hanging request, so the shutdown is quick.
    service.stop();
    // The queue is stopped before the scheduler goes, and the scheduler goes here so that its pass
    // ends within the test, before the service object is destroyed.
    m_queue->stop();
    m_scheduler.reset();
}

namespace {
QStringList g_logged;
QtMessageHandler g_previousHandler = nullptr;
void keepLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_logged << text;
    g_previousHandler(type, context, text);
}
} // namespace

void TestEngineScheduler::runner_sleepsUntilAChangeWakesTheTick()
{
    // The program without a window: no timer polls an idle queue, and
    // each change still reaches the log at once.
    g_logged.clear();
    g_previousHandler = qInstallMessageHandler(keepLine);
    const auto restore = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });
    EngineRunner runner(*m_scheduler, *m_queue);
    runner.start();
    QCoreApplication::processEvents();
    QVERIFY(!runner.followsProgress());

    QueuedFile *file = addFile(QStringLiteral("woken.wav"));
    QVERIFY(file);
    QCoreApplication::processEvents(); // the woken tick makes its card
    QVERIFY(!runner.followsProgress());
    file->setState(FileState::Running);
    QTRY_VERIFY2(g_logged.contains(QStringLiteral("woken.wav: Running")), qPrintable(g_logged.join('\n')));
    QVERIFY(!runner.followsProgress());

    // Stopped: a change wakes nothing.
    runner.stop();
    file->setState(FileState::Waiting);
    QCoreApplication::processEvents();
    QVERIFY(!g_logged.contains(QStringLiteral("woken.wav: Waiting")));
}

QTEST_GUILESS_MAIN(TestEngineScheduler)
#include "tst_engine_scheduler.moc"
