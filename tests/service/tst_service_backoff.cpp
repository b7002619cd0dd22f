#include "service/backoff.h"
#include "service/pollschedule.h"
#include "manualclock.h"

#include <QTest>

#include <vector>

// The pause schedules of BackOff and PollSchedule on a clock the test
// moves: how the pauses grow, exactly when the next attempt is due, and
// what a success or a change of limits does to them.
class TestServiceBackOff : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void schedule_data();
    void schedule();
    void dueExactlyAfterThePause();
    void successStartsAgainFromNothing();
    void pollsGrowApartOnceTheJobIsNoLongerYoung();
};

void TestServiceBackOff::schedule_data()
{
    QTest::addColumn<int>("baseMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<std::vector<int>>("pauses"); // after the 1st, 2nd, ... failure
    QTest::newRow("doubles up to the maximum") << 1000 << 60000
                                               << std::vector<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    QTest::newRow("maximum not a power of two") << 100 << 300 << std::vector<int>{100, 200, 300, 300};
    QTest::newRow("maximum below the base") << 500 << 100 << std::vector<int>{500, 500, 500};
    QTest::newRow("no pause") << 0 << 0 << std::vector<int>{0, 0};
    QTest::newRow("negative base") << -5 << 10 << std::vector<int>{0, 0, 0};
}

void TestServiceBackOff::schedule()
{
    QFETCH(int, baseMs);
    QFETCH(int, maxMs);
    QFETCH(std::vector<int>, pauses);
    auto clock = ManualClock::make();
    BackOff backOff(baseMs, maxMs, clock);
    QVERIFY(backOff.due());
    QCOMPARE(backOff.failingForMs(), qint64(0));
    qint64 failingFor = 0;
    for (std::size_t i = 0; i < pauses.size(); ++i) {
        backOff.failed();
        QCOMPARE(backOff.failures(), int(i + 1));
        QCOMPARE(backOff.delayMs(), pauses[i]);
        QCOMPARE(backOff.failingForMs(), failingFor);
        clock->advance(pauses[i]);
        failingFor += pauses[i];
        QVERIFY(backOff.due());
    }
}

void TestServiceBackOff::dueExactlyAfterThePause()
{
    auto clock = ManualClock::make();
    BackOff backOff(300, 1000, clock);
    backOff.failed();
    clock->advance(299);
    QVERIFY(!backOff.due());
    QCOMPARE(backOff.msUntilDue(), qint64(1));
    clock->advance(1);
    QVERIFY(backOff.due());
    QCOMPARE(backOff.msUntilDue(), qint64(0));
    // An attempt made late still counts from its own failure.
    clock->advance(5000);
    backOff.failed();
    QCOMPARE(backOff.delayMs(), 600);
    clock->advance(599);
    QVERIFY(!backOff.due());
    clock->advance(1);
    QVERIFY(backOff.due());
    QCOMPARE(backOff.failingForMs(), qint64(300 + 5000 + 600));
}

void TestServiceBackOff::successStartsAgainFromNothing()
{
    auto clock = ManualClock::make();
    BackOff backOff(100, 1000, clock);
    backOff.failed();
    backOff.failed();
    QCOMPARE(backOff.delayMs(), 200);
    backOff.succeeded();
    QVERIFY(backOff.due());
    QCOMPARE(backOff.failures(), 0);
    QCOMPARE(backOff.failingForMs(), qint64(0));
    backOff.failed();
    QCOMPARE(backOff.delayMs(), 100);
    QVERIFY(!backOff.due());

    // Another clock: the failures counted on the old one are forgotten.
    auto other = std::make_shared<ManualClock>(0);
    backOff.setClock(other);
    QVERIFY(backOff.due());
    backOff.failed();
    QCOMPARE(backOff.delayMs(), 100);
    other->advance(100);
    QVERIFY(backOff.due());
}

void TestServiceBackOff::pollsGrowApartOnceTheJobIsNoLongerYoung()
{
    auto clock = ManualClock::make();
    PollSchedule schedule(100, 400, 1000, clock);
    schedule.restart();
    QCOMPARE(schedule.msUntilDue(), qint64(0)); // at once after the upload
    // Polled whenever due: the pause before each poll, in order.
    std::vector<qint64> pauses;
    for (int poll = 0; poll < 9; ++poll) {
        schedule.polled();
        const qint64 pause = schedule.msUntilDue();
        clock->advance(pause - 1);
        QCOMPARE(schedule.msUntilDue(), qint64(1));
        clock->advance(1);
        QCOMPARE(schedule.msUntilDue(), qint64(0));
        pauses.push_back(pause);
    }
    // Young for 400 ms: every 100 ms; then doubling up to the maximum.
    QCOMPARE(pauses, (std::vector<qint64>{100, 100, 100, 100, 200, 400, 800, 1000, 1000}));

    // A new job is young again and polled at once.
    schedule.restart();
    QCOMPARE(schedule.msUntilDue(), qint64(0));
    schedule.polled();
    QCOMPARE(schedule.msUntilDue(), qint64(100));
}

QTEST_GUILESS_MAIN(TestServiceBackOff)
#include "tst_service_backoff.moc"
