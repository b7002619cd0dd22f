#pragma once

#include "directorysnapshot.h"
#include "filereadiness.h"
#include "scannedfileindex.h"

#include <QHash>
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
        bool recordsChanged = false;
    };

    ScanOutcome scanForNewFiles(ScanPath &folder, std::mutex &lock, bool includeVideo);

    // Record operations through the index (the settings lock is taken here).
    void removeRecords(ScanPath &folder, std::mutex &lock, const QStringList &paths);
    // Add scanned file: a placeholder unless the path has a record. True when added.
    bool addPlaceholder(ScanPath &folder, std::mutex &lock, const QString &path);
    bool hasRecord(ScanPath &folder, std::mutex &lock, const QString &path);

    // Readiness tests or digests still to come for this folder.
    bool isWaitingForFiles() const { return !m_candidates.isEmpty() || !m_fills.isEmpty(); }

private:
    struct Pending
    {
        QString path;
        int order = 0; // position in the listing (files without a record)
        std::optional<FileReadiness::Observation> previous;
        std::optional<FileReadiness::Outcome> ready;
    };

    bool syncIndex(ScanPath &folder, std::mutex &lock);
    bool refreshOtherFolders();
    void collectOutcomes();
    // Files without a record, placeholders whose file is there, and the
    // positions of records whose file is missing.
    void walkListing(const ScanPath &folder, bool includeVideo, std::vector<int> &missing);
    // The same for records outside the folder (results in an output folder).
    void checkOtherFolders(const ScanPath &folder, std::vector<int> &missing);
    bool fillPlaceholders(ScanPath &folder);
    void decideReadyFiles(ScanPath &folder, ScanOutcome &outcome);
    void keepPossiblyRenamed(const ScanPath &folder, std::vector<int> &missing);
    void requestChecks();
    bool recordFileExists(int position) const;
    QString pathInFolder(const QString &name) const;

    const int m_owner;
    const QString m_folder;
    FileDigests &m_digests;
    ScannedFileIndex m_index;
    DirectorySnapshot m_listing;
    std::map<QString, std::unique_ptr<DirectorySnapshot>> m_otherListings; // by folded folder
    QHash<QString, Pending> m_candidates; // files without a record, by folded name
    QHash<QString, Pending> m_fills;      // placeholders whose file exists, by folded path
    bool m_includedVideo = false;
    bool m_walked = false;
    bool m_changedByOthers = false; // records appended by others, not yet reported
    bool m_missingKept = false;     // missing records kept back; look again next tick
};
