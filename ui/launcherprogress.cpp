/*
 * Turns a progress fraction into launcher-entry signals on the session bus. The last value shown,
 * in per mille, is what show() and hide() compare with, so send() runs only on a change.
 */
#include "ui/launcherprogress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>

LauncherProgress::LauncherProgress(const QString &desktopEntry)
    : m_appUri(QStringLiteral("application://") + desktopEntry + QStringLiteral(".desktop"))
{
}

void LauncherProgress::show(double fraction)
{
    // Per mille is finer than any dock draws; the bus hears of nothing less.
    const int permille = int(std::clamp(fraction, 0.0, 1.0) * 1000.0 + 0.5);
    // 0.5 and 0.5004 both round to 500, so the second call sends nothing.
    if (permille == m_shownPermille)
        return;
    m_shownPermille = permille;
    send(permille / 1000.0, true);
}

void LauncherProgress::hide()
{
    if (m_shownPermille < 0)
        return;
    // No clamped fraction gives -1, so the next show() sends again, even for the value shown
    // before.
    m_shownPermille = -1;
    send(0.0, false);
}

void LauncherProgress::send(double fraction, bool visible)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/brivasto"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), fraction);
    properties.insert(QStringLiteral("progress-visible"), visible);
    update << m_appUri << properties;
    bus.send(update);
}
