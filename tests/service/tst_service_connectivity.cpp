#include "service/connectivity.h"
#include "manualclock.h"

#include <QTest>

// What the status line reads while the service cannot be reached: offline
// from the first lost connection to the first answer, counting down to the
// nearest attempt still to come, and no longer offline once nobody tries.
class TestServiceConnectivity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsDownToTheNearestAttempt();
    void nobodyLeftTryingIsNotOffline();
    void comebackWakesTheWaiting();
};

void TestServiceConnectivity::countsDownToTheNearestAttempt()
{
    auto clock = ManualClock::make();
    Connectivity connectivity(clock);
    QVERIFY(!connectivity.isOffline());
    QCOMPARE(connectivity.statusText(), QString());

    connectivity.lost(1000, 8000);
    QCOMPARE(connectivity.statusText(), QStringLiteral("Offline: retrying in 8 s"));
    clock->advance(2500); // 5.5 s left: whole seconds, rounded up
    QCOMPARE(connectivity.statusText(), QStringLiteral("Offline: retrying in 6 s"));
    // Another one tries sooner; the nearest attempt is what counts.
    connectivity.lost(0, 2000);
    QCOMPARE(connectivity.secondsToRetry(), 2);
    clock->advance(2000); // the sign-in's attempt is under way
    QCOMPARE(connectivity.statusText(), QStringLiteral("Offline: retrying in 4 s"));
    clock->advance(3500);
    QCOMPARE(connectivity.statusText(), QStringLiteral("Offline: retrying now"));
    QVERIFY(connectivity.isOffline());

    // Any answer, from anyone: back to normal for everyone.
    connectivity.answered();
    QVERIFY(!connectivity.isOffline());
    QCOMPARE(connectivity.secondsToRetry(), 0);
    QCOMPARE(connectivity.statusText(), QString());
}

void TestServiceConnectivity::nobodyLeftTryingIsNotOffline()
{
    Connectivity connectivity(ManualClock::make());
    connectivity.lost(1000, 1000);
    connectivity.lost(1001, 1000);
    connectivity.withdraw(1000);
    QVERIFY(connectivity.isOffline());
    connectivity.withdraw(1002); // never tried: changes nothing
    QVERIFY(connectivity.isOffline());
    connectivity.withdraw(1001);
    QVERIFY(!connectivity.isOffline());
}

void TestServiceConnectivity::comebackWakesTheWaiting()
{
    Connectivity connectivity(ManualClock::make());
    int woken = 0;
    const int id = connectivity.addListener([&woken] { ++woken; });
    // Online already: nobody waits, nobody is woken, but the count moves.
    connectivity.networkCameBack();
    QCOMPARE(woken, 0);
    QCOMPARE(connectivity.comebacks(), quint64(1));

    connectivity.lost(1000, 60000);
    connectivity.networkCameBack();
    QCOMPARE(woken, 1);
    QCOMPARE(connectivity.comebacks(), quint64(2));
    connectivity.removeListener(id);
    connectivity.networkCameBack();
    QCOMPARE(woken, 1);
}

QTEST_GUILESS_MAIN(TestServiceConnectivity)
#include "tst_service_connectivity.moc"
