#include "engine/folderscanner.h"

#include "engine/cardprogress.h"
#include "app/fileoptions.h"
#include "engine/folderwatch.h"
#include "engine/intaketypes.h"
#include "queue/journal.h"
#include "queue/queuedfile.h"
#include "queue/queuelog.h"
#include "queue/queuemanager.h"
#include "engine/scannedfileindex.h"
#include "app/scanpath.h"
#include "app/settings.h"
#include "video/videosupport.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

FolderScanner::FolderScanner() = default;

// The watches drop their checks from the digests, which end last.
FolderScanner::~FolderScanner()
{
    m_watches.clear();
}

std::vector<std::string> FolderScanner::presets() const
{
    // A preset source, once set, is used even if its list is empty, which makes canScan() false;
    // the queue's list is not a fallback.
    if (m_presetSource)
        return m_presetSource();
    return m_queue ? m_queue->presets() : std::vector<std::string>();
}

bool FolderScanner::canScan() const
{
    return m_settings && m_queue && !presets().empty();
}

void FolderScanner::recordsSaved(quint64 generation, bool written)
{
    m_savedGeneration = std::max(m_savedGeneration, generation);
    if (!written)
        return;
    // Their records are on disk now: a later scan skips these files by
    // their record, the journal need not stand in for it any more.
    Journal *journal = m_queue ? m_queue->journal() : nullptr;
    for (auto it = m_unrecorded.begin(); it != m_unrecorded.end();) {
        if (it->second > generation) {
            ++it;
            continue;
        }
        if (journal) {
            JournalUpdate recorded;
            recorded.id = it->first;
            recorded.recorded = true;
            journal->update(recorded);
        }
        it = m_unrecorded.erase(it);
    }
}

Journal *FolderScanner::journal() const
{
    return m_queue ? m_queue->journal() : nullptr;
}

bool FolderScanner::isWaitingForFiles() const
{
    return !m_held.empty() || m_digests.pendingCount() > 0
           || std::any_of(m_watches.cbegin(), m_watches.cend(),
                          [](const auto &watch) { return watch.second->isWaitingForFiles(); });
}

FolderScanResult FolderScanner::tick(const std::vector<ClosedFolderDialog> &closed)
{
    FolderScanResult result;
    if (!canScan())
        return result;
    const std::vector<std::string> presets = this->presets();
    Texts texts;
    m_recordsChanged = false;
    if (!m_offersTaken && journal()) {
        m_offersTaken = true;
        m_reoffers = journal()->takeOffered();
    }
    for (const ClosedFolderDialog &dialog : closed)
        takeDialogResult(dialog, texts);

    const bool includeVideo = m_videos && m_videos->enabled();
    std::map<QString, std::unique_ptr<FolderWatch>> kept;
    std::vector<HeldFile> found;
    // Only this thread changes the list itself; other threads add records
    // to its folders, under the lock.
    for (std::size_t i = 0; i < m_settings->scanPaths.size(); ++i) {
        ScanPath &folder = m_settings->scanPaths[i];
        if (!folder.enabled)
            continue;
        FolderWatch &watch = watchFor(folder, kept);
        const FolderWatch::ScanOutcome outcome =
            watch.scanForNewFiles(folder, m_settings->settingsMutex, includeVideo);
        if (outcome.recordsChanged)
            noteRecordsChanged();
        removeMissing(folder, watch, outcome.missing);
        for (const auto &[path, reason] : outcome.unreadable)
            addErrorCard(folder, path, reason, texts);
        for (const auto &[path, reason] : outcome.refused) {
            qCInfo(lcQueue).noquote() << "Not taken from the watched folder:" << path << "-" << reason;
            result.refused << QFileInfo(path).fileName() + QStringLiteral(": ") + intaketypes::shownRefusal(reason);
        }
        for (const QString &path : outcome.changed)
            addErrorCard(folder, path,
                         QFileInfo(path).fileName()
                             + QStringLiteral(" changed after it was processed. Use Submit again to process the new version."),
                         texts);

        ScannedFolder scanned{folder.identityKey(), {}};
        offerAgain(folder, scanned);
        for (const QString &path : outcome.newFiles) {
            qCDebug(lcQueue).noquote() << path;
            if (journal()) {
                // Taken on in an earlier run that stopped before this record
                // reached the disk: the journal carries it on already.
                const QString digest =
                    QString::fromStdString(watch.recordedDigest(folder, m_settings->settingsMutex, path));
                const qint64 known = journal()->takeUnrecorded(path, QFileInfo(path).size(), digest);
                if (known != 0) {
                    qCDebug(lcQueue).noquote() << "Already in the journal:" << path;
                    m_tickUnrecorded.push_back(known);
                    continue;
                }
                route(folder, watch, path, presets, scanned, texts);
            } else if (m_requestSave) {
                const QString reserved = reserveDestination(folder, watch, path, presets);
                found.push_back(HeldFile{scanned.identity, folder.path, path, reserved, 0});
            } else {
                route(folder, watch, path, presets, scanned, texts);
            }
        }
        routeHeld(folder, watch, presets, scanned, texts);
        result.folders.push_back(std::move(scanned));
    }
    m_watches = std::move(kept);
    dropOrphanedHeldFiles();
    dropOrphanedOffers();

    if (m_recordsChanged) {
        ++m_generation;
        if (m_requestSave)
            m_requestSave();
    }
    for (HeldFile &file : found) {
        file.generation = m_generation;
        m_held.push_back(std::move(file));
    }
    for (qint64 id : m_tickUnrecorded)
        m_unrecorded.emplace_back(id, m_generation);
    m_tickUnrecorded.clear();

    if (!texts.added.isEmpty())
        result.notice = TrayNotice{cardprogress::noticeTitle(QT_TRANSLATE_NOOP("CardProgress", "Added to queue:")),
                                   texts.added};
    result.errors = texts.errors;
    return result;
}

void FolderScanner::takeDialogResult(const ClosedFolderDialog &closed, Texts &texts)
{
    ScanPath *folder = m_settings->findDialogScanPath(closed.folderPath);
    if (!closed.accepted) {
        for (const FileRow &row : closed.rows)
            answerOffer(row.source);
        return;
    }
    FileOptions options;
    if (folder) {
        {
            std::lock_guard<std::mutex> lock(m_settings->settingsMutex);
            if (closed.dominantPreset)
                folder->preset = *closed.dominantPreset;
            folder->showDialog = closed.showAgain;
        }
        noteRecordsChanged();
        folder->toFileOptions(options);
    }
    for (const FileRow &row : closed.rows) {
        if (row.checked && !m_queue->addFileToQueue(row.source, row.priority, row.destination, row.preset, options))
            texts.errors += cardprogress::addErrorText(row.source, QString::fromStdString(m_queue->lastError()));
        answerOffer(row.source);
    }
}

FolderWatch &FolderScanner::watchFor(const ScanPath &folder, std::map<QString, std::unique_ptr<FolderWatch>> &kept)
{
    // Two entries with the same key (a hand-edited file) each get their own.
    QString key = folder.identityKey().toCaseFolded();
    while (kept.count(key) != 0)
        key += QLatin1Char('#');
    std::unique_ptr<FolderWatch> watch;
    const auto known = m_watches.find(key);
    if (known != m_watches.end())
        watch = std::move(known->second);
    else
        watch = std::make_unique<FolderWatch>(++m_nextOwner, folder.path, m_digests);
    watch->setPolicyOverride(m_policyOverride);
    FolderWatch &result = *watch;
    kept.emplace(key, std::move(watch));
    return result;
}

void FolderScanner::removeMissing(ScanPath &folder, FolderWatch &watch, const QStringList &missing)
{
    // A destination not written yet keeps its placeholder, as does the
    // result of a file waiting to be queued.
    if (missing.isEmpty())
        return;
    // One look at the queue for all of them (a folder may have many results
    // on their way).
    QSet<QString> kept;
    for (QueuedFile *file : m_queue->filesSnapshot())
        kept.insert(ScannedFileIndex::foldedPath(QString::fromStdString(file->destination())));
    for (const HeldFile &file : m_held)
        kept.insert(ScannedFileIndex::foldedPath(file.reservedResult));
    QStringList gone;
    for (const QString &path : missing) {
        if (!kept.contains(ScannedFileIndex::foldedPath(path)))
            gone << path;
    }
    if (gone.isEmpty())
        return;
    qCDebug(lcQueue).noquote() << "Forgotten, no longer in the folder:" << gone.join(QStringLiteral(", "));
    watch.removeRecords(folder, m_settings->settingsMutex, gone);
    noteRecordsChanged();
}

QString FolderScanner::destinationFor(const ScanPath &folder, const QString &path)
{
    const QFileInfo source(path);
    // With the suffix _out, take.1.wav becomes take.1_out.wav before expansion: the base name runs
    // to the last dot. Templates are expanded over the whole name, so the source file's own name
    // goes through the expansion too.
    const QString name = ywutil::expandSuffixTemplate(
        source.completeBaseName() + folder.outputSuffix + QLatin1Char('.') + source.suffix(),
        QString::fromStdString(folder.preset));
    return folder.outputPathFor(name);
}

// The test repeats the conditions under which route() queues a file without asking. It is a
// forecast only: route() decides anew after the save, when a dialog may have changed the folder.
QString FolderScanner::reserveDestination(ScanPath &folder, FolderWatch &watch, const QString &path,
                                          const std::vector<std::string> &presets)
{
    // Saved with the file's own record: should the client stop before the
    // next save, its result is still known when it comes back.
    const bool queuedAtOnce = !videoSupport::isVideoFile(path) && !folder.showDialog
                              && std::find(presets.cbegin(), presets.cend(), folder.preset) != presets.cend();
    if (!queuedAtOnce)
        return QString();
    const QString destination = destinationFor(folder, path);
    if (!watch.addPlaceholder(folder, m_settings->settingsMutex, destination))
        return QString();
    noteRecordsChanged();
    return destination;
}

void FolderScanner::routeHeld(ScanPath &folder, FolderWatch &watch, const std::vector<std::string> &presets,
                              ScannedFolder &scanned, Texts &texts)
{
    for (auto it = m_held.begin(); it != m_held.end();) {
        // Held files of a later generation than the last reported save stay, as do those of other
        // folders. Letter case is ignored, as it is in the watch keys.
        if (it->generation > m_savedGeneration || it->identity.compare(scanned.identity, Qt::CaseInsensitive) != 0) {
            ++it;
            continue;
        }
        const QString path = it->path;
        it = m_held.erase(it);
        route(folder, watch, path, presets, scanned, texts);
    }
}

void FolderScanner::dropOrphanedHeldFiles()
{
    // A folder whose key changed (a dialog set its preset) keeps its files.
    for (auto it = m_held.begin(); it != m_held.end();) {
        const auto sameKey = [&](const ScanPath &folder) {
            return folder.identityKey().compare(it->identity, Qt::CaseInsensitive) == 0;
        };
        // All folders count here, disabled ones too, so a file held for a folder switched off
        // waits until it is switched on again.
        const std::vector<ScanPath> &folders = m_settings->scanPaths;
        if (std::any_of(folders.cbegin(), folders.cend(), sameKey)) {
            ++it;
            continue;
        }
        const auto samePath = std::find_if(folders.cbegin(), folders.cend(), [&](const ScanPath &folder) {
            return ywutil::isSamePath(folder.path, it->folderPath);
        });
        if (samePath != folders.cend()) {
            it->identity = samePath->identityKey();
            ++it;
            continue;
        }
        qCDebug(lcQueue).noquote() << "Watched folder removed before its file was queued:" << it->path;
        it = m_held.erase(it);
    }
}

void FolderScanner::route(ScanPath &folder, FolderWatch &watch, const QString &path,
                          const std::vector<std::string> &presets, ScannedFolder &scanned, Texts &texts)
{
    if (!QFileInfo::exists(path) || !watch.hasRecord(folder, m_settings->settingsMutex, path)) {
        qCDebug(lcQueue).noquote() << "Gone before it was queued:" << path;
        return;
    }
    if (videoSupport::isVideoFile(path)) {
        addVideoTask(path);
        return;
    }
    if (!folder.showDialog) {
        if (std::find(presets.cbegin(), presets.cend(), folder.preset) != presets.cend()) {
            queueAudio(folder, watch, path, texts);
            return;
        }
        // The service no longer offers the folder's preset: ask from now on.
        qCDebug(lcQueue).noquote() << "Preset no longer offered, the folder asks for it now:" << folder.describe();
        {
            std::lock_guard<std::mutex> lock(m_settings->settingsMutex);
            folder.showDialog = true;
        }
        noteRecordsChanged();
    }
    scanned.rows.push_back(FileRow{path, path, QString::fromStdString(folder.preset), 100, true});
    if (Journal *journal = this->journal()) {
        // Its record is saved before the user answers: should the client
        // stop first, the next start offers it again.
        JournalEntry entry;
        entry.source = path;
        entry.size = QFileInfo(path).size();
        entry.digest = QString::fromStdString(watch.recordedDigest(folder, m_settings->settingsMutex, path));
        entry.folder = folder.path;
        entry.priority = 100;
        entry.preset = QString::fromStdString(folder.preset);
        entry.stage = JournalEntry::Offered;
        journal->add(entry);
        m_offeredIds[path] = entry.id;
        m_tickUnrecorded.push_back(entry.id);
    }
}

void FolderScanner::offerAgain(const ScanPath &folder, ScannedFolder &scanned)
{
    for (auto it = m_reoffers.begin(); it != m_reoffers.end();) {
        if (!ywutil::isSamePath(it->folder, folder.path)) {
            ++it;
            continue;
        }
        if (QFileInfo::exists(it->source)) {
            scanned.rows.push_back(FileRow{it->source, it->source, it->preset, 100, true});
            m_offeredIds[it->source] = it->id;
        } else {
            journal()->remove(it->id);
        }
        it = m_reoffers.erase(it);
    }
}

void FolderScanner::dropOrphanedOffers()
{
    // A disabled folder keeps its offers for when it is enabled again; a
    // removed one takes them along.
    for (auto it = m_reoffers.begin(); it != m_reoffers.end();) {
        const std::vector<ScanPath> &folders = m_settings->scanPaths;
        if (std::any_of(folders.cbegin(), folders.cend(),
                        [&](const ScanPath &folder) { return ywutil::isSamePath(folder.path, it->folder); })) {
            ++it;
            continue;
        }
        journal()->remove(it->id);
        it = m_reoffers.erase(it);
    }
}

void FolderScanner::answerOffer(const QString &path)
{
    const auto found = m_offeredIds.find(path);
    if (found == m_offeredIds.end())
        return;
    // Queued (with an entry of its own) or declined: either way answered.
    if (Journal *journal = this->journal())
        journal->remove(found->second);
    m_offeredIds.erase(found);
}

void FolderScanner::queueAudio(ScanPath &folder, FolderWatch &watch, const QString &path, Texts &texts)
{
    const QString preset = QString::fromStdString(folder.preset);
    FileOptions options;
    folder.toFileOptions(options);
    // The order of writes for a file found in a watched folder, so that
    // no crash leaves a record without an entry, or an entry that a scan
    // takes on a second time:
    //   1. its record is made in memory (the scan that found it);
    //   2. its journal entry is queued here, and committed by the journal's
    //      writer; the pass sends nothing before that commit;
    //   3. the record reaches settings.xml, by a save that first waits for
    //      the journal's commits (the window's settings writer);
    //   4. the entry is marked recorded once that save is done.
    // A crash before 2's commit: neither is on disk, the next scan finds the
    // file anew. Between 2 and 3: the entry carries on at the restart, and
    // the scan that finds the file without a record sees its unrecorded
    // entry and only records it. After 3 the record keeps the scan away.
    QueueManager::Intake intake;
    intake.folder = folder.path;
    intake.digest = watch.recordedDigest(folder, m_settings->settingsMutex, path);
    QueuedFile *file = m_queue->addFileToQueue(path, 100, destinationFor(folder, path), preset, options, intake);
    if (!file) {
        qCDebug(lcQueue).noquote() << QStringLiteral("Quickadd: ") + path;
        texts.errors += cardprogress::addErrorText(path, QString::fromStdString(m_queue->lastError()));
        return;
    }
    texts.added += QFileInfo(path).fileName() + QLatin1Char('\n');
    file->watchedFolderPath = folder.path.toStdString();
    if (file->journalId != 0)
        m_tickUnrecorded.push_back(file->journalId);
    if (watch.addPlaceholder(folder, m_settings->settingsMutex, QString::fromStdString(file->destination())))
        noteRecordsChanged();
}

void FolderScanner::setReadinessPolicy(const std::optional<FileReadiness::Policy> &policy)
{
    m_policyOverride = policy;
    for (auto &watch : m_watches)
        watch.second->setPolicyOverride(policy);
}

void FolderScanner::addErrorCard(ScanPath &folder, const QString &path, const QString &message, Texts &texts)
{
    FileOptions options;
    folder.toFileOptions(options);
    QueuedFile *file = m_queue->addFailedFile(path, 100, destinationFor(folder, path),
                                              QString::fromStdString(folder.preset), options, message.toStdString());
    if (!file) {
        texts.errors += cardprogress::addErrorText(path, message);
        return;
    }
    file->watchedFolderPath = folder.path.toStdString();
}

void FolderScanner::addVideoTask(const QString &path)
{
    // Video files are listed only while video support is on; it may have
    // gone off since.
    if (!m_videos || !m_videos->enabled())
        return;
    const qint32 group = m_videos->nextGroupId();
    // For example, talk.mp4 is to have its sound in audioFrom-talk.wav in the temporary folder.
    const QString audio = QDir::toNativeSeparators(m_videos->tempFolder() + QStringLiteral("/audioFrom-")
                                                   + QFileInfo(path).completeBaseName() + QStringLiteral(".wav"));
    m_videos->addFile(path, audio, 2, group);
    qCDebug(lcQueue).noquote() << QStringLiteral("Add video file: ") + path;
}
