#include "sessiontestkit.h"

#include <QRegularExpression>

#include <atomic>
#include <thread>

// Session workers under injected faults: refused tokens, failing, dropped,
// hanging and malformed requests, results that are not audio, and stops in
// the middle of them. Each case ends in the documented state within a
// bounded number of requests, and a job once made is kept.
class TestServiceSessionFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_kit.start()); }
    void init() { QVERIFY(m_kit.init()); }
    void cleanup() { m_kit.cleanup(); }
    void refusedUploadWaitsForTheNextSignIn();
    void refusedTokenKeepsTheJob_data();
    void refusedTokenKeepsTheJob();
    void newTokenAfterFailures_requestGoesAtOnce();
    void refusedUploadGivesUpAfterAFewSignIns();
    void presetFailureKeepsTryingWithPauses();
    void faults_data();
    void faults();
    void unwritableDestinationFailsBeforeUpload();
    void stopDuringHangingRequest_data();
    void stopDuringHangingRequest();
    void stopWithoutWaitThenDestroy();

private:
    // Signs in whenever the worker has dropped the token, as the queue
    // manager's pass does, until the worker reaches the state.
    bool signInUntil(SessionManager &worker, qint32 state);

    SessionTestKit m_kit;
};

bool TestServiceSessionFaults::signInUntil(SessionManager &worker, qint32 state)
{
    bool signedIn = true;
    m_kit.clock->advanceUntil(
        [&] {
            if (servicestate::sharedToken().isEmpty())
                signedIn = m_kit.signIn();
            return !signedIn || stateOf(worker) == state;
        },
        50, 20, SessionTestKit::waitMs);
    return signedIn && stateOf(worker) == state;
}

void TestServiceSessionFaults::refusedUploadWaitsForTheNextSignIn()
{
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(m_kit.service.revokeTokens());
    const int before = m_kit.service.requestCount("submit");
    const int jobs = m_kit.jobCount();
    worker->setFiles(m_kit.input("again.wav").toStdString(), m_kit.output("again.wav").toStdString());
    // The refused token is dropped, so that the next pass signs in again.
    WAIT_UNTIL(servicestate::sharedToken().isEmpty());
    // Many steps later, nothing more has been sent without a new token.
    QTest::qWait(800);
    QCOMPARE(m_kit.service.requestCount("submit"), before + 1);
    QCOMPARE(stateOf(*worker), qint32(SessionManager::Uploading));
    QVERIFY2(textOf(*worker).endsWith(" - signing in again"), qPrintable(textOf(*worker)));

    QVERIFY(m_kit.signIn());
    WAIT_STATE(*worker, SessionManager::ResultReady);
    QCOMPARE(m_kit.service.requestCount("submit"), before + 2);
    QCOMPARE(m_kit.jobCount(), jobs + 1);
    QCOMPARE(m_kit.outputs(), QStringList{"again.wav"});
}

void TestServiceSessionFaults::refusedTokenKeepsTheJob_data()
{
    QTest::addColumn<QString>("fault");
    // The state the worker must hold while there is no token, so that it can resume from there and
    // not upload again.
    QTest::addColumn<int>("waitingIn");
    // Revoking makes the token really invalid, so one time is enough. The 401 rows only fake the
    // refusal, twice: the first drops the token, the test signs in, the second drops the new one,
    // and the request after the next sign-in goes through.
    QTest::newRow("poll, token revoked") << "kind=revoke-tokens,endpoint=job,count=1" << int(SessionManager::Processing);
    QTest::newRow("poll, 401") << "kind=status,endpoint=job,status=401,count=2" << int(SessionManager::Processing);
    QTest::newRow("result, token revoked") << "kind=revoke-tokens,endpoint=result,count=1"
                                           << int(SessionManager::Downloading);
    QTest::newRow("result, 401") << "kind=status,endpoint=result,status=401,count=2"
                                 << int(SessionManager::Downloading);
}

void TestServiceSessionFaults::refusedTokenKeepsTheJob()
{
    QFETCH(QString, fault);
    QFETCH(int, waitingIn);
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    const int submits = m_kit.service.requestCount("submit");
    const int jobs = m_kit.jobCount();
    QVERIFY(m_kit.service.addFault(fault));
    worker->setFiles(m_kit.input("kept.wav").toStdString(), m_kit.output("kept.wav").toStdString());
    WAIT_UNTIL(servicestate::sharedToken().isEmpty());
    QCOMPARE(stateOf(*worker), qint32(waitingIn));

    QVERIFY(signInUntil(*worker, SessionManager::ResultReady));
    // The same job all along: one upload, one job, one result.
    QCOMPARE(m_kit.service.requestCount("submit"), submits + 1);
    QCOMPARE(m_kit.jobCount(), jobs + 1);
    QCOMPARE(m_kit.outputs(), QStringList{"kept.wav"});
}

void TestServiceSessionFaults::newTokenAfterFailures_requestGoesAtOnce()
{
    // A service back after a while without its tokens: the pause had grown
    // over the failures before, but the wait for the new token was the
    // pause, so the download goes as soon as the pass has signed in again.
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(m_kit.service.addFault(QStringLiteral("kind=status,endpoint=result,status=500,count=1")));
    QVERIFY(m_kit.service.addFault(QStringLiteral("kind=status,endpoint=result,status=401,count=1")));
    worker->setFiles(m_kit.input("back.wav").toStdString(), m_kit.output("back.wav").toStdString());
    WAIT_UNTIL(servicestate::sharedToken().isEmpty());
    QCOMPARE(stateOf(*worker), qint32(SessionManager::Downloading));

    QVERIFY(m_kit.signIn());
    // The clock stands still: no pause of the earlier failures runs out.
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*worker), qint32(SessionManager::ResultReady), SessionTestKit::waitMs);
    QCOMPARE(m_kit.outputs(), QStringList{"back.wav"});
}

void TestServiceSessionFaults::refusedUploadGivesUpAfterAFewSignIns()
{
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    const int submits = m_kit.service.requestCount("submit");
    const int jobs = m_kit.jobCount();
    // Without a count the fault stays, so each upload is refused however often the test signs in.
    QVERIFY(m_kit.service.addFault(QStringLiteral("kind=status,endpoint=submit,status=401")));
    worker->setFiles(m_kit.input("refused.wav").toStdString(), m_kit.output("refused.wav").toStdString());
    QVERIFY(signInUntil(*worker, SessionManager::LastRequestFailed));
    // The first refusal counts towards the limit, so the number of uploads equals the limit and
    // not one more.
    QCOMPARE(m_kit.service.requestCount("submit"), submits + SessionTestKit::fastRetries().maxUploadRefusals);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    QVERIFY2(worker->lastMessage().rfind("401 - ", 0) == 0, worker->lastMessage().c_str());
    QVERIFY(worker->resubmittable());
    QCOMPARE(m_kit.jobCount(), jobs);
    QVERIFY(m_kit.outputs().isEmpty());
}

void TestServiceSessionFaults::presetFailureKeepsTryingWithPauses()
{
    QVERIFY(m_kit.service.addFault(QStringLiteral("kind=status,endpoint=presets,status=503")));
    QVERIFY(m_kit.signIn());
    RetryPolicy policy = SessionTestKit::fastRetries();
    policy.baseDelayMs = 300;
    policy.maxDelayMs = 600;
    const int before = m_kit.service.requestCount("presets");
    const auto requests = [&] { return m_kit.service.requestCount("presets") - before; };
    auto worker = m_kit.startWorker(SessionTestKit::transferLimitMs, policy);
    QTRY_VERIFY_WITH_TIMEOUT(worker->lastMessage().rfind("503 - ", 0) == 0, SessionTestKit::waitMs);
    QCOMPARE(stateOf(*worker), qint32(SessionManager::GettingPresets));
    QCOMPARE(textOf(*worker), QString("Getting Presets"));
    QVERIFY(!worker->resetToWaiting(true));
    QCOMPARE(requests(), 1);
    // Pauses of 300, 600, 600, ... ms after the first attempt. While the
    // clock stands still for a few steps (a step is 100 ms, and without the
    // pauses there would be one request per step) nothing goes out; once it
    // has moved on by the pause, the next request does.
    struct Step
    {
        int advanceMs;
        int requestsAfter;
    };
    int expected = 1;
    // One millisecond short of each pause, nothing; at the pause, a request.
    for (const Step step : {Step{299, 1}, Step{1, 2}, Step{599, 2}, Step{1, 3}, Step{600, 4}}) {
        QTest::qWait(200);
        QCOMPARE(requests(), expected);
        m_kit.clock->advance(step.advanceMs);
        expected = step.requestsAfter;
        QTRY_COMPARE_WITH_TIMEOUT(requests(), expected, SessionTestKit::waitMs);
    }
    QVERIFY(m_kit.service.reset());
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
}

void TestServiceSessionFaults::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message"); // prefix, or contained text when it starts with "*"
    QTest::addColumn<bool>("plainHttp");
    QTest::addColumn<QString>("endpoint"); // where the fault is, and
    QTest::addColumn<int>("maxRequests");  // how many requests it may see at most
    QTest::addColumn<int>("jobs");         // jobs made on the service
    const int failed = SessionManager::LastRequestFailed;
    const int ready = SessionManager::ResultReady;
    // Qt sends a request again (up to twice) when the connection closes
    // before the reply has begun, so a request cut short may reach the
    // service three times.
    const int attempts = SessionTestKit::fastRetries().minAttempts;
    const int resent = 3;
    const QString lostAfterBody = QStringLiteral("The connection was lost after the whole file was sent");

    // An upload is never sent twice by the worker: one that failed may have
    // made a job all the same.
    QTest::newRow("submit 503") << QString("kind=status,endpoint=submit,status=503,count=1") << failed << "503 - "
                                << false << "submit" << 1 << 0;
    QTest::newRow("submit dropped once") << QString("kind=drop-upload,endpoint=submit,after=20000,count=1") << ready
                                         << "" << false << "submit" << resent << 1;
    // The whole (small) body was out before the connection went: the
    // service may have the file, so the user decides.
    QTest::newRow("submit dropped always") << QString("kind=drop-upload,endpoint=submit,after=20000") << failed
                                           << lostAfterBody << false << "submit" << resent << 0;
    QTest::newRow("submit reset") << QString("kind=reset,endpoint=submit") << failed << lostAfterBody << false << "submit"
                                  << resent << 0;
    QTest::newRow("submit hangs") << QString("kind=hang,endpoint=submit,count=1") << failed << "*timed out" << false
                                  << "submit" << 1 << 0;
    QTest::newRow("submit malformed") << QString("kind=malformed,endpoint=submit,count=1") << failed
                                      << "Error parsing response" << false << "submit" << 1 << 0;

    // The job is paid for: a poll that fails for a passing reason is tried
    // again, a few times, before the file fails.
    QTest::newRow("job 500 once") << QString("kind=status,endpoint=job,status=500,count=1") << ready << "" << false
                                  << "job" << 100 << 1;
    QTest::newRow("job 500 always") << QString("kind=status,endpoint=job,status=500") << failed << "500 - " << false
                                    << "job" << attempts << 1;
    // A connection reset before any reply is a service out of reach, not a
    // failed job: polled again past the limits until it answers.
    QTest::newRow("job reset past the limits") << QString("kind=reset,endpoint=job,count=%1").arg(resent * attempts)
                                               << ready << "" << false << "job" << 100 << 1;
    QTest::newRow("job hangs once") << QString("kind=hang,endpoint=job,count=1") << ready << "" << false << "job" << 100
                                    << 1;
    QTest::newRow("job malformed twice") << QString("kind=malformed,endpoint=job,count=2") << ready << "" << false
                                         << "job" << 100 << 1;
    QTest::newRow("job malformed always") << QString("kind=malformed,endpoint=job") << failed << "Error parsing response"
                                          << false << "job" << attempts << 1;
    QTest::newRow("job {} always") << QString("kind=body,endpoint=job,body={}") << failed
                                   << "Job status not found in response" << false << "job" << attempts << 1;
    QTest::newRow("job unknown") << QString("kind=status,endpoint=job,status=404") << failed << "404 - " << false << "job"
                                 << 1 << 1;

    QTest::newRow("result 500 once") << QString("kind=status,endpoint=result,status=500,count=1") << ready << ""
                                     << false << "result" << 2 << 1;
    QTest::newRow("result 500 always") << QString("kind=status,endpoint=result,status=500") << failed << "500 - "
                                       << false << "result" << attempts << 1;
    QTest::newRow("result dropped once") << QString("kind=drop-download,endpoint=result,after=30000,count=1") << ready
                                         << "" << false << "result" << 2 << 1;
    QTest::newRow("result dropped always") << QString("kind=drop-download,endpoint=result,after=30000") << failed
                                           << "200 - " << false << "result" << attempts << 1;
    QTest::newRow("result dropped always, plain http") << QString("kind=drop-download,endpoint=result,after=30000")
                                                       << failed << "200 - " << true << "result" << attempts << 1;
    QTest::newRow("result hangs once") << QString("kind=hang,endpoint=result,count=1") << ready << "" << false
                                       << "result" << 2 << 1;
    // Not audio: refused at once, never written, not asked for again.
    QTest::newRow("result is JSON") << QString("kind=body,endpoint=result,body={}") << failed
                                    << "The service returned no audio: the reply is application/json" << false
                                    << "result" << 1 << 1;
    QTest::newRow("result has a JSON type")
        << QString("kind=content-type,endpoint=result,contentType=application/json") << failed
        << "The service returned no audio: the reply is application/json" << false << "result" << 1 << 1;
    QTest::newRow("result is empty") << QString("kind=body,endpoint=result,contentType=audio/wav") << failed
                                     << "The service returned no audio: the reply is empty" << false << "result" << 1
                                     << 1;
}

void TestServiceSessionFaults::faults()
{
    QFETCH(QString, fault);
    QFETCH(int, state);
    QFETCH(QString, message);
    QFETCH(bool, plainHttp);
    QFETCH(QString, endpoint);
    QFETCH(int, maxRequests);
    QFETCH(int, jobs);
    // Must come before the sign-in, so that the token and the worker's requests belong to the
    // plain address.
    if (plainHttp)
        m_kit.tokens->setHost(m_kit.service.httpUrl().toStdString());
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(worker->selectPreset("103: Unchanged"));
    const int jobsBefore = m_kit.jobCount();
    // Counted per endpoint, so requests to the other endpoints do not use up the row's limit.
    const int requestsBefore = m_kit.service.requestCount(endpoint);
    QVERIFY(m_kit.service.addFault(fault));
    worker->setFiles(m_kit.input("fault.wav", 4.0).toStdString(), m_kit.output("fault.wav").toStdString());
    WAIT_STATE(*worker, state);
    const int requests = m_kit.service.requestCount(endpoint) - requestsBefore;
    // The lower bound shows that the faulty endpoint was really reached. Without it, a row could
    // pass with its fault unused.
    QVERIFY2(requests >= 1 && requests <= maxRequests, qPrintable(QString::number(requests)));
    QCOMPARE(m_kit.jobCount(), jobsBefore + jobs);
    if (state == SessionManager::ResultReady) {
        QCOMPARE(m_kit.outputs(), QStringList{"fault.wav"});
        return;
    }
    const QString text = QString::fromStdString(worker->lastMessage());
    // For example, "*timed out" accepts the words anywhere in the message, while "503 - " must
    // stand at its start.
    if (message.startsWith('*'))
        QVERIFY2(text.contains(message.mid(1)), qPrintable(text));
    else
        QVERIFY2(text.startsWith(message), qPrintable(text));
    // Holds for each failing row, including results that were not audio: the fault lay with the
    // service and not with the input file.
    QVERIFY(worker->resubmittable());
    QVERIFY(m_kit.outputs().isEmpty());

    // The worker is not stuck: the next file goes through.
    QVERIFY(m_kit.service.reset());
    QVERIFY(worker->resetToWaiting(true));
    worker->setFiles(m_kit.input("next.wav", 1.0).toStdString(), m_kit.output("next.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::ResultReady);
    // The failed file's name must not turn up here even after the worker has moved on.
    QCOMPARE(m_kit.outputs(), QStringList{"next.wav"});
}

void TestServiceSessionFaults::unwritableDestinationFailsBeforeUpload()
{
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    const int submits = m_kit.service.requestCount("submit");
    // A plain file where the folder should be: refused even for root.
    const QString blocked = m_kit.dir->filePath("blocked");
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    worker->setFiles(m_kit.input("take.wav").toStdString(), (blocked + "/take.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::LastRequestFailed);
    QCOMPARE(QString::fromStdString(worker->lastMessage()),
             "Cannot write to " + QDir::toNativeSeparators(blocked) + ": it is not a folder");
    QVERIFY(worker->resubmittable());
    // The folder is checked before anything is sent, so no credit is spent on a result that could
    // not be saved.
    QCOMPARE(m_kit.service.requestCount("submit"), submits);
}

void TestServiceSessionFaults::stopDuringHangingRequest_data()
{
    // The endpoint must stay the last part of this text, because the test cuts it out by position.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("state");
    QTest::newRow("poll") << "kind=hang,endpoint=job" << int(SessionManager::Processing);
    QTest::newRow("result") << "kind=hang,endpoint=result" << int(SessionManager::Downloading);
    QTest::newRow("upload") << "kind=hang,endpoint=submit" << int(SessionManager::Uploading);
}

void TestServiceSessionFaults::stopDuringHangingRequest()
{
    QFETCH(QString, fault);
    QFETCH(int, state);
    QVERIFY(m_kit.signIn());
    // Far beyond any wait of this test: only the stop can end the request.
    auto worker = m_kit.startWorker(10 * 60 * 1000);
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(m_kit.service.addFault(fault));
    const int requests = m_kit.service.requestCount(fault.section('=', 2));
    worker->setFiles(m_kit.input("stuck.wav").toStdString(), m_kit.output("stuck.wav").toStdString());
    WAIT_STATE(*worker, state);
    WAIT_UNTIL(m_kit.service.requestCount(fault.section('=', 2)) > requests);
    std::atomic_bool stopped{false};
    std::thread stopper([&] {
        worker->stopThread(true, false);
        stopped = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(stopped, SessionTestKit::waitMs);
    stopper.join();
    QVERIFY(!worker->isRunning());
    QVERIFY(worker->isFinished());
    qint32 last = -1;
    QVERIFY(!worker->getState(last));
    // Nothing partial is left.
    QVERIFY(m_kit.outputs().isEmpty());
}

void TestServiceSessionFaults::stopWithoutWaitThenDestroy()
{
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    // Slows the upload, so that the thread is still busy sending when the stop and the destruction
    // follow.
    QVERIFY(m_kit.service.addFault(QStringLiteral("kind=slow,endpoint=submit,rate=100000")));
    worker->setFiles(m_kit.input("going.wav", 30.0).toStdString(), m_kit.output("going.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::Uploading);
    // Returns without waiting for the thread. isRunning turns false with the request to stop, so
    // it does not prove that the thread has ended; isFinished tells that.
    worker->stopThread(false, true);
    QVERIFY(!worker->isRunning());
    worker.reset(); // must wait for the thread, not free what it still uses

    // A running worker destroyed without a stop ends its thread itself.
    auto other = m_kit.startWorker();
    // Waiting for this state makes sure the thread is past its start and idle when the worker is
    // destroyed.
    WAIT_STATE(*other, SessionManager::WaitingForInput);
    other.reset();
}

QTEST_GUILESS_MAIN(TestServiceSessionFaults)
#include "tst_service_sessionfaults.moc"
