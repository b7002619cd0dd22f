#pragma once

#include "audio/deleterequestlist.h"

#include <QString>
#include <QStringList>

class videoSupport;

// Files to delete once nothing needs them any more: MP3 encoders add their
// inputs from their threads, the video hand-off the outputs made only for a
// video. The list is shared with those threads; every access holds its
// mutex.
class DeleteRequests final
{
public:
    DeleteRequests() = default;
    DeleteRequests(const DeleteRequests &) = delete;
    DeleteRequests &operator=(const DeleteRequests &) = delete;

    // For the encoders, which append to it under its mutex.
    DeleteRequestList &list() { return m_list; }

    void add(const QString &path);
    QStringList paths() const;

    // Once a second: deletes every requested file that no video task still
    // reads (videos may be null), and forgets the first request whose file
    // is gone; at most one request goes per tick.
    void tick(const videoSupport *videos);

private:
    mutable DeleteRequestList m_list;
};
