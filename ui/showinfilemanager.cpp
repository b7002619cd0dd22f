/*
 * Shows a path in the desktop's file manager, asking over D-Bus first and opening the folder
 * through QDesktopServices when there is no session bus or the call fails. The D-Bus answer
 * arrives through the event loop, so failed may be called before showInFileManager returns or long
 * after.
 */
#include "ui/showinfilemanager.h"

#include "ui/uilog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace desktop {

namespace {

void openFolder(const QString &folder, const std::function<void(const QString &)> &failed)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return;
    qCWarning(lcUi).noquote() << "No program opened the folder" << folder;
    // Calling an empty std::function would throw, so the callback is optional.
    if (failed)
        failed(folder);
}

} // namespace

void showInFileManager(const QString &path, QObject *parent, std::function<void(const QString &folder)> failed)
{
    const QFileInfo info(path);
    const bool fileExists = info.exists();
    // An existing /a/b.wav is itself the target; if it is missing, its folder /a is.
    const QString target = fileExists ? info.absoluteFilePath() : info.absolutePath();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(fileExists ? info.absolutePath() : target, failed);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"),
        fileExists ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
    call << QStringList{QUrl::fromLocalFile(target).toString()} << QString();

    // Asynchronous: a missing or slow file manager never stalls the caller.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), parent);
    const QString folder = fileExists ? info.absolutePath() : target;
    // The lambda copies folder and failed because it outlives this call. If parent is destroyed
    // first, the watcher goes with it and neither fallback nor callback runs.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, failed](QDBusPendingCallWatcher *w) {
                         if (w->isError()) {
                             qCDebug(lcUi) << "FileManager1 not available:" << w->error().message();
                             openFolder(folder, failed);
                         }
                         w->deleteLater();
                     });
}

} // namespace desktop
