/*
 * Runs WebAPI calls against local servers with prepared replies, then compares the recorded
 * requests and the token, list or lastError left behind. The token is process-wide state in
 * servicestate, so tests set it there and init() empties it. The expected errors have three
 * shapes: a status, " - " and text for a refused request; a leading " - " when there was no HTTP
 * status; and a plain sentence when a reply arrived but couldn't be used. Two tests go further and
 * route traffic through a counting proxy or drive the timeout with a faster clock.
 */
#include "cannedserver.h"
#include "manualclock.h"
#include "service/servicestate.h"
#include "service/transportpolicy.h"
#include "service/webapi.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// What WebAPI puts on the wire and how it reads the replies, against a
// canned local server that records every request.
class TestServiceWebApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void login_sendsIndentedJsonAndStoresToken();
    void login_emptyFieldSendsNothing_data();
    void login_emptyFieldSendsNothing();
    void login_replies_data();
    void login_replies();
    void getPresets_readsListAndSendsToken();
    void getPresets_failureKeepsList_data();
    void getPresets_failureKeepsList();
    void submitFile_multipartParts_data();
    void submitFile_multipartParts();
    void submitFile_quoteInFileNameCannotBreakHeader();
    void submitFile_refusedWithoutRequest_data();
    void submitFile_refusedWithoutRequest();
    void submitFile_replies_data();
    void submitFile_replies();
    void submitFile_abortBeforeStartHasNoEffect();
    void getJob_pathAndReply();
    void secretsNeverTravelInClear();
    void loopbackRule_data();
    void loopbackRule();
    void connectionFailureStartsWithSeparator();
    void silentServerTimesOut();
    void redirectIsNotFollowed();
    void clearToken_expectedOrForced();

private:
    // Shared by all tests and deleted with this object. Each test uses file names of its own, and
    // "missing.wav" must never be created by any of them.
    QTemporaryDir m_dir;
};

void TestServiceWebApi::init()
{
    // A token left by an earlier test would otherwise go out as an authorization header, which the
    // log-in test below rules out.
    servicestate::setSharedToken(QString());
}

void TestServiceWebApi::login_sendsIndentedJsonAndStoresToken()
{
    CannedServer server;
    server.setJson("/Login", R"({"token": "tok-123"})");
    WebAPI api;
    api.setBaseUrl(server.baseUrl());
    // The quote in the password has to be escaped in the JSON body, so gluing strings together
    // would not pass.
    QVERIFY(api.login("ann@example.test", "p\"w:1"));
    QCOMPARE(api.getToken(), QString("tok-123"));

    QCOMPARE(server.requests().size(), 1);
    const CannedServer::Request &request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/Login"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    QVERIFY(!request.headers.contains("authorization"));
    QJsonObject expected;
    expected.insert("email", "ann@example.test");
    expected.insert("password", "p\"w:1");
    // Compared byte for byte, indentation included. QJsonObject keeps its keys sorted, so "email"
    // comes before "password" whatever the order of the inserts.
    QCOMPARE(request.body, QJsonDocument(expected).toJson(QJsonDocument::Indented));
}

void TestServiceWebApi::login_emptyFieldSendsNothing_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::newRow("empty password") << "ann@example.test" << "";
    QTest::newRow("empty e-mail") << "" << "secret";
}

void TestServiceWebApi::login_emptyFieldSendsNothing()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    CannedServer server;
    server.setJson("/Login", R"({"token": "tok"})");
    WebAPI api;
    api.setBaseUrl(server.baseUrl());
    QVERIFY(!api.login(email, password));
    // The 400 is made up locally, as no server was asked. The token manager's tests see the same
    // case worded as "Can't log in: No username/password (400)".
    QCOMPARE(api.lastError, QString("400 - No username/password"));
    // Counting connections is stricter than counting requests: even a socket opened and left
    // unused would fail here.
    QCOMPARE(server.connections(), 0);
    QVERIFY(api.getToken().isEmpty());
}

void TestServiceWebApi::login_replies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error"); // prefix of lastError on failure
    // The key is present, so the log-in counts as successful, but a number read as a string gives
    // an empty token. The row fixes this behaviour: login() returns true and getToken() is empty.
    QTest::newRow("token is a number") << QByteArray(R"({"token": 5})") << 200 << true << "";
    QTest::newRow("no token") << QByteArray(R"({"tok": "x"})") << 200 << false << "Token not found in response";
    QTest::newRow("not json") << QByteArray("<html>") << 200 << false << "Error parsing response";
    QTest::newRow("array") << QByteArray(R"(["token"])") << 200 << false << "Error parsing response";
    QTest::newRow("refused") << QByteArray(R"({"error": "no"})") << 401 << false << "401 - ";
    // An empty body doesn't hide the status: it is judged before any parsing, so this isn't
    // reported as a parse error.
    QTest::newRow("forbidden") << QByteArray() << 403 << false << "403 - ";
}

void TestServiceWebApi::login_replies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    // A token from before shows what each outcome does to it: a failed log-in leaves "old" in
    // place, and the numeric token replaces it with nothing.
    servicestate::setSharedToken("old");
    CannedServer server;
    server.setJson("/Login", body, status);
    WebAPI api;
    api.setBaseUrl(server.baseUrl());
    QCOMPARE(api.login("ann@example.test", "secret"), ok);
    if (ok) {
        QVERIFY(api.getToken().isEmpty());
    } else {
        QVERIFY2(api.lastError.startsWith(error), qPrintable(api.lastError));
        QCOMPARE(api.getToken(), QString("old"));
    }
}

void TestServiceWebApi::getPresets_readsListAndSendsToken()
{
    servicestate::setSharedToken("tok-9");
    CannedServer server;
    server.setJson("/AudioPresets", R"({"presets": [{"id": 11, "name": "Music"}, 7,
        {"id": "3", "name": "Text id"}, {"id": 12, "name": "Voice: clean"}, "x"]})");
    WebAPI api;
    api.setBaseUrl(server.baseUrl());
    QVERIFY(api.getPresets());
    // Five entries go in and three come out. The bare 7 and "x" are not objects and are skipped.
    // The id "3" is text, so it reads as 0, but its entry stays. A colon in the name is kept as it
    // is, giving "12: Voice: clean".
    const std::vector<std::string> expected{"11: Music", "0: Text id", "12: Voice: clean"};
    QCOMPARE(api.presets, expected);

    const CannedServer::Request &request = server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QByteArray("/AudioPresets"));
    QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer tok-9"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
}

void TestServiceWebApi::getPresets_failureKeepsList_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // The body is a valid object without presets, yet the error is the status: a refused reply
    // isn't searched for its content.
    QTest::newRow("server error") << QByteArray("{}") << 500 << "500 - ";
    QTest::newRow("not an object") << QByteArray("[1]") << 200 << "Error parsing response";
    QTest::newRow("presets missing") << QByteArray(R"({"list": []})") << 200 << "Presets not found in response";
    QTest::newRow("presets not an array") << QByteArray(R"({"presets": {}})") << 200
                                          << "Presets not found in response";
}

void TestServiceWebApi::getPresets_failureKeepsList()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    CannedServer server;
    server.setJson("/AudioPresets", body, status);
    WebAPI api;
    api.setBaseUrl(server.baseUrl());
    // Filled beforehand because the rule is that a failed refresh keeps the old list; starting
    // empty, a call that cleared it would go unnoticed.
    api.presets = {"1: Before"};
    QVERIFY(!api.getPresets());
    QVERIFY2(api.lastError.startsWith(error), qPrintable(api.lastError));
    QCOMPARE(api.presets, std::vector<std::string>{"1: Before"});
}

namespace {

// One section of a multipart body. Header names are stored in lower case, so lookups must use
// lower case too.
struct Part
{
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

// Walks the body from delimiter to delimiter and returns the parts in the order they were sent. It
// expects a well-formed body, in which each part is followed by another delimiter and the last one
// ends in "--".
QList<Part> splitMultipart(const QByteArray &contentType, const QByteArray &body)
{
    const qsizetype at = contentType.indexOf("boundary=");
    // Skips the nine characters of "boundary=".
    QByteArray boundary = contentType.mid(at + 9);
    // The boundary may be quoted in the header but is never quoted in the body. For "abc" with its
    // quotes, five characters, mid(1, 3) leaves abc.
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<Part> parts;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes right after the delimiter mark the end of the body, so no part follows.
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF after the delimiter
        // The line break before a delimiter belongs to the delimiter, not to the content.
        // Searching for both together keeps those two bytes out of the part, so a file can be
        // compared exactly.
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
        const QByteArray raw = body.mid(pos, next - pos);
        // The first blank line ends the headers. Binary content may hold the same four bytes, but
        // only later, so the first match is the right one.
        const qsizetype split = raw.indexOf("\r\n\r\n");
        Part part;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. Cutting at the first colon keeps later colons in the value.
        for (const QByteArray &line : raw.left(split).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            part.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        part.body = raw.mid(split + 4);
        parts.append(part);
        // Steps over the line break, so pos stands on the next delimiter, as the top of the loop
        // expects.
        pos = next + 2;
    }
    return parts;
}

} // namespace

void TestServiceWebApi::submitFile_multipartParts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contentType");
    // The type follows from the extension regardless of case, while the file name is sent with its
    // capitals. The content is no real audio in either row.
    QTest::newRow("upper-case wav") << "Take.WAV" << QByteArray("audio/wav");
    QTest::newRow("mp3") << "song.mp3" << QByteArray("audio/mpeg");
}

void TestServiceWebApi::submitFile_multipartParts()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contentType);
    const QString path = m_dir.filePath(name);
    QByteArray content(100000, '\0');
    // As 7 is odd, i * 7 runs through all 256 byte values before it repeats: 0, 7, 14 and so on,
    // with i = 37 giving 259, stored as 3. Zeros and line breaks are therefore included, and any
    // text conversion or cut at a zero would show.
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    servicestate::setSharedToken("tok-u");
    CannedServer server;
    server.setJson("/Jobs", R"({"id": 4711})");
    WebAPI api;
    api.setBaseUrl(server.baseUrl());
    QCOMPARE(api.submitFile(path.toStdString(), 12, true), 4711);
    QCOMPARE(api.lastJobId(), 4711);
    // Counts the whole request body with its delimiters and part headers, so it is larger than the
    // file's 100000 bytes.
    QCOMPARE(api.uploadedBytes.load(), server.requests().first().body.size());

    const CannedServer::Request &request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/Jobs"));
    QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer tok-u"));
    // The sender picks the boundary, so only the text before it can be fixed here.
    QVERIFY(request.headers.value("content-type").startsWith("multipart/form-data; boundary="));
    const QList<Part> parts = splitMultipart(request.headers.value("content-type"), request.body);
    QCOMPARE(parts.size(), 3);
    // The parts are checked by position: the file first, then the preset, then the flag.
    QCOMPARE(parts[0].headers.value("content-disposition"),
             "form-data; name=\"file\"; filename=\"" + name.toUtf8() + "\"");
    QCOMPARE(parts[0].headers.value("content-type"), contentType);
    QVERIFY(parts[0].body == content);
    QCOMPARE(parts[1].headers.value("content-disposition"), QByteArray("form-data; name=\"presetId\""));
    QCOMPARE(parts[1].body, QByteArray("12"));
    QCOMPARE(parts[2].headers.value("content-disposition"), QByteArray("form-data; name=\"acceptAnyway\""));
    // The flag travels as the word "true" or "false", not as 1 or 0.
    QCOMPARE(parts[2].body, QByteArray("true"));
}

void TestServiceWebApi::submitFile_quoteInFileNameCannotBreakHeader()
{
    // Sent raw, the quote would end the filename value early and the line break would start a
    // header of its own, X-Evil.
    const QString path = m_dir.filePath("a\"b\nX-Evil: 1.wav");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    CannedServer server;
    server.setJson("/Jobs", R"({"id": 1})");
    WebAPI api;
    api.setBaseUrl(server.baseUrl());
    QCOMPARE(api.submitFile(path.toStdString(), 1, false), 1);
    const CannedServer::Request &request = server.requests().first();
    const QList<Part> parts = splitMultipart(request.headers.value("content-type"), request.body);
    QCOMPARE(parts.size(), 3);
    // The quote becomes %22 and the line feed %0A. The colon and the space can't end the value, so
    // they stay readable.
    QCOMPARE(parts[0].headers.value("content-disposition"),
             QByteArray("form-data; name=\"file\"; filename=\"a%22b%0AX-Evil: 1.wav\""));
    QVERIFY(!parts[0].headers.contains("x-evil"));
    QCOMPARE(parts[2].body, QByteArray("false"));
}

void TestServiceWebApi::submitFile_refusedWithoutRequest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("create");
    // The first two files exist, so only their extension can be the reason for refusal; the third
    // has a good extension, so only its absence can.
    QTest::newRow("flac") << "take.flac" << true;
    QTest::newRow("no extension") << "take" << true;
    QTest::newRow("missing file") << "missing.wav" << false;
}

void TestServiceWebApi::submitFile_refusedWithoutRequest()
{
    QFETCH(QString, name);
    QFETCH(bool, create);
    const QString path = m_dir.filePath(name);
    if (create) {
        QFile file(path);
        // Creates an empty file, which is closed when the block ends, before the upload looks at
        // it.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    CannedServer server;
    server.setJson("/Jobs", R"({"id": 1})");
    WebAPI api;
    api.setBaseUrl(server.baseUrl());
    api.lastError = "old";
    QCOMPARE(api.submitFile(path.toStdString(), 1, true), -1);
    // The old text is cleared even though the call fails. A result of -1 with an empty lastError
    // therefore means that the file was turned down locally, while the failed replies tested below
    // leave a text.
    QVERIFY(api.lastError.isEmpty());
    QCOMPARE(server.connections(), 0);
}

void TestServiceWebApi::submitFile_replies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("error");
    // An id of the wrong type reads as 0 and still counts as success, with no error. Failure is
    // -1, so callers must not treat 0 as a refusal.
    QTest::newRow("id is a string") << QByteArray(R"({"id": "9"})") << 200 << 0 << "";
    QTest::newRow("no id") << QByteArray(R"({"job": 9})") << 200 << -1 << "ID not found in response";
    QTest::newRow("not json") << QByteArray("oops") << 200 << -1 << "Error parsing response";
    QTest::newRow("not audio") << QByteArray(R"({"error": "format"})") << 415 << -1 << "415 - ";
}

void TestServiceWebApi::submitFile_replies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(int, id);
    QFETCH(QString, error);
    const QString path = m_dir.filePath("reply.wav");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();
    CannedServer server;
    server.setJson("/Jobs", body, status);
    WebAPI api;
    api.setBaseUrl(server.baseUrl());
    QCOMPARE(api.submitFile(path.toStdString(), 1, true), id);
    if (error.isEmpty())
        QVERIFY(api.lastError.isEmpty());
    else
        QVERIFY2(api.lastError.startsWith(error), qPrintable(api.lastError));
}

void TestServiceWebApi::submitFile_abortBeforeStartHasNoEffect()
{
    const QString path = m_dir.filePath("early.wav");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(200000, 'a'));
    file.close();
    CannedServer server;
    server.setJson("/Jobs", R"({"id": 3})");
    WebAPI api;
    api.setBaseUrl(server.baseUrl());
    // With no request running there is nothing to abort, and the call must not be remembered: a
    // stored abort would stop the upload that follows.
    api.abortCurrentRequest();
    QCOMPARE(api.submitFile(path.toStdString(), 1, true), 3);
}

void TestServiceWebApi::getJob_pathAndReply()
{
    servicestate::setSharedToken("tok-j");
    CannedServer server;
    server.setJson("/Jobs/42", R"({"id": 42, "status": 6})");
    // Job 44 below has no reply set, which is how the test gets its 404.
    server.setJson("/Jobs/43", R"(not json)");
    WebAPI api;
    api.setBaseUrl(server.baseUrl());
    const QJsonObject job = api.getJob(42);
    QCOMPARE(job.value("status").toInt(), 6);
    QCOMPARE(server.requests().first().method, QByteArray("GET"));
    QCOMPARE(server.requests().first().headers.value("authorization"), QByteArray("Bearer tok-j"));
    QCOMPARE(server.requests().first().headers.value("content-type"), QByteArray("application/json"));

    // An empty object is the sign of failure for a bad body and a bad status alike; lastError
    // tells them apart.
    QVERIFY(api.getJob(43).isEmpty());
    QCOMPARE(api.lastError, QString("Error parsing response"));
    QVERIFY(api.getJob(44).isEmpty());
    QVERIFY2(api.lastError.startsWith("404 - "), qPrintable(api.lastError));
}

void TestServiceWebApi::secretsNeverTravelInClear()
{
    // 192.0.2.0/24 is reserved for documentation: nothing answers there.
    // Every connection goes through a proxy of the test's own, which counts
    // them: each call must fail before it connects anywhere.
    CannedServer proxy;
    const QNetworkProxy previous = QNetworkProxy::applicationProxy();
    const quint16 proxyPort = quint16(QUrl(QString::fromStdString(proxy.baseUrl())).port());
    // The application proxy applies to the whole process, so it has to be put back before another
    // test connects.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxyPort));
    // A failing QVERIFY returns from the function at once. The guard restores the proxy on that
    // path as well.
    const auto restore = qScopeGuard([&] { QNetworkProxy::setApplicationProxy(previous); });
    servicestate::setSharedToken("tok-secret");
    const QString path = m_dir.filePath("clear.wav");
    QFile file(path);
    // The file must exist, or the upload below would be turned down for its absence with an empty
    // lastError instead of the refusal looked for here.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    WebAPI api;
    api.setBaseUrl("http://192.0.2.7:8080");
    QVERIFY(!api.login("ann@example.test", "secret"));
    QVERIFY2(api.lastError.startsWith(" - Refused"), qPrintable(api.lastError));
    QVERIFY(api.lastError.contains("192.0.2.7"));
    // Cleared before each next call, so every refusal has to be written by the call under test and
    // can't be left over from the one before.
    api.lastError.clear();
    QVERIFY(!api.getPresets());
    QVERIFY(api.lastError.startsWith(" - Refused"));
    api.lastError.clear();
    QCOMPARE(api.submitFile(path.toStdString(), 1, true), -1);
    QVERIFY(api.lastError.startsWith(" - Refused"));
    api.lastError.clear();
    QVERIFY(api.getJob(1).isEmpty());
    QVERIFY(api.lastError.startsWith(" - Refused"));
    api.lastError.clear();
    QVERIFY(api.downloadResult(1, m_dir.filePath("out.wav").toStdString()).empty());
    QVERIFY(api.lastError.startsWith(" - Refused"));
    // One count after all five calls covers each of them, since a single connection would make it
    // non-zero.
    QCOMPARE(proxy.connections(), 0);
    QVERIFY(!QFile::exists(m_dir.filePath("out.wav")));

    // The proxy does see what is allowed to go: the same log-in over https.
    api.setBaseUrl("https://192.0.2.7:8443");
    // Limits the wait, because this server isn't expected to carry the connection through to the
    // address.
    api.setTransferTimeout(5000);
    QVERIFY(!api.login("ann@example.test", "secret"));
    // The log-in still fails, but for another reason. Together with the count below, this shows
    // that the zero above came from the refusal and not from a proxy that was never used.
    QVERIFY2(!api.lastError.contains("Refused to send"), qPrintable(api.lastError));
    QVERIFY(proxy.connections() > 0);
}

void TestServiceWebApi::loopbackRule_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https anywhere") << "https://service.example.test/api" << true;
    QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8080" << true;
    QTest::newRow("http 127.8.9.10") << "http://127.8.9.10" << true;
    QTest::newRow("http ::1") << "http://[::1]:8080" << true;
    QTest::newRow("http localhost") << "http://LocalHost:1" << true;
    // A private network address is refused as well, because the data would leave this machine.
    QTest::newRow("http LAN") << "http://192.168.1.20" << false;
    QTest::newRow("http name") << "http://service.example.test" << false;
    QTest::newRow("http 128.0.0.1") << "http://128.0.0.1" << false;
    // The name must match as a whole: a prefix test for "localhost" would let this host through.
    QTest::newRow("http localhost lookalike") << "http://localhost.example.test" << false;
    // A loopback address alone isn't enough; the scheme is checked too.
    QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
}

void TestServiceWebApi::loopbackRule()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(transportpolicy::maySendSecrets(QUrl(url)), allowed);
}

void TestServiceWebApi::connectionFailureStartsWithSeparator()
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    WebAPI api;
    // Plain http is allowed here because the address is loopback, so the error comes from the
    // connection and not from the transport rule.
    api.setBaseUrl("http://127.0.0.1:" + std::to_string(closedPort));
    QVERIFY(api.getJob(1).isEmpty());
    QVERIFY2(api.lastError.startsWith(" - "), qPrintable(api.lastError));
    QVERIFY(api.lastError.size() > 3);
}

void TestServiceWebApi::silentServerTimesOut()
{
    CannedServer server;
    CannedServer::Reply hang;
    hang.hang = true;
    server.setReply("/Jobs/5", hang);
    WebAPI api;
    api.setBaseUrl(server.baseUrl());
    // The limit is on the request's clock, which runs ten times as fast.
    const auto clock = ManualClock::make();
    api.setClock(clock);
    // On the faster clock, 800 ms pass in about 80 ms of real time.
    api.setTransferTimeout(800);
    // Read before the mover starts, so the difference checked at the end covers the whole wait.
    const qint64 start = clock->nowMs();
    {
        const ClockMover mover(clock, 50);
        QVERIFY(api.getJob(5).isEmpty());
    }
    QVERIFY2(api.lastError.startsWith(" - Transfer timed out"), qPrintable(api.lastError));
    QVERIFY(clock->nowMs() - start >= 800); // not before the limit
}

void TestServiceWebApi::redirectIsNotFollowed()
{
    CannedServer target;
    target.setJson("/Jobs/1", R"({"id": 1})");
    CannedServer server;
    CannedServer::Reply redirect;
    redirect.status = 302;
    // The target has a good reply ready, so following the redirect would return a job and fail the
    // test.
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray::fromStdString(target.baseUrl()) + "/Jobs/1"));
    server.setReply("/Jobs/1", redirect);
    servicestate::setSharedToken("tok-r");
    WebAPI api;
    api.setBaseUrl(server.baseUrl());
    QVERIFY(api.getJob(1).isEmpty());
    // A redirect is reported like any other refused status.
    QVERIFY2(api.lastError.startsWith("302 - "), qPrintable(api.lastError));
    // No connection at all means that the token was not offered to the second address.
    QCOMPARE(target.connections(), 0);
}

void TestServiceWebApi::clearToken_expectedOrForced()
{
    WebAPI api;
    servicestate::setSharedToken("abc");
    // The expected token must match in full: "ab" is only the start of "abc" and clears nothing. A
    // caller holding an outdated token thus can't remove a newer one.
    api.clearToken("ab", false);
    QCOMPARE(api.getToken(), QString("abc"));
    api.clearToken("abc", false);
    QVERIFY(api.getToken().isEmpty());
    servicestate::setSharedToken("abc");
    // With the force flag the expected text doesn't matter, so even an empty string clears "abc".
    api.clearToken(QString(), true);
    QVERIFY(api.getToken().isEmpty());
}

// Uses a QCoreApplication, so the tests have an event loop for the network but need no display.
QTEST_GUILESS_MAIN(TestServiceWebApi)
#include "tst_service_webapi.moc"
