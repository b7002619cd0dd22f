/*
 * Runs a small helper program through RunProcess and checks what is reported about its output,
 * exit code, crash or kill. The helper's first argument selects how it behaves. With true as its
 * last argument start() returns after the program has ended, and StatusUpdated arrives during that
 * call, which is how the kill tests reach a program that start() is still waiting for. The results
 * are then read from the same object.
 */
#include "debuglog.h"
#include "audio/runprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using ywutil::RunProcess;

class TestRunProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { enableDebugLog(); }
    void missingProgram_finishesAtOnce();
    void stdout_eachChunkIsOneTrimmedSignal();
    void stdout_blanksTrimmed();
    void stderr_keptAndNotAFailure();
    void exitCode_data();
    void exitCode();
    void crash_reported();
    void kill_fromStatusReceiver_data();
    void kill_fromStatusReceiver();
    void kill_programEndingInGraceKeepsItsResult();
    void kill_afterGraceKillsWithoutAskingFirst();
    void kill_afterEndChangesNothing();
    void noWait_thenReuseResets();

private:
    // The build must define CHILDPROC_PATH as a string literal, since QStringLiteral takes nothing
    // else.
    static QString child() { return QStringLiteral(CHILDPROC_PATH); }
};

void TestRunProcess::missingProgram_finishesAtOnce()
{
    RunProcess runner;
    runner.start("/no/such/program", {}, true);
    // There is no process to wait for, so the run must already count as finished, with -1 and an
    // error text in place of a real exit code.
    QVERIFY(runner.isFinished());
    QCOMPARE(runner.exitCode(), -1);
    QVERIFY(!runner.lastError().isEmpty());
}

void TestRunProcess::stdout_eachChunkIsOneTrimmedSignal()
{
    QTemporaryDir dir;
    const QString flag = dir.filePath("seen");
    RunProcess runner;
    QStringList chunks;
    // The helper holds back its second chunk until the flag file exists, and the file is created
    // while the first is being received. The two can therefore not merge into one read, and
    // exactly two signals are expected.
    connect(&runner, &RunProcess::StatusUpdated, this, [&](const QString &text) {
        chunks << text;
        QFile f(flag); // lets the child write its second chunk
        QVERIFY(f.open(QIODevice::WriteOnly));
    });
    runner.start(child(), { "chunks", flag }, true);
    QCOMPARE(chunks, QStringList({ "first", "second" }));
    QCOMPARE(runner.lastOutput(), QString("second"));
    QCOMPARE(runner.exitCode(), 0);
    QVERIFY(runner.lastError().isEmpty());
}

void TestRunProcess::stdout_blanksTrimmed()
{
    RunProcess runner;
    QSignalSpy spy(&runner, &RunProcess::StatusUpdated);
    runner.start(child(), { "blanks" }, true);
    // One signal only: blanks around the text cause no signal of their own, and the blank inside
    // it stays.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QString("padded text"));
}

void TestRunProcess::stderr_keptAndNotAFailure()
{
    RunProcess runner;
    runner.start(child(), { "stderr" }, true);
    QVERIFY(runner.isFinished());
    // Neither text on stderr nor a code other than 0 replaces the program's own exit code.
    QCOMPARE(runner.exitCode(), 3);
    // The last chunk, untrimmed (both chunks when the reads came together).
    QVERIFY2(runner.lastError().endsWith("last problem\n"), qPrintable(runner.lastError()));
}

void TestRunProcess::exitCode_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("42") << 42;
}

void TestRunProcess::exitCode()
{
    QFETCH(int, code);
    RunProcess runner;
    runner.start(child(), { "exit", QString::number(code) }, true);
    QVERIFY(runner.isFinished());
    QCOMPARE(runner.exitCode(), code);
    // A code such as 42 is a result, not an error, so no error text is made up for it.
    QVERIFY(runner.lastError().isEmpty());
}

void TestRunProcess::crash_reported()
{
    RunProcess runner;
    // Has to be set up before the run. It also demands the warning: the test fails if the message
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, "Process crashed.");
    runner.start(child(), { "crash" }, true);
    QVERIFY(runner.isFinished());
    QCOMPARE(runner.exitCode(), -1);
    QCOMPARE(runner.lastError(), QString("Process crashed."));
}

void TestRunProcess::kill_fromStatusReceiver_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<uint>("graceMs");
    QTest::newRow("ends on terminate, after a short grace") << QStringList({ "ready", "60000" }) << 300u;
    QTest::newRow("ignores terminate, no grace") << QStringList({ "hang" }) << 0u;
}

// Called from inside the waiting run, as the pre-processing does when the
// denoiser reports its file ready but keeps running.
void TestRunProcess::kill_fromStatusReceiver()
{
    QFETCH(QStringList, arguments);
    QFETCH(uint, graceMs);
    RunProcess runner;
    // The first number limits the wait for the kill, the second is the grace period given before
    // it, both in milliseconds.
    connect(&runner, &RunProcess::StatusUpdated, this, [&](const QString &) { runner.killProcess(4000, graceMs); });
    QElapsedTimer timer;
    timer.start();
    runner.start(child(), arguments, true);
    // Far more than grace and kill wait together, yet short enough to catch a run in which the
    // kill had no effect.
    QVERIFY(timer.elapsed() < 30000);
    QVERIFY(runner.isFinished());
    QCOMPARE(runner.lastError(), QString("Process was forcefully killed."));
    QCOMPARE(runner.exitCode(), -1);
}

void TestRunProcess::kill_programEndingInGraceKeepsItsResult()
{
    RunProcess runner;
    // The grace period is much longer than the helper needs, so it ends by itself and the kill
    // must not overwrite its exit code or set an error.
    connect(&runner, &RunProcess::StatusUpdated, this, [&](const QString &) { runner.killProcess(10000, 60000); });
    runner.start(child(), { "ready", "300" }, true);
    QVERIFY(runner.isFinished());
    QVERIFY(runner.lastError().isEmpty());
    QCOMPARE(runner.exitCode(), 0);
}

// Once the grace period is over the program is killed outright: no second,
// polite request that would eat into the kill wait.
void TestRunProcess::kill_afterGraceKillsWithoutAskingFirst()
{
    QTemporaryDir dir;
    // The helper leaves this file behind if it is asked to terminate, so its absence shows that it
    // was killed directly.
    const QString flag = dir.filePath("terminated");
    RunProcess runner;
    connect(&runner, &RunProcess::StatusUpdated, this, [&](const QString &) { runner.killProcess(10000, 200); });
    runner.start(child(), { "noteterm", flag }, true);
    QVERIFY(runner.isFinished());
    QCOMPARE(runner.lastError(), QString("Process was forcefully killed."));
    QVERIFY(!QFile::exists(flag));
}

void TestRunProcess::kill_afterEndChangesNothing()
{
    RunProcess runner;
    runner.start(child(), { "stderr" }, true);
    const QString error = runner.lastError();
    // Expects the message as proof that killProcess() noticed the ended program. The error text
    // and code 3 of the finished run must survive the call.
    QTest::ignoreMessage(QtDebugMsg, "No running process to kill.");
    runner.killProcess(1000, 1000);
    QCOMPARE(runner.lastError(), error);
    QCOMPARE(runner.exitCode(), 3);
}

void TestRunProcess::noWait_thenReuseResets()
{
    RunProcess runner;
    runner.start(child(), { "stderr" }, false);
    // The end is noticed through the event loop, which has not run since start(). The waiting
    // macros below keep it running.
    QVERIFY(!runner.isFinished());
    QTRY_VERIFY_WITH_TIMEOUT(runner.isFinished(), 20000);
    QCOMPARE(runner.exitCode(), 3);
    // Waited for separately, as the error text may arrive after the end of the process.
    QTRY_VERIFY_WITH_TIMEOUT(runner.lastError().endsWith("last problem\n"), 5000);

    // The second run prints nothing, so anything found afterwards would be left over from the
    // first, which ended with 3 and an error text.
    runner.start(child(), { "exit", "0" }, true);
    QCOMPARE(runner.exitCode(), 0);
    QVERIFY(runner.lastError().isEmpty());
    QVERIFY(runner.lastOutput().isEmpty());
}

QTEST_GUILESS_MAIN(TestRunProcess)
#include "tst_audio_runprocess.moc"
