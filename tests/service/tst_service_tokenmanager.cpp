/*
 * Signs in through a tokenManager against a local HTTPS development service and checks the stored
 * token, the error text and how many log-in requests the service counted. One fixture is started
 * for the whole run and reset before each test. The token sits in servicestate, shared by the
 * process, so a sign-in by one object is seen by others. Order matters: the first test needs an
 * unknown certificate and then installs it for the tests that follow.
 */
#include "devservicefixture.h"
#include "manualclock.h"
#include "service/servicestate.h"
#include "service/tokenmanager.h"

#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <thread>

// Signing in through the token manager against the development service,
// over HTTPS with its fixture certificate.
class TestServiceTokenManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void untrustedCertificateIsRefused();
    void loginStoresTokenForEveryone();
    void loginFailures_data();
    void loginFailures();
    void disabledLoginSendsNothing();
    void loginFromAnotherThread();
    void hangingLoginOnAPlainThreadTimesOut();
    void setHostAlwaysSignsOut();
    void connectionFailurePassesThrough();
    void testCall();

private:
    std::string url() const { return m_service.httpsUrl().toStdString(); }

    // The lambda is called on the spot because https has to be set before the fixture's
    // constructor receives the options.
    DevServiceFixture m_service{[] {
        DevServiceFixture::Options options;
        options.https = true;
        return options;
    }()};
};

void TestServiceTokenManager::initTestCase()
{
    // When initTestCase fails, Qt Test runs none of the test functions, so they don't each fail
    // for want of a service.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestServiceTokenManager::init()
{
    QVERIFY(m_service.reset());
    // The token is kept outside tokenManager, so creating a new manager doesn't by itself start a
    // test signed out.
    servicestate::setSharedToken(QString());
}

void TestServiceTokenManager::untrustedCertificateIsRefused()
{
    // Runs first: the fixture's CA is trusted from the next test on. Peer
    // verification stays on, so an unknown issuer is a failed log-in.
    tokenManager tokens;
    tokens.setHost(url());
    std::string error;
    QVERIFY(!tokens.login("test@brivasto.test", "secret", error));
    // rfind with position 0 can match only at the start, so this is a prefix test. A text that
    // opens with the separator has no status in front of it, unlike "403 - ", because no HTTP
    // reply arrived.
    QVERIFY2(error.rfind(" - ", 0) == 0, error.c_str());
    QVERIFY(!tokens.hasToken());
    // The handshake fails before a request is sent, so the service has seen no credentials.
    QCOMPARE(m_service.requestCount("login"), 0);
    // Kept last so that the log-in above still meets an unknown issuer.
    QVERIFY(WebAPI::initTls(m_service.certificatePath()));
}

void TestServiceTokenManager::loginStoresTokenForEveryone()
{
    tokenManager tokens;
    tokens.setHost(url());
    QCOMPARE(servicestate::currentApiHost(), url());
    // Starting with text shows that a successful log-in clears it; an empty string would pass even
    // if login never touched it.
    std::string error = "stale";
    QVERIFY(tokens.login("test@brivasto.test", "secret", error));
    QVERIFY(error.empty());
    QVERIFY(tokens.hasToken());
    QVERIFY(tokens.getToken().size() >= 4);
    // A second WebAPI sees the same token without signing in.
    WebAPI other;
    QCOMPARE(other.getToken().toStdString(), tokens.getToken());
    other.setBaseUrl(url());
    QVERIFY2(other.getPresets(), qPrintable(other.lastError));
    tokens.clearToken();
    QVERIFY(!tokens.hasToken());
}

void TestServiceTokenManager::loginFailures_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error"); // exact, or a prefix when it ends in "- "
    QTest::addColumn<int>("requests");
    // Statuses 401 and 400 come out as full sentences, while 403 below keeps the "403 - " form.
    // Empty fields are stopped locally and cost no request; a wrong password has to reach the
    // service and costs one.
    QTest::newRow("wrong password") << "test@brivasto.test" << "wrong" << ""
                                    << "Can't log in: Invalid username/password (401)" << 1;
    QTest::newRow("empty e-mail") << "" << "secret" << "" << "Can't log in: No username/password (400)" << 0;
    QTest::newRow("empty password") << "test@brivasto.test" << "" << ""
                                    << "Can't log in: No username/password (400)" << 0;
    QTest::newRow("forbidden") << "test@brivasto.test" << "secret" << "kind=status,endpoint=login,status=403,count=1"
                               << "403 - " << 1;
    QTest::newRow("malformed") << "test@brivasto.test" << "secret" << "kind=malformed,endpoint=login,count=1"
                               << "Error parsing response" << 1;
}

void TestServiceTokenManager::loginFailures()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QFETCH(int, requests);
    if (!fault.isEmpty())
        QVERIFY(m_service.addFault(fault));
    // Counting from here makes the expected number that of this row alone: 0 or 1.
    const int before = m_service.requestCount("login");
    tokenManager tokens;
    tokens.setHost(url());
    std::string text;
    QVERIFY(!tokens.login(email.toStdString(), password.toStdString(), text));
    if (error.endsWith("- "))
        QVERIFY2(QString::fromStdString(text).startsWith(error), text.c_str());
    else
        QCOMPARE(QString::fromStdString(text), error);
    QVERIFY(!tokens.hasToken());
    QCOMPARE(m_service.requestCount("login") - before, requests);
}

void TestServiceTokenManager::disabledLoginSendsNothing()
{
    tokenManager tokens;
    tokens.setHost(url());
    tokens.loginEnabled = false;
    const int before = m_service.requestCount("login");
    // A disabled log-in returns false without writing an error, so a caller can't take the text as
    // fresh after each failure.
    std::string error = "left alone";
    QVERIFY(!tokens.login("test@brivasto.test", "secret", error));
    QCOMPARE(error, std::string("left alone"));
    QCOMPARE(m_service.requestCount("login"), before);
    // The same manager, host and credentials now succeed, which shows that the switch alone held
    // the first attempt back.
    tokens.loginEnabled = true;
    QVERIFY(tokens.login("test@brivasto.test", "secret", error));
}

void TestServiceTokenManager::loginFromAnotherThread()
{
    // The queue manager's step and the log-in dialog sign in from worker
    // threads; the network objects must be that thread's own.
    tokenManager tokens;
    tokens.setHost(url());
    bool ok = false;
    std::string error;
    // The worker writes ok and error by reference. They are read here only after wait() has
    // returned true, so no lock is needed.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        ok = tokens.login("test@brivasto.test", "secret", error);
        // A second call on the same thread works as well.
        ok = ok && tokens.login("test@brivasto.test", "secret", error);
    }));
    thread->start();
    QVERIFY(thread->wait(30000));
    QVERIFY2(ok, error.c_str());
    QVERIFY(tokens.hasToken());
    // Signing in here once the worker has ended shows that the manager isn't left tied to the
    // finished thread.
    QVERIFY(tokens.login("test@brivasto.test", "secret", error));
}

void TestServiceTokenManager::hangingLoginOnAPlainThreadTimesOut()
{
    // The log-in dialog signs in from a std::thread, which has no event
    // dispatcher until a loop makes one; the no-progress timeout must still
    // end a log-in that is never answered.
    QVERIFY(WebAPI::initTls(m_service.certificatePath()));
    QVERIFY(m_service.addFault(QStringLiteral("kind=hang,endpoint=login")));
    tokenManager tokens;
    tokens.setHost(url());
    // On a clock ten times as fast as the real one.
    const auto clock = ManualClock::make();
    tokens.api.setClock(clock);
    // At ten times real speed, the 1000 ms limit is reached after about 100 ms of waiting.
    tokens.api.setTransferTimeout(1000);
    // Starts as true so that the test fails if the worker never stores a result.
    bool ok = true;
    std::string error;
    {
        const ClockMover mover(clock, 50);
        std::thread worker([&] { ok = tokens.login("test@brivasto.test", "secret", error); });
        // The join stays inside the block because the clock must keep moving until the log-in
        // gives up.
        worker.join();
    }
    QVERIFY(!ok);
    QVERIFY2(error.find("Transfer timed out") != std::string::npos, error.c_str());
}

void TestServiceTokenManager::setHostAlwaysSignsOut()
{
    tokenManager tokens;
    tokens.setHost(url());
    std::string error;
    QVERIFY(tokens.login("test@brivasto.test", "secret", error));
    // Setting the very same host again still drops the token; there is no shortcut for an
    // unchanged address.
    tokens.setHost(url());
    QVERIFY(!tokens.hasToken());
    QCOMPARE(servicestate::currentApiHost(), url());
    QCOMPARE(tokens.api.getBaseUrl(), url());
}

void TestServiceTokenManager::connectionFailurePassesThrough()
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe closes at the end of the block,
        // leaving a number on which nothing listens.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    tokenManager tokens;
    tokens.setHost("https://127.0.0.1:" + std::to_string(closedPort));
    std::string error;
    QVERIFY(!tokens.login("test@brivasto.test", "secret", error));
    // The separator is three characters long, so a size above 3 means that a reason follows it.
    QVERIFY2(error.rfind(" - ", 0) == 0 && error.size() > 3, error.c_str());
}

void TestServiceTokenManager::testCall()
{
    tokenManager tokens;
    std::string text;
    // Works with no host set and nobody signed in.
    QVERIFY(tokens.testCall(text));
    QCOMPARE(text, std::string("Test call OK"));
}

QTEST_GUILESS_MAIN(TestServiceTokenManager)
#include "tst_service_tokenmanager.moc"
