/*
 * Turns start at login on and off by writing or removing one desktop file, whose place path()
 * works out afresh on each call from the environment and the application id. setEnabled() fills
 * the entry with the help of execLine(), and isEnabled() looks for the file alone, so no state is
 * kept here that could disagree with the disk.
 */
#include "app/autostartentry.h"

#include "app/applog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

AutostartEntry::AutostartEntry()
    : AutostartEntry(QStringLiteral(BRIVASTO_APP_ID))
{
}

AutostartEntry::AutostartEntry(const QString &appId)
    : m_appId(appId)
{
}

QString AutostartEntry::path() const
{
    // The XDG base directory rules: a relative value is to be ignored.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/") + m_appId + QStringLiteral(".desktop");
}

bool AutostartEntry::isEnabled() const
{
    return QFileInfo(path()).isFile();
}

QString AutostartEntry::execLine(const QString &executable)
{
    // Inside double quotes ", `, $ and \ take a backslash; the key's own
    // escapes then double every backslash, and % stands for itself as %%.
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // Must follow the loop so that the backslashes added there are doubled too: a$b becomes a\$b
    // and then a\\$b, while one backslash in the path ends as four.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QStringLiteral("\" --minimized");
}

bool AutostartEntry::setEnabled(bool enabled, const QString &executable, QString &error) const
{
    const QString file = path();
    if (!enabled) {
        // An entry that is already absent counts as success, so switching off twice returns true
        // both times.
        if (!QFileInfo::exists(file) || QFile::remove(file))
            return true;
        error = QStringLiteral("Cannot remove %1").arg(file);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        error = QStringLiteral("Cannot create the folder %1").arg(QFileInfo(file).absolutePath());
        return false;
    }
    // An earlier entry stays as it was until commit() replaces it, so a failed write does not
    // destroy it.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Cannot write %1: %2").arg(file, out.errorString());
        return false;
    }
    // TryExec: a program that is gone (uninstalled, a build folder removed)
    // leaves an entry that desktops skip instead of failing at each login.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Brivasto desktop\n"
                                        "Comment=Starts the Brivasto client at login, in the tray\n"
                                        "Icon=brivasto-desktop\n"
                                        "TryExec=%2\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execLine(executable), QString(executable).replace(QLatin1Char('\\'), QStringLiteral("\\\\")));
    // arg() above takes both values in one call, so a %1 or %2 inside the path is not filled in
    // again. The result of write() can go unread because QSaveFile remembers a failed write and
    // commit() then returns false.
    out.write(text.toUtf8());
    if (!out.commit()) {
        error = QStringLiteral("Cannot write %1: %2").arg(file, out.errorString());
        return false;
    }
    qCDebug(lcApp).noquote() << "Autostart entry written:" << file;
    return true;
}
