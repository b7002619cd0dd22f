/*
 * Raises real signals in the test process and checks that QuitSignalWatcher turns them into Qt
 * signals. By default a caught signal goes back to its default action; with EverySignal it stays
 * caught until the watcher is destroyed. The tests read the installed handler back through
 * sigaction().
 */
#include "app/quitsignalwatcher.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

class TestQuitSignalWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signal_data();
    void signal();
    void everySignal_deliversEachOne();
    void secondWatcherStaysInactive();
};

void TestQuitSignalWatcher::signal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestQuitSignalWatcher::signal()
{
    QFETCH(int, signalNumber);
    QuitSignalWatcher watcher({SIGTERM, SIGINT});
    QVERIFY(watcher.isActive());
    QSignalSpy spy(&watcher, &QuitSignalWatcher::quitSignalReceived);
    QCOMPARE(::raise(signalNumber), 0); // would end the test process if not caught
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), signalNumber);

    // One-shot: a second signal while the shutdown hangs ends the process.
    struct sigaction current = {};
    // With a null new action, sigaction() only reports the current one.
    QCOMPARE(::sigaction(signalNumber, nullptr, &current), 0);
    QVERIFY(current.sa_handler == SIG_DFL);
}

void TestQuitSignalWatcher::everySignal_deliversEachOne()
{
    {
        // The inner scope destroys the watcher before the handler is checked.
        QuitSignalWatcher watcher({SIGTERM}, QuitSignalWatcher::EverySignal);
        QVERIFY(watcher.isActive());
        QSignalSpy spy(&watcher, &QuitSignalWatcher::quitSignalReceived);
        QCOMPARE(::raise(SIGTERM), 0);
        QVERIFY(spy.wait(5000));
        QCOMPARE(::raise(SIGTERM), 0); // still caught
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
        QCOMPARE(spy.at(1).at(0).toInt(), int(SIGTERM));
    }
    // Gone with the watcher.
    struct sigaction current = {};
    QCOMPARE(::sigaction(SIGTERM, nullptr, &current), 0);
    QVERIFY(current.sa_handler == SIG_DFL);
}

void TestQuitSignalWatcher::secondWatcherStaysInactive()
{
    QuitSignalWatcher first({SIGTERM});
    QuitSignalWatcher second({SIGTERM});
    QVERIFY(first.isActive());
    // The first watcher keeps the signal; the second reports through isActive() that it does not
    // have it.
    QVERIFY(!second.isActive());
}

QTEST_GUILESS_MAIN(TestQuitSignalWatcher)
#include "tst_quitsignalwatcher.moc"
