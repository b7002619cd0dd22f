/*
 * Settles at start-up which service address the client uses, reads the update check address, and
 * locates and saves the settings file. Text from host.txt and from the settings passes the same
 * test, isServiceUrl, and the outcome is shared through the global defaultServiceUrl.
 * applyHostFile must run before settleServiceAddress, which falls back on that global and then
 * overwrites it with the address in use.
 */
#include "app/appconfig.h"

#include "app/applog.h"
#include "app/settings.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>

#ifndef BRIVASTO_DEFAULT_SERVICE_URL
#error "BRIVASTO_DEFAULT_SERVICE_URL must be defined by the build (CMake cache variable of the same name)"
#endif

std::string defaultServiceUrl = BRIVASTO_DEFAULT_SERVICE_URL;

const QString versionFileTemplate = QStringLiteral("{ExecutableFolder}/curversionurl.txt");

namespace appconfig {

QString readFirstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    return stream.readLine();
}

bool isServiceUrl(const QString &text, const QString &source)
{
    // Empty text is refused without a warning: a missing host.txt arrives here as empty text too.
    if (text.isEmpty())
        return false;
    // "localhost:8443" parses as scheme "localhost"; a line of megabytes
    // parses too. Neither is an address a request can go to.
    // A control character (a NUL byte, an escape sequence) would also make
    // settings.xml unsavable once the address is kept there.
    bool usable = false;
    // The length test comes first, so an over-long text is neither scanned nor parsed: 2048
    // characters may pass, 2049 do not.
    if (text.size() <= maxServiceUrlLength && !ywutil::hasControlCharacters(text)) {
        const QUrl url(text, QUrl::TolerantMode);
        const QString scheme = url.scheme();
        // A bare host name parses as a relative path and fails here. QUrl lowercases the scheme,
        // so HTTPS matches too.
        usable = url.isValid() && !url.isRelative() && !url.host().isEmpty()
            && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    }
    if (!usable) {
        constexpr qsizetype shownLength = 80;
        // Cut first and escaped afterwards, so no escape sequence is split: a text of 200
        // characters shows its first 80, then the dots, and the log line gives the full count.
        const QString shown = ywutil::escapedForLog(text.left(shownLength))
            + (text.size() > shownLength ? QStringLiteral("...") : QString());
        qCWarning(lcApp).nospace().noquote()
            << "Refused the service address from " << source << ": \"" << shown << "\" (" << text.size()
            << " characters; only http and https addresses of up to " << maxServiceUrlLength
            << " characters without control characters are used)";
    }
    return usable;
}

QString locateConfigFile(const QString &name)
{
    if (QFileInfo::exists(name))
        return name;
    const QString beside = ywutil::configFolder() + QLatin1Char('/') + name;
    if (QFileInfo::exists(beside))
        return beside;
    return name;
}

bool applyHostFile(const QString &path)
{
    const QString line = readFirstLine(path);
    if (isServiceUrl(line, path)) {
        qCDebug(lcApp).noquote() << QStringLiteral("Read from host.txt: ") + line;
        defaultServiceUrl = line.toStdString();
        return true;
    }
    qCDebug(lcApp).noquote() << "Failed to read the first line or file is empty (host.txt).";
    return false;
}

void readUpdateCheckUrl(Settings &settings, const QString &templ)
{
    settings.updateCheckUrl = readFirstLine(ywutil::expandExecutableFolder(templ)).toStdString();
}

void settleServiceAddress(Settings &settings)
{
    if (!isServiceUrl(QString::fromStdString(settings.apiURL), QStringLiteral("apiURL in settings.xml")))
        settings.apiURL = defaultServiceUrl;
    // After a refusal this assigns the same value back; after an accepted apiURL it drops the
    // address from host.txt.
    defaultServiceUrl = settings.apiURL;
}

QString settingsFilePath()
{
    return ywutil::configFolder() + QStringLiteral("/settings.xml");
}

QString journalFilePath()
{
    return ywutil::configFolder() + QStringLiteral("/journal.db");
}

bool saveSettingsOnExit(Settings &settings)
{
    const QString folder = ywutil::configFolder();
    if (!QDir().mkpath(folder))
        qCWarning(lcApp) << "Cannot create the configuration folder" << folder;
    // Tried even when the folder could not be created; this result alone decides what the caller
    // gets.
    const bool saved = settings.saveSettings(settingsFilePath(), true);
    if (!saved)
        qCWarning(lcApp).noquote() << "Error saving settings";
    return saved;
}

} // namespace appconfig
