// The taskbar entry's progress: the launcher-entry signal docks listen to.
#include "launcherprogress.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <QVariantMap>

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

    const auto check = [this](int at, double progress, bool visible) {
        const QList<QVariant> arguments = m_updates.at(at).arguments();
        QCOMPARE(arguments.size(), 2);
        QCOMPARE(arguments.at(0).toString(), QStringLiteral("application://com.brivasto.desktop.desktop"));
        const QVariantMap properties = qdbus_cast<QVariantMap>(arguments.at(1));
        QCOMPARE(properties.value(QStringLiteral("progress")).toDouble(), progress);
        QCOMPARE(properties.value(QStringLiteral("progress-visible")).toBool(), visible);
    };
    check(0, 0.25, true);
    check(1, 0.5, true);
    check(2, 0.0, false);
}

QTEST_GUILESS_MAIN(TestLauncherProgress)
#include "tst_ui_launcherprogress.moc"
