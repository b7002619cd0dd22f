#pragma once

#include "engine/directorysnapshot.h"
#include "engine/filereadiness.h"
#include "engine/filesysteminfo.h"
#include "engine/scannedfileindex.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class FileDigests;
class ScanPath;

// One watched folder across scanner ticks: the index of its records, its
// listing, and the files found in it that have no record yet while their
// readiness test and digest run in the background. scanForNewFiles() is
// the folder scan: a file is reported once, in the first tick after it was
// found finished and its digest is known, and gets its record in that tick.
// A file that cannot be read gets a record without a digest and is
// reported once as unreadable. A known file whose size or content changes
// later is reported once as changed, never as new: the client's own
// results have no digest and are left out of that.
//
// The folder's records live in the settings and are shared with other
// threads; every access to them here takes the settings lock passed in.
// The rest is the GUI thread's.
class FolderWatch final
{
public:
    // owner: this watch's id with the digests, never reused.
    FolderWatch(int owner, const QString &folder, FileDigests &digests);
    ~FolderWatch();
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    struct ScanOutcome
    {
        // False while the folder cannot be listed (a drive not mounted):
        // nothing is reported and no record is touched.
        bool available = false;
        QStringList newFiles; // in listing order; each has its record now
        QStringList missing;  // records whose file does not exist, in record order
        // Found, recorded, but not readable: path and the system's reason.
        std::vector<std::pair<QString, QString>> unreadable;
        QStringList changed; // known files whose size or content changed
        // Sound or video files found that cannot be submitted: path and
        // why. Each is told once while it stays in the folder.
        std::vector<std::pair<QString, QString>> refused;
        bool recordsChanged = false;
    };

    ScanOutcome scanForNewFiles(ScanPath &folder, std::mutex &lock, bool includeVideo);

    // Record operations through the index (the settings lock is taken here).
    void removeRecords(ScanPath &folder, std::mutex &lock, const QStringList &paths);
    // Add scanned file: a placeholder unless the path has a record. True when added.
    bool addPlaceholder(ScanPath &folder, std::mutex &lock, const QString &path);
    bool hasRecord(ScanPath &folder, std::mutex &lock, const QString &path);
    // The record's digest (empty when there is none, or not computed yet).
    std::string recordedDigest(ScanPath &folder, std::mutex &lock, const QString &path);

    // Readiness tests or digests still to come for this folder.
    bool isWaitingForFiles() const { return !m_candidates.isEmpty() || !m_fills.isEmpty() || !m_changes.isEmpty(); }

    // The readiness rule for every file of this folder instead of the one
    // its file system calls for (tests, benchmarks).
    void setPolicyOverride(const std::optional<FileReadiness::Policy> &policy) { m_policyOverride = policy; }
    // Known files looked at per tick for a change (all of them in turn).
    static constexpr int changeLooksPerTick = 64;
    static constexpr int changeLooksPerTickNetwork = 4;

private:
    struct Pending
    {
        QString path;
        int order = 0; // position in the listing (files without a record)
        std::optional<FileReadiness::Observation> previous;
        std::optional<FileReadiness::Outcome> ready;
    };
    using PendingMap = QHash<QString, Pending>;

    void syncLocked(const ScanPath &folder);
    void probeFileSystem(const ScanPath &folder);
    FileReadiness::Policy policy() const;
    void lookForChanges(const ScanPath &folder);
    void decideChanges(ScanPath &folder, ScanOutcome &outcome);
    bool refreshOtherFolders();
    void collectOutcomes();
    // Every entry of the listing: files without a record, placeholders
    // whose file is there, records whose file is missing.
    void walkAll(const ScanPath &folder, bool includeVideo);
    // The same for the entries that came and went since the last listing.
    void walkListingChanges(const ScanPath &folder, bool includeVideo);
    // The same for records added since the last walk.
    void walkNewRecords(const ScanPath &folder);
    // Returns the record's position, or -1 for a file without a record.
    int visitEntry(const ScanPath &folder, const DirectorySnapshot::Entry &entry, int order,
                   const QStringList &suffixes, bool includeVideo, PendingMap &oldCandidates,
                   PendingMap &oldFills);
    // A sound or video file the scan does not list: told once.
    void noteRefused(const DirectorySnapshot::Entry &entry, bool includeVideo);
    // Records outside the folder (results in an output folder).
    void checkOtherFolders(const ScanPath &folder);
    bool fillPlaceholders(ScanPath &folder);
    void decideReadyFiles(ScanPath &folder, ScanOutcome &outcome);
    std::vector<int> missingPositions() const;
    void keepPossiblyRenamed(const ScanPath &folder, std::vector<int> &missing) const;
    void requestChecks();
    bool recordFileExists(int position) const;
    void rememberOwnFile(const QString &path);
    bool isRenamedOwnFile(const ScanPath &folder, const QString &path) const;
    QString pathInFolder(const QString &name) const;
    void addFill(const QString &path, PendingMap &from, PendingMap &into) const;

    const int m_owner;
    const QString m_folder;
    FileDigests &m_digests;
    ScannedFileIndex m_index;
    DirectorySnapshot m_listing;
    std::map<QString, std::unique_ptr<DirectorySnapshot>> m_otherListings; // by folded folder
    FileSystemInfo m_fileSystem;
    std::optional<FileReadiness::Policy> m_policyOverride;
    PendingMap m_candidates; // files without a record, by name key
    PendingMap m_fills;      // placeholders whose file exists, by path key
    PendingMap m_changes;    // known files that changed, measured again, by name key
    // Known files with a digest: what the last look saw, by name key.
    QHash<QString, FileReadiness::Observation> m_knownLooks;
    std::size_t m_changeCursor = 0;
    // The client's own files met so far, by device and inode: their path.
    QHash<std::pair<quint64, quint64>, QString> m_ownFiles;
    QSet<QString> m_missingInside;  // name keys of records whose file is missing
    QSet<QString> m_refused;        // name keys of files told as not taken
    std::vector<std::pair<QString, QString>> m_newlyRefused; // for the outcome
    QSet<QString> m_missingOutside; // the same outside the folder (otherFolderKey)
    std::size_t m_walkedRecords = 0; // records the walks have seen
    bool m_includedVideo = false;
    bool m_walked = false;
    bool m_rebuiltByOthers = false; // the record list was replaced: walk it all
    bool m_outsideAdded = false;    // records outside the folder to look at
    bool m_changedByOthers = false; // records added by others, not yet reported
};
