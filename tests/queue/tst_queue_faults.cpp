#include "devservicefixture.h"
#include "manualclock.h"
#include "queuerig.h"
#include "service/sessionmanager.h"
#include "service/tokenmanager.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

const char *const voicePreset = "101: Voice: clean";
constexpr int longWait = 30000;
// How long (real time) the clock stands still while a fault is watched: a
// client that ignored its pauses would try again several times meanwhile,
// a pass (which signs in) being 20 ms and a session step (which fetches the
// presets) 100 ms.
constexpr int passStillMs = 100;
constexpr int sessionStillMs = 250;
// Clock time moved on per 5 ms of real time while the test waits for a
// file's outcome: the pauses pass at once, the transfers keep real time.
constexpr int fastStepMs = 50;

// The client's retries, only shorter: pauses of 100, 200, 400, 400, ... ms,
// a poll or download given up after its third failure in a row, all on a
// clock that the test moves on.
RetryPolicy testPolicy(std::shared_ptr<const SteadyClock> clock = nullptr)
{
    RetryPolicy policy;
    policy.baseDelayMs = 100;
    policy.maxDelayMs = 400;
    policy.minAttempts = 3;
    policy.minRetryMs = 0;
    policy.maxUploadRefusals = 3;
    policy.clock = std::move(clock);
    return policy;
}

// The most attempts the pauses of the policy allow within elapsedMs, the
// first one at the start.
int attemptsWithin(qint64 elapsedMs)
{
    const RetryPolicy policy = testPolicy();
    int attempts = 1;
    qint64 spent = 0;
    for (qint64 pause = policy.baseDelayMs; spent + pause <= elapsedMs; pause = std::min<qint64>(pause * 2, policy.maxDelayMs)) {
        spent += pause;
        ++attempts;
    }
    return attempts;
}

// Qt sends a request again (up to twice) when the connection closes before
// the reply has begun: a reset may reach the service three times per attempt.
constexpr int resent = 3;

// Counts the warnings of the queue's log category while alive (they still
// reach the test output).
class QueueWarnings final
{
public:
    QueueWarnings()
    {
        s_count = 0;
        s_previous = qInstallMessageHandler(&QueueWarnings::handler);
    }
    ~QueueWarnings() { qInstallMessageHandler(s_previous); }
    QueueWarnings(const QueueWarnings &) = delete;
    QueueWarnings &operator=(const QueueWarnings &) = delete;
    int count() const { return s_count; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg && context.category && QByteArray(context.category) == "brivasto.queue")
            ++s_count;
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline std::atomic_int s_count{0};
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

// The whole client side of the service under its faults, stage by stage:
// the queue manager's pass with real session threads against the
// development service's fault injection. For each fault: the file's final
// state and error, the requests the service saw (no more than the pauses
// allow), the files beside the source (the source, and a result only when
// there is a real one) and the jobs on the service (never a second one for a
// file whose job exists).
class TestQueueFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void logIn_data();
    void logIn();
    void presets_data();
    void presets();
    void upload_data();
    void upload();
    void poll_data();
    void poll();
    void result_data();
    void result();
    void stopEndsHangingRequestsAtOnce_data();
    void stopEndsHangingRequestsAtOnce();

private:
    void start(const std::string &password = "secret", const QString &address = QString());
    QueuedFile *addWav(const QString &name);
    QStringList filesBeside() const;
    int jobCount() { return m_service.state().value(QStringLiteral("jobs")).toArray().size(); }
    void fileStageTable();
    void fileStage();
    // Watches a fault that keeps failing over the first two pauses: the
    // clock stands still for stillMs, moves on by the pause, stands still
    // again, and so on. Returns the clock time that passed.
    qint64 watchPauses(int stillMs);
    // Waits for done() while the clock runs fast.
    bool fastUntil(const std::function<bool()> &done) { return m_clock->advanceUntil(done, fastStepMs); }

    static DevServiceFixture::Options serviceOptions();

    DevServiceFixture m_service{serviceOptions()};
    std::shared_ptr<ManualClock> m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QueueManager> m_manager;
    std::unique_ptr<PassDriver> m_driver;
    std::unique_ptr<StageScheduler> m_scheduler;
};

void TestQueueFaults::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

DevServiceFixture::Options TestQueueFaults::serviceOptions()
{
    DevServiceFixture::Options options;
    options.https = true; // never trusted here: the TLS row
    // A job is still running at the first poll, and done soon after.
    options.jobSeconds = 0.05;
    return options;
}

void TestQueueFaults::init()
{
    QVERIFY2(m_service.reset(), qPrintable(m_service.errorString()));
    QVERIFY(m_service.revokeTokens());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_clock = ManualClock::make();
}

qint64 TestQueueFaults::watchPauses(int stillMs)
{
    const qint64 from = m_clock->nowMs();
    const RetryPolicy policy = testPolicy();
    for (const int pause : {policy.baseDelayMs, 2 * policy.baseDelayMs}) {
        QTest::qWait(stillMs);
        m_clock->advance(pause);
    }
    QTest::qWait(stillMs);
    return m_clock->nowMs() - from;
}

void TestQueueFaults::cleanup()
{
    m_scheduler.reset();
    if (m_driver)
        m_driver->stop();
    if (m_manager)
        QVERIFY(m_manager->stop());
    m_driver.reset();
    m_manager.reset();
}

void TestQueueFaults::start(const std::string &password, const QString &address)
{
    m_manager = std::make_unique<QueueManager>();
    m_manager->setRetryPolicy(testPolicy(m_clock));
    m_manager->setCredentials("test@brivasto.test", password);
    const QString url = address.isEmpty() ? m_service.httpUrl() : address;
    // As many sessions as the client runs by default: the other sessions'
    // requests must not change what a fault does to the file's.
    QVERIFY(m_manager->createSessions(url.toStdString(), QueueManager::maxSessions));
    m_scheduler = std::make_unique<StageScheduler>(*m_manager);
    m_driver = std::make_unique<PassDriver>(*m_manager);
}

QueuedFile *TestQueueFaults::addWav(const QString &name)
{
    const QString source = m_dir->filePath(name + ".wav");
    if (!writeTestWav(source, 0.5))
        return nullptr;
    return m_manager->addFileToQueue(source, 10, m_dir->filePath(name + "-out.wav"), voicePreset, FileOptions());
}

QStringList TestQueueFaults::filesBeside() const
{
    return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void TestQueueFaults::logIn_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("address"); // empty: the service over plain HTTP
    QTest::addColumn<QString>("error");   // the log-in error starts with it
    QTest::addColumn<bool>("refused");    // not tried again until the details change
    QTest::addColumn<bool>("passes");     // goes through once the fault is gone
    QTest::addColumn<int>("perAttempt");  // requests one attempt may make
    const QString invalid = "Can't log in: Invalid username/password (401)";
    QTest::newRow("wrong password") << QString() << "wrong" << QString() << invalid << true << true << 1;
    QTest::newRow("401 from the service") << "kind=status,endpoint=login,status=401" << "secret" << QString() << invalid
                                          << true << true << 1;
    QTest::newRow("500") << "kind=status,endpoint=login,status=500" << "secret" << QString() << "500 - " << false
                         << true << 1;
    QTest::newRow("503 on any request") << "kind=status,endpoint=any,status=503" << "secret" << QString() << "503 - "
                                        << false << true << 1;
    QTest::newRow("connection reset") << "kind=reset,endpoint=login" << "secret" << QString() << " - " << false << true
                                      << resent;
    QTest::newRow("not JSON") << "kind=malformed,endpoint=login" << "secret" << QString() << "Error parsing response"
                              << false << true << 1;
    QTest::newRow("empty reply") << "kind=body,endpoint=login,contentType=" << "secret" << QString()
                                 << "Error parsing response" << false << true << 1;
    QTest::newRow("no token") << "kind=body,endpoint=login,body={}" << "secret" << QString()
                              << "Token not found in response" << false << true << 1;
    // The service's certificate is not trusted by this process.
    QTest::newRow("TLS handshake refused") << QString() << "secret" << "https" << " - " << false << false << 1;
    // Nothing is sent at all: no password in the clear to another machine.
    QTest::newRow("plain HTTP to another machine") << QString() << "secret" << "http://192.0.2.1:9"
                                                   << " - Refused to send credentials without encryption" << false
                                                   << false << 0;
}

void TestQueueFaults::logIn()
{
    QFETCH(QString, fault);
    QFETCH(QString, password);
    QFETCH(QString, address);
    QFETCH(QString, error);
    QFETCH(bool, refused);
    QFETCH(bool, passes);
    QFETCH(int, perAttempt);
    if (!fault.isEmpty())
        QVERIFY(m_service.addFault(fault));
    const int logins = m_service.requestCount("login");
    const int jobs = jobCount();
    QueueWarnings warnings;
    start(password.toStdString(), address == "https" ? m_service.httpsUrl() : address);
    QueuedFile *file = addWav("take");
    QVERIFY(file);
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->loginError().empty(), longWait);
    const qint64 elapsed = watchPauses(passStillMs);
    const int requests = m_service.requestCount("login") - logins;
    const int logged = warnings.count();

    QVERIFY2(QString::fromStdString(m_manager->loginError()).startsWith(error), m_manager->loginError().c_str());
    QCOMPARE(m_manager->statusText(), m_manager->loginError());
    QCOMPARE(m_manager->state(), int(ManagerState::WaitingForLoginInfo));
    QCOMPARE(file->state(), int(FileState::Waiting));
    // One attempt, and one warning, per pause; a refused password once.
    if (refused) {
        QCOMPARE(requests, 1);
        QCOMPARE(logged, 1);
    } else {
        QVERIFY2(logged >= 2 && logged <= attemptsWithin(elapsed), qPrintable(QString::number(logged)));
        QVERIFY2(requests <= perAttempt * logged, qPrintable(QString::number(requests)));
    }
    QCOMPARE(filesBeside(), QStringList{"take.wav"});
    QCOMPARE(jobCount(), jobs);
    if (!passes)
        return;

    // A refused password waits for the user; anything else passes by itself.
    QVERIFY(m_service.reset());
    if (refused)
        m_manager->setCredentials("test@brivasto.test", "secret");
    QVERIFY(fastUntil([&] { return file->state() == FileState::Done; }));
    QCOMPARE(m_manager->state(), int(ManagerState::Running));
    QCOMPARE(filesBeside(), (QStringList{"take-out.wav", "take.wav"}));
    QCOMPARE(jobCount(), jobs + 1);
}

void TestQueueFaults::presets_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason"); // after "Getting presets: "
    QTest::addColumn<int>("perAttempt"); // preset requests one attempt of a session may make
    QTest::newRow("500") << "kind=status,endpoint=presets,status=500" << "500 - " << 1;
    QTest::newRow("connection reset") << "kind=reset,endpoint=presets" << " - " << resent;
    QTest::newRow("not JSON") << "kind=malformed,endpoint=presets" << "Error parsing response" << 1;
    QTest::newRow("no list") << "kind=body,endpoint=presets,body={}" << "Presets not found in response" << 1;
    // Each refusal drops the token and signs in again, at the pace of the
    // pauses, not of the passes.
    QTest::newRow("401") << "kind=status,endpoint=presets,status=401" << "401 - " << 1;
}

void TestQueueFaults::presets()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(int, perAttempt);
    QVERIFY(m_service.addFault(fault));
    const int requestsBefore = m_service.requestCount("presets");
    const int logins = m_service.requestCount("login");
    start();
    QueuedFile *file = addWav("take");
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->statusText().rfind("Getting presets: ", 0) == 0, longWait);
    const qint64 elapsed = watchPauses(sessionStillMs);
    const int requests = m_service.requestCount("presets") - requestsBefore;

    const QString status = QString::fromStdString(m_manager->statusText());
    QVERIFY2(status.startsWith("Getting presets: " + reason), qPrintable(status));
    QCOMPARE(m_manager->state(), int(ManagerState::GettingPresets));
    QVERIFY(m_manager->presets().empty());
    QCOMPARE(file->state(), int(FileState::Waiting));
    // Each session asks for the list of its own, each at that pace.
    const int sessions = m_manager->sessionCount();
    QVERIFY2(requests >= 2 && requests <= sessions * perAttempt * attemptsWithin(elapsed),
             qPrintable(QString::number(requests)));
    QVERIFY(m_service.requestCount("login") - logins <= requests + 1);
    QCOMPARE(filesBeside(), QStringList{"take.wav"});

    QVERIFY(m_service.reset());
    QVERIFY(fastUntil([&] { return file->state() == FileState::Done; }));
    QCOMPARE(m_manager->statusText(), std::string("Running"));
}

// One table row per fault of a file's stage: where the fault is, what the
// file ends as, and what the service saw.
void TestQueueFaults::fileStageTable()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("state");       // Done or Error
    QTest::addColumn<QString>("error");   // the file's error starts with it
    QTest::addColumn<QString>("endpoint"); // the faulted endpoint, and
    QTest::addColumn<int>("maxRequests"); // how many requests it may see
    QTest::addColumn<int>("uploads");     // uploads the file cost at most
    QTest::addColumn<int>("jobs");        // jobs it made
    QTest::addColumn<int>("logins");      // sign-ins after the first (each refused token costs one)
}

void TestQueueFaults::fileStage()
{
    QFETCH(QString, fault);
    QFETCH(int, state);
    QFETCH(QString, error);
    QFETCH(QString, endpoint);
    QFETCH(int, maxRequests);
    QFETCH(int, uploads);
    QFETCH(int, jobs);
    QFETCH(int, logins);
    start();
    // Signed in, presets known: the fault meets the file's own stage.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->state(), int(ManagerState::Running), longWait);
    const int loginsBefore = m_service.requestCount("login");
    const int uploadsBefore = m_service.requestCount("submit");
    const int requestsBefore = m_service.requestCount(endpoint);
    const int jobsBefore = jobCount();
    if (fault == "unwritable") {
        // The destination folder goes before the upload: not writable.
        QVERIFY(QDir(m_dir->path()).mkdir("out"));
        const QString source = m_dir->filePath("take.wav");
        QVERIFY(writeTestWav(source, 0.5));
        m_scheduler->beforePreDone = [this](QueuedFile &) { QDir(m_dir->filePath("out")).removeRecursively(); };
        QueuedFile *file = m_manager->addFileToQueue(source, 10, m_dir->filePath("out/take-out.wav"), voicePreset,
                                                     FileOptions());
        QVERIFY(file);
        QTRY_COMPARE_WITH_TIMEOUT(file->state(), state, longWait);
        QCOMPARE(QString::fromStdString(file->errorMessage()),
                 "Cannot write to " + QDir::toNativeSeparators(m_dir->filePath("out")) + ": " + error);
        QVERIFY(file->resubmittable());
    } else {
        QVERIFY(m_service.addFault(fault));
        QueuedFile *file = addWav("take");
        QVERIFY(file);
        QVERIFY(fastUntil([&] { return file->state() == state; }));
        QCOMPARE(file->state(), state);
        const QString text = QString::fromStdString(file->errorMessage());
        if (state == FileState::Error) {
            QVERIFY2(!text.isEmpty() && text.startsWith(error), qPrintable(text));
            QVERIFY(file->resubmittable());
        } else {
            QVERIFY2(text.isEmpty(), qPrintable(text));
        }
        const QStringList expected = state == FileState::Done ? QStringList{"take-out.wav", "take.wav"}
                                                              : QStringList{"take.wav"};
        QCOMPARE(filesBeside(), expected);
    }
    const int requests = m_service.requestCount(endpoint) - requestsBefore;
    QVERIFY2(requests <= maxRequests, qPrintable(QString::number(requests)));
    const int sent = m_service.requestCount("submit") - uploadsBefore;
    QVERIFY2(sent <= uploads && (sent > 0 || uploads == 0), qPrintable(QString::number(sent)));
    QCOMPARE(jobCount() - jobsBefore, jobs);
    QTRY_COMPARE(m_service.requestCount("login") - loginsBefore, logins);
}

void TestQueueFaults::upload_data()
{
    fileStageTable();
    const int done = FileState::Done;
    const int failed = FileState::Error;
    const int refusals = testPolicy().maxUploadRefusals;
    QTest::newRow("401 once") << "kind=status,endpoint=submit,status=401,count=1" << done << "" << "submit" << 2 << 2
                              << 1 << 1;
    QTest::newRow("token revoked") << "kind=revoke-tokens,endpoint=submit,count=1" << done << "" << "submit" << 2 << 2
                                   << 1 << 1;
    // Sent again only after each new sign-in, and only a few times.
    QTest::newRow("401 always") << "kind=status,endpoint=submit,status=401" << failed << "401 - " << "submit"
                                << refusals << refusals << 0 << refusals;
    // A failed upload may have made a job all the same: never sent again.
    QTest::newRow("500") << "kind=status,endpoint=submit,status=500,count=1" << failed << "500 - " << "submit" << 1 << 1
                         << 0 << 0;
    QTest::newRow("connection reset") << "kind=reset,endpoint=submit" << failed
                                      << "The connection was lost after the whole file was sent" << "submit" << resent
                                      << resent << 0 << 0;
    QTest::newRow("destination not writable") << "unwritable" << failed << "the folder does not exist" << "submit" << 0
                                              << 0 << 0 << 0;
}

void TestQueueFaults::upload()
{
    fileStage();
}

void TestQueueFaults::poll_data()
{
    fileStageTable();
    const int done = FileState::Done;
    const int failed = FileState::Error;
    const int attempts = testPolicy().minAttempts;
    QTest::newRow("500 twice") << "kind=status,endpoint=job,status=500,count=2" << done << "" << "job" << 100 << 1 << 1
                               << 0;
    QTest::newRow("500 always") << "kind=status,endpoint=job,status=500" << failed << "500 - " << "job" << attempts
                                << 1 << 1 << 0;
    QTest::newRow("connection reset twice") << "kind=reset,endpoint=job,count=2" << done << "" << "job" << 100 << 1
                                            << 1 << 0;
    QTest::newRow("not JSON always") << "kind=malformed,endpoint=job" << failed << "Error parsing response" << "job"
                                     << attempts << 1 << 1 << 0;
    QTest::newRow("{} always") << "kind=body,endpoint=job,body={}" << failed << "Job status not found in response"
                               << "job" << attempts << 1 << 1 << 0;
    QTest::newRow("401 once") << "kind=status,endpoint=job,status=401,count=1" << done << "" << "job" << 100 << 1 << 1
                              << 1;
    QTest::newRow("token revoked") << "kind=revoke-tokens,endpoint=job,count=1" << done << "" << "job" << 100 << 1 << 1
                                   << 1;
    QTest::newRow("job unknown") << "kind=status,endpoint=job,status=404" << failed << "404 - " << "job" << 1 << 1 << 1
                                 << 0;
}

void TestQueueFaults::poll()
{
    fileStage();
}

void TestQueueFaults::result_data()
{
    fileStageTable();
    const int done = FileState::Done;
    const int failed = FileState::Error;
    const int attempts = testPolicy().minAttempts;
    QTest::newRow("500 twice") << "kind=status,endpoint=result,status=500,count=2" << done << "" << "result" << 3 << 1
                               << 1 << 0;
    QTest::newRow("500 always") << "kind=status,endpoint=result,status=500" << failed << "500 - " << "result"
                                << attempts << 1 << 1 << 0;
    QTest::newRow("cut short always") << "kind=drop-download,endpoint=result,after=100" << failed << "200 - "
                                      << "result" << attempts << 1 << 1 << 0;
    QTest::newRow("401 once") << "kind=status,endpoint=result,status=401,count=1" << done << "" << "result" << 2 << 1
                              << 1 << 1;
    QTest::newRow("token revoked") << "kind=revoke-tokens,endpoint=result,count=1" << done << "" << "result" << 2 << 1
                                   << 1 << 1;
    // Not audio: refused at once, nothing written, not asked for again.
    QTest::newRow("JSON") << "kind=body,endpoint=result,body={}" << failed
                          << "The service returned no audio: the reply is application/json" << "result" << 1 << 1 << 1
                          << 0;
    QTest::newRow("empty") << "kind=body,endpoint=result,contentType=audio/wav" << failed
                           << "The service returned no audio: the reply is empty" << "result" << 1 << 1 << 1 << 0;
}

void TestQueueFaults::result()
{
    fileStage();
}

void TestQueueFaults::stopEndsHangingRequestsAtOnce_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("log-in") << "login";
    QTest::newRow("poll") << "job";
    QTest::newRow("result") << "result";
}

void TestQueueFaults::stopEndsHangingRequestsAtOnce()
{
    QFETCH(QString, endpoint);
    // Nothing but the stop ends these requests: the transfer watchdog would
    // take a minute.
    QVERIFY(m_service.addFault("kind=hang,endpoint=" + endpoint));
    const int before = m_service.requestCount(endpoint);
    start();
    QueuedFile *file = addWav("take");
    QVERIFY(file);
    QVERIFY(fastUntil([&] { return m_service.requestCount(endpoint) > before; }));
    QTest::qWait(200);

    std::atomic_bool stopped{false};
    std::thread stopper([this, &stopped] {
        // As the window does: the stop, while a pass may be running.
        m_manager->stop();
        m_driver->stop();
        stopped = true;
    });
    // Well within the watchdog's minute.
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 15000);
    stopper.join();
    QCOMPARE(m_manager->state(), int(ManagerState::Finished));
    // Nothing partial is left.
    QCOMPARE(filesBeside(), QStringList{"take.wav"});
}

QTEST_GUILESS_MAIN(TestQueueFaults)
#include "tst_queue_faults.moc"
