/*
 * Arms faults in a development service and checks, through an HTTP test client, what a caller sees
 * while a fault is in force and once it is gone. One service, client, token and finished job are
 * set up once and shared; before each test the service is reset, a dead token is replaced and the
 * account's credit is set again. The usual path is to arm a rule, send the request it matches,
 * compare the reply, then send again to see normal service return. Tests that need other start
 * options, such as TLS, a short token lifetime or faults on the command line, start a service of
 * their own.
 */
#include "devservicefixture.h"
#include "httptestclient.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every sign-in here uses this account, and init() sets the credit of the same one.
const QString testEmail = QStringLiteral("test@brivasto.test");
constexpr int voiceClean = 101;
// A result made with this preset has the size of the submitted file; the size checks in the TLS
// and slow tests rest on that.
constexpr int unchanged = 103;

} // namespace

// Each injected fault reacts as armed, for as many requests as armed, and
// leaves the service serving everyone else.
class TestDevServiceFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void statusFault_hitsItsEndpointForCountRequests_data();
    void statusFault_hitsItsEndpointForCountRequests();
    void dropUpload_cutsTheConnectionAndCreatesNoJob();
    void dropDownload_cutsTheResultShort();
    void dropDownload_overTlsCutsShortAndTheServiceLivesOn();
    void hang_neverAnswersButOthersAreServed();
    void malformed_givesABodyThatIsNotJson();
    void replacedReplies_data();
    void replacedReplies();
    void reset_closesWithoutAReplyAndCreatesNoJob();
    void revokedTokens_areRefusedUntilTheNextLogin();
    void revokeFault_refusesTheRequestItFiresOn();
    void slow_stretchesTheTransfer();
    void jobSeconds_changeAtRunTimeAndReset();
    void badControlRequests_areRefused();
    void expiredToken_isRefused();
    void commandLineFaults_areArmedFromTheStart();
    void commandLineFaults_badRuleStopsTheStart();

private:
    int readyJob(int presetId);

    // Declared before m_client, so it is destroyed after it and the client never outlives its
    // service.
    DevServiceFixture m_service;
    // A pointer because the client takes the service's URL, which is asked for only after start().
    std::unique_ptr<HttpTestClient> m_client;
    QTemporaryDir m_dir;
    QString m_wav;
    QString m_bigWav;
    // Not fixed for the whole run: tests may revoke it, and init() or the test itself then stores
    // a new one.
    QByteArray m_token;
    // Made once in initTestCase() and only read afterwards. It has to outlive the reset() calls
    // between tests, since its result is fetched again and again.
    int m_readyJob = -1;
};

// Qt Test runs this once before the first test, and a failure here keeps the tests from running at
// all.
void TestDevServiceFaults::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_client = std::make_unique<HttpTestClient>(m_service.httpUrl());
    m_wav = m_dir.filePath(QStringLiteral("take.wav"));
    m_bigWav = m_dir.filePath(QStringLiteral("long.wav"));
    QVERIFY(testaudio::writeSine(m_wav, 1.5));
    QVERIFY(testaudio::writeSine(m_bigWav, 12.0)); // about 2 MB
    m_token = m_client->token(testEmail, QStringLiteral("secret"));
    QVERIFY(!m_token.isEmpty());
    // Needs the client, the token and m_wav from the steps above.
    m_readyJob = readyJob(unchanged);
    QVERIFY(m_readyJob > 0);
}

// Qt Test runs this before each test function and again for each data row. The reset comes first
// because a fault left on the presets or login endpoint would spoil the token check that follows.
void TestDevServiceFaults::init()
{
    QVERIFY(m_service.reset());
    // Tests that revoke tokens leave the current one dead; start each with a live one.
    if (m_client->get(QStringLiteral("/AudioPresets"), m_token).status != 200)
        m_token = m_client->token(testEmail, QStringLiteral("secret"));
    QVERIFY(m_service.setCredit(testEmail, 1000));
}

// Submits m_wav, polls until the job settles and returns its id only if the last status is 8,
// otherwise -1. A refused submission has no id in its reply, which reads as 0, so polling is
// skipped.
int TestDevServiceFaults::readyJob(int presetId)
{
    const int id = m_client->submit(m_wav, presetId, m_token).json().value(QLatin1String("id")).toInt();
    if (id > 0 && m_client->pollUntilSettled(id, m_token).last().value(QLatin1String("status")).toInt() == 8)
        return id;
    return -1;
}

void TestDevServiceFaults::statusFault_hitsItsEndpointForCountRequests_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("status");
    QTest::newRow("login 503") << "login" << 503;
    QTest::newRow("presets 500") << "presets" << 500;
    QTest::newRow("submit 403") << "submit" << 403;
    QTest::newRow("job 502") << "job" << 502;
    QTest::newRow("result 404") << "result" << 404;
    // The rule matches whatever request comes next, here a login. The check that another endpoint
    // is unaffected is left out for this row, because that request would use up one of the two
    // counts.
    QTest::newRow("login via any") << "any" << 429;
}

void TestDevServiceFaults::statusFault_hitsItsEndpointForCountRequests()
{
    QFETCH(QString, endpoint);
    QFETCH(int, status);
    const int job = m_readyJob;
    // Sends one request to the named endpoint and returns its HTTP status. "any" goes out as a
    // login, and a name not matched above falls through to the job's result.
    const auto call = [&](const QString &which) -> int {
        if (which == QLatin1String("login") || which == QLatin1String("any"))
            return m_client->login(testEmail, QStringLiteral("secret")).status;
        if (which == QLatin1String("presets"))
            return m_client->get(QStringLiteral("/AudioPresets"), m_token).status;
        if (which == QLatin1String("submit"))
            return m_client->submit(m_wav, unchanged, m_token).status;
        if (which == QLatin1String("job"))
            return m_client->get(QStringLiteral("/Jobs/%1").arg(job), m_token).status;
        return m_client->get(QStringLiteral("/Jobs/%1/Result").arg(job), m_token).status;
    };
    const int jobsBefore = m_service.state().value(QLatin1String("jobs")).toArray().size();
    QVERIFY(m_service.addFault(QStringLiteral("kind=status,endpoint=%1,status=%2,count=2").arg(endpoint).arg(status)));
    if (endpoint != QLatin1String("any")) // another endpoint is not affected
        QCOMPARE(call(endpoint == QLatin1String("login") ? QStringLiteral("presets") : QStringLiteral("login")), 200);
    // count=2 covers exactly two calls, and the third is served. For submit that gives 403, 403,
    // 201, so just one job is added to jobsBefore.
    QCOMPARE(call(endpoint), status);
    QCOMPARE(call(endpoint), status);
    QCOMPARE(call(endpoint), endpoint == QLatin1String("submit") ? 201 : 200);
    // A rule that has used up its count disappears from the service's state.
    QVERIFY(m_service.state().value(QLatin1String("faults")).toArray().isEmpty());
    // A refused submission leaves no job behind.
    QCOMPARE(m_service.state().value(QLatin1String("jobs")).toArray().size(), jobsBefore + (endpoint == QLatin1String("submit") ? 1 : 0));
}

void TestDevServiceFaults::dropUpload_cutsTheConnectionAndCreatesNoJob()
{
    const int jobsBefore = m_service.state().value(QLatin1String("jobs")).toArray().size();
    // Armed without a count: Qt resends a request whose connection closed
    // while it was still sending, so a single cut may never reach the caller.
    QVERIFY(m_service.addFault(QStringLiteral("kind=drop-upload,after=65536")));
    // A small body is not affected by a cut after 64 KB.
    QCOMPARE(m_client->login(testEmail, QStringLiteral("secret")).status, 200);
    // The file is about 2 MB, some thirty times the 65536 bytes let through, so the cut falls well
    // inside the body.
    const HttpResult cut = m_client->submit(m_bigWav, unchanged, m_token);
    QVERIFY(cut.finished);
    // No reply came back, so there is no HTTP status: 0 together with a network error.
    QCOMPARE(cut.status, 0);
    QVERIFY2(cut.error != QNetworkReply::NoError, qPrintable(cut.errorString));
    QCOMPARE(m_service.state().value(QLatin1String("jobs")).toArray().size(), jobsBefore);
    // Without a count the rule would cut this upload too; only the reset ends it.
    QVERIFY(m_service.reset());
    QCOMPARE(m_client->submit(m_bigWav, unchanged, m_token).status, 201);
}

void TestDevServiceFaults::dropDownload_cutsTheResultShort()
{
    const int job = readyJob(voiceClean);
    QVERIFY(job > 0);
    QVERIFY(m_service.addFault(QStringLiteral("kind=drop-download,after=1000")));
    const HttpResult cut = m_client->get(QStringLiteral("/Jobs/%1/Result").arg(job), m_token);
    QVERIFY(cut.finished);
    // after=1000 limits the bytes that get through, so the client may hold fewer but not more.
    QVERIFY(cut.body.size() <= 1000);
    // Qt does not always call a reply cut short an error; the byte count shows it.
    QVERIFY(cut.error != QNetworkReply::NoError || cut.body.size() < cut.contentLength);
    QVERIFY(m_service.reset());
    const HttpResult whole = m_client->get(QStringLiteral("/Jobs/%1/Result").arg(job), m_token);
    QCOMPARE(whole.error, QNetworkReply::NoError);
    // The source is about 264 KB, so this bound tells a whole result from one cut at 1000 bytes.
    QVERIFY(whole.body.size() > 200000);
}

void TestDevServiceFaults::dropDownload_overTlsCutsShortAndTheServiceLivesOn()
{
    // The shared service is used over plain HTTP; this one offers only HTTPS, and its client needs
    // the matching trust settings to connect.
    DevServiceFixture::Options options;
    options.http = false;
    options.https = true;
    DevServiceFixture secureService(options);
    QVERIFY2(secureService.start(), qPrintable(secureService.errorString()));
    HttpTestClient secure(secureService.httpsUrl(), secureService.trustingConfiguration());
    const QByteArray token = secure.token(testEmail, QStringLiteral("secret"));
    QVERIFY(!token.isEmpty());
    const int job = secure.submit(m_wav, unchanged, token).json().value(QLatin1String("id")).toInt();
    QVERIFY(job > 0);
    QCOMPARE(secure.pollUntilSettled(job, token).last().value(QLatin1String("status")).toInt(), 8);

    QVERIFY(secureService.addFault(QStringLiteral("kind=drop-download,after=1000")));
    // The rule has no count, so three downloads in a row are cut on the same process. isRunning()
    // then shows that it survived closing TLS connections in mid-transfer.
    for (int i = 0; i < 3; ++i) {
        const HttpResult cut = secure.get(QStringLiteral("/Jobs/%1/Result").arg(job), token);
        QVERIFY(cut.finished);
        QVERIFY(cut.body.size() <= 1000);
        QVERIFY(cut.error != QNetworkReply::NoError || cut.body.size() < cut.contentLength);
    }
    QVERIFY(secureService.isRunning());
    QVERIFY(secureService.reset());
    const HttpResult whole = secure.get(QStringLiteral("/Jobs/%1/Result").arg(job), token);
    QCOMPARE(whole.error, QNetworkReply::NoError);
    QCOMPARE(whole.body.size(), QFileInfo(m_wav).size());
    QVERIFY(secureService.stop());
}

void TestDevServiceFaults::hang_neverAnswersButOthersAreServed()
{
    const int job = m_readyJob;
    QVERIFY(m_service.addFault(QStringLiteral("kind=hang,endpoint=job,count=1")));
    // Sent through the network manager directly, because get() would wait for the reply and the
    // next request has to be made while this one is still open.
    QNetworkReply *hanging = m_client->network().get(m_client->request(QStringLiteral("/Jobs/%1").arg(job), m_token));
    HttpTestClient other(m_service.httpUrl());
    // The rule names the job endpoint, so this request can't use up its single count.
    QCOMPARE(other.get(QStringLiteral("/AudioPresets"), m_token).status, 200);
    // Unfinished after 1.5 seconds is the expected outcome here; the same path answers below
    // because the count is spent.
    const HttpResult r = m_client->wait(hanging, 1500);
    QVERIFY(!r.finished);
    QVERIFY(m_service.isRunning());
    QCOMPARE(m_client->get(QStringLiteral("/Jobs/%1").arg(job), m_token).status, 200);
}

void TestDevServiceFaults::malformed_givesABodyThatIsNotJson()
{
    QVERIFY(m_service.addFault(QStringLiteral("kind=malformed,endpoint=presets,count=1")));
    const HttpResult r = m_client->get(QStringLiteral("/AudioPresets"), m_token);
    // The status is still 200, so a caller can notice this fault only by parsing the body.
    QCOMPARE(r.status, 200);
    QJsonParseError error;
    QJsonDocument::fromJson(r.body, &error);
    QVERIFY(error.error != QJsonParseError::NoError);
    QVERIFY(m_client->get(QStringLiteral("/AudioPresets"), m_token).json().contains(QLatin1String("presets")));
}

void TestDevServiceFaults::replacedReplies_data()
{
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body"); // "*": the real result
    const QByteArray json = R"({"status": 8, "percentComplete": 100})";
    QTest::newRow("json as result") << QJsonObject{{"kind", "body"}, {"endpoint", "result"}, {"body", QString(json)}}
                                    << 200 << QByteArray("application/json") << json;
    // The rule has no body, and the reply is then expected to be empty, with status 200 as the
    // default.
    QTest::newRow("empty audio") << QJsonObject{{"kind", "body"}, {"endpoint", "result"}, {"contentType", "audio/wav"}}
                                 << 200 << QByteArray("audio/wav") << QByteArray();
    // An empty contentType in the rule means the client sees no content type, and status overrides
    // the default 200.
    QTest::newRow("no content type") << QJsonObject{{"kind", "body"}, {"endpoint", "result"}, {"contentType", ""},
                                                    {"status", 503}, {"body", "x"}}
                                     << 503 << QByteArray() << QByteArray("x");
    // This kind changes the header alone: status and audio stay those of the real reply.
    QTest::newRow("real result, wrong type")
        << QJsonObject{{"kind", "content-type"}, {"endpoint", "result"}, {"contentType", "application/json"}} << 200
        << QByteArray("application/json") << QByteArray("*");
    QTest::newRow("401 looks like a refused token")
        << QJsonObject{{"kind", "status"}, {"endpoint", "result"}, {"status", 401}} << 401 << QByteArray("application/json; charset=utf-8")
        << QByteArray("*401*");
}

void TestDevServiceFaults::replacedReplies()
{
    QFETCH(QJsonObject, rule);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    const QString path = QStringLiteral("/Jobs/%1/Result").arg(m_readyJob);
    // Fetched before the rule is armed, or this request would use up its only count.
    const HttpResult real = m_client->get(path, m_token);
    QVERIFY(rule.insert("count", 1) != rule.end());
    QVERIFY(m_service.addFault(rule));
    const HttpResult r = m_client->get(path, m_token);
    QCOMPARE(r.status, status);
    QCOMPARE(r.contentType, contentType);
    // A lone "*" must be tested first: it also starts with a star, and with the stars stripped it
    // would be an empty text that any body contains. For "*401*", mid(1, 3) leaves 401, which has
    // to occur somewhere in the body.
    if (body == "*")
        QCOMPARE(r.body, real.body);
    else if (body.startsWith('*'))
        QVERIFY(r.body.contains(body.mid(1, body.size() - 2)));
    else
        QCOMPARE(r.body, body);
    // Once only: the next request gets the real result.
    const HttpResult after = m_client->get(path, m_token);
    QCOMPARE(after.body, real.body);
    QCOMPARE(after.contentType, real.contentType);
}

void TestDevServiceFaults::reset_closesWithoutAReplyAndCreatesNoJob()
{
    const int jobsBefore = m_service.state().value(QLatin1String("jobs")).toArray().size();
    const int submitsBefore = m_service.requestCount(QStringLiteral("submit"));
    QVERIFY(m_service.addFault(QStringLiteral("kind=reset,endpoint=submit")));
    const HttpResult r = m_client->submit(m_wav, unchanged, m_token);
    QVERIFY(r.finished);
    QCOMPARE(r.status, 0);
    QVERIFY(r.error != QNetworkReply::NoError);
    QVERIFY(m_service.reset());
    // Shows that the request did reach the service and was not merely a failed connection. The
    // count is not cleared by reset(), and it may grow by more than one, since Qt can resend a
    // request whose connection closed.
    QVERIFY(m_service.requestCount(QStringLiteral("submit")) > submitsBefore);
    QCOMPARE(m_service.state().value(QLatin1String("jobs")).toArray().size(), jobsBefore);
    QCOMPARE(m_client->get(QStringLiteral("/AudioPresets"), m_token).status, 200);
}

void TestDevServiceFaults::revokedTokens_areRefusedUntilTheNextLogin()
{
    QCOMPARE(m_client->get(QStringLiteral("/AudioPresets"), m_token).status, 200);
    QVERIFY(m_service.revokeTokens());
    QCOMPARE(m_client->get(QStringLiteral("/AudioPresets"), m_token).status, 401);
    const QByteArray fresh = m_client->token(testEmail, QStringLiteral("secret"));
    QVERIFY(!fresh.isEmpty() && fresh != m_token);
    QCOMPARE(m_client->get(QStringLiteral("/AudioPresets"), fresh).status, 200);
    // A new login doesn't bring the old token back.
    QCOMPARE(m_client->get(QStringLiteral("/AudioPresets"), m_token).status, 401);
    // Kept for the tests that follow, which would otherwise start with a dead token.
    m_token = fresh;
}

// The rule waits for a job request, so the presets request before it still passes. Once it has
// fired, the token is dead for every endpoint tried, although count=1 is spent; init() signs in
// again for the next test.
void TestDevServiceFaults::revokeFault_refusesTheRequestItFiresOn()
{
    const int job = m_readyJob;
    QVERIFY(m_service.addFault(QStringLiteral("kind=revoke-tokens,endpoint=job,count=1")));
    QCOMPARE(m_client->get(QStringLiteral("/AudioPresets"), m_token).status, 200);
    QCOMPARE(m_client->get(QStringLiteral("/Jobs/%1").arg(job), m_token).status, 401);
    QCOMPARE(m_client->get(QStringLiteral("/AudioPresets"), m_token).status, 401);
}

void TestDevServiceFaults::slow_stretchesTheTransfer()
{
    const int job = m_readyJob;
    QVERIFY(m_service.addFault(QStringLiteral("kind=slow,endpoint=result,rate=200000,count=1")));
    QElapsedTimer clock;
    clock.start();
    const HttpResult slow = m_client->get(QStringLiteral("/Jobs/%1/Result").arg(job), m_token);
    QCOMPARE(slow.status, 200);
    // A slowed transfer must still arrive whole, unlike one cut by drop-download.
    QCOMPARE(slow.body.size(), QFileInfo(m_wav).size());
    // 264 KB at 200 KB/s cannot arrive in less than a second.
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
}

void TestDevServiceFaults::jobSeconds_changeAtRunTimeAndReset()
{
    QVERIFY(m_service.setJobSeconds(60));
    QCOMPARE(m_service.state().value(QLatin1String("jobSeconds")).toDouble(), 60.0);
    const int slow = m_client->submit(m_wav, unchanged, m_token).json().value(QLatin1String("id")).toInt();
    QVERIFY(slow > 0);
    // Longer than the 0.3 seconds a job takes by default, so a job that is still unfinished proves
    // that the 60 seconds took effect.
    QTest::qWait(700);
    const int status = m_client->get(QStringLiteral("/Jobs/%1").arg(slow), m_token).json().value(QLatin1String("status")).toInt();
    QVERIFY(status == 3 || status == 6);
    // Let go: Ready long before its minute.
    QVERIFY(m_service.finishJobs());
    // Each try sends a new request, until the job reports status 8 or ten seconds have passed.
    QTRY_COMPARE_WITH_TIMEOUT(m_client->get(QStringLiteral("/Jobs/%1").arg(slow), m_token).json().value(QLatin1String("status")).toInt(),
                              8, 10000);
    QVERIFY(m_service.reset());
    QCOMPARE(m_service.state().value(QLatin1String("jobSeconds")).toDouble(), 0.3);
    QVERIFY(readyJob(unchanged) > 0);
}

// Each call breaks one rule: an unknown kind, a content-type fault without a type, status 100, a
// body that is not text, an unknown account, a negative duration.
void TestDevServiceFaults::badControlRequests_areRefused()
{
    QVERIFY(!m_service.addFault(QStringLiteral("kind=explode")));
    QVERIFY(m_service.errorString().contains(QLatin1String("400")) || m_service.errorString().contains(QLatin1String("unknown fault kind")));
    QVERIFY(!m_service.addFault(QStringLiteral("kind=content-type,endpoint=result")));
    QVERIFY(!m_service.addFault(QStringLiteral("kind=body,status=100")));
    QVERIFY(!m_service.addFault(QJsonObject{{"kind", "body"}, {"body", 5}}));
    QVERIFY(!m_service.setCredit(QStringLiteral("nobody@brivasto.test"), 5));
    QVERIFY(!m_service.setJobSeconds(-1));
    // A refused rule must not stay armed, not even in part.
    QVERIFY(m_service.state().value(QLatin1String("faults")).toArray().isEmpty());
}

void TestDevServiceFaults::expiredToken_isRefused()
{
    DevServiceFixture::Options options;
    options.extraArguments << QStringLiteral("--token-lifetime") << QStringLiteral("0.5");
    DevServiceFixture service(options);
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    HttpTestClient client(service.httpUrl());
    const QByteArray token = client.token(testEmail, QStringLiteral("secret"));
    QCOMPARE(client.get(QStringLiteral("/AudioPresets"), token).status, 200);
    // The token lives half a second, so the same request that has just passed is repeated until it
    // is refused.
    QTRY_COMPARE_WITH_TIMEOUT(client.get(QStringLiteral("/AudioPresets"), token).status, 401, 10000);
    QVERIFY(service.stop());
}

void TestDevServiceFaults::commandLineFaults_areArmedFromTheStart()
{
    DevServiceFixture::Options options;
    options.faults << QStringLiteral("kind=status,endpoint=login,status=503,count=1")
                   << QStringLiteral("kind=malformed,endpoint=presets");
    DevServiceFixture service(options);
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    HttpTestClient client(service.httpUrl());
    // This login uses up the one count of the 503 rule, so the token request after it succeeds.
    QCOMPARE(client.login(testEmail, QStringLiteral("secret")).status, 503);
    const QByteArray token = client.token(testEmail, QStringLiteral("secret"));
    QVERIFY(!token.isEmpty());
    for (int i = 0; i < 2; ++i) // without a count the fault stays
        QVERIFY(QJsonDocument::fromJson(client.get(QStringLiteral("/AudioPresets"), token).body).isNull());
    QVERIFY(service.stop());
}

// A status fault with status 200 is refused. On the command line that ends the process, so start()
// returns false and the reason is in errorString().
void TestDevServiceFaults::commandLineFaults_badRuleStopsTheStart()
{
    DevServiceFixture::Options options;
    options.faults << QStringLiteral("kind=status,status=200");
    DevServiceFixture service(options);
    QVERIFY(!service.start());
    QVERIFY(service.errorString().contains(QLatin1String("ended at start")));
}

// Runs the tests with a QCoreApplication: network requests need its event loop, but no display.
QTEST_GUILESS_MAIN(TestDevServiceFaults)
#include "tst_devservice_faults.moc"
