/*
 * Feeds the development service's parsers from memory, without a socket, and compares what comes
 * out. Multipart bodies go piece by piece to a reader that calls back into Recorder, which
 * rebuilds the parts. Request heads go through a parser that cuts each finished head off the front
 * of its buffer, leaving the body and the next request. Fault rules are parsed from text and then
 * added to a plan that hands them out by endpoint and body size. Most tests are table-driven: a
 * _data slot fills rows, and the slot of the same name fetches them by column name.
 */
#include "faultplan.h"
#include "httprequestparser.h"
#include "keptfuzzinputs.h"
#include "multipartreader.h"

#include <QTest>

namespace {

// Collects what the reader hands out, for comparison with the body's parts.
class Recorder final : public MultipartHandler
{
public:
    struct Part
    {
        HttpHeaders headers;
        QByteArray data;
        // Set by partEnd, so a part with the right data but no reported end still fails the test.
        bool ended = false;
    };
    QList<Part> parts;

    // This opens a new entry and the two callbacks below write to the last one, so the reader has
    // to call it first: last() needs a non-empty list. Data is appended because a part may arrive
    // in pieces of any size.
    void partBegin(const HttpHeaders &headers) override { parts.append({headers, {}, false}); }
    void partData(const char *data, qint64 size) override { parts.last().data.append(data, size); }
    void partEnd() override { parts.last().ended = true; }
};

// Builds three parts in a fixed order: file, presetId, acceptAnyway. The CR LF after fileData
// belongs to the next delimiter, so data that itself ends in CR LF must come back with that ending
// intact.
QByteArray formBody(const QByteArray &boundary, const QByteArray &fileData)
{
    return "--" + boundary + "\r\n"
           "Content-Type: audio/wav\r\n"
           "Content-Disposition: form-data; name=\"file\"; filename=\"Take 1.wav\"\r\n\r\n"
           + fileData + "\r\n"
           "--" + boundary + "\r\n"
           "Content-Disposition: form-data; name=\"presetId\"\r\n\r\n"
           "101\r\n"
           "--" + boundary + "\r\n"
           "Content-Disposition: form-data; name=\"acceptAnyway\"\r\n\r\n"
           "true\r\n"
           "--" + boundary + "--\r\n";
}

} // namespace

class TestDevServiceParsers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void multipart_anySplitGivesSameParts_data();
    void multipart_anySplitGivesSameParts();
    void multipart_malformedBodies_data();
    void multipart_malformedBodies();
    void multipart_parameters_data();
    void multipart_parameters();
    void requestHead_data();
    void requestHead();
    void requestHead_waitsForCompleteHeadAndKeepsBody();
    void requestHead_keptFuzzInputs_data();
    void requestHead_keptFuzzInputs();
    void faultRules_data();
    void faultRules();
    void faultPlan_countsAndOrder();
};

void TestDevServiceParsers::multipart_anySplitGivesSameParts_data()
{
    QTest::addColumn<int>("pieceSize");
    // With the 35-character boundary used below, a full delimiter line takes 41 bytes: CR LF, two
    // dashes, 35 characters, CR LF. Pieces of 40, 41 and 42 lie around that length, the small ones
    // split the delimiter itself, and 1 << 20 exceeds the body, which then arrives in one call.
    for (int size : {1, 2, 3, 17, 40, 41, 42, 1000, 1 << 20})
        QTest::addRow("pieces of %d", size) << size;
}

void TestDevServiceParsers::multipart_anySplitGivesSameParts()
{
    QFETCH(int, pieceSize);
    const QByteArray boundary = "boundary_.oOo._MTQ2NzA4NTU1NDA4ODM2";
    // File data holding near-misses of the delimiter, and a CR LF at its end.
    QByteArray fileData;
    // 7 and 256 share no factor, so i * 7 passes through all 256 byte values every 256 steps. The
    // data thus holds zero bytes, dashes, and CR and LF bytes standing alone.
    for (int i = 0; i < 3000; ++i)
        fileData.append(char(i * 7));
    // The first near-miss leaves the boundary after 10 characters, the second lacks just its last
    // one. Bytes held back as a possible delimiter must still come out as data once the match
    // breaks.
    fileData += "\r\n--" + boundary.left(10) + "x\r\n--" + boundary.chopped(1) + "\r\n-\r\n";
    const QByteArray body = formBody(boundary, fileData);

    Recorder recorder;
    MultipartReader reader(boundary, recorder);
    for (qsizetype at = 0; at < body.size(); at += pieceSize)
        QVERIFY(reader.feed(body.constData() + at, std::min<qsizetype>(pieceSize, body.size() - at)));
    QVERIFY(reader.isComplete());
    QCOMPARE(recorder.parts.size(), 3);
    QCOMPARE(recorder.parts[0].data, fileData);
    QCOMPARE(recorder.parts[1].data, QByteArray("101"));
    QCOMPARE(recorder.parts[2].data, QByteArray("true"));
    for (const auto &part : recorder.parts)
        QVERIFY(part.ended);
    // Header names come out in lower case and in the order sent: Content-Type at 0,
    // Content-Disposition at 1.
    QCOMPARE(recorder.parts[0].headers.at(1).first, QByteArray("content-disposition"));
    QCOMPARE(MultipartReader::parameter(recorder.parts[0].headers.at(1).second, "filename"), QByteArray("Take 1.wav"));
}

void TestDevServiceParsers::multipart_malformedBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("failed");
    // Stopping early is not a failure: the reader is neither complete nor failed, as more bytes
    // could still follow.
    QTest::newRow("no closing delimiter") << QByteArray("--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nabc") << false;
    QTest::newRow("garbage after delimiter") << QByteArray("--bXY\r\n\r\nabc\r\n--b--") << true;
    QTest::newRow("header line without colon") << QByteArray("--b\r\nnot a header\r\n\r\nabc\r\n--b--") << true;
    // No line end follows the 20000 bytes, so the reader has to give up on length alone instead of
    // collecting the header without limit.
    QTest::newRow("endless part header") << QByteArray("--b\r\n" + QByteArray(20000, 'h')) << true;
    QTest::newRow("no delimiter at all") << QByteArray(5000, 'z') << false;
}

void TestDevServiceParsers::multipart_malformedBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, failed);
    Recorder recorder;
    MultipartReader reader("b", recorder);
    // The result of feed is not checked, because the table mixes bodies that fail with bodies that
    // merely stop early; hasFailed tells them apart.
    reader.feed(body.constData(), body.size());
    QVERIFY(!reader.isComplete());
    QCOMPARE(reader.hasFailed(), failed);
}

void TestDevServiceParsers::multipart_parameters_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("quoted") << QByteArray("form-data; name=\"file\"; filename=\"a.wav\"") << QByteArray("filename") << QByteArray("a.wav");
    // Splitting at every semicolon would cut this file name in two and could lose the parameter
    // after it.
    QTest::newRow("semicolon in quotes") << QByteArray("form-data; filename=\"a;b.wav\"; name=\"file\"") << QByteArray("name") << QByteArray("file");
    QTest::newRow("unquoted boundary") << QByteArray("multipart/form-data; boundary=abc123") << QByteArray("boundary") << QByteArray("abc123");
    // A search for name must not match the tail of filename. An absent parameter gives an empty
    // array.
    QTest::newRow("name is not filename") << QByteArray("form-data; filename=\"x\"") << QByteArray("name") << QByteArray();
}

void TestDevServiceParsers::multipart_parameters()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);
    QCOMPARE(MultipartReader::parameter(value, name), expected);
}

// In rows with an error status the last two columns are fillers, since requestHead returns before
// comparing them.
void TestDevServiceParsers::requestHead_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("errorStatus"); // 0: parsed
    QTest::addColumn<qint64>("contentLength");
    QTest::addColumn<bool>("keepAlive");
    QTest::newRow("plain GET") << QByteArray("GET /Jobs/1 HTTP/1.1\r\nHost: x\r\n\r\n") << 0 << qint64(0) << true;
    QTest::newRow("close") << QByteArray("GET / HTTP/1.1\r\nConnection: close\r\n\r\n") << 0 << qint64(0) << false;
    // Without a Connection header the version decides: HTTP/1.0 closes, while the plain HTTP/1.1
    // row above stays open.
    QTest::newRow("HTTP/1.0") << QByteArray("GET / HTTP/1.0\r\n\r\n") << 0 << qint64(0) << false;
    QTest::newRow("length") << QByteArray("POST /Jobs HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n") << 0 << qint64(1073741824) << true;
    QTest::newRow("chunked") << QByteArray("POST /Jobs HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << 411 << qint64(0) << true;
    QTest::newRow("negative length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n") << 400 << qint64(0) << true;
    // Two different lengths leave it open where the body ends, so the head is refused rather than
    // one of them picked.
    QTest::newRow("two lengths") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n") << 400 << qint64(0) << true;
    // This is beyond the qint64 maximum of about 9.2e18, so it has to be refused, not wrapped or
    // clipped.
    QTest::newRow("huge length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n") << 400 << qint64(0) << true;
    QTest::newRow("version") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 505 << qint64(0) << true;
    // The explicit size of 10 keeps the zero byte. Without it the array would stop after four
    // bytes and lose the blank line that ends the head.
    QTest::newRow("binary") << QByteArray("\x16\x03\x01\x02\x00\x01\r\n\r\n", 10) << 400 << qint64(0) << true;
    QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n") << 400 << qint64(0) << true;
    QTest::newRow("absolute http target") << QByteArray("GET http://127.0.0.1:8443/Jobs/1 HTTP/1.1\r\n\r\n") << 0 << qint64(0) << true;
    QTest::newRow("absolute target, other scheme") << QByteArray("POST x:Login HTTP/1.1\r\n\r\n") << 400 << qint64(0) << true;
    QTest::newRow("absolute target without host") << QByteArray("POST http:Login HTTP/1.1\r\n\r\n") << 400 << qint64(0) << true;
    // The closing blank line is present, so this head is refused for its size and not for being
    // unfinished.
    QTest::newRow("head too large") << QByteArray("GET / HTTP/1.1\r\nA: " + QByteArray(40000, 'a') + "\r\n\r\n") << 431 << qint64(0) << true;
}

void TestDevServiceParsers::requestHead()
{
    QFETCH(QByteArray, head);
    QFETCH(int, errorStatus);
    QFETCH(qint64, contentLength);
    QFETCH(bool, keepAlive);
    HttpRequestParser parser;
    HttpRequest request;
    const auto result = parser.parse(head, request);
    if (errorStatus) {
        QCOMPARE(result, HttpRequestParser::Result::Error);
        QCOMPARE(parser.errorStatus(), errorStatus);
        return;
    }
    QCOMPARE(result, HttpRequestParser::Result::Complete);
    QCOMPARE(request.contentLength, contentLength);
    QCOMPARE(request.keepAlive, keepAlive);
}

void TestDevServiceParsers::requestHead_waitsForCompleteHeadAndKeepsBody()
{
    HttpRequestParser parser;
    HttpRequest request;
    // The buffer stops inside a header name. NeedMore has to leave these bytes in place, or the
    // rest appended below would not join up.
    QByteArray buffer = "POST /Lo%67in?x=1 HTTP/1.1\r\nContent-Type: application/json\r\nContent-Len";
    QCOMPARE(parser.parse(buffer, request), HttpRequestParser::Result::NeedMore);
    buffer += "gth: 2\r\n\r\n{}GET";
    QCOMPARE(parser.parse(buffer, request), HttpRequestParser::Result::Complete);
    QCOMPARE(request.method, QByteArray("POST"));
    // %67 is decoded to g, and the query from the question mark on is not part of the path.
    QCOMPARE(request.path, QByteArray("/Login"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    // The head alone is removed: the two body bytes and the start of the next request stay for the
    // caller.
    QCOMPARE(buffer, QByteArray("{}GET"));
}

// Inputs the request-head fuzz target found faults with, read as a
// connection reads them: head after head, each followed by its body. Every
// head is refused or names a path the router can take apart.
void TestDevServiceParsers::requestHead_keptFuzzInputs_data()
{
    addKeptFuzzInputRows("http_request");
}

void TestDevServiceParsers::requestHead_keptFuzzInputs()
{
    QFETCH(QString, input);
    QByteArray buffer = keptFuzzInput(input);
    // An empty input would pass without a single path being checked.
    QVERIFY(!buffer.isEmpty());
    HttpRequestParser parser;
    HttpRequest request;
    // Ends at the first head that is refused or incomplete. Each finished head leaves the buffer
    // shorter, so the loop ends even when the content lengths are 0.
    while (parser.parse(buffer, request) == HttpRequestParser::Result::Complete) {
        QVERIFY2(request.path.startsWith('/'), request.path.constData());
        // A head may declare more body than the input holds, so the removal is clipped: with 1000
        // declared and 12 bytes left, 12 go.
        buffer.remove(0, qsizetype(std::min<qint64>(request.contentLength, buffer.size())));
    }
}

void TestDevServiceParsers::faultRules_data()
{
    QTest::addColumn<QString>("ruleText");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("status") << "kind=status,endpoint=submit,status=503,count=2" << true << "submit";
    // With no endpoint given, the kind decides: an upload drop goes to submit, a download drop to
    // result, and a hang to any.
    QTest::newRow("drop-upload default endpoint") << "kind=drop-upload,after=65536" << true << "submit";
    QTest::newRow("drop-download default endpoint") << "kind=drop-download,after=10" << true << "result";
    QTest::newRow("hang everywhere") << "kind=hang" << true << "any";
    QTest::newRow("slow needs rate") << "kind=slow" << false << "";
    QTest::newRow("unknown kind") << "kind=explode" << false << "";
    QTest::newRow("unknown endpoint") << "kind=hang,endpoint=/Jobs" << false << "";
    QTest::newRow("status out of range") << "kind=status,status=200" << false << "";
    QTest::newRow("count zero") << "kind=malformed,count=0" << false << "";
    QTest::newRow("unknown key") << "kind=hang,times=3" << false << "";
    QTest::newRow("not key value") << "hang" << false << "";
}

void TestDevServiceParsers::faultRules()
{
    QFETCH(QString, ruleText);
    QFETCH(bool, valid);
    QFETCH(QString, endpoint);
    FaultRule rule;
    QString error;
    QCOMPARE(FaultRule::fromText(ruleText, rule, error), valid);
    // A refused rule must explain itself in error. Its endpoint is not compared, which is why
    // those rows leave it empty.
    if (valid)
        QCOMPARE(rule.endpoint, endpoint);
    else
        QVERIFY(!error.isEmpty());
}

// The first added rule that fits the endpoint and size wins, so the catch-all goes in last. Added
// first, it would answer every call below and the other two would never fire.
void TestDevServiceParsers::faultPlan_countsAndOrder()
{
    FaultPlan plan;
    FaultRule twice, always, drop;
    QString error;
    QVERIFY(FaultRule::fromText("kind=status,endpoint=job,status=503,count=2", twice, error));
    QVERIFY(FaultRule::fromText("kind=malformed,endpoint=any", always, error));
    QVERIFY(FaultRule::fromText("kind=drop-upload,after=100,count=1", drop, error));
    plan.add(drop);
    plan.add(twice);
    plan.add(always);
    // A drop after 100 bytes passes over bodies that are not longer.
    QCOMPARE(plan.take("submit", 100)->kind, FaultKind::Malformed);
    // The call with 100 bytes did not use up the drop's count of 1, so it still fires here; the
    // next call finds it spent and falls through to the catch-all.
    QCOMPARE(plan.take("submit", 101)->kind, FaultKind::DropUpload);
    QCOMPARE(plan.take("submit", 101)->kind, FaultKind::Malformed);
    QCOMPARE(plan.take("job", 0)->status, 503);
    QCOMPARE(plan.take("job", 0)->status, 503);
    QCOMPARE(plan.take("job", 0)->kind, FaultKind::Malformed);
    // Spent rules leave the plan, so of the three just the one without a count remains.
    QCOMPARE(plan.toJson().size(), 1);
    plan.clear();
    QVERIFY(!plan.take("login", 0));
}

QTEST_GUILESS_MAIN(TestDevServiceParsers)
#include "tst_devservice_parsers.moc"
