#include "ownoutputs.h"

#include "scanpath.h"
#include "settings.h"

#include <mutex>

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
