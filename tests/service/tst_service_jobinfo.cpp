/*
 * Feeds small JSON objects through JobInfo::readFromJson and compares the resulting fields, then
 * sets status and percentComplete by hand to check what statusText makes of them. Functions ending
 * in _data fill a table, and Qt Test runs the function of the same name once per row. The test
 * functions build their own JobInfo and share nothing, so they can run alone and in any order.
 */
#include "service/jobinfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Reading job replies: whole numbers follow QJsonValue::toInt, missing or
// mistyped values leave defaults, and the status text rounds halves away
// from zero.
class TestServiceJobInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEveryField();
    void wholeNumbers_data();
    void wholeNumbers();
    void ownerMissingOrNotAnObject_data();
    void ownerMissingOrNotAnObject();
    void statusText_data();
    void statusText();

private:
    // Malformed text yields a null document, whose object() is empty, so a typo in a JSON literal
    // shows up as default values in the comparisons and not as a parse error.
    static QJsonObject parse(const char *json)
    {
        return QJsonDocument::fromJson(json).object();
    }
};

void TestServiceJobInfo::readsEveryField()
{
    JobInfo job;
    job.readFromJson(parse(R"({"id": 77, "name": "Take 1.wav",
        "owner": {"id": 5, "name": "Ann", "email": "ann@example.test", "credit": 950},
        "status": 6, "percentComplete": 12.25, "created": "2024-01-02T03:04:05Z",
        "modified": "later", "duration": 61.5, "cost": 62, "audioPresetName": "Voice: clean"})"));
    QCOMPARE(job.id, 77);
    QCOMPARE(job.name, std::string("Take 1.wav"));
    QCOMPARE(job.owner.id, 5);
    QCOMPARE(job.owner.name, std::string("Ann"));
    QCOMPARE(job.owner.email, std::string("ann@example.test"));
    QCOMPARE(job.owner.credit, 950);
    QCOMPARE(job.status, 6);
    QCOMPARE(job.percentComplete, 12.25);
    QCOMPARE(job.created, std::string("2024-01-02T03:04:05Z"));
    // "later" is no date, so this passes only if the text is stored as it came, without being
    // parsed.
    QCOMPARE(job.modified, std::string("later"));
    QCOMPARE(job.duration, 61.5);
    QCOMPARE(job.cost, 62);
    QCOMPARE(job.audioPresetName, std::string("Voice: clean"));
    QCOMPARE(job.statusNames.size(), std::size_t(12));
    QVERIFY(job.statusNames.count(1) == 0);
}

void TestServiceJobInfo::wholeNumbers_data()
{
    // The column holds raw JSON text, so a row can supply a quoted string or null as well as a
    // number.
    QTest::addColumn<QByteArray>("credit");
    QTest::addColumn<int>("expected");
    QTest::newRow("whole") << QByteArray("12") << 12;
    // No truncation to 12: toInt falls back to its default of 0 when the number is not whole.
    QTest::newRow("fraction") << QByteArray("12.5") << 0;
    QTest::newRow("whole written as fraction") << QByteArray("12.0") << 12;
    QTest::newRow("string") << QByteArray("\"12\"") << 0;
    QTest::newRow("beyond 32 bits") << QByteArray("4294967296") << 0;
    QTest::newRow("negative") << QByteArray("-3") << -3;
    QTest::newRow("null") << QByteArray("null") << 0;
}

void TestServiceJobInfo::wholeNumbers()
{
    QFETCH(QByteArray, credit);
    QFETCH(int, expected);
    JobInfo job;
    // The same value goes to a nested field and two top-level ones; 12.5 gives {"status": 12.5,
    // "owner": {"credit": 12.5}, "id": 12.5}, and all three must read as 0.
    job.readFromJson(QJsonDocument::fromJson("{\"status\": " + credit + ", \"owner\": {\"credit\": " + credit
                                             + "}, \"id\": " + credit + "}")
                         .object());
    QCOMPARE(job.owner.credit, expected);
    QCOMPARE(job.status, expected);
    QCOMPARE(job.id, expected);
}

void TestServiceJobInfo::ownerMissingOrNotAnObject_data()
{
    QTest::addColumn<QByteArray>("json");
    // Each row carries id 1, so the test can tell that the rest of the object is still read when
    // the owner is unusable.
    QTest::newRow("missing") << QByteArray(R"({"id": 1})");
    QTest::newRow("array") << QByteArray(R"({"id": 1, "owner": [1, 2]})");
    QTest::newRow("string") << QByteArray(R"({"id": 1, "owner": "ann"})");
}

void TestServiceJobInfo::ownerMissingOrNotAnObject()
{
    QFETCH(QByteArray, json);
    JobInfo job;
    job.owner.credit = 99; // a reused record must not keep an old owner
    job.readFromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(job.id, 1);
    QCOMPARE(job.owner.id, 0);
    QCOMPARE(job.owner.credit, 0);
    QVERIFY(job.owner.name.empty());
    QVERIFY(job.name.empty());
    QCOMPARE(job.percentComplete, 0.0);
}

void TestServiceJobInfo::statusText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<double>("percent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("processing half up") << 6 << 41.5 << "Processing 42%";
    QTest::newRow("processing down") << 6 << 41.49 << "Processing 41%";
    QTest::newRow("uploading") << 7 << 0.0 << "Uploading 0%";
    // Tells rounding away from zero apart from floor(x + 0.5), which would give 0 here.
    QTest::newRow("negative half away from zero") << 6 << -0.5 << "Processing -1%";
    QTest::newRow("ready has no percent") << 8 << 50.0 << "Ready";
    QTest::newRow("accepted by processor") << 5 << 10.0 << "Accepted by Processor";
    QTest::newRow("insufficient credit") << 12 << 0.0 << "Insufficient Credit";
    QTest::newRow("unknown") << 0 << 0.0 << "Unknown";
    QTest::newRow("code 1 has no name") << 1 << 0.0 << "";
    QTest::newRow("code 13 has no name") << 13 << 0.0 << "";
}

void TestServiceJobInfo::statusText()
{
    QFETCH(int, status);
    QFETCH(double, percent);
    QFETCH(QString, expected);
    JobInfo job;
    // Set directly instead of through JSON, so that a failure here points at the text and not at
    // the reading.
    job.status = status;
    job.percentComplete = percent;
    QCOMPARE(QString::fromStdString(job.statusText()), expected);
}

QTEST_GUILESS_MAIN(TestServiceJobInfo)
#include "tst_service_jobinfo.moc"
