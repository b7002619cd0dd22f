/*
 * Compares the listing of one watched folder with the records kept for it, and reports which files
 * are new, changed, missing, unreadable or refused. A scan takes finished digests, brings the
 * waiting maps (m_candidates, m_fills, m_changes) up to date with listing and records, decides
 * what is ready, and requests checks for the rest, so an outcome is used by a later scan than the
 * one that asked for it. The index mirrors folder.scannedFiles position by position. The records
 * are therefore touched only under the caller's mutex, and a locked section syncs the index before
 * it uses a position.
 */
#include "engine/folderwatch.h"

#include "engine/filedigests.h"
#include "engine/intaketypes.h"
#include "queue/queuelog.h"
#include "app/scanpath.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <algorithm>
#include <utility>

namespace {

// The requests of a folder share one owner number, so the prefix tells collectOutcomes which map
// an outcome belongs to: "n:a.wav" returns to m_candidates and "c:a.wav" to m_changes, although
// both name the same file.
const QString candidatePrefix = QStringLiteral("n:");
const QString fillPrefix = QStringLiteral("f:");
const QString changePrefix = QStringLiteral("c:");

std::optional<FileReadiness::Observation> lookAt(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // The time is cut to whole milliseconds, the unit the Qt branch yields as well: 12 s and
    // 345678901 ns become 12345.
    return FileReadiness::Observation{qint64(info.st_size),
                                      qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, 0};
#else
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return FileReadiness::Observation{info.size(), info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch(), 0};
#endif
}

// "." + each extension the scan lists, case-folded: extensions are
// matched without regard to case wherever names are compared exactly.
QStringList scanSuffixes(bool includeVideo)
{
    QString list = QString::fromLatin1(ywutil::audioScanExtensions);
    // The two lists are joined with nothing in between, so the constants have to bring the comma
    // at the seam. SkipEmptyParts drops the empty part that a leading, trailing or doubled comma
    // would leave; an empty suffix would match every name.
    if (includeVideo)
        list += QString::fromLatin1(ywutil::videoScanExtensions);
    QStringList suffixes;
    for (const QString &extension : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        suffixes << QLatin1Char('.') + extension.toCaseFolded();
    return suffixes;
}

// The suffixes carry their dot, so "a.wav" matches ".wav" while "awav" does not.
bool hasSuffix(const QString &name, const QStringList &suffixes)
{
    return std::any_of(suffixes.cbegin(), suffixes.cend(),
                       [&](const QString &suffix) { return name.endsWith(suffix, Qt::CaseInsensitive); });
}

// Device and inode: what a rename keeps.
std::optional<std::pair<quint64, quint64>> fileIdOf(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return std::make_pair(quint64(info.st_dev), quint64(info.st_ino));
#else
    // Without an id rememberOwnFile keeps nothing and isRenamedOwnFile says no, so on such a
    // platform a renamed result of the client counts as a new file.
    Q_UNUSED(path);
    return std::nullopt;
#endif
}

} // namespace

FolderWatch::FolderWatch(int owner, const QString &folder, FileDigests &digests)
    : m_owner(owner)
    , m_folder(folder)
    , m_digests(digests)
    , m_index(folder)
    , m_listing(folder)
{
}

FolderWatch::~FolderWatch()
{
    // The digest queue is shared between the watches and can still hold work under this owner
    // number. It has to outlive the watch; FolderScanner sees to that by declaring its digests
    // before its watches.
    m_digests.dropOwner(m_owner);
}

QString FolderWatch::pathInFolder(const QString &name) const
{
    // With the folder "C:/in" and the name "a.wav" this gives "C:\in\a.wav" on Windows. New
    // records and the reported paths are built here, so they share one spelling.
    return QDir::toNativeSeparators(m_folder + QLatin1Char('/') + name);
}

// The caller holds the lock. The flags only gather: a sync made by hasRecord or addPlaceholder
// between two scans still reaches the next scan, which reports the change. Appended records leave
// the earlier positions valid, so walkNewRecords can catch up with them, while a rebuild calls for
// a full walk.
void FolderWatch::syncLocked(const ScanPath &folder)
{
    switch (m_index.sync(folder.scannedFiles)) {
    case ScannedFileIndex::Sync::Unchanged:
        break;
    case ScannedFileIndex::Sync::Appended:
        m_changedByOthers = true;
        break;
    case ScannedFileIndex::Sync::Rebuilt:
        m_changedByOthers = true;
        m_rebuiltByOthers = true;
        break;
    }
}

void FolderWatch::probeFileSystem(const ScanPath &folder)
{
    // At the first scan and whenever the folder comes back (a drive mounted
    // again may be another one): how names compare, and which readiness
    // rule fits.
    const FileSystemInfo info = FileSystemInfo::of(m_folder);
    // The facts learned earlier stay in force, with their readiness rule and their way of
    // comparing names.
    if (!info.known)
        return;
    m_fileSystem = info;
    // Another machine's changes to a network folder send no events here.
    m_listing.setEventsWanted(!info.network);
    // Another folding makes other keys, so the index is keyed again from the records (the reason
    // this runs under the lock) and looks kept under old keys are dropped. The waiting maps need
    // no such step: a probe happens only while m_walked is false, when they are empty.
    if (m_listing.foldsCase() != info.foldsCase) {
        m_listing.setFoldCase(info.foldsCase);
        m_index.setFoldCase(info.foldsCase, folder.scannedFiles);
        m_knownLooks.clear();
    }
}

FileReadiness::Policy FolderWatch::policy() const
{
    if (m_policyOverride)
        return *m_policyOverride;
    return m_fileSystem.network ? FileReadiness::networkPolicy() : FileReadiness::localPolicy();
}

// The lock is taken twice and let go while the directories are read, so a slow drive does not hold
// up others who need the records. They may change in that gap, hence the second syncLocked;
// positions from before it must not be carried over.
FolderWatch::ScanOutcome FolderWatch::scanForNewFiles(ScanPath &folder, std::mutex &lock, bool includeVideo)
{
    ScanOutcome outcome;
    {
        std::lock_guard<std::mutex> guard(lock);
        syncLocked(folder);
        if (!m_walked)
            probeFileSystem(folder);
    }
    const DirectorySnapshot::Refresh refresh = m_listing.refresh();
    if (refresh == DirectorySnapshot::Refresh::Unavailable) {
        // An unmounted drive or a folder renamed away: every record would
        // look missing, and every file new when the folder comes back.
        if (m_walked)
            qCWarning(lcQueue).noquote() << "Watched folder cannot be listed, records kept:" << m_folder;
        // Makes the next successful listing start with a fresh probe and a full walk, which finds
        // the waiting files again, so their state can go. It also keeps the warning above to one
        // per outage, since later failing scans see m_walked false.
        m_walked = false;
        m_candidates.clear();
        m_fills.clear();
        m_changes.clear();
        m_knownLooks.clear();
        m_missingInside.clear();
        m_missingOutside.clear();
        m_digests.dropOwner(m_owner);
        // Changes made by others still have to be saved while the folder itself is away.
        outcome.recordsChanged = std::exchange(m_changedByOthers, false);
        return outcome;
    }
    outcome.available = true;
    const bool otherFoldersChanged = refreshOtherFolders();
    collectOutcomes();

    std::lock_guard<std::mutex> guard(lock);
    syncLocked(folder);
    outcome.recordsChanged = std::exchange(m_changedByOthers, false);
    // Three things make the earlier walk useless: there was none since the folder became
    // available, a rebuild may have moved or replaced any record, or the setting for videos
    // changed which names count as candidates.
    const bool walkEverything = !m_walked || m_rebuiltByOthers || includeVideo != m_includedVideo;
    if (walkEverything)
        walkAll(folder, includeVideo);
    else if (refresh == DirectorySnapshot::Refresh::Changed)
        walkListingChanges(folder, includeVideo);
    walkNewRecords(folder);
    // Comes after walkNewRecords, which sets m_outsideAdded when an appended record lies in
    // another folder.
    if (walkEverything || otherFoldersChanged || m_outsideAdded)
        checkOtherFolders(folder);
    m_walked = true;
    m_rebuiltByOthers = false;
    m_includedVideo = includeVideo;

    if (fillPlaceholders(folder))
        outcome.recordsChanged = true;
    decideReadyFiles(folder, outcome);
    decideChanges(folder, outcome);
    lookForChanges(folder);
    // Gathered only after decideReadyFiles, which needs the old record of a renamed file to
    // recognise the new name. Nothing is removed here: the caller gets the paths and passes those
    // that shall go to removeRecords.
    std::vector<int> missing = missingPositions();
    keepPossiblyRenamed(folder, missing);
    for (int position : missing)
        outcome.missing << folder.scannedFiles[std::size_t(position)].filePath;
    // Ready entries have left the maps by now, so just the undecided ones are asked for, again in
    // each scan until they have an outcome.
    requestChecks();
    outcome.refused = std::exchange(m_newlyRefused, {});
    return outcome;
}

// Builds the map anew from the folders the index still refers to. Listings of folders no record
// lies in any more stay behind in the old map and are destroyed with it.
bool FolderWatch::refreshOtherFolders()
{
    bool changed = false;
    std::map<QString, std::unique_ptr<DirectorySnapshot>> kept;
    const std::vector<QString> &folders = m_index.otherFolders();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        auto found = m_otherListings.find(folders[i]);
        std::unique_ptr<DirectorySnapshot> listing = found != m_otherListings.end()
                                                         ? std::move(found->second)
                                                         : std::make_unique<DirectorySnapshot>(m_index.otherFolderPath(int(i)));
        // The refresh stands left of the "or" on purpose of order: the other way round, the first
        // changed folder would keep those after it from being refreshed in this scan.
        changed = listing->refresh() != DirectorySnapshot::Refresh::Unchanged || changed;
        kept.emplace(folders[i], std::move(listing));
    }
    m_otherListings = std::move(kept);
    return changed;
}

// Runs without the lock and therefore touches no record. It only parks outcomes in the waiting
// maps or drops entries; the records are changed later in the scan by fillPlaceholders,
// decideReadyFiles and decideChanges.
void FolderWatch::collectOutcomes()
{
    for (FileDigests::Finished &finished : m_digests.takeFinished(m_owner)) {
        const bool candidate = finished.key.startsWith(candidatePrefix);
        const bool change = finished.key.startsWith(changePrefix);
        PendingMap &pending = candidate ? m_candidates : change ? m_changes : m_fills;
        // The prefixes are all of one length.
        const auto found = pending.find(finished.key.mid(candidatePrefix.size()));
        if (found == pending.end())
            continue; // no longer listed
        switch (finished.outcome.verdict) {
        case FileReadiness::Verdict::Ready:
            found->ready = std::move(finished.outcome);
            break;
        case FileReadiness::Verdict::Unreadable:
            if (candidate) {
                found->ready = std::move(finished.outcome); // recorded, and told once
            } else {
                // A result or a known file that cannot be read now: its
                // record stays as it is.
                qCDebug(lcQueue).noquote() << "Cannot be read:" << found->path << finished.outcome.error;
                pending.erase(found);
            }
            break;
        case FileReadiness::Verdict::BeingWritten:
            qCDebug(lcQueue).noquote() << "Still being written:" << found->path;
            // The entry stays and its next request carries this observation, so the following test
            // has something to compare the file with.
            found->previous = finished.outcome.seen;
            break;
        case FileReadiness::Verdict::Gone:
            pending.erase(found);
            break;
        }
    }
}

// Keyed by the whole path, not the name, as a placeholder may lie outside the folder. Taking the
// old entry first keeps its previous observation or outcome, also when both maps are the same one;
// if there was none, an empty entry is made.
void FolderWatch::addFill(const QString &path, PendingMap &from, PendingMap &into) const
{
    const QString key = m_index.pathKey(path);
    Pending fill = from.take(key);
    fill.path = path;
    into.insert(key, std::move(fill));
}

// Returns the position of the entry's record, or -1 when it has none, whether it became a
// candidate or was passed over. walkAll hands in the former maps as the old ones, so that only
// what is still listed survives; walkListingChanges hands in the current maps, so nothing else in
// them is disturbed.
int FolderWatch::visitEntry(const ScanPath &folder, const DirectorySnapshot::Entry &entry, int order,
                            const QStringList &suffixes, bool includeVideo, PendingMap &oldCandidates,
                            PendingMap &oldFills)
{
    const int position = m_index.findInFolder(entry.key);
    if (position >= 0) {
        m_missingInside.remove(entry.key);
        const ScannedFile &record = folder.scannedFiles[std::size_t(position)];
        // A placeholder whose file is there now: measured once finished.
        if (entry.plainFile && record.fileSize == -1)
            addFill(record.filePath, oldFills, m_fills);
        return position;
    }
    // Comes after the search for a record, so a recorded name counts as present even when it is
    // hidden or not a plain file.
    if (!entry.plainFile || entry.hidden)
        return -1;
    if (!hasSuffix(entry.key, suffixes)) {
        noteRefused(entry, includeVideo);
        return -1;
    }
    // Takes over what is known of a file already waiting, so a second walk does not start its
    // readiness test from nothing. Path and order are set anew.
    Pending candidate = oldCandidates.take(entry.key);
    candidate.path = pathInFolder(entry.name);
    candidate.order = order;
    m_candidates.insert(entry.key, std::move(candidate));
    return -1;
}

void FolderWatch::noteRefused(const DirectorySnapshot::Entry &entry, bool includeVideo)
{
    if (m_refused.contains(entry.key) || !intaketypes::isMediaName(entry.name))
        return;
    const QString path = pathInFolder(entry.name);
    const QString reason = intaketypes::refusalOf(path, includeVideo);
    // Such a name is not put into m_refused, so the next visit asks again, for instance after the
    // setting for videos has changed.
    if (reason.isEmpty())
        return;
    m_refused.insert(entry.key);
    m_newlyRefused.emplace_back(path, reason);
}

// Settles every entry and every record afresh. With records for a.wav and b.wav and a listing of
// a.wav and c.wav, a.wav is marked as seen, b.wav goes to m_missingInside and c.wav becomes a
// candidate.
void FolderWatch::walkAll(const ScanPath &folder, bool includeVideo)
{
    const QStringList suffixes = scanSuffixes(includeVideo);
    PendingMap oldCandidates = std::exchange(m_candidates, PendingMap());
    PendingMap oldFills = std::exchange(m_fills, PendingMap());
    m_missingInside.clear();
    std::vector<char> seen(m_index.size(), 0);
    const std::vector<DirectorySnapshot::Entry> &entries = m_listing.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int position = visitEntry(folder, entries[i], int(i), suffixes, includeVideo, oldCandidates, oldFills);
        if (position >= 0)
            seen[std::size_t(position)] = 1;
    }
    // Placeholders outside the folder are looked after by checkOtherFolders.
    for (auto it = oldFills.cbegin(); it != oldFills.cend(); ++it) {
        // Placeholders in the folder were taken over by visitEntry if their file is listed, so
        // those left in oldFills are dropped, as are those whose record is gone.
        const int position = m_index.find(it->path);
        if (position >= 0 && !m_index.isInFolder(position))
            m_fills.insert(it.key(), it.value());
    }
    for (std::size_t position = 0; position < seen.size(); ++position) {
        // Only the first record of a name is marked; a later one of the
        // same name is there too.
        const QString &name = m_index.nameKey(int(position));
        if (!seen[position] && m_index.isInFolder(int(position)) && m_listing.find(name) < 0)
            m_missingInside.insert(name);
    }
    // A name that left the folder is forgotten, so that its refusal is told again should the file
    // come back.
    for (auto it = m_refused.begin(); it != m_refused.end();)
        it = m_listing.find(*it) < 0 ? m_refused.erase(it) : std::next(it);
    m_walkedRecords = m_index.size();
}

// Does the work of walkAll for the names that came or went, leaving the state of the others alone.
// It relies on an earlier full walk and on record positions that were not rebuilt since;
// scanForNewFiles checks both.
void FolderWatch::walkListingChanges(const ScanPath &folder, bool includeVideo)
{
    const QStringList suffixes = scanSuffixes(includeVideo);
    const std::vector<DirectorySnapshot::Entry> &entries = m_listing.entries();
    for (int position : m_listing.added())
        visitEntry(folder, entries[std::size_t(position)], position, suffixes, includeVideo, m_candidates, m_fills);
    for (const QString &name : m_listing.removed()) {
        if (m_listing.find(name) >= 0)
            continue; // still there under another spelling
        m_candidates.remove(name);
        m_refused.remove(name); // told again should it come back
        m_changes.remove(name);
        m_knownLooks.remove(name);
        const int position = m_index.findInFolder(name);
        if (position >= 0) {
            m_missingInside.insert(name);
            // The other maps go by name, but fills go by path key, which has to be made from the
            // record.
            m_fills.remove(m_index.pathKey(folder.scannedFiles[std::size_t(position)].filePath));
        }
    }
}

// Catches up with records appended since the last walk, by addPlaceholder or by others. The
// listing need not have changed for them, so walkListingChanges would not notice them.
void FolderWatch::walkNewRecords(const ScanPath &folder)
{
    for (std::size_t i = m_walkedRecords; i < m_index.size(); ++i) {
        const int position = int(i);
        if (!m_index.isInFolder(position)) {
            m_outsideAdded = true;
            continue;
        }
        const QString &name = m_index.nameKey(position);
        const int entry = m_listing.find(name);
        if (entry < 0) {
            // A placeholder whose file is not written yet lands here too and is reported as
            // missing. Whether its record may go is for the caller to decide.
            m_missingInside.insert(name);
            continue;
        }
        m_missingInside.remove(name);
        m_candidates.remove(name); // has a record now (the client's own output)
        const ScannedFile &record = folder.scannedFiles[i];
        if (record.fileSize == -1 && m_listing.entries()[std::size_t(entry)].plainFile)
            addFill(record.filePath, m_fills, m_fills);
    }
    m_walkedRecords = m_index.size();
}

// Builds m_missingOutside from nothing each time, so a file that came back needs no removal of its
// own. Records in the watched folder have no other folder (index below 0) and are skipped.
void FolderWatch::checkOtherFolders(const ScanPath &folder)
{
    const std::vector<ScannedFile> &records = folder.scannedFiles;
    m_missingOutside.clear();
    m_outsideAdded = false;
    for (std::size_t i = 0; i < m_index.size(); ++i) {
        const int position = int(i);
        const int other = m_index.otherFolderIndex(position);
        if (other < 0)
            continue;
        const auto listing = m_otherListings.find(m_index.otherFolders()[std::size_t(other)]);
        // A folder that cannot be listed (yet) says nothing about its files.
        if (listing == m_otherListings.end() || !listing->second->isAvailable())
            continue;
        const int entry = listing->second->find(m_index.nameKey(position));
        if (entry < 0) {
            m_missingOutside.insert(m_index.otherFolderKey(position));
            continue;
        }
        if (records[i].fileSize == -1 && listing->second->entries()[std::size_t(entry)].plainFile
            && !m_fills.contains(m_index.pathKey(records[i].filePath)))
            addFill(records[i].filePath, m_fills, m_fills);
    }
}

bool FolderWatch::fillPlaceholders(ScanPath &folder)
{
    bool changed = false;
    for (auto it = m_fills.begin(); it != m_fills.end();) {
        if (!it->ready) {
            ++it;
            continue;
        }
        const int position = m_index.find(it->path);
        // Looked up again because the record may have been removed or given a size while the file
        // was being measured. The entry goes in either case.
        if (position >= 0 && folder.scannedFiles[std::size_t(position)].fileSize == -1) {
            // The size only: the client's own results are not hashed.
            m_index.setContent(folder.scannedFiles, position, it->ready->size, std::string());
            rememberOwnFile(it->path);
            changed = true;
        }
        it = m_fills.erase(it);
    }
    return changed;
}

// The entry for an inode is replaced by the latest path, so a result found again under a new name
// is followed through further renames.
void FolderWatch::rememberOwnFile(const QString &path)
{
    if (const auto id = fileIdOf(path))
        m_ownFiles.insert(*id, path);
}

bool FolderWatch::isRenamedOwnFile(const ScanPath &folder, const QString &path) const
{
    // The client's own files have no digest to know them by after a
    // rename; the inode they had tells instead (as long as the client
    // runs, or once it has looked at the file since it started).
    const auto id = fileIdOf(path);
    if (!id)
        return false;
    const auto own = m_ownFiles.constFind(*id);
    if (own == m_ownFiles.cend())
        return false;
    const int position = m_index.find(*own);
    // If out.wav was remembered and is now final.wav, the inode leads to "out.wav". Its record
    // must still exist, have a size but no digest, and its name must be gone from the listing. If
    // out.wav is still listed, final.wav is another link to it and not a rename.
    return position >= 0 && folder.scannedFiles[std::size_t(position)].MD5.empty()
           && folder.scannedFiles[std::size_t(position)].fileSize >= 0 && !recordFileExists(position);
}

// Answers from the listings of this scan, not from the disk, so that all decisions of a scan rest
// on the same state.
bool FolderWatch::recordFileExists(int position) const
{
    if (m_index.isInFolder(position))
        return m_listing.find(m_index.nameKey(position)) >= 0;
    const auto listing = m_otherListings.find(m_index.otherFolders()[std::size_t(m_index.otherFolderIndex(position))]);
    if (listing != m_otherListings.end() && listing->second->isAvailable())
        return listing->second->find(m_index.nameKey(position)) >= 0;
    return true; // cannot tell: not taken for a renamed file
}

void FolderWatch::decideReadyFiles(ScanPath &folder, ScanOutcome &outcome)
{
    std::vector<std::pair<QString, Pending>> ready;
    for (auto it = m_candidates.begin(); it != m_candidates.end();) {
        if (!it->ready) {
            ++it;
            continue;
        }
        ready.emplace_back(it.key(), std::move(it.value()));
        it = m_candidates.erase(it);
    }
    // In the order the folder lists them, as one scan would have found them.
    std::sort(ready.begin(), ready.end(), [](const auto &a, const auto &b) { return a.second.order < b.second.order; });

    std::vector<ScannedFile> newRecords;
    for (const auto &[name, file] : ready) {
        if (m_index.findInFolder(name) >= 0)
            continue; // recorded meanwhile (the client's own output)
        const FileReadiness::Outcome &digest = *file.ready;
        ScannedFile record;
        record.filePath = file.path;
        if (digest.verdict == FileReadiness::Verdict::Unreadable) {
            // Recorded, so that it is told once; "Submit again" on its card
            // is the way to send it once it can be read.
            record.fileSize = digest.seen.size;
            qCDebug(lcQueue).noquote() << "Cannot be read:" << file.path << digest.error;
            // The record has no digest, so lookForChanges has nothing to compare and does not
            // report the file as changed later.
            outcome.unreadable.emplace_back(file.path, digest.error);
            newRecords.push_back(std::move(record));
            continue;
        }
        record.fileSize = digest.size;
        record.MD5 = digest.md5;
        // The look that belongs to this digest is the baseline for lookForChanges: a write made
        // after it shows as a difference.
        m_knownLooks.insert(name, digest.seen);
        // A known file under a new name: same size and content, old name gone.
        const std::vector<int> sameContent = m_index.withContent(folder.scannedFiles, digest.size, digest.md5);
        // If a.wav is recorded and gone, b.wav with the same size and digest is its new name and
        // is only recorded. If a.wav is still there, b.wav is a copy and goes to newFiles.
        const bool renamed = std::any_of(sameContent.cbegin(), sameContent.cend(),
                                         [this](int position) { return !recordFileExists(position); });
        if (renamed) {
            qCDebug(lcQueue).noquote() << "Known file under a new name:" << file.path;
        } else if (isRenamedOwnFile(folder, file.path)) {
            // Still the client's own: no digest kept, as for any of them.
            qCDebug(lcQueue).noquote() << "The client's own file under a new name:" << file.path;
            record.MD5.clear();
            rememberOwnFile(file.path);
        } else {
            outcome.newFiles << file.path;
        }
        newRecords.push_back(std::move(record));
    }
    // After the scan, so that a file is reported once. They are all there.
    for (const ScannedFile &record : newRecords)
        m_index.append(folder.scannedFiles, record);
    if (!newRecords.empty())
        outcome.recordsChanged = true;
    m_walkedRecords = m_index.size();
}

// The sets hold keys instead of positions because a removal shifts the records behind it. A key
// whose record has gone meanwhile is passed over.
std::vector<int> FolderWatch::missingPositions() const
{
    std::vector<int> positions;
    for (const QString &name : m_missingInside) {
        const int position = m_index.findInFolder(name);
        if (position >= 0)
            positions.push_back(position);
    }
    for (const QString &key : m_missingOutside) {
        const int position = m_index.findOutside(key);
        if (position >= 0)
            positions.push_back(position);
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

void FolderWatch::keepPossiblyRenamed(const ScanPath &folder, std::vector<int> &missing) const
{
    // A file renamed in the folder is known by its old record (same size
    // and digest, old name gone). While the new name's digest is still to
    // come, a missing record of the same size may be that old record: it
    // stays until the new name is decided, and goes in that tick.
    if (missing.empty() || m_candidates.isEmpty())
        return;
    std::vector<qint64> sizes;
    // The digest is not there yet, so the size on disk has to do. If old.wav with 5000 bytes is
    // missing and new.wav with 5000 bytes is waiting, the record of old.wav stays; were it removed
    // now, new.wav would later be taken for a new file.
    for (const Pending &candidate : std::as_const(m_candidates))
        sizes.push_back(QFileInfo(candidate.path).size());
    const auto mayBeRenamed = [&](int position) {
        const qint64 stored = folder.scannedFiles[std::size_t(position)].fileSize;
        return std::any_of(sizes.cbegin(), sizes.cend(),
                           [stored](qint64 size) { return ScannedFile::sizeMatches(stored, size); });
    };
    missing.erase(std::remove_if(missing.begin(), missing.end(), mayBeRenamed), missing.end());
}

void FolderWatch::requestChecks()
{
    const FileReadiness::Policy rule = policy();
    FileReadiness::Policy sizeOnly = rule;
    // A placeholder gets only its size, so its file is not read through for a digest.
    sizeOnly.digest = false;
    for (auto it = m_candidates.cbegin(); it != m_candidates.cend(); ++it)
        m_digests.request(m_owner, candidatePrefix + it.key(), it->path, rule, it->previous);
    for (auto it = m_changes.cbegin(); it != m_changes.cend(); ++it)
        m_digests.request(m_owner, changePrefix + it.key(), it->path, rule, it->previous);
    for (auto it = m_fills.cbegin(); it != m_fills.cend(); ++it)
        m_digests.request(m_owner, fillPrefix + it.key(), it->path, sizeOnly, it->previous);
}

void FolderWatch::lookForChanges(const ScanPath &folder)
{
    // What the kernel said was written: measured again at once.
    for (const QString &key : m_listing.written()) {
        const int position = m_index.findInFolder(key);
        const int entry = m_listing.find(key);
        // An entry already waiting is left alone, as replacing it would lose its previous
        // observation.
        if (position < 0 || entry < 0 || m_changes.contains(key))
            continue;
        const ScannedFile &record = folder.scannedFiles[std::size_t(position)];
        if (record.fileSize != -1 && !record.MD5.empty())
            m_changes.insert(key, Pending{pathInFolder(m_listing.entries()[std::size_t(entry)].name), 0, std::nullopt,
                                          std::nullopt});
    }
    // A file written over in place leaves the folder's listing as it was,
    // and without events nothing else tells: the known files are looked at
    // in turn, a few each tick.
    const std::vector<DirectorySnapshot::Entry> &entries = m_listing.entries();
    if (entries.empty())
        return;
    // Capped at the number of entries, so a small folder has no file looked at twice in one tick.
    const int looks = std::min<int>(int(entries.size()),
                                    m_fileSystem.network ? changeLooksPerTickNetwork : changeLooksPerTick);
    for (int i = 0; i < looks; ++i) {
        // The cursor runs on from tick to tick and wraps by the remainder: with 5 entries and the
        // cursor at 7, entry 2 is next. If the listing shrinks, the index still stays in range.
        const DirectorySnapshot::Entry &entry = entries[m_changeCursor++ % entries.size()];
        if (!entry.plainFile || m_changes.contains(entry.key))
            continue;
        const int position = m_index.findInFolder(entry.key);
        if (position < 0)
            continue;
        const ScannedFile &record = folder.scannedFiles[std::size_t(position)];
        if (record.fileSize == -1) {
            // The client wrote it again (a replaced original): measured anew.
            if (!m_fills.contains(m_index.pathKey(record.filePath)))
                addFill(record.filePath, m_fills, m_fills);
            continue;
        }
        const QString path = pathInFolder(entry.name);
        if (record.MD5.empty()) {
            // The client's own result (or a file unreadable when found).
            rememberOwnFile(path);
            continue;
        }
        const std::optional<FileReadiness::Observation> now = lookAt(path);
        if (!now)
            continue;
        const auto known = m_knownLooks.constFind(entry.key);
        // At the first look of this run only a size that differs from the
        // record tells a change made while the client was not running.
        const bool changed = known == m_knownLooks.cend() ? !ScannedFile::sizeMatches(record.fileSize, now->size)
                                                          : !known->sameFile(*now);
        // Stored before the file is measured. If the measurement is then given up because the file
        // cannot be read, the same look does not ask for it again; only a further difference does.
        m_knownLooks.insert(entry.key, *now);
        if (changed)
            m_changes.insert(entry.key, Pending{path, 0, std::nullopt, std::nullopt});
    }
}

// Compares the finished measurement with the record and writes the new size and digest into it, so
// one change is told once. Entries whose record went away meanwhile are dropped without a report.
void FolderWatch::decideChanges(ScanPath &folder, ScanOutcome &outcome)
{
    for (auto it = m_changes.begin(); it != m_changes.end();) {
        if (!it->ready) {
            ++it;
            continue;
        }
        const FileReadiness::Outcome &now = *it->ready;
        const int position = m_index.findInFolder(it.key());
        if (position >= 0) {
            const ScannedFile &record = folder.scannedFiles[std::size_t(position)];
            m_knownLooks.insert(it.key(), now.seen);
            // Touched only (same size and digest): nothing to tell.
            if (!record.MD5.empty() && (record.MD5 != now.md5 || !ScannedFile::sizeMatches(record.fileSize, now.size))) {
                qCDebug(lcQueue).noquote() << "Changed after it was processed:" << it->path;
                m_index.setContent(folder.scannedFiles, position, now.size, now.md5);
                outcome.changed << it->path;
                outcome.recordsChanged = true;
            }
        }
        it = m_changes.erase(it);
    }
}

void FolderWatch::removeRecords(ScanPath &folder, std::mutex &lock, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    std::lock_guard<std::mutex> guard(lock);
    syncLocked(folder);
    // The positions hold only until m_index.remove below, so the loop clears the names and paths
    // from the waiting sets first. A key left behind could later be applied to a new record of the
    // same name.
    const std::vector<int> positions = m_index.positionsOf(paths);
    std::size_t walked = 0;
    for (int position : positions) {
        if (m_index.isInFolder(position))
            m_missingInside.remove(m_index.nameKey(position));
        else
            m_missingOutside.remove(m_index.otherFolderKey(position));
        m_fills.remove(m_index.pathKey(folder.scannedFiles[std::size_t(position)].filePath));
        if (m_index.isInFolder(position)) {
            m_changes.remove(m_index.nameKey(position));
            m_knownLooks.remove(m_index.nameKey(position));
        }
        // m_walkedRecords has to shrink by the removed records in front of it. If it is 10 and
        // positions 3 and 12 go, it becomes 9, which is where the first record not yet walked
        // (formerly 10) now stands.
        walked += std::size_t(position) < m_walkedRecords ? 1 : 0;
    }
    m_index.remove(folder.scannedFiles, positions);
    m_walkedRecords -= walked;
}

// Returns false, with nothing changed, when the path already has a record, so a caller can tell a
// placeholder it made from a record that was there before.
bool FolderWatch::addPlaceholder(ScanPath &folder, std::mutex &lock, const QString &path)
{
    std::lock_guard<std::mutex> guard(lock);
    syncLocked(folder);
    if (m_index.find(path) >= 0)
        return false;
    ScannedFile placeholder;
    placeholder.filePath = QDir::toNativeSeparators(path);
    // m_walkedRecords stays as it is, so the next scan passes the placeholder through
    // walkNewRecords.
    m_index.append(folder.scannedFiles, placeholder);
    return true;
}

bool FolderWatch::hasRecord(ScanPath &folder, std::mutex &lock, const QString &path)
{
    std::lock_guard<std::mutex> guard(lock);
    syncLocked(folder);
    return m_index.find(path) >= 0;
}

// An empty text stands for two cases, no record and a record without a digest; hasRecord tells
// them apart. The digest is returned as a copy, so it stays valid after the lock is released.
std::string FolderWatch::recordedDigest(ScanPath &folder, std::mutex &lock, const QString &path)
{
    std::lock_guard<std::mutex> guard(lock);
    syncLocked(folder);
    const int position = m_index.find(path);
    return position >= 0 ? folder.scannedFiles[std::size_t(position)].MD5 : std::string();
}
