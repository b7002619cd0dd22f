#include "engine/deleterequests.h"

#include "queue/queuelog.h"
#include "video/videosupport.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

void DeleteRequests::add(const QString &path)
{
    QMutexLocker lock(&m_list.mutex);
    m_list.paths.append(path);
}

QStringList DeleteRequests::paths() const
{
    QMutexLocker lock(&m_list.mutex);
    return m_list.paths;
}

void DeleteRequests::tick(const videoSupport *videos)
{
    QMutexLocker lock(&m_list.mutex);
    const QStringList requests = m_list.paths;
    for (const QString &path : requests) {
        if (!QFileInfo::exists(path)) {
            qCDebug(lcQueue).noquote() << QStringLiteral("Request removed: ") + path;
            m_list.paths.removeOne(path);
            // One entry per tick is enough; the list is short.
            return;
        }
        // A video still to be muxed reads it; asked again next second.
        if (videos && videos->isProcessedAudioInUse(path))
            continue;
        qCDebug(lcQueue).noquote() << QStringLiteral("File-remove: ") + path;
        if (!QFile::remove(path))
            qCWarning(lcQueue).noquote() << "Could not delete" << path;
    }
}
