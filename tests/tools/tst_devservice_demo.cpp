#include "httptestclient.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

// The demo of scripts/run.sh (its steps after the build, scripts/demo.sh),
// run as a user would: more than once in the same folder. The client's
// place is taken by a command that waits until the test is done talking to
// the service.
class TestDevServiceDemo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void demo_worksAgainInTheSameFolder();

private:
    // One run: the script up to the client, a file processed, the script ended.
    void runDemoOnce(const QString &folder, int &jobId);
};

void TestDevServiceDemo::runDemoOnce(const QString &folder, int &jobId)
{
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRIVASTO_BUILD_DIR"), QStringLiteral(BRIVASTO_BINARY_DIR));
    env.insert(QStringLiteral("BRIVASTO_DEMO_DIR"), folder);
    env.insert(QStringLiteral("BRIVASTO_DEMO_PORT"), QStringLiteral("0"));
    // Ends when the test closes its input.
    env.insert(QStringLiteral("BRIVASTO_DEMO_CLIENT"), QStringLiteral("cat > /dev/null"));
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(QStringLiteral("bash"), {QStringLiteral(BRIVASTO_SOURCE_DIR "/scripts/demo.sh")});
    QVERIFY(demo.waitForStarted());
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (!output.contains("Client log:") && demo.state() == QProcess::Running && clock.elapsed() < 60000) {
        demo.waitForReadyRead(200);
        output += demo.readAll();
    }
    const auto stop = qScopeGuard([&demo] {
        if (demo.state() == QProcess::NotRunning)
            return;
        demo.closeWriteChannel();
        if (!demo.waitForFinished(20000)) {
            demo.terminate();
            demo.waitForFinished(10000);
        }
    });
    QVERIFY2(output.contains("Client log:"), output.constData());

    QFile host(QDir(folder).filePath(QStringLiteral("host.txt")));
    QVERIFY(host.open(QIODevice::ReadOnly));
    const QString base = QString::fromUtf8(host.readLine().trimmed());
    QVERIFY2(base.startsWith(QLatin1String("https://127.0.0.1:")), qPrintable(base));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(QDir(folder).filePath(QStringLiteral("ca-certificates.pem"))));
    QVERIFY(!tls.caCertificates().isEmpty());
    HttpTestClient client(base, tls);

    const QByteArray token = client.token(QStringLiteral("demo@brivasto.test"), QStringLiteral("brivasto-demo"));
    QVERIFY(!token.isEmpty());
    const HttpResult submitted = client.submit(QDir(folder).filePath(QStringLiteral("audio/demo-tone.wav")), 101, token);
    QVERIFY2(submitted.status == 201, submitted.body.constData());
    jobId = submitted.json().value(QLatin1String("id")).toInt();
    // The demo's jobs take their seconds, as a real service would: not here.
    QCOMPARE(client.control(QStringLiteral("finish-jobs")).status, 200);
    const QList<QJsonObject> seen = client.pollUntilSettled(jobId, token);
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.last().value(QLatin1String("status")).toInt(), 8);
    const HttpResult result = client.get(QStringLiteral("/Jobs/%1/Result").arg(jobId), token);
    QCOMPARE(result.status, 200);
    QVERIFY(result.body.startsWith("RIFF"));

    demo.closeWriteChannel();
    QVERIFY(demo.waitForFinished(20000));
    output += demo.readAll();
    QVERIFY2(demo.exitStatus() == QProcess::NormalExit && demo.exitCode() == 0, output.constData());
}

void TestDevServiceDemo::demo_worksAgainInTheSameFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("demo"));
    int first = 0;
    runDemoOnce(folder, first);
    if (QTest::currentTestFailed())
        return;
    int second = 0;
    runDemoOnce(folder, second);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(second > first, qPrintable(QStringLiteral("%1 after %2").arg(second).arg(first)));
}

QTEST_GUILESS_MAIN(TestDevServiceDemo)
#include "tst_devservice_demo.moc"
