#include "sessiontestkit.h"

#include <QElapsedTimer>
#include <QRegularExpression>

// Session workers under injected faults: refused tokens, failing, dropped,
// hanging and malformed requests, and stops in the middle of them. Each case
// ends in the documented state within a bounded time.
class TestServiceSessionFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_kit.start()); }
    void init() { QVERIFY(m_kit.init()); }
    void cleanup() { m_kit.cleanup(); }
    void refusedTokenRepeatsTheRequest();
    void presetFailureKeepsTrying();
    void faults_data();
    void faults();
    void stopDuringHangingRequest();
    void stopWithoutWaitThenDestroy();

private:
    SessionTestKit m_kit;
};

void TestServiceSessionFaults::refusedTokenRepeatsTheRequest()
{
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(m_kit.service.revokeTokens());
    const int before = m_kit.service.requestCount("submit");
    worker->setFiles(m_kit.input("again.wav").toStdString(), m_kit.output("again.wav").toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(m_kit.service.requestCount("submit") >= before + 3, SessionTestKit::waitMs);
    QCOMPARE(stateOf(*worker), qint32(SessionManager::Uploading));
    QVERIFY(worker->lastMessage().empty());

    QVERIFY(m_kit.signIn());
    WAIT_STATE(*worker, SessionManager::ResultReady);
    QVERIFY(QFile::exists(m_kit.output("again.wav")));
}

void TestServiceSessionFaults::presetFailureKeepsTrying()
{
    QVERIFY(m_kit.service.addFault(QStringLiteral("kind=status,endpoint=presets,status=503")));
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    QTRY_VERIFY_WITH_TIMEOUT(worker->lastMessage().rfind("503 - ", 0) == 0, SessionTestKit::waitMs);
    QCOMPARE(stateOf(*worker), qint32(SessionManager::GettingPresets));
    QCOMPARE(textOf(*worker), QString("Getting Presets"));
    QVERIFY(!worker->resetToWaiting(true));
    QVERIFY(m_kit.service.reset());
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
}

void TestServiceSessionFaults::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message"); // prefix, or contained text when it starts with "*"
    QTest::addColumn<bool>("plainHttp");
    const int failed = SessionManager::LastRequestFailed;
    QTest::newRow("submit 503") << "kind=status,endpoint=submit,status=503,count=1" << failed << "503 - " << false;
    // Qt sends an upload again once when the connection drops before the
    // reply; a second drop is the failure.
    QTest::newRow("submit dropped once") << "kind=drop-upload,endpoint=submit,after=20000,count=1"
                                         << int(SessionManager::ResultReady) << "" << false;
    QTest::newRow("submit dropped always") << "kind=drop-upload,endpoint=submit,after=20000" << failed << " - "
                                           << false;
    QTest::newRow("submit hangs") << "kind=hang,endpoint=submit,count=1" << failed << "*timed out" << false;
    QTest::newRow("submit malformed") << "kind=malformed,endpoint=submit,count=1" << failed
                                      << "Error parsing response" << false;
    QTest::newRow("job 500") << "kind=status,endpoint=job,status=500,count=1" << failed << "500 - " << false;
    QTest::newRow("job hangs") << "kind=hang,endpoint=job,count=1" << failed << "*timed out" << false;
    QTest::newRow("job malformed") << "kind=malformed,endpoint=job,count=1" << failed << "Error parsing response"
                                   << false;
    QTest::newRow("result 500") << "kind=status,endpoint=result,status=500,count=1" << failed << "500 - " << false;
    QTest::newRow("result dropped") << "kind=drop-download,endpoint=result,after=30000,count=1" << failed << "200 - "
                                    << false;
    QTest::newRow("result dropped, plain http") << "kind=drop-download,endpoint=result,after=30000,count=1" << failed
                                                << "200 - " << true;
    QTest::newRow("result hangs") << "kind=hang,endpoint=result,count=1" << failed << "*timed out" << false;
}

void TestServiceSessionFaults::faults()
{
    QFETCH(QString, fault);
    QFETCH(int, state);
    QFETCH(QString, message);
    QFETCH(bool, plainHttp);
    if (plainHttp)
        m_kit.tokens->setHost(m_kit.service.httpUrl().toStdString());
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(worker->selectPreset("103: Unchanged"));
    QVERIFY(m_kit.service.addFault(fault));
    worker->setFiles(m_kit.input("fault.wav", 4.0).toStdString(), m_kit.output("fault.wav").toStdString());
    WAIT_STATE(*worker, state);
    if (state == SessionManager::ResultReady) {
        QCOMPARE(m_kit.outputs(), QStringList{"fault.wav"});
        return;
    }
    const QString text = QString::fromStdString(worker->lastMessage());
    if (message.startsWith('*'))
        QVERIFY2(text.contains(message.mid(1)), qPrintable(text));
    else
        QVERIFY2(text.startsWith(message), qPrintable(text));
    QVERIFY(worker->resubmittable());
    QVERIFY(m_kit.outputs().isEmpty());

    // The worker is not stuck: the next file goes through.
    QVERIFY(m_kit.service.reset());
    QVERIFY(worker->resetToWaiting(true));
    worker->setFiles(m_kit.input("next.wav", 1.0).toStdString(), m_kit.output("next.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::ResultReady);
    QCOMPARE(m_kit.outputs(), QStringList{"next.wav"});
}

void TestServiceSessionFaults::stopDuringHangingRequest()
{
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(m_kit.service.addFault(QStringLiteral("kind=hang,endpoint=job")));
    worker->setFiles(m_kit.input("stuck.wav").toStdString(), m_kit.output("stuck.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::Processing);
    QElapsedTimer clock;
    clock.start();
    worker->stopThread(true, false);
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(!worker->isRunning());
    QVERIFY(worker->isFinished());
    qint32 state = -1;
    QVERIFY(!worker->getState(state));
}

void TestServiceSessionFaults::stopWithoutWaitThenDestroy()
{
    QVERIFY(m_kit.signIn());
    auto worker = m_kit.startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(m_kit.service.addFault(QStringLiteral("kind=slow,endpoint=submit,rate=100000")));
    worker->setFiles(m_kit.input("going.wav", 30.0).toStdString(), m_kit.output("going.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::Uploading);
    worker->stopThread(false, true);
    QVERIFY(!worker->isRunning());
    worker.reset(); // must wait for the thread, not free what it still uses

    // A running worker destroyed without a stop ends its thread itself.
    auto other = m_kit.startWorker();
    WAIT_STATE(*other, SessionManager::WaitingForInput);
    other.reset();
}

QTEST_GUILESS_MAIN(TestServiceSessionFaults)
#include "tst_service_sessionfaults.moc"
