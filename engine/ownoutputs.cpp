/*
 * Marks files the client writes in the records of the watched folders that hold them, so that the
 * scanner skips them.
 */
#include "engine/ownoutputs.h"

#include "app/scanpath.h"
#include "app/settings.h"
#include "app/ywutil.h"

#include <QFileInfo>

#include <mutex>

// Locks settingsMutex itself, so the caller must not hold it already: a std::mutex is not
// recursive.
void OwnOutputs::registerOwnOutput(const QString &path) const
{
    if (!m_settings)
        return;
    // The folder records are shared with worker code; change them only
    // under their lock.
    std::lock_guard<std::mutex> lock(m_settings->settingsMutex);
    for (ScanPath &scanPath : m_settings->scanPaths)
        scanPath.registerIfInFolder(path);
}

void OwnOutputs::registerResult(const QString &destination) const
{
    registerOwnOutput(destination);
    const QString suffix = QFileInfo(destination).suffix().toLower();
    // talk.MP3 also registers talk.wav; a suffix other than these two adds nothing.
    if (suffix == QLatin1String("mp3"))
        registerOwnOutput(ywutil::changeExtension(destination, QStringLiteral("wav")));
    else if (suffix == QLatin1String("wav"))
        registerOwnOutput(ywutil::changeExtension(destination, QStringLiteral("mp3")));
}
