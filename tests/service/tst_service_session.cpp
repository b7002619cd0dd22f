#include "cannedserver.h"
#include "devservicefixture.h"
#include "servicestate.h"
#include "sessionmanager.h"
#include "testaudio.h"
#include "tokenmanager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Session workers on their own threads against the development service
// (HTTPS, fixture certificate), including its fault injection. Every wait is
// bounded; every case ends in the documented state.
class TestServiceSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void notRunningWorkerReportsNothing();
    void waitsForTokenThenFetchesPresets();
    void processesFilesEndToEnd();
    void showsProcessingProgress();
    void insufficientCredit();
    void notAudioIsNotResubmittable();
    void cancelDuringUpload();
    void resetDuringPollDropsTheOldJob();
    void refusedTokenRepeatsTheRequest();
    void presetFailureKeepsTrying();
    void faults_data();
    void faults();
    void stopDuringHangingRequest();
    void stopWithoutWaitThenDestroy();
    void cannedJobStatus_data();
    void cannedJobStatus();

private:
    static qint32 stateOf(SessionManager &worker)
    {
        qint32 state = -1;
        worker.getState(state);
        return state;
    }
    static QString textOf(SessionManager &worker)
    {
        std::string text;
        worker.stateText(text);
        return QString::fromStdString(text);
    }
    std::unique_ptr<SessionManager> startWorker()
    {
        auto worker = std::make_unique<SessionManager>();
        worker->setTransferTimeout(2000);
        worker->startThread(true);
        return worker;
    }
    bool signIn()
    {
        std::string error;
        const bool ok = m_tokens->login("test@brivasto.test", "secret", error);
        if (!ok)
            qWarning() << "login failed:" << error.c_str();
        return ok;
    }
    QString input(const QString &name, double seconds = 2.0)
    {
        const QString path = m_dir->filePath(name);
        return testaudio::writeWav(path, seconds) ? path : QString();
    }
    QString output(const QString &name) const { return m_dir->filePath(QStringLiteral("out/") + name); }
    QStringList outputs() const
    {
        return QDir(m_dir->filePath("out")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    DevServiceFixture m_service{[] {
        DevServiceFixture::Options options;
        options.https = true;
        return options;
    }()};
    std::unique_ptr<tokenManager> m_tokens;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Generous: CI machines are slow, and a hang shows as a failure, not a stall.
constexpr int waitMs = 20000;

#define WAIT_STATE(worker, expected) QTRY_COMPARE_WITH_TIMEOUT(stateOf(worker), qint32(expected), waitMs)

void TestServiceSession::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    QVERIFY(WebAPI::initTls(m_service.certificatePath()));
    m_tokens = std::make_unique<tokenManager>();
}

void TestServiceSession::init()
{
    QVERIFY(m_service.reset());
    QVERIFY(m_service.setCredit("test@brivasto.test", 1000));
    m_tokens->setHost(m_service.httpsUrl().toStdString());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_dir->path()).mkdir("out"));
}

void TestServiceSession::cleanup()
{
    m_tokens->clearToken();
}

void TestServiceSession::notRunningWorkerReportsNothing()
{
    SessionManager worker;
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
    worker.getCredit(time, credit);
    QCOMPARE(time, qint64(0));
    QCOMPARE(credit, -1.0f);

    SessionManager next;
    QCOMPARE(next.workerId(), worker.workerId() + 1);
    QVERIFY(worker.workerId() >= 1000);
}

void TestServiceSession::waitsForTokenThenFetchesPresets()
{
    auto worker = startWorker();
    WAIT_STATE(*worker, SessionManager::LoggingIn);
    QCOMPARE(textOf(*worker), QString("Logging In"));
    QTest::qWait(400);
    QCOMPARE(stateOf(*worker), qint32(SessionManager::LoggingIn));
    QVERIFY(!worker->resetToWaiting(true));
    QCOMPARE(m_service.requestCount("presets"), 0);

    QVERIFY(signIn());
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QCOMPARE(textOf(*worker), QString("Waiting For Input File"));
    std::vector<std::string> presets;
    QVERIFY(worker->copyPresets(presets));
    QVERIFY(std::find(presets.begin(), presets.end(), "101: Voice: clean") != presets.end());
    QVERIFY(worker->selectPreset("101: Voice: clean"));
    QVERIFY(!worker->selectPreset("101: Voice"));
    QVERIFY(!worker->selectPreset("101: voice: clean"));
    QVERIFY(worker->resetToWaiting(false));
}

void TestServiceSession::processesFilesEndToEnd()
{
    QVERIFY(signIn());
    auto worker = startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(worker->selectPreset("103: Unchanged"));
    const QString first = input("Take.WAV", 3.0);
    worker->setQueueItemId(17);
    worker->setFiles(first.toStdString(), output("take.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::ResultReady);
    QCOMPARE(textOf(*worker), QString("Previous Job Ready - Waiting For Request"));
    QCOMPARE(QString::fromStdString(worker->resultPath()), QDir::toNativeSeparators(output("take.wav")));
    QVERIFY(testaudio::readAll(output("take.wav")) == testaudio::readAll(first));
    QCOMPARE(worker->queueItemId(), 17);
    qint64 creditTime = 0;
    float credit = 0;
    worker->getCredit(creditTime, credit);
    QCOMPARE(credit, 997.0f); // three seconds of audio
    QVERIFY(qAbs(creditTime - QDateTime::currentMSecsSinceEpoch()) < 60000);

    // Handed over while waiting to be collected: uploaded without a reset,
    // and the taken name is kept by writing beside it.
    QVERIFY(worker->selectPreset("101: Voice: clean"));
    const QString second = input("second.wav", 1.0);
    worker->setFiles(second.toStdString(), output("take.wav").toStdString());
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(worker->resultPath()),
                              QDir::toNativeSeparators(output("take (1).wav")), waitMs);
    WAIT_STATE(*worker, SessionManager::ResultReady);
    QVERIFY(testaudio::readAll(output("take (1).wav")).size() > 44);
    QVERIFY(testaudio::readAll(output("take (1).wav")) != testaudio::readAll(second)); // gain applied
    QCOMPARE(outputs(), (QStringList{"take (1).wav", "take.wav"}));

    QVERIFY(worker->resetToWaiting(true));
    QCOMPARE(stateOf(*worker), qint32(SessionManager::WaitingForInput));
    QCOMPARE(worker->queueItemId(), 0);
}

void TestServiceSession::showsProcessingProgress()
{
    QVERIFY(m_service.setJobSeconds(4.0));
    QVERIFY(signIn());
    auto worker = startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    worker->setFiles(input("slow.wav").toStdString(), output("slow.wav").toStdString());
    const QRegularExpression progress("^Processing File Processing [1-9][0-9]?%$");
    QTRY_VERIFY_WITH_TIMEOUT(progress.match(textOf(*worker)).hasMatch(), waitMs);
    WAIT_STATE(*worker, SessionManager::ResultReady);
}

void TestServiceSession::insufficientCredit()
{
    QVERIFY(m_service.setCredit("test@brivasto.test", 1));
    QVERIFY(signIn());
    auto worker = startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    worker->setFiles(input("long.wav", 5.0).toStdString(), output("long.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::LastRequestFailed);
    QCOMPARE(worker->lastMessage(), std::string("Error: Insufficient credit to proceed"));
    QCOMPARE(textOf(*worker), QString("Error at last request - Waiting For Input File"));
    QVERIFY(worker->resubmittable());
    qint64 time = 0;
    float credit = -1;
    worker->getCredit(time, credit);
    QCOMPARE(credit, 1.0f);
    QVERIFY(outputs().isEmpty());
}

void TestServiceSession::notAudioIsNotResubmittable()
{
    QVERIFY(signIn());
    auto worker = startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    const QString path = m_dir->filePath("notes.wav");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is not audio at all, just text in a file named .wav\n");
    file.close();
    worker->setFiles(path.toStdString(), output("notes.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::LastRequestFailed);
    QCOMPARE(worker->lastMessage(), std::string("Invalid audio file format"));
    QVERIFY(!worker->resubmittable());

    // The next file starts over as resubmittable.
    QVERIFY(worker->resetToWaiting(true));
    worker->setFiles("/nonexistent/take.flac", output("x.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::LastRequestFailed);
    QVERIFY(worker->resubmittable());
    QVERIFY(!worker->lastMessage().empty());
}

void TestServiceSession::cancelDuringUpload()
{
    QVERIFY(signIn());
    auto worker = startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(m_service.addFault(QStringLiteral("kind=slow,endpoint=submit,rate=200000")));
    worker->setFiles(input("big.wav", 120.0).toStdString(), output("big.wav").toStdString());
    const QRegularExpression uploading("^Uploading File: [1-9][0-9]* KB$");
    QTRY_VERIFY_WITH_TIMEOUT(uploading.match(textOf(*worker)).hasMatch(), waitMs);
    QElapsedTimer clock;
    clock.start();
    worker->cancel();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(worker->lastMessage(), std::string("Cancelled by user"));
    QVERIFY(outputs().isEmpty());
}

void TestServiceSession::resetDuringPollDropsTheOldJob()
{
    // The queue manager removes the item while its job is processing and
    // hands the worker the next file at once: the old job's result must not
    // end up under the new file's name.
    QVERIFY(m_service.setJobSeconds(1.5));
    QVERIFY(signIn());
    auto worker = startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(worker->selectPreset("103: Unchanged"));
    worker->setFiles(input("a.wav", 1.0).toStdString(), output("a.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::Processing);
    worker->cancel();
    QVERIFY(worker->resetToWaiting(true));
    const QString b = input("b.wav", 2.0);
    worker->setFiles(b.toStdString(), output("b.wav").toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(!worker->resultPath().empty(), waitMs);
    WAIT_STATE(*worker, SessionManager::ResultReady);
    QCOMPARE(QString::fromStdString(worker->resultPath()), QDir::toNativeSeparators(output("b.wav")));
    QVERIFY(testaudio::readAll(output("b.wav")) == testaudio::readAll(b));
    QCOMPARE(outputs(), QStringList{"b.wav"});
}

void TestServiceSession::refusedTokenRepeatsTheRequest()
{
    QVERIFY(signIn());
    auto worker = startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(m_service.revokeTokens());
    worker->setFiles(input("again.wav").toStdString(), output("again.wav").toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(m_service.requestCount("submit") >= 3, waitMs);
    QCOMPARE(stateOf(*worker), qint32(SessionManager::Uploading));
    QVERIFY(worker->lastMessage().empty());

    QVERIFY(signIn());
    WAIT_STATE(*worker, SessionManager::ResultReady);
    QVERIFY(QFile::exists(output("again.wav")));
}

void TestServiceSession::presetFailureKeepsTrying()
{
    QVERIFY(m_service.addFault(QStringLiteral("kind=status,endpoint=presets,status=503")));
    QVERIFY(signIn());
    auto worker = startWorker();
    QTRY_VERIFY_WITH_TIMEOUT(worker->lastMessage().rfind("503 - ", 0) == 0, waitMs);
    QCOMPARE(stateOf(*worker), qint32(SessionManager::GettingPresets));
    QCOMPARE(textOf(*worker), QString("Getting Presets"));
    QVERIFY(!worker->resetToWaiting(true));
    QVERIFY(m_service.reset());
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
}

void TestServiceSession::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message"); // prefix, or contained text when it starts with "*"
    QTest::newRow("submit 503") << "kind=status,endpoint=submit,status=503,count=1" << "503 - ";
    QTest::newRow("submit dropped") << "kind=drop-upload,endpoint=submit,after=20000,count=1" << " - ";
    QTest::newRow("submit hangs") << "kind=hang,endpoint=submit,count=1" << "*timed out";
    QTest::newRow("submit malformed") << "kind=malformed,endpoint=submit,count=1" << "Error parsing response";
    QTest::newRow("job 500") << "kind=status,endpoint=job,status=500,count=1" << "500 - ";
    QTest::newRow("job hangs") << "kind=hang,endpoint=job,count=1" << "*timed out";
    QTest::newRow("job malformed") << "kind=malformed,endpoint=job,count=1" << "Error parsing response";
    QTest::newRow("result 500") << "kind=status,endpoint=result,status=500,count=1" << "500 - ";
    QTest::newRow("result dropped") << "kind=drop-download,endpoint=result,after=30000,count=1" << " - ";
    QTest::newRow("result hangs") << "kind=hang,endpoint=result,count=1" << "*timed out";
}

void TestServiceSession::faults()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QVERIFY(signIn());
    auto worker = startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(worker->selectPreset("103: Unchanged"));
    QVERIFY(m_service.addFault(fault));
    worker->setFiles(input("fault.wav", 4.0).toStdString(), output("fault.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::LastRequestFailed);
    const QString text = QString::fromStdString(worker->lastMessage());
    if (message.startsWith('*'))
        QVERIFY2(text.contains(message.mid(1)), qPrintable(text));
    else
        QVERIFY2(text.startsWith(message), qPrintable(text));
    QVERIFY(worker->resubmittable());
    QVERIFY(outputs().isEmpty());

    // The worker is not stuck: the next file goes through.
    QVERIFY(worker->resetToWaiting(true));
    worker->setFiles(input("next.wav", 1.0).toStdString(), output("next.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::ResultReady);
    QCOMPARE(outputs(), QStringList{"next.wav"});
}

void TestServiceSession::stopDuringHangingRequest()
{
    QVERIFY(signIn());
    auto worker = startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(m_service.addFault(QStringLiteral("kind=hang,endpoint=job")));
    worker->setFiles(input("stuck.wav").toStdString(), output("stuck.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::Processing);
    QElapsedTimer clock;
    clock.start();
    worker->stopThread(true, false);
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(!worker->isRunning());
    QVERIFY(worker->QThread::isFinished());
    qint32 state = -1;
    QVERIFY(!worker->getState(state));
}

void TestServiceSession::stopWithoutWaitThenDestroy()
{
    QVERIFY(signIn());
    auto worker = startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    QVERIFY(m_service.addFault(QStringLiteral("kind=slow,endpoint=submit,rate=100000")));
    worker->setFiles(input("going.wav", 30.0).toStdString(), output("going.wav").toStdString());
    WAIT_STATE(*worker, SessionManager::Uploading);
    worker->stopThread(false, true);
    QVERIFY(!worker->isRunning());
    worker.reset(); // must wait for the thread, not free what it still uses

    // A running worker destroyed without a stop ends its thread itself.
    auto other = startWorker();
    WAIT_STATE(*other, SessionManager::WaitingForInput);
    other.reset();
}

void TestServiceSession::cannedJobStatus_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text"); // stateText in 32, lastMessage in 128
    QTest::newRow("processing 41.5") << QByteArray(R"({"id": 5, "status": 6, "percentComplete": 41.5})")
                                     << int(SessionManager::Processing) << "Processing File Processing 42%";
    QTest::newRow("offered") << QByteArray(R"({"id": 5, "status": 4})") << int(SessionManager::Processing)
                             << "Processing File Offered";
    QTest::newRow("failed") << QByteArray(R"({"id": 5, "status": 11, "owner": {"credit": 40}})")
                            << int(SessionManager::LastRequestFailed) << "Error processing file (err 11)";
    QTest::newRow("insufficient") << QByteArray(R"({"id": 5, "status": 12, "owner": {"credit": 40}})")
                                  << int(SessionManager::LastRequestFailed) << "Error: Insufficient credit to proceed";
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
    CannedServer canned;
    canned.setJson("/AudioPresets", R"({"presets": []})");
    canned.setJson("/Jobs", R"({"id": 5})");
    canned.setJson("/Jobs/5", job);
    servicestate::setCurrentApiHost(canned.baseUrl());
    servicestate::setSharedToken("canned");
    auto worker = startWorker();
    WAIT_STATE(*worker, SessionManager::WaitingForInput);
    std::vector<std::string> presets{"x"};
    QVERIFY(worker->copyPresets(presets));
    QVERIFY(presets.empty());
    worker->setFiles(input("c.wav").toStdString(), output("c.wav").toStdString());
    WAIT_STATE(*worker, state);
    if (state == SessionManager::Processing) {
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*worker), text, waitMs);
    } else {
        QCOMPARE(QString::fromStdString(worker->lastMessage()), text);
        qint64 time = 0;
        float credit = 0;
        worker->getCredit(time, credit);
        QCOMPARE(credit, 40.0f);
    }
    worker->stopThread(true, false);
    // The upload carried preset 0: the list was empty, nothing was chosen.
    bool sawUpload = false;
    for (const CannedServer::Request &request : canned.requests()) {
        if (request.path == "/Jobs") {
            sawUpload = true;
            QVERIFY(request.body.contains("name=\"presetId\"\r\n\r\n0\r\n"));
        }
    }
    QVERIFY(sawUpload);
}

QTEST_GUILESS_MAIN(TestServiceSession)
#include "tst_service_session.moc"
