#include "appconfig.h"

#include "applog.h"
#include "settings.h"
#include "ywutil.h"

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

bool isAbsoluteUrl(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    return url.isValid() && !url.isRelative() && !url.scheme().isEmpty();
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
    if (!line.isEmpty() && isAbsoluteUrl(line)) {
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
    if (settings.apiURL.empty() || !isAbsoluteUrl(QString::fromStdString(settings.apiURL)))
        settings.apiURL = defaultServiceUrl;
    defaultServiceUrl = settings.apiURL;
}

QString settingsFilePath()
{
    return ywutil::configFolder() + QStringLiteral("/settings.xml");
}

bool saveSettingsOnExit(Settings &settings)
{
    const QString folder = ywutil::configFolder();
    if (!QDir().mkpath(folder))
        qCWarning(lcApp) << "Cannot create the configuration folder" << folder;
    const bool saved = settings.saveSettings(settingsFilePath(), true);
    if (!saved)
        qCWarning(lcApp).noquote() << "Error saving settings";
    return saved;
}

} // namespace appconfig
