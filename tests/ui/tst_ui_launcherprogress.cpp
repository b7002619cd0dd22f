// The taskbar entry's progress: the launcher-entry signal docks listen to.
#include "ui/launcherprogress.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <QVariantMap>

#include <algorithm>

class TestLauncherProgress : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // Other programs of the suite share the bus: only this one's count.
    void update(const QDBusMessage &message)
    {
        if (message.service() == QDBusConnection::sessionBus().baseService())
            m_updates << message;
    }

private Q_SLOTS:
    void signals_onlyWhenWhatTheyShowChanges();

private:
    QList<QDBusMessage> m_updates;
};

void TestLauncherProgress::signals_onlyWhenWhatTheyShowChanges()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        QSKIP("no session bus (the test command runs one)");
    QVERIFY(bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                        QStringLiteral("Update"), this, SLOT(update(QDBusMessage))));

    LauncherProgress launcher(QStringLiteral("com.brivasto.desktop"));
    QCOMPARE(launcher.appUri(), QStringLiteral("application://com.brivasto.desktop.desktop"));
    launcher.hide(); // nothing shown yet: nothing to take back
    launcher.show(0.25);
    launcher.show(0.2501); // the same to any dock
    launcher.show(0.5);
    launcher.hide();
    launcher.hide();
    QTRY_COMPARE(m_updates.size(), 3);
    QTest::qWait(100);
    QCOMPARE(m_updates.size(), 3);

    // What each signal says. Signals this process sends and hears itself
    // have reached the slot in another order than sent on a busy two-core
    // machine, so the set is compared, not the sequence.
    QList<QPair<double, bool>> seen;
    for (const QDBusMessage &message : std::as_const(m_updates)) {
        const QList<QVariant> arguments = message.arguments();
        QCOMPARE(arguments.size(), 2);
        QCOMPARE(arguments.at(0).toString(), QStringLiteral("application://com.brivasto.desktop.desktop"));
        const QVariantMap properties = qdbus_cast<QVariantMap>(arguments.at(1));
        seen.append({properties.value(QStringLiteral("progress")).toDouble(),
                     properties.value(QStringLiteral("progress-visible")).toBool()});
    }
    std::sort(seen.begin(), seen.end());
    const QList<QPair<double, bool>> expected{{0.0, false}, {0.25, true}, {0.5, true}};
    QCOMPARE(seen, expected);
}

QTEST_GUILESS_MAIN(TestLauncherProgress)
#include "tst_ui_launcherprogress.moc"
