#include "folderwatch.h"

#include "filedigests.h"
#include "queuelog.h"
#include "scanpath.h"
#include "ywutil.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

const QString candidatePrefix = QStringLiteral("n:");
const QString fillPrefix = QStringLiteral("f:");

int32_t low32(qint64 size)
{
    return int32_t(quint32(quint64(size) & 0xffffffffu));
}

// "." + each extension the scan lists; names compare after case folding.
QStringList scanSuffixes(bool includeVideo)
{
    QString list = QString::fromLatin1(ywutil::audioScanExtensions);
    if (includeVideo)
        list += QString::fromLatin1(ywutil::videoScanExtensions);
    QStringList suffixes;
    for (const QString &extension : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        suffixes << QLatin1Char('.') + extension.toCaseFolded();
    return suffixes;
}

bool hasSuffix(const QString &foldedName, const QStringList &suffixes)
{
    return std::any_of(suffixes.cbegin(), suffixes.cend(),
                       [&](const QString &suffix) { return foldedName.endsWith(suffix); });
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
    m_digests.dropOwner(m_owner);
}

QString FolderWatch::pathInFolder(const QString &name) const
{
    return QDir::toNativeSeparators(m_folder + QLatin1Char('/') + name);
}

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

FolderWatch::ScanOutcome FolderWatch::scanForNewFiles(ScanPath &folder, std::mutex &lock, bool includeVideo)
{
    ScanOutcome outcome;
    {
        std::lock_guard<std::mutex> guard(lock);
        syncLocked(folder);
    }
    const DirectorySnapshot::Refresh refresh = m_listing.refresh();
    if (refresh == DirectorySnapshot::Refresh::Unavailable) {
        // An unmounted drive or a folder renamed away: every record would
        // look missing, and every file new when the folder comes back.
        if (m_walked)
            qCWarning(lcQueue).noquote() << "Watched folder cannot be listed, records kept:" << m_folder;
        m_walked = false;
        m_candidates.clear();
        m_fills.clear();
        m_missingInside.clear();
        m_missingOutside.clear();
        m_digests.dropOwner(m_owner);
        outcome.recordsChanged = std::exchange(m_changedByOthers, false);
        return outcome;
    }
    outcome.available = true;
    const bool otherFoldersChanged = refreshOtherFolders();
    collectOutcomes();

    std::lock_guard<std::mutex> guard(lock);
    syncLocked(folder);
    outcome.recordsChanged = std::exchange(m_changedByOthers, false);
    const bool walkEverything = !m_walked || m_rebuiltByOthers || includeVideo != m_includedVideo;
    if (walkEverything)
        walkAll(folder, includeVideo);
    else if (refresh == DirectorySnapshot::Refresh::Changed)
        walkListingChanges(folder, includeVideo);
    walkNewRecords(folder);
    if (walkEverything || otherFoldersChanged || m_outsideAdded)
        checkOtherFolders(folder);
    m_walked = true;
    m_rebuiltByOthers = false;
    m_includedVideo = includeVideo;

    if (fillPlaceholders(folder))
        outcome.recordsChanged = true;
    decideReadyFiles(folder, outcome);
    std::vector<int> missing = missingPositions();
    keepPossiblyRenamed(folder, missing);
    for (int position : missing)
        outcome.missing << folder.scannedFiles[std::size_t(position)].filePath;
    requestChecks();
    return outcome;
}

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
        changed = listing->refresh() != DirectorySnapshot::Refresh::Unchanged || changed;
        kept.emplace(folders[i], std::move(listing));
    }
    m_otherListings = std::move(kept);
    return changed;
}

void FolderWatch::collectOutcomes()
{
    for (FileDigests::Finished &finished : m_digests.takeFinished(m_owner)) {
        const bool candidate = finished.key.startsWith(candidatePrefix);
        PendingMap &pending = candidate ? m_candidates : m_fills;
        const auto found = pending.find(finished.key.mid(candidate ? candidatePrefix.size() : fillPrefix.size()));
        if (found == pending.end())
            continue; // no longer listed
        switch (finished.outcome.verdict) {
        case FileReadiness::Verdict::Ready:
            found->ready = std::move(finished.outcome);
            break;
        case FileReadiness::Verdict::BeingWritten:
            qCDebug(lcQueue).noquote() << "Still being written:" << found->path;
            found->previous = finished.outcome.seen;
            break;
        case FileReadiness::Verdict::Gone:
            pending.erase(found);
            break;
        }
    }
}

void FolderWatch::addFill(const QString &path, PendingMap &from, PendingMap &into)
{
    const QString key = ScannedFileIndex::foldedPath(path);
    Pending fill = from.take(key);
    fill.path = path;
    into.insert(key, std::move(fill));
}

int FolderWatch::visitEntry(const ScanPath &folder, const DirectorySnapshot::Entry &entry, int order,
                            const QStringList &suffixes, PendingMap &oldCandidates, PendingMap &oldFills)
{
    const int position = m_index.findInFolder(entry.foldedName);
    if (position >= 0) {
        m_missingInside.remove(entry.foldedName);
        const ScannedFile &record = folder.scannedFiles[std::size_t(position)];
        // A placeholder whose file is there now: measured once finished.
        if (entry.plainFile && record.fileSize == -1)
            addFill(record.filePath, oldFills, m_fills);
        return position;
    }
    if (!entry.plainFile || entry.hidden || !hasSuffix(entry.foldedName, suffixes))
        return -1;
    Pending candidate = oldCandidates.take(entry.foldedName);
    candidate.path = pathInFolder(entry.name);
    candidate.order = order;
    m_candidates.insert(entry.foldedName, std::move(candidate));
    return -1;
}

void FolderWatch::walkAll(const ScanPath &folder, bool includeVideo)
{
    const QStringList suffixes = scanSuffixes(includeVideo);
    PendingMap oldCandidates = std::exchange(m_candidates, PendingMap());
    PendingMap oldFills = std::exchange(m_fills, PendingMap());
    m_missingInside.clear();
    std::vector<char> seen(m_index.size(), 0);
    const std::vector<DirectorySnapshot::Entry> &entries = m_listing.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int position = visitEntry(folder, entries[i], int(i), suffixes, oldCandidates, oldFills);
        if (position >= 0)
            seen[std::size_t(position)] = 1;
    }
    // Placeholders outside the folder are looked after by checkOtherFolders.
    for (auto it = oldFills.cbegin(); it != oldFills.cend(); ++it) {
        const int position = m_index.find(it->path);
        if (position >= 0 && !m_index.isInFolder(position))
            m_fills.insert(it.key(), it.value());
    }
    for (std::size_t position = 0; position < seen.size(); ++position) {
        // Only the first record of a name is marked; a later one of the
        // same name is there too.
        const QString &name = m_index.foldedName(int(position));
        if (!seen[position] && m_index.isInFolder(int(position)) && m_listing.find(name) < 0)
            m_missingInside.insert(name);
    }
    m_walkedRecords = m_index.size();
}

void FolderWatch::walkListingChanges(const ScanPath &folder, bool includeVideo)
{
    const QStringList suffixes = scanSuffixes(includeVideo);
    const std::vector<DirectorySnapshot::Entry> &entries = m_listing.entries();
    for (int position : m_listing.added())
        visitEntry(folder, entries[std::size_t(position)], position, suffixes, m_candidates, m_fills);
    for (const QString &name : m_listing.removed()) {
        if (m_listing.find(name) >= 0)
            continue; // still there under another spelling
        m_candidates.remove(name);
        const int position = m_index.findInFolder(name);
        if (position >= 0) {
            m_missingInside.insert(name);
            m_fills.remove(ScannedFileIndex::foldedPath(folder.scannedFiles[std::size_t(position)].filePath));
        }
    }
}

void FolderWatch::walkNewRecords(const ScanPath &folder)
{
    for (std::size_t i = m_walkedRecords; i < m_index.size(); ++i) {
        const int position = int(i);
        if (!m_index.isInFolder(position)) {
            m_outsideAdded = true;
            continue;
        }
        const QString &name = m_index.foldedName(position);
        const int entry = m_listing.find(name);
        if (entry < 0) {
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
        const int entry = listing->second->find(m_index.foldedName(position));
        if (entry < 0) {
            m_missingOutside.insert(m_index.otherFolderKey(position));
            continue;
        }
        if (records[i].fileSize == -1 && listing->second->entries()[std::size_t(entry)].plainFile
            && !m_fills.contains(ScannedFileIndex::foldedPath(records[i].filePath)))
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
        if (position >= 0 && folder.scannedFiles[std::size_t(position)].fileSize == -1) {
            m_index.setContent(folder.scannedFiles, position, low32(it->ready->size), it->ready->md5);
            changed = true;
        }
        it = m_fills.erase(it);
    }
    return changed;
}

bool FolderWatch::recordFileExists(int position) const
{
    if (m_index.isInFolder(position))
        return m_listing.find(m_index.foldedName(position)) >= 0;
    const auto listing = m_otherListings.find(m_index.otherFolders()[std::size_t(m_index.otherFolderIndex(position))]);
    if (listing != m_otherListings.end() && listing->second->isAvailable())
        return listing->second->find(m_index.foldedName(position)) >= 0;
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
        record.fileSize = low32(digest.size);
        record.MD5 = digest.md5;
        // A known file under a new name: same size and content, old name gone.
        const std::vector<int> sameContent = m_index.withContent(digest.size, digest.md5);
        const bool renamed = std::any_of(sameContent.cbegin(), sameContent.cend(),
                                         [this](int position) { return !recordFileExists(position); });
        if (renamed)
            qCDebug(lcQueue).noquote() << "Known file under a new name:" << file.path;
        else
            outcome.newFiles << file.path;
        newRecords.push_back(std::move(record));
    }
    // After the scan, so that a file is reported once. They are all there.
    for (const ScannedFile &record : newRecords)
        m_index.append(folder.scannedFiles, record);
    if (!newRecords.empty())
        outcome.recordsChanged = true;
    m_walkedRecords = m_index.size();
}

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
    for (const Pending &candidate : std::as_const(m_candidates))
        sizes.push_back(QFileInfo(candidate.path).size());
    const auto mayBeRenamed = [&](int position) {
        const qint64 stored = folder.scannedFiles[std::size_t(position)].fileSize;
        return stored >= 0 && std::find(sizes.cbegin(), sizes.cend(), stored) != sizes.cend();
    };
    missing.erase(std::remove_if(missing.begin(), missing.end(), mayBeRenamed), missing.end());
}

void FolderWatch::requestChecks()
{
    for (auto it = m_candidates.cbegin(); it != m_candidates.cend(); ++it)
        m_digests.request(m_owner, candidatePrefix + it.key(), it->path, it->previous);
    for (auto it = m_fills.cbegin(); it != m_fills.cend(); ++it)
        m_digests.request(m_owner, fillPrefix + it.key(), it->path, it->previous);
}

void FolderWatch::removeRecords(ScanPath &folder, std::mutex &lock, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    std::lock_guard<std::mutex> guard(lock);
    syncLocked(folder);
    const std::vector<int> positions = m_index.positionsOf(paths);
    std::size_t walked = 0;
    for (int position : positions) {
        if (m_index.isInFolder(position))
            m_missingInside.remove(m_index.foldedName(position));
        else
            m_missingOutside.remove(m_index.otherFolderKey(position));
        m_fills.remove(ScannedFileIndex::foldedPath(folder.scannedFiles[std::size_t(position)].filePath));
        walked += std::size_t(position) < m_walkedRecords ? 1 : 0;
    }
    m_index.remove(folder.scannedFiles, positions);
    m_walkedRecords -= walked;
}

bool FolderWatch::addPlaceholder(ScanPath &folder, std::mutex &lock, const QString &path)
{
    std::lock_guard<std::mutex> guard(lock);
    syncLocked(folder);
    if (m_index.find(path) >= 0)
        return false;
    ScannedFile placeholder;
    placeholder.filePath = QDir::toNativeSeparators(path);
    m_index.append(folder.scannedFiles, placeholder);
    return true;
}

bool FolderWatch::hasRecord(ScanPath &folder, std::mutex &lock, const QString &path)
{
    std::lock_guard<std::mutex> guard(lock);
    syncLocked(folder);
    return m_index.find(path) >= 0;
}

std::string FolderWatch::recordedDigest(ScanPath &folder, std::mutex &lock, const QString &path)
{
    std::lock_guard<std::mutex> guard(lock);
    syncLocked(folder);
    const int position = m_index.find(path);
    return position >= 0 ? folder.scannedFiles[std::size_t(position)].MD5 : std::string();
}
