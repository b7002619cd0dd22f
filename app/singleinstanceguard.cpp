/*
 * Works out where the lock file belongs and takes the lock without waiting. The constructor fixes
 * the path once through lockPathFor(), which creates the settings folder if it can; tryAcquire()
 * then works on that path. The fallback names carry a hash of the settings folder, so guards for
 * different folders do not collide in a shared directory.
 */
#include "app/singleinstanceguard.h"

#include "app/applog.h"
#include "app/ywutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

SingleInstanceGuard::SingleInstanceGuard(const QString &key, const QString &settingsFolder)
    : m_lock(lockPathFor(key, settingsFolder))
{
    // A live holder keeps the lock however long it runs; only a dead
    // holder's file counts as stale.
    m_lock.setStaleLockTime(0);
}

QString SingleInstanceGuard::settingsFolderOf(const QString &settingsFolder)
{
    const QString folder = settingsFolder.isEmpty() ? ywutil::configFolder() : settingsFolder;
    // Different spellings must give one path and so one tag: "/a/./b/" and "/a/b" both become
    // "/a/b".
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QString SingleInstanceGuard::tagOf(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString SingleInstanceGuard::runtimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return QString();
    struct stat info {};
    // lstat() does not follow links, so a symbolic link fails the directory test. Any group or
    // other permission bit, as in mode 0750, also rules the folder out.
    if (::lstat(runtime.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QString();
    return QFile::decodeName(runtime);
}

QString SingleInstanceGuard::lockPathFor(const QString &key, const QString &settingsFolder)
{
    const QString folder = settingsFolderOf(settingsFolder);
    const QString name = QStringLiteral("brivasto-desktop-") + key;
    // mkpath() also succeeds when the folder already exists.
    if (QDir().mkpath(folder))
        return folder + QLatin1Char('/') + name + QStringLiteral(".lock");
    const QString tagged = name + QLatin1Char('-') + tagOf(folder) + QStringLiteral(".lock");
    const QString runtime = runtimeFolder();
    if (!runtime.isEmpty())
        return runtime + QLatin1Char('/') + tagged;
    qCWarning(lcApp).noquote() << "Settings folder cannot be made, single-instance lock in the temporary folder:"
                               << folder;
    // The user id keeps users apart in a temporary folder they may share.
    return QDir::tempPath() + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(::getuid())
           + QLatin1Char('-') + tagOf(folder) + QStringLiteral(".lock");
}

bool SingleInstanceGuard::tryAcquire()
{
    // QLockFile must not be asked again for a lock it holds, so a repeated call is answered here.
    if (m_lock.isLocked())
        return true;
    if (m_lock.tryLock(0))
        return true;
    qCDebug(lcApp) << "Single-instance lock not taken, error" << int(m_lock.error());
    return false;
}
