/*
 * Runs SessionManager workers on their own threads and watches them from the test thread, through
 * their state, texts, progress numbers and result path. A typical case signs in, starts a worker,
 * waits for WaitingForInput, hands over a file with setFiles and waits for the state it should end
 * in. The kit with its development service is shared by the whole class, so request counts are
 * compared with a count taken earlier in the same test. The last test replaces that service with a
 * scripted one.
 */
#include "sessiontestkit.h"
#include "cannedserver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

// Session workers on their own threads against the development service:
// the road of a file from hand-over to result, its texts and its endings.
class TestServiceSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test; if it fails, Qt Test runs none of them. init() and
    // cleanup() surround each test function, and each data row of one.
    void initTestCase() { QVERIFY(m_kit.start()); }
    void init() { QVERIFY(m_kit.init()); }
    void cleanup() { m_kit.cleanup(); }
    void notRunningWorkerReportsNothing();
    void stopRightAfterStart();
    void waitsForTokenThenFetchesPresets();
    void processesFilesEndToEnd();
    void showsProcessingProgress();
    void pollsOfALongJobGrowApart();
    void insufficientCredit();
    void notAudioIsNotResubmittable();
    void cancelDuringUpload();
    void resetDuringPollDropsTheOldJob();
    void cannedJobStatus_data();
    void cannedJobStatus();

private:
    // Workers are locals of the test functions, so they are destroyed, even after a failed check,
    // before cleanup() touches the kit.
    SessionTestKit m_kit;
};

void TestServiceSession::notRunningWorkerReportsNothing()
{
    SessionManager worker;
    // An arbitrary value that must survive: a call that returns false leaves its output argument
    // alone.
    qint32 state = 77;
    std::string text = "unchanged";
    QVERIFY(!worker.getState(state));
    QCOMPARE(state, 77);
    QVERIFY(!worker.stateText(text));
    QCOMPARE(text, std::string("unchanged"));
    QVERIFY(!worker.resetToWaiting(true));
    std::vector<std::string> presets;
    QVERIFY(!worker.copyPresets(presets));
    QVERIFY(!worker.selectPreset("101: Voice: clean"));
    qint64 time = 5;
    float credit = 5;
    // Unlike the calls above, getCredit has no result to check and overwrites both arguments: time
    // 0 and credit -1 are what a worker that never ran reports.
    worker.getCredit(time, credit);
    QCOMPARE(time, qint64(0));
    QCOMPARE(credit, -1.0f);

    SessionManager next;
    // Ids are consecutive, so no other SessionManager may be created between these two.
    QCOMPARE(next.workerId(), worker.workerId() + 1);
    QVERIFY(worker.workerId() >= 1000);
}

void TestServiceSession::stopRightAfterStart()
{
    // Nothing is waited for between start and stop, so the stop may reach the thread before it has
    // done any work; repeating it gives different timings a chance.
    for (int i = 0; i < 5; ++i) {
        SessionManager worker;
        QVERIFY(worker.startThread(true));
        // A second start is refused while the first one is in force.
        QVERIFY(!worker.startThread(true));
        worker.stopThread(true, false);
        QVERIFY(!worker.isRunning());
        QVERIFY(worker.isFinished());
    }
    QVERIFY(!SessionManager().startThread(false));
}

void TestServiceSession::waitsForTokenThenFetchesPresets()
{
    const int before = m_kit.service.requestCount("presets");
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::LoggingIn);
    QCOMPARE(textOf(*worker), QString("Logging In"));
    // Gives the worker time for several steps, so that the unchanged state and request count below
    // show it is really held back by the missing token.
    QTest::qWait(400);
    QCOMPARE(stateOf(*worker), qint32(SessionManager::LoggingIn));
    // A reset cannot be used to skip the login: it is refused until the worker has its presets.
    QVERIFY(!worker->resetToWaiting(true));
    QCOMPARE(m_kit.service.requestCount("presets"), before);

    QVERIFY(m_kit.signIn());
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QCOMPARE(textOf(*worker), QString("Waiting For Input File"));
    std::vector<std::string> presets;
    QVERIFY(worker->copyPresets(presets));
    QVERIFY(std::find(presets.begin(), presets.end(), "101: Voice: clean") != presets.end());
    QVERIFY(worker->selectPreset("101: Voice: clean"));
    // A preset is chosen by its whole text, case included; neither a prefix nor another spelling
    // will do.
    QVERIFY(!worker->selectPreset("101: Voice"));
    QVERIFY(!worker->selectPreset("101: voice: clean"));
    QVERIFY(worker->resetToWaiting(false));
}

void TestServiceSession::processesFilesEndToEnd()
{
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    // This preset hands the audio back as it was, which is what allows the byte-for-byte
    // comparison with the input below.
    QVERIFY(worker->selectPreset("103: Unchanged"));
    const QString first = m_kit.input("Take.WAV", 3.0);
    worker->setQueueItemId(17);
    worker->setFiles(first.toStdString(), m_kit.output("take.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::ResultReady);
    QCOMPARE(textOf(*worker), QString("Previous Job Ready - Waiting For Request"));
    QCOMPARE(QString::fromStdString(worker->resultPath()), QDir::toNativeSeparators(m_kit.output("take.wav")));
    QVERIFY(testaudio::readAll(m_kit.output("take.wav")) == testaudio::readAll(first));
    QCOMPARE(worker->queueItemId(), 17);
    qint64 creditTime = 0;
    float credit = 0;
    worker->getCredit(creditTime, credit);
    QCOMPARE(credit, 997.0f); // three seconds of audio
    QVERIFY(qAbs(creditTime - QDateTime::currentMSecsSinceEpoch()) < 60000);

    // Handed over while waiting to be collected: uploaded without a reset,
    // and the taken name is kept by writing beside it.
    QVERIFY(worker->selectPreset("101: Voice: clean"));
    const QString second = m_kit.input("second.wav", 1.0);
    worker->setFiles(second.toStdString(), m_kit.output("take.wav").toStdString());
    const QString beside = QDir::toNativeSeparators(m_kit.output("take (1).wav"));
    // The state is still ResultReady from the first job, so waiting for the state alone could
    // succeed before the second file has even started. The changed result path shows that the
    // second result is there.
    WAIT_UNTIL(QString::fromStdString(worker->resultPath()) == beside);
    WAIT_STATE(*worker, SessionManager::ResultReady);
    QVERIFY(testaudio::readAll(m_kit.output("take (1).wav")).size() > 44);
    QVERIFY(testaudio::readAll(m_kit.output("take (1).wav")) != testaudio::readAll(second)); // gain applied
    // The parentheses around the list keep the macro from taking its comma as an argument
    // separator. Comparing the whole listing also shows that no partial file is left behind.
    QCOMPARE(m_kit.outputs(), (QStringList{"take (1).wav", "take.wav"}));

    QVERIFY(worker->resetToWaiting(true));
    // Checked without waiting: the new state is in place when resetToWaiting returns, and the
    // queue item id is cleared with it.
    QCOMPARE(stateOf(*worker), qint32(SessionManager::WaitingForInput));
    QCOMPARE(worker->queueItemId(), 0);
}

void TestServiceSession::showsProcessingProgress()
{
    QVERIFY(m_kit.service.setJobSeconds(2.0));
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    worker->setFiles(m_kit.input("slow.wav").toStdString(), m_kit.output("slow.wav").toStdString());
    // Matches 1 to 99 percent only, so neither the 0% at the start nor a finished job can satisfy
    // it.
    const QRegularExpression progress("^Processing File Processing [1-9][0-9]?%$");
    WAIT_UNTIL(progress.match(textOf(*worker)).hasMatch());
    // The same as numbers: the text's percentage, no bytes.
    SessionManager::Progress numbers;
    QVERIFY(worker->progress(numbers));
    // The worker runs on between the text and this call and may have left Processing by now, so
    // the numbers are checked only if it has not.
    if (numbers.state == SessionManager::Processing) {
        QVERIFY2(numbers.percent > 0.0 && numbers.percent < 100.0, qPrintable(QString::number(numbers.percent)));
        QCOMPARE(numbers.total, qint64(0));
    }
    QVERIFY(m_kit.service.finishJobs());
    WAIT_STATE(*worker, SessionManager::ResultReady);
}

void TestServiceSession::pollsOfALongJobGrowApart()
{
    QVERIFY(m_kit.service.setJobSeconds(60));
    QVERIFY(m_kit.signIn());
    // Built by hand because the kit's startWorker returns a worker already started, while the
    // pauses here are set before startThread.
    auto worker = std::make_unique<SessionManager>();
    RetryPolicy policy = SessionTestKit::fastRetries();
    // With the kit's clock in the policy, the test decides how fast the worker's pauses run out.
    policy.clock = m_kit.clock;
    worker->setRetryPolicy(policy);
    // Every 100 ms for the first 400 ms, then doubling up to a second.
    worker->setPollPauses(100, 400, 1000);
    worker->startThread(true);
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    const int before = m_kit.service.requestCount("job");
    worker->setFiles(m_kit.input("long.wav").toStdString(), m_kit.output("long.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::Processing);
    // Four seconds of the worker's clock, at four times the real pace: each
    // poll (real time) lets the clock run on a little, so the pauses only
    // come out longer.
    const qint64 from = m_kit.clock->nowMs();
    QVERIFY(m_kit.clock->advanceUntil([&] { return m_kit.clock->nowMs() - from >= 4000; }, 20));
    // At once, at 0.1, 0.2, 0.3 and 0.4 s, then 0.6, 1.0, 1.8, 2.8 and 3.8:
    // ten where the young pace would have made forty.
    const int polls = m_kit.service.requestCount("job") - before;
    // After 0.4 s the pauses are 200, 400 and 800 ms, then 1000 each, since doubling to 1600 would
    // pass the limit. The upper bound leaves room for two polls beyond the ten; the lower one
    // accepts the five of the young pace alone.
    QVERIFY2(polls >= 5 && polls <= 12, qPrintable(QString::number(polls)));
    // The job must still be running, or the low count could come from an early end instead of the
    // longer pauses.
    QCOMPARE(stateOf(*worker), qint32(SessionManager::Processing));
}

void TestServiceSession::insufficientCredit()
{
    // One credit against five seconds of audio, so the service has to refuse the job.
    QVERIFY(m_kit.service.setCredit("test@brivasto.test", 1));
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    worker->setFiles(m_kit.input("long.wav", 5.0).toStdString(), m_kit.output("long.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::LastRequestFailed);
    // lastMessage carries the reason, while the state text below only says that the last request
    // failed.
    QCOMPARE(worker->lastMessage(), std::string("Error: Insufficient credit to proceed"));
    QCOMPARE(textOf(*worker), QString("Error at last request - Waiting For Input File"));
    QVERIFY(worker->resubmittable());
    qint64 time = 0;
    float credit = -1;
    worker->getCredit(time, credit);
    // Starting from -1 shows that the value was really filled in; it is still 1, so the refused
    // job cost nothing.
    QCOMPARE(credit, 1.0f);
    QVERIFY(m_kit.outputs().isEmpty());
}

void TestServiceSession::notAudioIsNotResubmittable()
{
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    const QString path = m_kit.dir->filePath("notes.wav");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is not audio at all, just text in a file named .wav\n");
    // Closing flushes QFile's buffer; without it the worker could find an empty or partial file.
    file.close();
    worker->setFiles(path.toStdString(), m_kit.output("notes.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::LastRequestFailed);
    QCOMPARE(worker->lastMessage(), std::string("Invalid audio file format"));
    QVERIFY(!worker->resubmittable());

    // The next file starts over as resubmittable.
    QVERIFY(worker->resetToWaiting(true));
    worker->setFiles("/nonexistent/take.flac", m_kit.output("x.wav").toStdString());
    // The reset above moved the worker out of LastRequestFailed, so this wait cannot be satisfied
    // by the earlier failure.
    WAIT_STATE(*worker, SessionManager::LastRequestFailed);
    QVERIFY(worker->resubmittable());
    QVERIFY(!worker->lastMessage().empty());
}

void TestServiceSession::cancelDuringUpload()
{
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    // Added before the file is handed over, so that the upload is slow from its first byte and the
    // cancel surely falls in the middle of it.
    QVERIFY(m_kit.service.addFault(QStringLiteral("kind=slow,endpoint=submit,rate=200000")));
    worker->setFiles(m_kit.input("big.wav", 120.0).toStdString(), m_kit.output("big.wav").toStdString());
    const QRegularExpression uploading("^Uploading File: [1-9][0-9]* KB$");
    QTRY_VERIFY_WITH_TIMEOUT(uploading.match(textOf(*worker)).hasMatch(), SessionTestKit::waitMs);
    // The upload as numbers: bytes sent of the request body's whole size.
    const qint64 wavBytes = QFileInfo(m_kit.dir->filePath("big.wav")).size();
    SessionManager::Progress numbers;
    // Text and numbers come from separate calls, so the numbers are asked for again until a total
    // is known.
    QTRY_VERIFY_WITH_TIMEOUT(worker->progress(numbers) && numbers.total > 0, SessionTestKit::waitMs);
    QCOMPARE(numbers.state, qint32(SessionManager::Uploading));
    // The total may exceed the file size because the request body wraps the file in further form
    // data.
    QVERIFY2(numbers.total >= wavBytes && numbers.done > 0 && numbers.done <= numbers.total,
             qPrintable(QStringLiteral("%1 of %2").arg(numbers.done).arg(numbers.total)));
    QElapsedTimer clock;
    clock.start();
    worker->cancel();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    // Cancelling has to break off the running request; letting the slowed upload finish first
    // would not count.
    QVERIFY(clock.elapsed() < 5000);
    // A cancel ends in WaitingForInput and not in LastRequestFailed, so only the message tells
    // what happened.
    QCOMPARE(worker->lastMessage(), std::string("Cancelled by user"));
    QVERIFY(m_kit.outputs().isEmpty());
}

void TestServiceSession::resetDuringPollDropsTheOldJob()
{
    // The queue manager removes the item while its job is processing and
    // hands the worker the next file at once: the old job's result must not
    // end up under the new file's name.
    QVERIFY(m_kit.service.setJobSeconds(1.0));
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(worker->selectPreset("103: Unchanged"));
    worker->setFiles(m_kit.input("a.wav", 1.0).toStdString(), m_kit.output("a.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::Processing);
    worker->cancel();
    // Called right after cancel(), with no wait for the worker to notice: the reset must be
    // accepted even while a poll is under way.
    QVERIFY(worker->resetToWaiting(true));
    // Twice as long as the first file, so with the unchanged preset the bytes of the result tell
    // which of the two jobs it came from.
    const QString b = m_kit.input("b.wav", 2.0);
    worker->setFiles(b.toStdString(), m_kit.output("b.wav").toStdString());
    // A result of either job would end this wait; the comparisons below then decide whether it was
    // the right one.
    WAIT_UNTIL(!worker->resultPath().empty());
    WAIT_STATE(*worker, SessionManager::ResultReady);
    QCOMPARE(QString::fromStdString(worker->resultPath()), QDir::toNativeSeparators(m_kit.output("b.wav")));
    QVERIFY(testaudio::readAll(m_kit.output("b.wav")) == testaudio::readAll(b));
    QCOMPARE(m_kit.outputs(), QStringList{"b.wav"});
}

void TestServiceSession::cannedJobStatus_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text"); // stateText in 32, lastMessage in 128
    // The worker's text is "Processing File " followed by the job's own status text, which rounds
    // 41.5 to 42.
    QTest::newRow("processing 41.5") << QByteArray(R"({"id": 5, "status": 6, "percentComplete": 41.5})")
                                     << int(SessionManager::Processing) << "Processing File Processing 42%";
    QTest::newRow("offered") << QByteArray(R"({"id": 5, "status": 4})") << int(SessionManager::Processing)
                             << "Processing File Offered";
    // The credit in the failing rows is read back at the end of the test, to show that it is taken
    // over from a failed job's reply too.
    QTest::newRow("failed") << QByteArray(R"({"id": 5, "status": 11, "owner": {"credit": 40}})")
                            << int(SessionManager::LastRequestFailed) << "Error processing file (err 11)";
    QTest::newRow("insufficient") << QByteArray(R"({"id": 5, "status": 12, "owner": {"credit": 40}})")
                                  << int(SessionManager::LastRequestFailed) << "Error: Insufficient credit to proceed";
    // A code without a name still ends the job as failed, with the number in the message, instead
    // of being polled on and on.
    QTest::newRow("status 13") << QByteArray(R"({"id": 5, "status": 13, "owner": {"credit": 40}})")
                               << int(SessionManager::LastRequestFailed) << "Error processing file (err 13)";
}

void TestServiceSession::cannedJobStatus()
{
    // A scripted service for replies the development service never gives:
    // an empty preset list, exact percentages, unknown status codes.
    QFETCH(QByteArray, job);
    QFETCH(int, state);
    QFETCH(QString, text);
    // Declared before the worker and therefore destroyed after it, so the server outlives the
    // thread that talks to it.
    CannedServer canned;
    canned.setJson("/AudioPresets", R"({"presets": []})");
    canned.setJson("/Jobs", R"({"id": 5})");
    // The path must carry the id given in the reply to /Jobs, since the worker builds its poll
    // from it.
    canned.setJson("/Jobs/5", job);
    // Host and token are set directly, without a sign-in, and before the worker starts, because it
    // asks for the presets as soon as it finds a token.
    servicestate::setCurrentApiHost(canned.baseUrl());
    servicestate::setSharedToken("canned");
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    // Filled beforehand to show that copyPresets replaces the contents instead of adding to them.
    std::vector<std::string> presets{"x"};
    QVERIFY(worker->copyPresets(presets));
    QVERIFY(presets.empty());
    worker->setFiles(m_kit.input("c.wav").toStdString(), m_kit.output("c.wav").toStdString());
    WAIT_STATE(*worker, state);
    if (state == SessionManager::Processing) {
        // Retried because the worker can be in Processing before the first poll's reply has given
        // it this text.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*worker), text, SessionTestKit::waitMs);
    } else {
        QCOMPARE(QString::fromStdString(worker->lastMessage()), text);
        qint64 time = 0;
        float credit = 0;
        worker->getCredit(time, credit);
        QCOMPARE(credit, 40.0f);
    }
    // The canned server answers on this thread, so let it serve the last
    // poll instead of blocking in a waiting stop.
    worker->stopThread(false, false);
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), SessionTestKit::waitMs);
    // The upload carried preset 0: the list was empty, nothing was chosen.
    bool sawUpload = false;
    for (const CannedServer::Request &request : canned.requests()) {
        if (request.path == "/Jobs") {
            sawUpload = true;
            // The blank line ends the headers of the form part and the next line break ends its
            // value, so exactly "0" matches, not a number that merely starts or ends with it.
            QVERIFY(request.body.contains("name=\"presetId\"\r\n\r\n0\r\n"));
        }
    }
    // Without this check the loop would pass unnoticed if no upload had been recorded.
    QVERIFY(sawUpload);
}

QTEST_GUILESS_MAIN(TestServiceSession)
#include "tst_service_session.moc"
