#pragma once

#include <QSet>
#include <QString>

#include <mutex>

// Removes what a crash of this client left behind in a folder: its own
// download part files and pre-processing work files, and nothing else.
// A file goes only when its name has our pattern, it is a regular file (not
// a link), it belongs to the current user and it was last written more than
// a day ago, so a transfer or a stage in progress is never touched. Each
// folder is swept once per object, the first time the client writes there.
// Safe on any thread.
class StaleFileSweeper final
{
public:
    enum class Kind {
        // ".<name>.brivasto.part", and ".<name>.<8 hex digits>.part" of
        // earlier versions.
        DownloadParts,
        // "<name>.<ext>.temp" and "<name>.<ext> (<n>).temp", each also with
        // the index of a pre-processing step after it.
        WorkFiles,
    };

    explicit StaleFileSweeper(Kind kind, qint64 maxAgeSeconds = 24 * 60 * 60);
    StaleFileSweeper(const StaleFileSweeper &) = delete;
    StaleFileSweeper &operator=(const StaleFileSweeper &) = delete;

    // Sweeps the folder unless this object already has. Returns the number
    // of files removed.
    int sweepOnce(const QString &folder);
    // Sweeps the folder now.
    int sweep(const QString &folder) const;

    // Whether a file name has the pattern of this kind.
    bool matches(const QString &fileName) const;

private:
    const Kind m_kind;
    const qint64 m_maxAgeSeconds;
    std::mutex m_mutex;
    QSet<QString> m_swept;
};
