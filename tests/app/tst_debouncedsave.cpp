#include "app/debouncedsave.h"

#include <QTest>
#include <QThread>

#include <thread>

// A burst of requests is one save, a steady stream is not starved, and a
// request from a worker thread saves on the owner's thread.
class TestDebouncedSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void burstIsOneSaveAfterTheDelay();
    void steadyRequestsStillSave();
    void flushAndCancel();
    void requestFromWorkerSavesOnOwnerThread();
};

void TestDebouncedSave::burstIsOneSaveAfterTheDelay()
{
    int saves = 0;
    DebouncedSave saver([&] { return ++saves > 0; }, 50);
    saver.requestSave();
    saver.requestSave();
    saver.requestSave();
    QCOMPARE(saves, 0); // never inside the request
    QVERIFY(saver.isPending());
    QTRY_COMPARE(saves, 1);
    QTest::qWait(200);
    QCOMPARE(saves, 1);
    QVERIFY(!saver.isPending());

    saver.requestSave(); // a later change is saved again
    QTRY_COMPARE(saves, 2);
}

void TestDebouncedSave::steadyRequestsStillSave()
{
    int saves = 0;
    DebouncedSave saver([&] { return ++saves > 0; }, 100);
    // Requests far more often than the delay: a timer restarted by every
    // request would never fire.
    for (int i = 0; i < 2000 && saves == 0; ++i) {
        saver.requestSave();
        QTest::qWait(10);
    }
    QVERIFY(saves >= 1);
}

void TestDebouncedSave::flushAndCancel()
{
    int saves = 0;
    bool result = false;
    DebouncedSave saver([&] { ++saves; return result; }, 60000);
    QVERIFY(saver.flush()); // nothing pending: nothing saved
    QCOMPARE(saves, 0);

    saver.requestSave();
    QVERIFY(!saver.flush()); // the save's own result
    QCOMPARE(saves, 1);
    QVERIFY(!saver.isPending());

    saver.requestSave();
    saver.cancel();
    QVERIFY(!saver.isPending());
    QVERIFY(saver.flush());
    QCOMPARE(saves, 1);
}

void TestDebouncedSave::requestFromWorkerSavesOnOwnerThread()
{
    int saves = 0;
    QThread *savedOn = nullptr;
    DebouncedSave saver([&] { ++saves; savedOn = QThread::currentThread(); return true; }, 20);
    std::thread worker([&saver] { saver.requestSave(); });
    worker.join();
    QTRY_COMPARE(saves, 1);
    QCOMPARE(savedOn, QThread::currentThread());
}

QTEST_GUILESS_MAIN(TestDebouncedSave)
#include "tst_debouncedsave.moc"
