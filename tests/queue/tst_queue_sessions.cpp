/*
 * Runs a queue manager against a local development service and checks which session carries which
 * file, when a session becomes free again, and what a failure, a pause or a sign-out leaves
 * behind. One service lives for the whole run and is reset before each test, while the manager,
 * scheduler and pass driver are built anew by start(), which a test calls once its faults and job
 * times are set. The driver runs passes in the background, and the scheduler completes the local
 * stages on the test's thread, so files move only while a test waits in a QTRY macro. Tests steer
 * the scheduler through its hold sets and hooks, and read the results from file states, session
 * states and the service's request counts.
 */
#include "devservicefixture.h"
#include "queuerig.h"
#include "service/sessionmanager.h"
#include "service/tokenmanager.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <set>

namespace {

// Also compared with the front of the manager's preset list, so it has to match the first preset
// the service offers, character for character.
const char *const voicePreset = "101: Voice: clean";
// Upper limit in milliseconds for a QTRY wait; a wait ends as soon as its condition holds, so a
// generous value costs time only when a test fails.
constexpr int longWait = 30000;

} // namespace

// The processing pass against the development service, with real session
// threads: the pass runs on a thread of its own, the local stages are
// stood in for on this (GUI) thread.
class TestQueueSessions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void oneSessionTakesWaitingFilesInOrder();
    void idleSessionTakesAFileThatWaitsAgain();
    void fourSessionsCarryFourFilesAtOnce();
    void parallelJobsChangeWhileRunning();
    void pauseDuringUploadCancelsAndFreesSession();
    void logOutReturnsRunningFilesToWaiting();
    void removingHeldFileFreesSession();
    void localStagesHoldNoSession();
    void handOverFailures_data();
    void handOverFailures();
    void refusedLoginWaitsForLoginInfo();
    void addressChangeSignsInAgain();

private:
    // Not part of init(), because tests differ in the number of sessions and the password, and
    // some set faults or job times on the service first.
    void start(int sessions, const std::string &password = "secret");
    // Returns null when the WAV cannot be written. Source and destination names both derive from
    // the name, so it must be unique within a test.
    QueuedFile *addWav(const QString &name, double seconds = 0.5, const char *preset = voicePreset);
    qint32 sessionState(int index) const;

    // Jobs of 50 ms: still running at the poll right after the upload.
    DevServiceFixture m_service{[] {
        DevServiceFixture::Options options;
        options.jobSeconds = 0.05;
        return options;
    }()};
    // The scheduler and the driver are built on a reference to the manager, so the manager has to
    // outlive both; cleanup() releases them in that order.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QueueManager> m_manager;
    std::unique_ptr<PassDriver> m_driver;
    std::unique_ptr<StageScheduler> m_scheduler;
};

void TestQueueSessions::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestQueueSessions::init()
{
    QVERIFY2(m_service.reset(), qPrintable(m_service.errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestQueueSessions::cleanup()
{
    // The scheduler goes first: its observer may hold references to locals of the test function,
    // which has already returned, and it must not be called again.
    m_scheduler.reset();
    // Null when a test ended before start(), or when createSessions failed there, since QVERIFY
    // then leaves start() before the driver is made.
    if (m_driver)
        m_driver->stop();
    if (m_manager) {
        QVERIFY(m_manager->stop());
        QCOMPARE(m_manager->state(), int(ManagerState::Finished));
    }
    m_driver.reset();
    m_manager.reset();
}

void TestQueueSessions::start(int sessions, const std::string &password)
{
    m_manager = std::make_unique<QueueManager>();
    m_manager->setCredentials("test@brivasto.test", password);
    // Polled every 50 ms: a job is fetched as soon as it is done.
    m_manager->setPollPauses(50, 5000, 500);
    QVERIFY(m_manager->createSessions(m_service.httpUrl().toStdString(), sessions));
    // The scheduler is in place before the driver, so that a file entering a local stage finds
    // something to mark that stage done.
    m_scheduler = std::make_unique<StageScheduler>(*m_manager);
    m_driver = std::make_unique<PassDriver>(*m_manager);
}

QueuedFile *TestQueueSessions::addWav(const QString &name, double seconds, const char *preset)
{
    // For example, "a" reads a.wav and asks for a-out.wav, both in the test's temporary directory.
    const QString source = m_dir->filePath(name + ".wav");
    if (!writeTestWav(source, seconds))
        return nullptr;
    return m_manager->addFileToQueue(source, 10, m_dir->filePath(name + "-out.wav"), preset, FileOptions());
}

qint32 TestQueueSessions::sessionState(int index) const
{
    // Starts at -1 so that a state which was not filled in is not mistaken for a real one.
    qint32 state = -1;
    m_manager->session(index)->getState(state);
    return state;
}

void TestQueueSessions::oneSessionTakesWaitingFilesInOrder()
{
    // Submits are counted as a difference from this value, so requests made by earlier tests
    // cannot disturb the check at the end.
    const int submits = m_service.requestCount("submit");
    start(1);
    QueuedFile *a = addWav("a");
    QueuedFile *b = addWav("b");
    QVERIFY(a && b);
    // The scheduler sees every file that enters Pre processing, because it
    // cannot leave that state before the scheduler marks it done.
    std::vector<int> started;
    bool bothRunning = false;
    // Called with the files as the scheduler sees them. Each id is noted once, at its first sight
    // in Pre processing, so the vector holds the order in which files were taken; bothRunning
    // latches, so a single overlap seen at any call is enough to fail the test.
    m_scheduler->observer = [&](const std::vector<QueuedFile *> &files) {
        for (QueuedFile *file : files) {
            if (file->state() == FileState::PreProcessing
                && std::find(started.begin(), started.end(), file->fileId) == started.end())
                started.push_back(file->fileId);
        }
        bothRunning = bothRunning || (a->state() == FileState::Running && b->state() == FileState::Running);
    };
    QTRY_COMPARE_WITH_TIMEOUT(b->state(), int(FileState::Done), longWait);
    // Compared without waiting: with one session the first file must already be finished when the
    // second one is.
    QCOMPARE(a->state(), int(FileState::Done));
    QCOMPARE(started, (std::vector<int>{a->fileId, b->fileId}));
    QVERIFY(!bothRunning);

    // A file keeps the id of the worker that carried it after it is Done, so both can still be
    // compared with the only session here.
    const qint32 worker = m_manager->session(0)->workerId();
    QCOMPARE(a->sessionId.load(), worker);
    QCOMPARE(b->sessionId.load(), worker);
    for (QueuedFile *file : {a, b}) {
        QVERIFY(file->errorMessage().empty());
        // A plain PCM WAV header takes 44 bytes, so a larger file holds samples as well.
        QVERIFY(QFileInfo(QString::fromStdString(file->destination())).size() > 44);
    }
    // The path was handed in with Qt's forward slashes, and the manager reports it with the
    // platform's separators; the two differ on Windows.
    QCOMPARE(QString::fromStdString(a->destination()), QDir::toNativeSeparators(m_dir->filePath("a-out.wav")));
    // The session may become idle slightly after the file turns Done, hence the wait; only then is
    // its item id compared directly.
    QTRY_COMPARE(sessionState(0), qint32(SessionManager::WaitingForInput));
    QCOMPARE(m_manager->session(0)->queueItemId(), 0);
    QCOMPARE(m_manager->state(), int(ManagerState::Running));
    QVERIFY(m_manager->isLoggedIn());
    QCOMPARE(m_manager->presets().front(), std::string(voicePreset));
    QCOMPARE(m_manager->currentCredit(), float(m_service.credit("test@brivasto.test")));
    QCOMPARE(m_service.requestCount("submit"), submits + 2);
}

void TestQueueSessions::idleSessionTakesAFileThatWaitsAgain()
{
    // An idle session does not search the list again while no file
    // changed; a file that is submitted again must still be found.
    const int submits = m_service.requestCount("submit");
    start(1);
    QueuedFile *file = addWav("again");
    QVERIFY(file);
    QTRY_COMPARE_WITH_TIMEOUT(file->state(), int(FileState::Done), longWait);
    QTRY_COMPARE(sessionState(0), qint32(SessionManager::WaitingForInput));
    const int passes = m_driver->passes();
    // With 7 passes counted before, this waits for at least 11, so the session has really gone
    // through idle passes before the file changes.
    QTRY_VERIFY(m_driver->passes() > passes + 3); // searches that found nothing

    // Only the state changes, on a record the session has already finished once; the second submit
    // counted below shows that the file was truly sent again.
    file->setState(FileState::Waiting);
    QTRY_COMPARE_WITH_TIMEOUT(file->state(), int(FileState::Done), longWait);
    QCOMPARE(m_service.requestCount("submit"), submits + 2);
}

void TestQueueSessions::fourSessionsCarryFourFilesAtOnce()
{
    // The jobs must last long enough for all four to overlap, however unevenly the sessions start.
    QVERIFY(m_service.setJobSeconds(4));
    start(4);
    std::vector<QueuedFile *> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(addWav(QStringLiteral("f%1").arg(i)));
    int mostRunning = 0;
    m_scheduler->observer = [&](const std::vector<QueuedFile *> &all) {
        const int running = int(std::count_if(all.begin(), all.end(),
                                              [](QueuedFile *f) { return f->state() == FileState::Running; }));
        // Keeps the peak, since the moment when all four run may have passed by the time the wait
        // below looks.
        mostRunning = std::max(mostRunning, running);
    };
    QTRY_COMPARE_WITH_TIMEOUT(mostRunning, 4, longWait);
    std::set<int> workers;
    for (QueuedFile *file : files)
        workers.insert(file->sessionId);
    // A set drops duplicates, so four entries mean that no worker carried two of the files.
    QCOMPARE(workers.size(), std::size_t(4));
    QVERIFY(m_service.setJobSeconds(0.05));
    // Ends the jobs already at the service, so the test need not sit out their four seconds.
    QVERIFY(m_service.finishJobs());
    for (QueuedFile *file : files)
        QTRY_COMPARE_WITH_TIMEOUT(file->state(), int(FileState::Done), longWait);
}

void TestQueueSessions::parallelJobsChangeWhileRunning()
{
    // Long enough for the second worker to start while the first file runs.
    QVERIFY(m_service.setJobSeconds(5));
    start(1);
    int mostRunning = 0;
    m_scheduler->observer = [&](const std::vector<QueuedFile *> &all) {
        const int running = int(std::count_if(all.begin(), all.end(),
                                              [](QueuedFile *f) { return f->state() == FileState::Running; }));
        mostRunning = std::max(mostRunning, running);
    };
    QueuedFile *a = addWav("a");
    QueuedFile *b = addWav("b");
    QTRY_COMPARE_WITH_TIMEOUT(a->state(), int(FileState::Running), longWait);
    // Made ready meanwhile, but no worker is free for it.
    QTRY_VERIFY(b->preDone);
    // Finished local work does not move a file on: it stays in Pre processing until a session
    // takes it.
    QCOMPARE(b->state(), int(FileState::PreProcessing));

    // One more worker starts and takes the waiting file.
    m_manager->setParallelJobs(2);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->sessionCount(), 2, longWait);
    QTRY_COMPARE_WITH_TIMEOUT(mostRunning, 2, longWait);

    // Back to one: both finish, and from then on one file at a time.
    m_manager->setParallelJobs(1);
    QVERIFY(m_service.setJobSeconds(0.05));
    // Checked before the jobs are finished: lowering the number of sessions must not take a
    // running file away from its worker.
    QCOMPARE(b->state(), int(FileState::Running));
    QVERIFY(m_service.finishJobs());
    QTRY_COMPARE_WITH_TIMEOUT(a->state(), int(FileState::Done), longWait);
    QTRY_COMPARE_WITH_TIMEOUT(b->state(), int(FileState::Done), longWait);
    // The peak is still 2 from the first pair and would never fall by itself. The observer runs on
    // this thread, so a plain int can be reset without a lock.
    mostRunning = 0;
    QueuedFile *c = addWav("c");
    QueuedFile *d = addWav("d");
    QTRY_COMPARE_WITH_TIMEOUT(d->state(), int(FileState::Done), longWait);
    QCOMPARE(c->state(), int(FileState::Done));
    QCOMPARE(mostRunning, 1);
}

void TestQueueSessions::pauseDuringUploadCancelsAndFreesSession()
{
    // About 160 KB at 16 KB/s: the upload takes ten seconds unless cancelled.
    QVERIFY(m_service.addFault(QStringLiteral("kind=slow,endpoint=submit,rate=16000,count=1")));
    start(1);
    QueuedFile *file = addWav("slow", 10);
    QVERIFY(file);
    // rfind with position 0 is a starts-with test. Waiting for an amount other than 0 KB makes
    // sure that the pause lands inside the transfer and not before it.
    QTRY_VERIFY_WITH_TIMEOUT(sessionState(0) == SessionManager::Uploading
                                 && file->details().rfind("Uploading File: ", 0) == 0
                                 && file->details() != "Uploading File: 0 KB",
                             longWait);
    QCOMPARE(file->state(), int(FileState::Running));

    file->setState(FileState::Paused);
    // The 5 seconds allowed are shorter than the ten the upload would need, so passing shows that
    // it was cut short and did not simply finish.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->session(0)->queueItemId(), 0, 5000);
    QTRY_COMPARE(sessionState(0), qint32(SessionManager::WaitingForInput));
    QCOMPARE(file->state(), int(FileState::Paused));

    // The session is free: the next file goes through it, the paused one stays.
    QueuedFile *next = addWav("next");
    QTRY_COMPARE_WITH_TIMEOUT(next->state(), int(FileState::Done), longWait);
    QCOMPARE(next->sessionId.load(), m_manager->session(0)->workerId());
    QCOMPARE(file->state(), int(FileState::Paused));
}

void TestQueueSessions::logOutReturnsRunningFilesToWaiting()
{
    // Long enough to be signed out while the service processes the job.
    QVERIFY(m_service.setJobSeconds(5));
    start(2);
    QueuedFile *running = addWav("running");
    QTRY_VERIFY_WITH_TIMEOUT(running->state() == FileState::Running && running->details().rfind("Processing File", 0) == 0,
                             longWait);
    // A second file held in its local pre-processing stage.
    QueuedFile *local = addWav("local");
    // The id exists only once the file is added. The scheduler works on this thread, so it cannot
    // complete the stage between these two lines.
    m_scheduler->holdPre.insert(local->fileId);
    QTRY_COMPARE_WITH_TIMEOUT(local->state(), int(FileState::PreProcessing), longWait);
    // Its local work holds no session.
    QCOMPARE(local->sessionId.load(), 0);

    QVERIFY(m_manager->logOut());
    QTRY_COMPARE(running->state(), int(FileState::Waiting));
    QVERIFY(running->details().empty());
    QTRY_COMPARE(m_manager->state(), int(ManagerState::WaitingForLoginInfo));
    QVERIFY(!m_manager->isLoggedIn());
    QVERIFY(m_manager->loginError().empty());
    for (int i = 0; i < 2; ++i) {
        QTRY_COMPARE(sessionState(i), qint32(SessionManager::WaitingForInput));
        QCOMPARE(m_manager->session(i)->queueItemId(), 0);
    }
    QCOMPARE(local->state(), int(FileState::PreProcessing));

    // Signed out for good: no log-in is tried and nothing moves.
    const int logins = m_service.requestCount("login");
    const int passes = m_driver->passes();
    // Ten further passes give the manager ample occasion to sign in; the login count must still
    // not move.
    QTRY_VERIFY(m_driver->passes() > passes + 10);
    QCOMPARE(m_service.requestCount("login"), logins);
    QCOMPARE(running->state(), int(FileState::Waiting));

    // Logging in again carries both on.
    QVERIFY(m_service.setJobSeconds(0.05));
    QVERIFY(m_service.finishJobs());
    // The credentials are still stored, so allowing log-ins again is enough for the next passes to
    // sign in.
    m_manager->tokens().loginEnabled = true;
    m_scheduler->holdPre.clear();
    QTRY_COMPARE_WITH_TIMEOUT(running->state(), int(FileState::Done), longWait);
    QTRY_COMPARE_WITH_TIMEOUT(local->state(), int(FileState::Done), longWait);
    QVERIFY(local->sessionId.load() != 0);
    // The job the service had is fetched, not paid for a second time.
    int uploads = 0;
    // Jobs are matched by the source's file name; a second upload of the same file would appear as
    // a second job and make the count 2.
    for (const QJsonValue &job : m_service.state().value(QStringLiteral("jobs")).toArray())
        uploads += job.toObject().value(QStringLiteral("name")).toString() == QLatin1String("running.wav") ? 1 : 0;
    QCOMPARE(uploads, 1);
}

void TestQueueSessions::removingHeldFileFreesSession()
{
    QVERIFY(m_service.setJobSeconds(30));
    start(1);
    QueuedFile *file = addWav("held");
    QTRY_VERIFY_WITH_TIMEOUT(sessionState(0) == SessionManager::Processing && file->state() == FileState::Running,
                             longWait);

    // Ownership passes to the caller while the session still holds the file, so the record can be
    // destroyed in the middle of its job.
    std::unique_ptr<QueuedFile> removed = m_manager->removeFile(file->fileId);
    QVERIFY(removed);
    removed.reset(); // the record is gone; the pass must not reach it any more
    QTRY_COMPARE(m_manager->session(0)->queueItemId(), 0);
    QTRY_COMPARE(sessionState(0), qint32(SessionManager::WaitingForInput));

    QVERIFY(m_service.setJobSeconds(0.05));
    QueuedFile *next = addWav("next");
    QTRY_COMPARE_WITH_TIMEOUT(next->state(), int(FileState::Done), longWait);
}

void TestQueueSessions::localStagesHoldNoSession()
{
    start(1);
    QueuedFile *before = addWav("before");
    QueuedFile *after = addWav("after");
    QueuedFile *dropped = addWav("dropped");
    m_scheduler->holdPre.insert(before->fileId);
    m_scheduler->holdPost.insert(after->fileId);
    m_scheduler->holdPost.insert(dropped->fileId);
    // The one session takes files in order, so once the last one has reached Post processing the
    // file before it must be there too, and is compared without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(dropped->state(), int(FileState::PostProcessing), longWait);
    QCOMPARE(after->state(), int(FileState::PostProcessing));
    QCOMPARE(before->state(), int(FileState::PreProcessing));

    // The one session carries the next file while three wait for their
    // local work, before and after the upload.
    QueuedFile *next = addWav("next");
    QTRY_COMPARE_WITH_TIMEOUT(next->state(), int(FileState::Done), longWait);
    QCOMPARE(after->state(), int(FileState::PostProcessing));
    QCOMPARE(before->state(), int(FileState::PreProcessing));

    // The returned owner is dropped at once, which destroys the record while its local stage is
    // still held.
    QVERIFY(m_manager->removeFile(dropped->fileId));
    m_scheduler->holdPre.clear();
    m_scheduler->holdPost.clear();
    QTRY_COMPARE_WITH_TIMEOUT(after->state(), int(FileState::Done), longWait);
    QTRY_COMPARE_WITH_TIMEOUT(before->state(), int(FileState::Done), longWait);
}

void TestQueueSessions::handOverFailures_data()
{
    // An empty fault means that none is set, and message is only the beginning of the expected
    // text, so "503 - " matches whatever reason follows it. Each fault has count=1, which leaves
    // the service working for the follow-up file.
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("preFails");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("resubmittable");
    QTest::newRow("preset not offered") << "999: Nothing" << QString() << false << "Invalid preset" << false;
    QTest::newRow("pre-processing failed") << voicePreset << QString() << true << "Error pre processing: boom" << true;
    QTest::newRow("service error") << voicePreset << "kind=status,endpoint=submit,status=503,count=1" << false
                                   << "503 - " << true;
    QTest::newRow("not audio to the service") << voicePreset << "kind=status,endpoint=submit,status=415,count=1"
                                              << false << "Invalid audio file format" << false;
}

void TestQueueSessions::handOverFailures()
{
    QFETCH(QString, preset);
    QFETCH(QString, fault);
    QFETCH(bool, preFails);
    QFETCH(QString, message);
    QFETCH(bool, resubmittable);
    if (!fault.isEmpty())
        QVERIFY(m_service.addFault(fault));
    start(1);
    if (preFails) {
        // Stands for local work that failed: it leaves a status and a message but sets no state,
        // so the move to Error has to follow from the status.
        m_scheduler->beforePreDone = [](QueuedFile &file) {
            file.preProcessingStatus = 3;
            file.setErrorMessage("Error pre processing: boom");
        };
    }
    // Keeps the bytes alive that the raw pointer given to addWav refers to.
    const QByteArray presetText = preset.toUtf8();
    QueuedFile *file = addWav("f", 0.5, presetText.constData());
    QTRY_COMPARE_WITH_TIMEOUT(file->state(), int(FileState::Error), longWait);
    QVERIFY2(QString::fromStdString(file->errorMessage()).startsWith(message), file->errorMessage().c_str());
    QCOMPARE(file->resubmittable(), resubmittable);
    QTRY_COMPARE(m_manager->session(0)->queueItemId(), 0);

    // Cleared before the next file is added, or that one would fail its local stage as well.
    m_scheduler->beforePreDone = nullptr;
    QueuedFile *next = addWav("next");
    QTRY_COMPARE_WITH_TIMEOUT(next->state(), int(FileState::Done), longWait);
}

void TestQueueSessions::refusedLoginWaitsForLoginInfo()
{
    start(1, "wrong");
    QueuedFile *file = addWav("f");
    // Several passes must have gone by, so that the file still being Waiting shows it was held
    // back and not merely unseen.
    QTRY_VERIFY_WITH_TIMEOUT(m_service.requestCount("login") >= 1 && m_driver->passes() > 2, longWait);
    QTRY_COMPARE(m_manager->loginError(), std::string("Can't log in: Invalid username/password (401)"));
    QCOMPARE(m_manager->state(), int(ManagerState::WaitingForLoginInfo));
    QVERIFY(!m_manager->isLoggedIn());
    QCOMPARE(file->state(), int(FileState::Waiting));

    // Each pass tries again with the stored credentials.
    m_manager->setCredentials("test@brivasto.test", "secret");
    QTRY_COMPARE_WITH_TIMEOUT(file->state(), int(FileState::Done), longWait);
    QCOMPARE(m_manager->state(), int(ManagerState::Running));
}

void TestQueueSessions::addressChangeSignsInAgain()
{
    start(2);
    QueuedFile *first = addWav("first");
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), int(FileState::Done), longWait);
    const int logins = m_service.requestCount("login");
    // The address is the same as before, so the service can carry the second file too, yet setting
    // it must still drop the sign-in. One more login, not two, shows that both sessions share the
    // new one.
    m_manager->setServiceAddress(m_service.httpUrl().toStdString());
    QCOMPARE(m_manager->serviceAddress(), m_service.httpUrl().toStdString());
    QueuedFile *second = addWav("second");
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), int(FileState::Done), longWait);
    QCOMPARE(m_service.requestCount("login"), logins + 1);
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestQueueSessions)
#include "tst_queue_sessions.moc"
