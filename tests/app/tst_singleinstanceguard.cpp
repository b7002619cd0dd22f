#include "app/singleinstanceguard.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <cstdio>
#include <cstring>

// Run as "--hold <key>", the test executable becomes the other instance:
// it takes the guard, says "ready" and holds it until stdin closes.
static int holdInstance(const char *key)
{
    SingleInstanceGuard guard(QString::fromLatin1(key));
    if (!guard.tryAcquire())
        return 2;
    std::puts("ready");
    std::fflush(stdout);
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
    }
    return 0;
}

class TestSingleInstanceGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void secondGuardRefusedWhileFirstLives();
    void liveHolderRefuses_killedHolderRecovered();

private:
    bool startHolder(QProcess &holder);
    QString m_key;
};

void TestSingleInstanceGuard::init()
{
    // Never the client's real key: a running client must not disturb the test.
    m_key = QStringLiteral("brivasto-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

bool TestSingleInstanceGuard::startHolder(QProcess &holder)
{
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), m_key});
    if (!holder.waitForStarted(10000))
        return false;
    while (!holder.canReadLine()) {
        if (!holder.waitForReadyRead(10000))
            return false;
    }
    return holder.readLine().trimmed() == "ready";
}

void TestSingleInstanceGuard::secondGuardRefusedWhileFirstLives()
{
    {
        SingleInstanceGuard first(m_key);
        QVERIFY(first.tryAcquire());
        QVERIFY(first.tryAcquire()); // asking again keeps it
        SingleInstanceGuard second(m_key);
        QVERIFY(!second.tryAcquire());
        QVERIFY(first.isAcquired()); // the refused one did not disturb it
    }
    SingleInstanceGuard afterExit(m_key);
    QVERIFY(afterExit.tryAcquire());
}

void TestSingleInstanceGuard::liveHolderRefuses_killedHolderRecovered()
{
    QProcess holder;
    QVERIFY2(startHolder(holder), qPrintable(holder.readAllStandardError()));
    {
        SingleInstanceGuard guard(m_key);
        QVERIFY(!guard.tryAcquire());
    }
    QVERIFY(holder.state() == QProcess::Running); // the live holder was not disturbed

    // A crash leaves the lock file behind; the next start must still succeed.
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(holder.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFile::exists(SingleInstanceGuard::lockPathFor(m_key)));
    SingleInstanceGuard guard(m_key);
    QVERIFY(guard.tryAcquire());

    // And the recovered instance is again the only one.
    QProcess second;
    second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), m_key});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 2);
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        QCoreApplication app(argc, argv);
        return holdInstance(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestSingleInstanceGuard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstanceguard.moc"
