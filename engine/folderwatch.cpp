#include "folderwatch.h"

#include "filedigests.h"
#include "queuelog.h"
#include "scanpath.h"
#include "ywutil.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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

bool FolderWatch::syncIndex(ScanPath &folder, std::mutex &lock)
{
    std::lock_guard<std::mutex> guard(lock);
    const bool changed = m_index.sync(folder.scannedFiles);
    m_changedByOthers = m_changedByOthers || changed;
    return changed;
}

FolderWatch::ScanOutcome FolderWatch::scanForNewFiles(ScanPath &folder, std::mutex &lock, bool includeVideo)
{
    ScanOutcome outcome;
    syncIndex(folder, lock);
    const bool changedByOthers = m_changedByOthers;
    m_changedByOthers = false;
    outcome.recordsChanged = changedByOthers;

    // Listed again when the records changed: a placeholder may name a file
    // that is there already.
    const bool walkAnyway = changedByOthers || includeVideo != m_includedVideo || !m_walked;
    const DirectorySnapshot::Refresh refresh = m_listing.refresh(walkAnyway);
    if (refresh == DirectorySnapshot::Refresh::Unavailable) {
        // An unmounted drive or a folder renamed away: every record would
        // look missing, and every file new when the folder comes back.
        if (m_walked)
            qCWarning(lcQueue).noquote() << "Watched folder cannot be listed, records kept:" << m_folder;
        m_walked = false;
        m_candidates.clear();
        m_fills.clear();
        m_digests.dropOwner(m_owner);
        return outcome;
    }
    outcome.available = true;
    const bool otherFoldersChanged = refreshOtherFolders();
    collectOutcomes();

    {
        std::lock_guard<std::mutex> guard(lock);
        const bool appendedMeanwhile = m_index.sync(folder.scannedFiles);
        outcome.recordsChanged = outcome.recordsChanged || appendedMeanwhile;
        std::vector<int> missing;
        const bool walk = refresh == DirectorySnapshot::Refresh::Listed || appendedMeanwhile || walkAnyway
                          || m_missingKept;
        if (walk) {
            walkListing(folder, includeVideo, missing);
            m_walked = true;
            m_includedVideo = includeVideo;
        }
        if (walk || otherFoldersChanged)
            checkOtherFolders(folder, missing);
        if (fillPlaceholders(folder))
            outcome.recordsChanged = true;
        decideReadyFiles(folder, outcome);
        keepPossiblyRenamed(folder, missing);
        std::sort(missing.begin(), missing.end());
        for (int position : missing)
            outcome.missing << folder.scannedFiles[std::size_t(position)].filePath;
    }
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
        QHash<QString, Pending> &pending = candidate ? m_candidates : m_fills;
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

void FolderWatch::walkListing(const ScanPath &folder, bool includeVideo, std::vector<int> &missing)
{
    const std::vector<ScannedFile> &records = folder.scannedFiles;
    const QStringList suffixes = scanSuffixes(includeVideo);
    std::vector<char> seen(m_index.size(), 0);
    QHash<QString, Pending> candidates;
    QHash<QString, Pending> fills;
    const std::vector<DirectorySnapshot::Entry> &entries = m_listing.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DirectorySnapshot::Entry &entry = entries[i];
        const int position = m_index.findInFolder(entry.foldedName);
        if (position >= 0) {
            seen[std::size_t(position)] = 1;
            // A placeholder whose file is there now: measured once finished.
            if (entry.plainFile && records[std::size_t(position)].fileSize == -1) {
                const QString key = ScannedFileIndex::foldedPath(records[std::size_t(position)].filePath);
                Pending fill = m_fills.take(key);
                fill.path = records[std::size_t(position)].filePath;
                fills.insert(key, std::move(fill));
            }
            continue;
        }
        if (!entry.plainFile || entry.hidden || !hasSuffix(entry.foldedName, suffixes))
            continue;
        Pending candidate = m_candidates.take(entry.foldedName);
        candidate.path = pathInFolder(entry.name);
        candidate.order = int(i);
        candidates.insert(entry.foldedName, std::move(candidate));
    }
    m_candidates = std::move(candidates);
    // Placeholders outside the folder are looked after by checkOtherFolders.
    for (auto it = m_fills.cbegin(); it != m_fills.cend(); ++it) {
        const int position = m_index.find(it->path);
        if (position >= 0 && !m_index.isInFolder(position))
            fills.insert(it.key(), it.value());
    }
    m_fills = std::move(fills);

    for (std::size_t position = 0; position < seen.size(); ++position) {
        // Only the first record of a name is marked; a later one of the
        // same name is there too.
        if (!seen[position] && m_index.isInFolder(int(position))
            && m_listing.find(m_index.foldedName(int(position))) < 0)
            missing.push_back(int(position));
    }
}

void FolderWatch::checkOtherFolders(const ScanPath &folder, std::vector<int> &missing)
{
    const std::vector<ScannedFile> &records = folder.scannedFiles;
    for (std::size_t i = 0; i < m_index.size(); ++i) {
        const int position = int(i);
        const int other = m_index.otherFolderIndex(position);
        if (other < 0)
            continue;
        const auto listing = m_otherListings.find(m_index.otherFolders()[std::size_t(other)]);
        // A folder that cannot be listed says nothing about its files.
        if (listing == m_otherListings.end() || !listing->second->isAvailable())
            continue;
        const int entry = listing->second->find(m_index.foldedName(position));
        if (entry < 0) {
            if (std::find(missing.cbegin(), missing.cend(), position) == missing.cend())
                missing.push_back(position);
            continue;
        }
        if (records[i].fileSize != -1 || !listing->second->entries()[std::size_t(entry)].plainFile)
            continue;
        const QString key = ScannedFileIndex::foldedPath(records[i].filePath);
        if (!m_fills.contains(key))
            m_fills.insert(key, Pending{records[i].filePath, 0, std::nullopt, std::nullopt});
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
    // After the scan, so that a file is reported once.
    for (const ScannedFile &record : newRecords)
        m_index.append(folder.scannedFiles, record);
    if (!newRecords.empty())
        outcome.recordsChanged = true;
}

void FolderWatch::keepPossiblyRenamed(const ScanPath &folder, std::vector<int> &missing)
{
    // A file renamed in the folder is known by its old record (same size
    // and digest, old name gone). While the new name's digest is still to
    // come, a missing record of the same size may be that old record: it
    // stays until the new name is decided, and goes in that tick.
    m_missingKept = false;
    if (missing.empty() || m_candidates.isEmpty())
        return;
    std::vector<qint64> sizes;
    for (const Pending &candidate : std::as_const(m_candidates))
        sizes.push_back(QFileInfo(candidate.path).size());
    const auto mayBeRenamed = [&](int position) {
        const qint64 stored = folder.scannedFiles[std::size_t(position)].fileSize;
        return stored >= 0 && std::find(sizes.cbegin(), sizes.cend(), stored) != sizes.cend();
    };
    const auto kept = std::remove_if(missing.begin(), missing.end(), mayBeRenamed);
    m_missingKept = kept != missing.end();
    missing.erase(kept, missing.end());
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
    m_changedByOthers = m_index.sync(folder.scannedFiles) || m_changedByOthers;
    m_index.remove(folder.scannedFiles, m_index.positionsOf(paths));
}

bool FolderWatch::addPlaceholder(ScanPath &folder, std::mutex &lock, const QString &path)
{
    std::lock_guard<std::mutex> guard(lock);
    m_changedByOthers = m_index.sync(folder.scannedFiles) || m_changedByOthers;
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
    m_changedByOthers = m_index.sync(folder.scannedFiles) || m_changedByOthers;
    return m_index.find(path) >= 0;
}
