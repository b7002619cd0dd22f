/*
 * Tests a task object that runs one function at a time on a thread of its own. A run goes from
 * start() to its end, which isFinished() reports, and then to wait(), which joins it and makes the
 * object ready for the next start(). Cancelling is cooperative: the work has to ask for the flag
 * itself, while event loops inside the work are ended by quitEventLoops().
 */
#include "app/backgroundtask.h"

#include <QEventLoop>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

class TestBackgroundTask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsOnItsOwnThreadAndPublishesResults();
    void oneRunAtATimeThenRestartable();
    void destructorCancelsAndJoins();
    void quitEventLoopsEndsALocalLoop();
};

void TestBackgroundTask::runsOnItsOwnThreadAndPublishesResults()
{
    BackgroundTask task(QStringLiteral("Processing"));
    QVERIFY(task.isFinished());
    QVERIFY(!task.hasStarted());
    QCOMPARE(task.status(), QStringLiteral("Processing"));
    // wait() returns true when it has joined a run and false when there is none to join, as here
    // and on the second call at the end.
    QVERIFY(!task.wait());

    // Holds the work back, so that the running state can be checked without depending on timing.
    QSemaphore go;
    QThread *workThread = nullptr;
    int result = 0; // plain: published by the finished flag
    QVERIFY(task.start([&] {
        go.acquire();
        workThread = QThread::currentThread();
        result = 42;
        task.setStatus(QStringLiteral("done"));
    }));
    QVERIFY(task.hasStarted());
    QVERIFY(!task.isFinished()); // the work waits for the semaphore
    go.release();
    QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 20000);
    QCOMPARE(result, 42);
    QVERIFY(workThread && workThread != QThread::currentThread());
    QCOMPARE(task.status(), QStringLiteral("done"));
    QVERIFY(task.wait());
    QVERIFY(!task.wait());
}

void TestBackgroundTask::oneRunAtATimeThenRestartable()
{
    BackgroundTask task;
    std::atomic<int> runs{0};
    QVERIFY(task.start([&] { ++runs; }));
    // Refused until joined, even once the first run has ended.
    QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 20000);
    // If this refused work ran after all, the count would be 101 and not 1.
    QVERIFY(!task.start([&] { runs += 100; }));
    QVERIFY(task.wait());
    QCOMPARE(runs.load(), 1);

    // A new run starts with the cancel flag cleared.
    task.requestCancel();
    bool sawCancel = true;
    QVERIFY(task.start([&] { sawCancel = task.isCancelRequested(); }));
    QVERIFY(task.wait());
    QVERIFY(!sawCancel);
    QVERIFY(task.isFinished());
}

void TestBackgroundTask::destructorCancelsAndJoins()
{
    std::atomic<bool> running{false};
    std::atomic<bool> ended{false};
    {
        auto task = std::make_unique<BackgroundTask>();
        // The work needs its own plain pointer: reset() empties the unique_ptr before it deletes
        // the task, so reading "task" from the thread would find null during the destructor.
        BackgroundTask *self = task.get();
        QVERIFY(task->start([&, self] {
            running = true;
            while (!self->isCancelRequested())
                QThread::msleep(5);
            ended = true;
        }));
        QTRY_VERIFY_WITH_TIMEOUT(running.load(), 20000);
        QVERIFY(!task->isFinished());
        task.reset(); // returns only once the work has seen the cancel
        QVERIFY(ended.load());
    }
}

void TestBackgroundTask::quitEventLoopsEndsALocalLoop()
{
    BackgroundTask task;
    std::atomic<bool> inLoop{false};
    // Starts at 1 because the expected results are 0 and -1, so a loop that never returned a value
    // would be noticed.
    int loopResult = 1;
    int laterLoopResult = 1;
    QVERIFY(task.start([&] {
        QEventLoop loop; // nothing in it would ever quit it
        // Fires once the loop handles events, which tells the main thread that exec() is really
        // running before it asks for the end.
        QTimer::singleShot(0, &loop, [&] { inLoop = true; });
        loopResult = loop.exec();
        QEventLoop later;
        laterLoopResult = later.exec();
    }));
    QTRY_VERIFY_WITH_TIMEOUT(inLoop.load(), 20000);
    task.quitEventLoops();
    // Joining first makes it safe to read the two results, which the work writes as plain
    // integers.
    QVERIFY(task.wait());
    QCOMPARE(loopResult, 0);
    QCOMPARE(laterLoopResult, -1); // returned at once
}

QTEST_GUILESS_MAIN(TestBackgroundTask)
#include "tst_backgroundtask.moc"
