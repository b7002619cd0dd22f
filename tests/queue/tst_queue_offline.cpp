#include "devservicefixture.h"
#include "manualclock.h"
#include "queuerig.h"
#include "service/sessionmanager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char *const unchangedPreset = "103: Unchanged";
constexpr int longWait = 60000;

// Short pauses, few attempts: a client that counted a lost connection
// against these limits would fail the file long before the service is
// back.
RetryPolicy testPolicy(std::shared_ptr<const SteadyClock> clock)
{
    RetryPolicy policy;
    policy.baseDelayMs = 200;
    policy.maxDelayMs = 800;
    policy.minAttempts = 3;
    policy.minRetryMs = 0;
    policy.clock = std::move(clock);
    return policy;
}

// A mono 16-bit WAV of the given size, written piece by piece: an upload
// larger than what the loopback connection holds in its buffers, so that
// it is still going out when the service goes away.
bool writeLargeWav(const QString &path, qint64 dataBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray head;
    const auto u32 = [&head](quint32 v) { char b[4]; qToLittleEndian(v, b); head.append(b, 4); };
    const auto u16 = [&head](quint16 v) { char b[2]; qToLittleEndian(v, b); head.append(b, 2); };
    head.append("RIFF");
    u32(quint32(36 + dataBytes));
    head.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(48000);
    u32(96000);
    u16(2);
    u16(16);
    head.append("data");
    u32(quint32(dataBytes));
    if (file.write(head) != head.size())
        return false;
    QByteArray piece(1 << 20, '\0');
    for (int i = 0; i < piece.size(); i += 2)
        qToLittleEndian(qint16(((i / 2) % 100) * 40 - 2000), piece.data() + i);
    for (qint64 written = 0; written < dataBytes; written += piece.size()) {
        if (file.write(piece.constData(), std::min<qint64>(piece.size(), dataBytes - written)) < 0)
            return false;
    }
    return true;
}

} // namespace

// The service goes away in the middle of a file and comes back on the same
// address with the same data (a restart, a cable, a laptop's sleep): the
// file carries on by itself through the retry pauses, is sent once, ends
// Done, and meanwhile the manager says it is offline and when it tries next.
class TestQueueOffline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void serviceAwayAndBack_data();
    void serviceAwayAndBack();
    void networkReportedBackEndsThePause();
    void signInWhileAway();

private:
    // The manager on the service's address, signing in, driven.
    void startQueue();
    int jobCount() { return m_service.state().value(QStringLiteral("jobs")).toArray().size(); }

    DevServiceFixture m_service;
    std::shared_ptr<ManualClock> m_clock;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DrivenQueue> m_queue;
    QueueManager *m_manager = nullptr;
};

void TestQueueOffline::init()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_clock = ManualClock::make();
    startQueue();
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->state(), int(ManagerState::Running), longWait);
}

void TestQueueOffline::startQueue()
{
    m_queue = std::make_unique<DrivenQueue>();
    m_manager = m_queue->manager.get();
    m_manager->setRetryPolicy(testPolicy(m_clock));
    m_manager->setCredentials("test@brivasto.test", "secret");
    // One session: the file's, and no other requests that could find the
    // service back before it does.
    QVERIFY(m_manager->createSessions(m_service.httpUrl().toStdString(), 1));
    m_queue->drive();
}

void TestQueueOffline::cleanup()
{
    QVERIFY(m_queue->stop());
    m_service.stop();
}

void TestQueueOffline::serviceAwayAndBack_data()
{
    QTest::addColumn<QString>("fault");      // holds the stage long enough to stop the service in it
    QTest::addColumn<int>("sessionState");   // the stage the service goes away in
    QTest::addColumn<qint64>("audioBytes");
    QTest::addColumn<double>("jobSeconds");

    QTest::newRow("mid-upload") << "kind=slow,endpoint=submit,rate=1000000" << int(SessionManager::Uploading)
                                << qint64(48) * 1024 * 1024 << 0.0;
    QTest::newRow("mid-poll") << QString() << int(SessionManager::Processing) << qint64(96000) << 3.0;
    QTest::newRow("mid-download") << "kind=slow,endpoint=result,rate=200000" << int(SessionManager::Downloading)
                                  << qint64(2) * 1024 * 1024 << 0.0;
}

void TestQueueOffline::serviceAwayAndBack()
{
    QFETCH(QString, fault);
    QFETCH(int, sessionState);
    QFETCH(qint64, audioBytes);
    QFETCH(double, jobSeconds);
    if (!fault.isEmpty())
        QVERIFY(m_service.addFault(fault));
    if (jobSeconds > 0)
        QVERIFY(m_service.setJobSeconds(jobSeconds));
    const QString source = m_dir->filePath("take.wav");
    QVERIFY(writeLargeWav(source, audioBytes));
    QueuedFile *file = m_manager->addFileToQueue(source, 10, m_dir->filePath("take-out.wav"), unchangedPreset,
                                                 FileOptions());
    QVERIFY(file);

    // In the stage, with some of the transfer done but not all of it.
    SessionManager &session = *m_manager->session(0);
    const auto inStage = [&] {
        SessionManager::Progress progress;
        if (!session.progress(progress) || progress.state != sessionState)
            return false;
        if (sessionState == SessionManager::Processing)
            return true;
        return progress.done > 0 && progress.total > 0 && progress.done < progress.total;
    };
    // The clock runs meanwhile: the job's polls are on it too.
    QVERIFY(m_clock->advanceUntil(inStage, 50, 5, longWait));
    QVERIFY(m_service.stop());
    if (sessionState == SessionManager::Uploading) {
        // Cut off before the whole body went out: no job can exist.
        SessionManager::Progress progress;
        QVERIFY(session.progress(progress));
        QVERIFY2(progress.done < progress.total, qPrintable(QString::number(progress.done)));
    }

    // Away for more failed attempts than the policy lets a passing failure
    // have: the file waits, and the manager counts down to the next try.
    const Connectivity &connectivity = m_manager->connectivity();
    QVERIFY(m_clock->advanceUntil([&] { return connectivity.isOffline(); }, 50));
    const QRegularExpression offline(QStringLiteral("^Offline: retrying (in [1-9][0-9]* s|now)$"));
    for (int i = 0; i < 3 * testPolicy(nullptr).minAttempts; ++i) {
        QVERIFY2(offline.match(connectivity.statusText()).hasMatch(), qPrintable(connectivity.statusText()));
        QCOMPARE(file->state(), int(FileState::Running));
        m_clock->advance(testPolicy(nullptr).maxDelayMs);
        QTest::qWait(60);
    }
    QVERIFY(connectivity.isOffline());

    // Back on the same port and data folder, without the fault; its tokens
    // are gone, so the client signs in again on the way.
    QVERIFY2(m_service.restart(), qPrintable(m_service.errorString()));
    QVERIFY(m_service.finishJobs()); // the rest of a job's time passed while it was away
    QVERIFY(m_clock->advanceUntil([&] { return file->state() == FileState::Done; }, 100, 5, longWait));
    QVERIFY2(file->errorMessage().empty(), file->errorMessage().c_str());
    QVERIFY(!connectivity.isOffline());
    QCOMPARE(connectivity.statusText(), QString());
    // One job for the file, whatever the stage: nothing was sent twice.
    QCOMPARE(jobCount(), 1);
    QCOMPARE(QFileInfo(QString::fromStdString(file->destination())).size(), QFileInfo(source).size());
}

void TestQueueOffline::networkReportedBackEndsThePause()
{
    QVERIFY(m_service.setJobSeconds(2.0));
    const QString source = m_dir->filePath("take.wav");
    QVERIFY(writeLargeWav(source, 96000));
    QueuedFile *file = m_manager->addFileToQueue(source, 10, m_dir->filePath("take-out.wav"), unchangedPreset,
                                                 FileOptions());
    QVERIFY(file);
    SessionManager &session = *m_manager->session(0);
    QVERIFY(QTest::qWaitFor([&] { return session.activeJobId() != 0; }, longWait));
    QVERIFY(m_service.stop());
    const Connectivity &connectivity = m_manager->connectivity();
    // Until the next poll finds the service gone.
    QVERIFY(m_clock->advanceUntil([&] { return connectivity.isOffline(); }, 50, 5, longWait));
    QVERIFY2(m_service.restart(), qPrintable(m_service.errorString()));

    // The clock stands still from here on: only the report ends the pause.
    QTest::qWait(300);
    QCOMPARE(file->state(), int(FileState::Running));
    QVERIFY(connectivity.isOffline());
    m_manager->networkCameBack();
    QTRY_VERIFY_WITH_TIMEOUT(!connectivity.isOffline(), longWait);
    QVERIFY(m_service.finishJobs());
    // The rest (signing in again after the service forgot the token) takes
    // the usual pauses.
    QVERIFY(m_clock->advanceUntil([&] { return file->state() == FileState::Done; }, 100, 5, longWait));
    QCOMPARE(jobCount(), 1);
}

void TestQueueOffline::signInWhileAway()
{
    // A start (or a sign-in after the service forgot the token) while the
    // service is away: tried again until it answers, never taken for a
    // refused password.
    QVERIFY(m_queue->stop());
    QVERIFY(m_service.stop());
    startQueue();
    const Connectivity &connectivity = m_manager->connectivity();
    QVERIFY(m_clock->advanceUntil([&] { return connectivity.isOffline(); }, 50));
    for (int i = 0; i < 3 * testPolicy(nullptr).minAttempts; ++i) {
        m_clock->advance(testPolicy(nullptr).maxDelayMs);
        QTest::qWait(30);
    }
    QCOMPARE(m_manager->state(), int(ManagerState::WaitingForLoginInfo));
    QVERIFY(!m_manager->loginRefused());
    QVERIFY(connectivity.statusText().startsWith(QLatin1String("Offline: retrying")));

    QVERIFY2(m_service.restart(), qPrintable(m_service.errorString()));
    QVERIFY(m_clock->advanceUntil([&] { return m_manager->state() == ManagerState::Running; }, 100, 5, longWait));
    QVERIFY(!connectivity.isOffline());
}

QTEST_GUILESS_MAIN(TestQueueOffline)
#include "tst_queue_offline.moc"
