#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <string>

// The destinations of the queued files, compared the way the queue compares
// paths (native separators, any case), so that choosing a free name for a
// new file does not walk the whole queue: a drop of ten thousand files
// would otherwise compare every name with every queued one.
//
// Files keep it up to date themselves (QueuedFile::indexDestinationIn), so
// a destination the pass or a local stage replaces is found under its new
// path. Its mutex comes last in the queue's lock order, like the list of
// changed files: a file updates it while it holds its own mutex.
class DestinationIndex final
{
public:
    DestinationIndex() = default;
    DestinationIndex(const DestinationIndex &) = delete;
    DestinationIndex &operator=(const DestinationIndex &) = delete;

    void add(const std::string &path);
    void remove(const std::string &path);
    bool contains(const QString &path) const;

    static QString keyFor(const QString &path);

private:
    mutable std::mutex m_mutex;
    QHash<QString, int> m_counts; // several files may share a destination
};
