/*
 * Checks a running development service from outside, through HttpTestClient and, where the exact
 * bytes matter, raw sockets. One service, one login token and one 1.5 s WAV are set up in
 * initTestCase() and shared; init() then resets the service and gives both accounts 1000 credits
 * before each test function and data row. Job tests submit a file, poll until the status leaves 3
 * and 6, and compare the result, the credit or the control state. Tests that need other options, a
 * data folder or a restart start a fixture of their own. Qt Test runs the slots in declaration
 * order, and the one that stops the shared service has to stay last.
 */
#include "devservicefixture.h"
#include "httptestclient.h"

#include <QDir>
#include <QJsonArray>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Two accounts the service knows, so that one can be refused the other's jobs.
const QString testEmail = QStringLiteral("test@brivasto.test");
const QString otherEmail = QStringLiteral("other@brivasto.test");
// Preset ids of the service; presets_listIdsAndNames() checks the same numbers with their names.
constexpr int voiceClean = 101;
constexpr int musicMaster = 102;
constexpr int unchanged = 103;

// The http option keeps its default; initTestCase() checks that both ports really came up.
DevServiceFixture::Options bothProtocols()
{
    DevServiceFixture::Options options;
    options.https = true;
    return options;
}

// Works on a copy, so the CA certificates of the base are kept and only the protocol changes.
QSslConfiguration tls12(const QSslConfiguration &base)
{
    QSslConfiguration tls = base;
    tls.setProtocol(QSsl::TlsV1_2);
    return tls;
}

// Reads from a raw socket until `done` holds for what arrived, or the peer closes.
QByteArray readUntil(QTcpSocket &socket, const std::function<bool(const QByteArray &)> &done, int timeoutMs = 5000)
{
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    while (!done(data) && clock.elapsed() < timeoutMs) {
        // Waiting in slices of 100 ms lets the loop look at its time limit, and the wait also
        // sends what the caller has written to the socket. An open but quiet connection is waited
        // on until the limit; only a closed one with nothing left to read ends the loop early.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(100) && socket.state() != QAbstractSocket::ConnectedState)
            break;
        data += socket.readAll();
    }
    // After a timeout or a close the caller gets whatever has arrived and must judge it; there is
    // no separate error result.
    return data + socket.readAll();
}

} // namespace

// The members are shared by all test functions, so a test may change the service's settings but
// must leave the service running, the token valid and m_wav as it is. Q_OBJECT is needed for Qt
// Test to find the slots.
class TestDevServiceApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void login_data();
    void login();
    void presets_listIdsAndNames();
    void authorisedEndpoints_refuseMissingOrUnknownToken_data();
    void authorisedEndpoints_refuseMissingOrUnknownToken();
    void job_movesFromAcceptedThroughProcessingToReadyAndIsCharged();
    void result_isRealAudio_data();
    void result_isRealAudio();
    void submit_refusals_data();
    void submit_refusals();
    void dataFolder_jobIdsGoOnAfterKeptOnesAndATakenNumberIsNamed();
    void restart_takesUpTheJobsOfItsDataFolder();
    void insufficientCredit_endsInStatus12WithoutCharge();
    void jobs_belongToTheirAccount();
    void controlState_showsWhatTheClientSent();
    void https_fixtureCertificateIsTrustedAsCa();
    void https_generatedCertificateIsWrittenForClients();
    void concurrentClients_areAllServed();
    void rawConnections_keepAliveLimitsAndGarbage();
    // Ends the shared service, so a test declared after it would fail in init().
    void stop_onSigtermEndsCleanly();

private:
    QString makeWav(const QString &name, double seconds);

    // Declared before the client and therefore destroyed after it.
    DevServiceFixture m_service{bothProtocols()};
    std::unique_ptr<HttpTestClient> m_client;
    // Holds every generated upload and downloaded result; the folder is removed with the test
    // object.
    QTemporaryDir m_dir;
    QString m_wav; // 1.5 s: costs 2 credits
    // Fetched once, ahead of the first reset(). The tests count on a reset leaving it valid.
    QByteArray m_token;
};

// Returns an empty string when the file cannot be written; callers check for that before they
// submit it.
QString TestDevServiceApi::makeWav(const QString &name, double seconds)
{
    const QString path = m_dir.filePath(name);
    return testaudio::writeSine(path, seconds) ? path : QString();
}

// The order matters: the client needs the port that start() settles, and the token needs the
// client. A failure here makes Qt Test skip the test functions.
void TestDevServiceApi::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    QVERIFY(m_service.httpPort() != 0 && m_service.httpsPort() != 0);
    m_client = std::make_unique<HttpTestClient>(m_service.httpUrl());
    m_wav = makeWav(QStringLiteral("take.wav"), 1.5);
    QVERIFY(!m_wav.isEmpty());
    m_token = m_client->token(testEmail, QStringLiteral("secret"));
    QVERIFY(!m_token.isEmpty());
}

// Runs before each data row too. The reset is also what undoes settings such as the 30 second jobs
// of jobs_belongToTheirAccount(), after which later tests expect jobs to finish within the 20 s
// polling limit. The credit is set after the reset so that a charge can be checked as an exact
// number, such as 1000 - 2 = 998.
void TestDevServiceApi::init()
{
    QVERIFY(m_service.reset());
    QVERIFY(m_service.setCredit(testEmail, 1000));
    QVERIFY(m_service.setCredit(otherEmail, 1000));
}

// Separates credentials that are well formed but wrong (401) from bodies that hold no usable
// password (400). The address matches in any case, while the password must match exactly: a
// capital S is enough for a 401.
void TestDevServiceApi::login_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("right password") << QByteArray(R"({"email": "test@brivasto.test", "password": "secret"})") << 200;
    QTest::newRow("e-mail in other case") << QByteArray(R"({"email": "TEST@brivasto.test", "password": "secret"})") << 200;
    QTest::newRow("wrong password") << QByteArray(R"({"email": "test@brivasto.test", "password": "Secret"})") << 401;
    QTest::newRow("other account's password") << QByteArray(R"({"email": "test@brivasto.test", "password": "secret2"})") << 401;
    QTest::newRow("unknown account") << QByteArray(R"({"email": "nobody@brivasto.test", "password": "secret"})") << 401;
    QTest::newRow("empty password") << QByteArray(R"({"email": "test@brivasto.test", "password": ""})") << 400;
    QTest::newRow("password not a string") << QByteArray(R"({"email": "test@brivasto.test", "password": 5})") << 400;
    QTest::newRow("not JSON") << QByteArray("email=test") << 400;
}

void TestDevServiceApi::login()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // Posts the row's bytes as they are; HttpTestClient::login() could only send well-formed JSON.
    const HttpResult r = m_client->wait(m_client->network().post(m_client->request(QStringLiteral("/Login")), body));
    QCOMPARE(r.status, status);
    const QJsonValue token = r.json().value(QLatin1String("token"));
    // Works in both directions: a 200 must bring a token of at least 32 characters, and a refusal
    // must not bring one.
    QCOMPARE(token.isString() && token.toString().size() >= 32, status == 200);
    // A token counts only if another endpoint takes it.
    if (status == 200)
        QCOMPARE(m_client->get(QStringLiteral("/AudioPresets"), token.toString().toUtf8()).status, 200);
}

void TestDevServiceApi::presets_listIdsAndNames()
{
    const HttpResult r = m_client->get(QStringLiteral("/AudioPresets"), m_token);
    QCOMPARE(r.status, 200);
    const QJsonArray presets = r.json().value(QLatin1String("presets")).toArray();
    QStringList entries;
    // Joins id and name into one string, so that a single comparison covers ids, names, order and
    // number: 101 with "Voice: clean" becomes "101: Voice: clean".
    for (const QJsonValue &p : presets)
        entries << QStringLiteral("%1: %2").arg(p[QLatin1String("id")].toInt()).arg(p[QLatin1String("name")].toString());
    QCOMPARE(entries, QStringList({"101: Voice: clean", "102: Music master", "103: Unchanged"}));
    // Paths are not case sensitive.
    QCOMPARE(m_client->get(QStringLiteral("/audiopresets"), m_token).status, 200);
}

// Three paths with four kinds of header make twelve rows. Job 1 need not exist: the answer has to
// be 401 and not 404, so the token is judged before the job is looked up.
void TestDevServiceApi::authorisedEndpoints_refuseMissingOrUnknownToken_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("authorization");
    for (const QString &path : {QStringLiteral("/AudioPresets"), QStringLiteral("/Jobs/1"), QStringLiteral("/Jobs/1/Result")}) {
        // An empty value stands for sending no Authorization header at all.
        QTest::addRow("%s without header", qPrintable(path)) << path << QByteArray();
        QTest::addRow("%s empty bearer", qPrintable(path)) << path << QByteArray("Bearer ");
        QTest::addRow("%s unknown token", qPrintable(path)) << path << QByteArray("Bearer nosuchtoken");
        QTest::addRow("%s basic scheme", qPrintable(path)) << path << QByteArray("Basic dGVzdDpzZWNyZXQ=");
    }
}

void TestDevServiceApi::authorisedEndpoints_refuseMissingOrUnknownToken()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, authorization);
    QNetworkRequest request = m_client->request(path);
    // Set by hand because request() would put "Bearer " in front, which the basic scheme row must
    // not have.
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    const HttpResult r = m_client->wait(m_client->network().get(request));
    QCOMPARE(r.status, 401);
    // Qt reports a 401 as this error when it has no credentials to answer with.
    QCOMPARE(r.error, QNetworkReply::AuthenticationRequiredError);
}

// Follows one job through the statuses 3, 6 and 8. The 1.5 s file costs 2 credits, so the account
// goes from 1000 to 998, seen both in the job's owner object and through the fixture.
void TestDevServiceApi::job_movesFromAcceptedThroughProcessingToReadyAndIsCharged()
{
    QVERIFY(m_service.setJobSeconds(1.5)); // long enough to see Processing on a busy machine
    const HttpResult submitted = m_client->submit(m_wav, voiceClean, m_token);
    QCOMPARE(submitted.status, 201);
    const QJsonObject first = submitted.json();
    // The reply to the submission already shows the job as accepted, before any processing.
    QCOMPARE(first.value(QLatin1String("status")).toInt(), 3);
    QCOMPARE(first.value(QLatin1String("name")).toString(), QStringLiteral("take.wav"));
    QCOMPARE(first.value(QLatin1String("audioPresetName")).toString(), QStringLiteral("Voice: clean"));
    QCOMPARE(first.value(QLatin1String("cost")).toInt(), 2);
    // 66150 frames at 44100 Hz are 1.5 s; the tolerance only allows for rounding.
    QVERIFY(qAbs(first.value(QLatin1String("duration")).toDouble() - 1.5) < 0.001);
    QCOMPARE(first.value(QLatin1String("owner")).toObject().value(QLatin1String("email")).toString(), testEmail);
    QVERIFY(QDateTime::fromString(first.value(QLatin1String("created")).toString(), Qt::ISODateWithMs).isValid());

    const int id = first.value(QLatin1String("id")).toInt();
    const QList<QJsonObject> seen = m_client->pollUntilSettled(id, m_token);
    QVERIFY(!seen.isEmpty());
    // Start values equal to the accepted state, so the first polled reply goes through the same
    // checks as the later ones. A poll may miss a status, but status and percentage must never go
    // back.
    int lastStatus = 3;
    double lastPercent = 0;
    QList<double> processing;
    for (const QJsonObject &job : seen) {
        const int status = job.value(QLatin1String("status")).toInt();
        const double percent = job.value(QLatin1String("percentComplete")).toDouble();
        QVERIFY2(status == 3 || status == 6 || status == 8, qPrintable(QString::number(status)));
        QVERIFY(status >= lastStatus);
        QVERIFY(percent >= lastPercent);
        if (status == 6)
            processing << percent;
        lastStatus = status;
        lastPercent = percent;
    }
    // Also catches a poll that ran out of time, since its last entry would still be 3 or 6.
    QCOMPARE(lastStatus, 8);
    QCOMPARE(lastPercent, 100.0);
    // Two differing values are needed to show progress; a single jump from 0 to 100 would not do.
    // The value 100 is kept for status 8.
    QVERIFY2(processing.size() >= 2 && processing.first() < processing.last(), "percentComplete rises while Processing");
    QVERIFY(processing.last() < 100);
    QCOMPARE(seen.last().value(QLatin1String("owner")).toObject().value(QLatin1String("credit")).toInt(), 998);
    QCOMPARE(m_service.credit(testEmail), 998);
}

// The format column picks the upload: the shared 16-bit WAV, a float WAV or an MP3. The gain is
// the level change the preset must cause, so -6 dB means about half the amplitude.
void TestDevServiceApi::result_isRealAudio_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("presetId");
    QTest::addColumn<double>("gainDb"); // NaN: byte-identical to the upload
    QTest::newRow("unchanged wav") << "wav" << unchanged << std::nan("");
    QTest::newRow("unchanged mp3") << "mp3" << unchanged << std::nan("");
    QTest::newRow("voice clean") << "wav" << voiceClean << -6.0;
    QTest::newRow("music master") << "wav" << musicMaster << -3.0;
    QTest::newRow("voice clean from float wav") << "float" << voiceClean << -6.0;
    QTest::newRow("voice clean from mp3") << "mp3" << voiceClean << -6.0;
}

void TestDevServiceApi::result_isRealAudio()
{
    QFETCH(QString, format);
    QFETCH(int, presetId);
    QFETCH(double, gainDb);
    QString input = m_wav;
    // The shared WAV is used as it is; the other two formats are written on the spot. MP3 depends
    // on how libsndfile was built, so a failed write skips the row instead of failing it.
    if (format != QLatin1String("wav")) {
        const bool mp3 = format == QLatin1String("mp3");
        input = m_dir.filePath(mp3 ? QStringLiteral("take.mp3") : QStringLiteral("take-float.wav"));
        const int sfFormat = mp3 ? (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        if (!testaudio::writeSine(input, 1.5, sfFormat))
            QSKIP("libsndfile cannot write this format here");
    }
    const HttpResult submitted = m_client->submit(input, presetId, m_token);
    QCOMPARE(submitted.status, 201);
    const int id = submitted.json().value(QLatin1String("id")).toInt();
    // Reaching 8 is a precondition for the download: a job in another status answers 409 there.
    QCOMPARE(m_client->pollUntilSettled(id, m_token).last().value(QLatin1String("status")).toInt(), 8);

    const HttpResult result = m_client->get(QStringLiteral("/Jobs/%1/Result").arg(id), m_token);
    QCOMPARE(result.status, 200);
    QFile original(input);
    QVERIFY(original.open(QIODevice::ReadOnly));
    // NaN is not equal even to itself, so the marker has to be tested with isnan().
    if (std::isnan(gainDb)) {
        QVERIFY(result.body == original.readAll());
        return;
    }
    const QString output = m_dir.filePath(QStringLiteral("result-%1.wav").arg(id));
    QFile out(output);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(result.body);
    // Closed before measuring, because rmsDb() opens the file by its path and would miss bytes
    // still in the buffer.
    out.close();
    // With a gain preset the result is a WAV whatever the upload was, MP3 included.
    QVERIFY(result.body.startsWith("RIFF"));
    // Both levels are measured from files, so any loss from encoding the upload is in both and
    // cancels out. An input at -9.03 dB and an output at -15.03 dB give -6.0. An unreadable file
    // gives NaN, which fails the comparison below.
    const double change = testaudio::rmsDb(output) - testaudio::rmsDb(input);
    QVERIFY2(qAbs(change - gainDb) < 0.1, qPrintable(QString::number(change)));
}

// The first column names the branch that submit_refusals() takes; "json" is the one handled by its
// final else.
void TestDevServiceApi::submit_refusals_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("status");
    QTest::newRow("text file") << "text" << 415;
    QTest::newRow("empty file") << "empty" << 415;
    QTest::newRow("unknown preset") << "preset" << 400;
    QTest::newRow("preset id zero") << "preset0" << 400;
    QTest::newRow("credit short, not accepted anyway") << "credit" << 402;
    QTest::newRow("not multipart") << "json" << 400;
}

// Each row is one refusal, which must show its status both in the HTTP head and in the JSON body
// and must leave the number of jobs unchanged.
void TestDevServiceApi::submit_refusals()
{
    QFETCH(QString, what);
    QFETCH(int, status);
    const int jobsBefore = m_service.state().value(QLatin1String("jobs")).toArray().size();
    HttpResult r;
    if (what == QLatin1String("text") || what == QLatin1String("empty")) {
        // The name ends in .wav, so the part is announced as audio/wav. The refusal has to come
        // from the content.
        const QString path = m_dir.filePath(what + QStringLiteral(".wav"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (what == QLatin1String("text"))
            file.write(QByteArray("this is no audio at all\n").repeated(100));
        file.close();
        r = m_client->submit(path, voiceClean, m_token);
    } else if (what == QLatin1String("preset")) {
        // 104 is one above the highest preset id.
        r = m_client->submit(m_wav, 104, m_token);
    } else if (what == QLatin1String("preset0")) {
        r = m_client->submit(m_wav, 0, m_token);
    } else if (what == QLatin1String("credit")) {
        // The file costs 2 credits and 1 is left. With acceptAnyway false the submission itself is
        // refused; insufficientCredit_endsInStatus12WithoutCharge() covers the same shortage with
        // true.
        QVERIFY(m_service.setCredit(testEmail, 1));
        r = m_client->submit(m_wav, voiceClean, m_token, false);
    } else {
        // request() sets application/json by default, so the token is good and only the kind of
        // body is wrong.
        r = m_client->wait(m_client->network().post(m_client->request(QStringLiteral("/Jobs"), m_token), QByteArray("{}")));
    }
    QCOMPARE(r.status, status);
    QCOMPARE(r.json().value(QLatin1String("status")).toInt(), status);
    QCOMPARE(m_service.state().value(QLatin1String("jobs")).toArray().size(), jobsBefore);
}

void TestDevServiceApi::dataFolder_jobIdsGoOnAfterKeptOnesAndATakenNumberIsNamed()
{
    // The demo's data folder outlives the service: an earlier run kept job 7.
    QTemporaryDir data;
    // An empty folder is enough to take the number. It has to be there before start(), and data is
    // declared before the service so that the folder outlives the fixture.
    QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("jobs/7"))));
    DevServiceFixture::Options options;
    options.extraArguments = {QStringLiteral("--data-dir"), data.path()};
    DevServiceFixture service(options);
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    HttpTestClient client(service.httpUrl());
    const QByteArray token = client.token(testEmail, QStringLiteral("secret"));
    const HttpResult first = client.submit(m_wav, unchanged, token);
    QCOMPARE(first.status, 201);
    // One above the highest kept number, 7.
    QCOMPARE(first.json().value(QLatin1String("id")).toInt(), 8);

    // A number taken behind the service's back is said as it is, not as a
    // full disk, and the next submission goes on after it.
    QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("jobs/9"))));
    const HttpResult taken = client.submit(m_wav, unchanged, token);
    QCOMPARE(taken.status, 500);
    const QString error = taken.json().value(QLatin1String("error")).toString();
    QVERIFY2(error.contains(QLatin1String("job 9 exists")), qPrintable(error));
    const HttpResult next = client.submit(m_wav, unchanged, token);
    QCOMPARE(next.status, 201);
    QCOMPARE(next.json().value(QLatin1String("id")).toInt(), 10);
}

// Leaves one job finished and one under way, restarts the service and expects both to be there
// with their ids, account and results. It uses a fixture of its own because the restart makes old
// tokens invalid, m_token included if done on the shared service.
void TestDevServiceApi::restart_takesUpTheJobsOfItsDataFolder()
{
    DevServiceFixture::Options options;
    options.jobSeconds = 1.0;
    DevServiceFixture service(options);
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    HttpTestClient client(service.httpUrl());
    QByteArray token = client.token(testEmail, QStringLiteral("secret"));
    const int finished = client.submit(m_wav, unchanged, token).json().value(QLatin1String("id")).toInt();
    QCOMPARE(client.pollUntilSettled(finished, token).last().value(QLatin1String("status")).toInt(), 8);
    // Still under way when the service stops.
    const int running = client.submit(m_wav, voiceClean, token).json().value(QLatin1String("id")).toInt();
    // Also catches a failed submission, whose missing id would read as 0.
    QVERIFY(running > finished);

    const QString address = service.httpUrl();
    QVERIFY2(service.restart(), qPrintable(service.errorString()));
    // The client keeps its base URL, so the calls below reach the service only if the port is the
    // same after the restart.
    QCOMPARE(service.httpUrl(), address);
    // Tokens are not kept; the jobs are, with their account.
    QCOMPARE(client.get(QStringLiteral("/Jobs/%1").arg(finished), token).status, 401);
    token = client.token(testEmail, QStringLiteral("secret"));
    const HttpResult kept = client.get(QStringLiteral("/Jobs/%1").arg(finished), token);
    QCOMPARE(kept.status, 200);
    QCOMPARE(kept.json().value(QLatin1String("status")).toInt(), 8);
    QCOMPARE(kept.json().value(QLatin1String("name")).toString(), QStringLiteral("take.wav"));
    QFile upload(m_wav);
    QVERIFY(upload.open(QIODevice::ReadOnly));
    // The preset was the unchanged one, so the kept result must equal the upload byte for byte.
    QCOMPARE(client.get(QStringLiteral("/Jobs/%1/Result").arg(finished), token).body, upload.readAll());
    // The interrupted job must still come to its end, under its old id and without a new
    // submission.
    QCOMPARE(client.pollUntilSettled(running, token).last().value(QLatin1String("status")).toInt(), 8);
    const HttpResult rendered = client.get(QStringLiteral("/Jobs/%1/Result").arg(running), token);
    QCOMPARE(rendered.status, 200);
    QVERIFY(!rendered.body.isEmpty());
    // Shows that the restart made no further job. It has to come before the next submission, which
    // takes exactly this id.
    QCOMPARE(client.get(QStringLiteral("/Jobs/%1").arg(running + 1), token).status, 404);
    // New ids go on after the kept ones.
    QCOMPARE(client.submit(m_wav, unchanged, token).json().value(QLatin1String("id")).toInt(), running + 1);
}

// A shortage accepted with acceptAnyway lets the job in with 201, but it ends in status 12 instead
// of 8. Polling stops there, as 12 is neither 3 nor 6.
void TestDevServiceApi::insufficientCredit_endsInStatus12WithoutCharge()
{
    QVERIFY(m_service.setCredit(testEmail, 1));
    const HttpResult submitted = m_client->submit(m_wav, voiceClean, m_token); // acceptAnyway: true
    QCOMPARE(submitted.status, 201);
    const int id = submitted.json().value(QLatin1String("id")).toInt();
    const QJsonObject last = m_client->pollUntilSettled(id, m_token).last();
    QCOMPARE(last.value(QLatin1String("status")).toInt(), 12);
    QCOMPARE(last.value(QLatin1String("owner")).toObject().value(QLatin1String("credit")).toInt(), 1);
    QCOMPARE(m_service.credit(testEmail), 1);
    // The job exists but has no result, hence 409 and not 404.
    QCOMPARE(m_client->get(QStringLiteral("/Jobs/%1/Result").arg(id), m_token).status, 409);

    // Exactly enough credit is enough.
    QVERIFY(m_service.setCredit(testEmail, 2));
    const int paid = m_client->submit(m_wav, unchanged, m_token).json().value(QLatin1String("id")).toInt();
    QCOMPARE(m_client->pollUntilSettled(paid, m_token).last().value(QLatin1String("status")).toInt(), 8);
    // 2 credits less the cost of 2 leave 0, so the limit itself still counts as enough.
    QCOMPARE(m_service.credit(testEmail), 0);
}

void TestDevServiceApi::jobs_belongToTheirAccount()
{
    // Long enough that the job stays unfinished through all the checks below, which the 409
    // depends on.
    QVERIFY(m_service.setJobSeconds(30));
    const int id = m_client->submit(m_wav, unchanged, m_token).json().value(QLatin1String("id")).toInt();
    QVERIFY(id > 0);
    QCOMPARE(m_client->get(QStringLiteral("/Jobs/%1/Result").arg(id), m_token).status, 409); // not ready yet
    const QByteArray other = m_client->token(otherEmail, QStringLiteral("secret2"));
    QVERIFY(!other.isEmpty());
    // The other account gets 404, the same answer as for an id that does not exist, so it does not
    // learn that the job is there.
    QCOMPARE(m_client->get(QStringLiteral("/Jobs/%1").arg(id), other).status, 404);
    QCOMPARE(m_client->get(QStringLiteral("/Jobs/%1/Result").arg(id), other).status, 404);
    QCOMPARE(m_client->get(QStringLiteral("/Jobs/%1").arg(id), m_token).status, 200);
    QCOMPARE(m_client->get(QStringLiteral("/Jobs/999999"), m_token).status, 404);
    // An id that is not a number is treated as an unknown path and not as a bad request.
    QCOMPARE(m_client->get(QStringLiteral("/Jobs/abc"), m_token).status, 404);
}

void TestDevServiceApi::controlState_showsWhatTheClientSent()
{
    // The login behind m_token came before init()'s reset, so a new one is made for the state to
    // show.
    QVERIFY(!m_client->token(testEmail, QStringLiteral("secret")).isEmpty());
    QCOMPARE(m_client->submit(m_wav, unchanged, m_token).status, 201);
    const QJsonObject last = m_service.state().value(QLatin1String("lastRequests")).toObject();
    const QJsonObject login = last.value(QLatin1String("login")).toObject();
    QCOMPARE(login.value(QLatin1String("indented")).toBool(), true);
    QCOMPARE(login.value(QLatin1String("email")).toString(), testEmail);
    // The record of the login must not hold the password.
    QVERIFY(!QJsonDocument(login).toJson().contains("secret"));

    const QJsonObject submit = last.value(QLatin1String("submit")).toObject();
    // The state says whether the token was good and does not repeat it.
    QCOMPARE(submit.value(QLatin1String("token")).toString(), QStringLiteral("valid"));
    QVERIFY(submit.value(QLatin1String("contentType")).toString().startsWith(QLatin1String("multipart/form-data; boundary=")));
    const QJsonArray parts = submit.value(QLatin1String("parts")).toArray();
    QCOMPARE(parts.size(), 3);
    // The parts must arrive in the order startSubmit() appends them: file, presetId, acceptAnyway.
    QCOMPARE(parts[0][QLatin1String("disposition")].toString(), QStringLiteral("form-data; name=\"file\"; filename=\"take.wav\""));
    QCOMPARE(parts[0][QLatin1String("contentType")].toString(), QStringLiteral("audio/wav"));
    // JSON numbers are doubles, so the size is converted back before it is compared with the
    // file's.
    QCOMPARE(qint64(parts[0][QLatin1String("size")].toDouble()), QFileInfo(m_wav).size());
    QCOMPARE(parts[1][QLatin1String("name")].toString(), QStringLiteral("presetId"));
    QCOMPARE(parts[2][QLatin1String("name")].toString(), QStringLiteral("acceptAnyway"));
}

// Runs a whole job over HTTPS with the fixture's certificate as CA, then checks that clients
// without that trust or without TLS get no login.
void TestDevServiceApi::https_fixtureCertificateIsTrustedAsCa()
{
    HttpTestClient secure(m_service.httpsUrl(), tls12(m_service.trustingConfiguration()));
    const QByteArray token = secure.token(testEmail, QStringLiteral("secret"));
    QVERIFY(!token.isEmpty());
    const HttpResult submitted = secure.submit(m_wav, unchanged, token);
    QCOMPARE(submitted.status, 201);
    const int id = submitted.json().value(QLatin1String("id")).toInt();
    QCOMPARE(secure.pollUntilSettled(id, token).last().value(QLatin1String("status")).toInt(), 8);
    QCOMPARE(secure.get(QStringLiteral("/Jobs/%1/Result").arg(id), token).body.size(), QFileInfo(m_wav).size());

    // Without the certificate as CA, verification refuses the service.
    HttpTestClient untrusting(m_service.httpsUrl(), tls12(QSslConfiguration::defaultConfiguration()));
    // The handshake fails before a request is sent, so the error is what to check; there is no
    // HTTP status.
    const HttpResult refused = untrusting.login(testEmail, QStringLiteral("secret"));
    QCOMPARE(refused.error, QNetworkReply::SslHandshakeFailedError);
    // Plain HTTP to the HTTPS port gets nowhere either, and the service lives on.
    HttpTestClient plain(QStringLiteral("http://127.0.0.1:%1").arg(m_service.httpsPort()));
    // Only 200 is ruled out, because the way the connection ends is left open.
    QVERIFY(plain.login(testEmail, QStringLiteral("secret")).status != 200);
    QCOMPARE(m_client->login(testEmail, QStringLiteral("secret")).status, 200);
}

void TestDevServiceApi::https_generatedCertificateIsWrittenForClients()
{
    DevServiceFixture::Options options;
    options.http = false;
    options.https = true;
    options.generatedCertificate = true;
    DevServiceFixture generated(options);
    QVERIFY2(generated.start(), qPrintable(generated.errorString()));
    // With HTTP switched off the fixture reports port 0.
    QCOMPARE(generated.httpPort(), quint16(0));
    const auto names = generated.certificate().subjectAlternativeNames();
    // TLS clients compare the host in the URL with these entries, so both usual local names must
    // be listed or the login below could fail for clients using either.
    QVERIFY(names.values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
    QVERIFY(names.values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));
    HttpTestClient secure(generated.httpsUrl(), tls12(generated.trustingConfiguration()));
    QCOMPARE(secure.login(testEmail, QStringLiteral("secret")).status, 200);
    // Exactly the one login made above.
    QCOMPARE(generated.requestCount(QStringLiteral("login")), 1); // control over HTTPS too
#ifdef __SANITIZE_THREAD__
    // Built with ThreadSanitizer, a service that ran openssl as a child does
    // not see SIGTERM in time (the sanitizer defers the handler); the clean
    // stop is checked by the normal build.
    generated.stop();
#else
    QVERIFY(generated.stop());
#endif
}

// Five clients upload at the same time, numbers 0, 2 and 4 over HTTPS and 1 and 3 over HTTP, and
// then fetch the results with overlapping downloads. Each has its own network manager and thus its
// own connections.
void TestDevServiceApi::concurrentClients_areAllServed()
{
    const QString big = makeWav(QStringLiteral("long.wav"), 20.0); // 3.5 MB each way
    QVERIFY(!big.isEmpty());
    std::vector<std::unique_ptr<HttpTestClient>> clients;
    std::vector<QNetworkReply *> replies;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<HttpTestClient>(i % 2 ? m_service.httpUrl() : m_service.httpsUrl(),
                                                           i % 2 ? std::nullopt
                                                                 : std::optional(m_service.trustingConfiguration())));
        // Returns without waiting. The event loop that wait() runs for one reply moves the other
        // transfers along too, as they share the thread.
        replies.push_back(clients.back()->startSubmit(big, unchanged, m_token));
    }
    QSet<int> ids;
    for (size_t i = 0; i < replies.size(); ++i) {
        const HttpResult r = clients[i]->wait(replies[i]);
        QCOMPARE(r.status, 201);
        ids.insert(r.json().value(QLatin1String("id")).toInt());
    }
    // A set drops duplicates, so five entries mean that no two uploads were given the same id.
    QCOMPARE(ids.size(), 5);
    std::vector<QNetworkReply *> downloads;
    int n = 0;
    for (int id : ids) {
        m_client->pollUntilSettled(id, m_token);
        // The set has no fixed order, so a client may fetch a job that another one uploaded. That
        // works because all of them use the same account's token.
        HttpTestClient &client = *clients[size_t(n++)];
        downloads.push_back(client.network().get(client.request(QStringLiteral("/Jobs/%1/Result").arg(id), m_token)));
    }
    // Counting starts again so that each download is paired with the client that started it.
    n = 0;
    for (QNetworkReply *reply : downloads) {
        const HttpResult r = clients[size_t(n++)]->wait(reply);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.size(), QFileInfo(big).size());
    }
}

// Speaks to the service below the level of QNetworkAccessManager, which could not send these
// requests: several in one write, malformed ones, and ones broken off halfway.
void TestDevServiceApi::rawConnections_keepAliveLimitsAndGarbage()
{
    const auto connectRaw = [this](QTcpSocket &socket) {
        socket.connectToHost(QHostAddress::LocalHost, m_service.httpPort());
        return socket.waitForConnected(5000);
    };
    const auto countResponses = [](int n) {
        // Complete once n status lines are in and the data ends with the closing brace of a JSON
        // body. The count is captured by value because the returned lambda outlives this call.
        return [n](const QByteArray &data) { return data.count("HTTP/1.1 ") >= n && data.endsWith("}"); };
    };
    {
        // Two requests in one write on one connection get two replies.
        QTcpSocket socket;
        QVERIFY(connectRaw(socket));
        const QByteArray request = "GET /AudioPresets HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + m_token + "\r\n\r\n";
        socket.write(request + request);
        const QByteArray data = readUntil(socket, countResponses(2));
        QCOMPARE(data.count("HTTP/1.1 200 OK"), 2);
        // The connection must stay open after both replies, ready for another request.
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }
    // Each input is paired with the start of the expected reply. The long header is never finished
    // and the 100000000 byte body is only announced, so those two refusals must come without
    // waiting for the rest.
    const QList<QPair<QByteArray, QByteArray>> bad{
        {QByteArray("\x00\x01\x02garbage\xff\r\n\r\n", 15), "HTTP/1.1 400"},
        {"GET / HTTP/1.1\r\nX-Long: " + QByteArray(40000, 'x'), "HTTP/1.1 431"},
        {"POST /Jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "HTTP/1.1 411"},
        {"GET /Login HTTP/1.1\r\n\r\n", "HTTP/1.1 405"},
        {"GET /nothing/here HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
        {"POST /Login HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n", "HTTP/1.1 413"},
    };
    for (const auto &[input, expected] : bad) {
        QTcpSocket socket;
        QVERIFY(connectRaw(socket));
        socket.write(input);
        const QByteArray data = readUntil(socket, countResponses(1));
        // On failure the message shows the first 80 bytes that came back.
        QVERIFY2(data.startsWith(expected), data.left(80).constData());
    }
    {
        // A client that leaves halfway through a head or a body.
        QTcpSocket half;
        QVERIFY(connectRaw(half));
        // Announces 50 bytes of body but sends only 9.
        half.write("POST /Login HTTP/1.1\r\nContent-Length: 50\r\n\r\n{\"email\":");
        // abort() throws away what is still unsent, so the bytes have to be out before it.
        half.waitForBytesWritten(1000);
        half.abort();
        QTcpSocket tls;
        tls.connectToHost(QHostAddress::LocalHost, m_service.httpsPort());
        QVERIFY(tls.waitForConnected(5000));
        // A plain socket on the HTTPS port, sending bytes that never form a valid handshake.
        tls.write(QByteArray(3000, '\x16'));
        tls.waitForBytesWritten(1000);
        // The outcome is not checked here; what counts is that the service still answers
        // afterwards.
        tls.waitForDisconnected(3000);
    }
    QCOMPARE(m_client->login(testEmail, QStringLiteral("secret")).status, 200);
    QVERIFY(m_service.isRunning());
}

void TestDevServiceApi::stop_onSigtermEndsCleanly()
{
    // stop() must report success, which is more than the process being gone.
    QVERIFY2(m_service.stop(), qPrintable(m_service.errorString()));
}

// Gives the tests a QCoreApplication, which the event loops in HttpTestClient need, without
// requiring a display.
QTEST_GUILESS_MAIN(TestDevServiceApi)
#include "tst_devservice_api.moc"
