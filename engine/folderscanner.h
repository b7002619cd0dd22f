#pragma once

#include "engine/filedigests.h"
#include "engine/filereadiness.h"
#include "engine/filerow.h"
#include "queue/journalentry.h"
#include "engine/tickresults.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FolderWatch;
class Journal;
class QueueManager;
class ScanPath;
class Settings;
class videoSupport;

// A new-files dialog of a watched folder that the user closed, as the
// window hands it to the scanner's next tick.
struct ClosedFolderDialog
{
    QString folderPath; // from the dialog's identity key
    bool accepted = false;
    std::vector<FileRow> rows;
    bool showAgain = true;                     // "Don't show this window again" left unchecked
    std::optional<std::string> dominantPreset; // the preset of more than 80 % of the checked rows
};

// One enabled watched folder of a tick: its dialog (made at the folder's
// first scan) and the rows to add to it.
struct ScannedFolder
{
    QString identity; // the folder's identity key
    std::vector<FileRow> rows;
};

struct FolderScanResult
{
    std::vector<ScannedFolder> folders;
    std::optional<TrayNotice> notice; // "Added to queue:"
    QString errors;                   // one "Error adding files" box
    // Sound or video files found that cannot be submitted, "name: why",
    // each once: told at once, never queued.
    QStringList refused;
};

// The watched-folder scanner behind the window's once-a-second timer. A
// tick takes the results of closed new-files dialogs, scans every enabled
// watched folder (FolderWatch), forgets records of files that are gone
// (unless a queued file is going to write them) and routes each new file:
// a video becomes a video task, an audio file is queued with the folder's
// options, or goes to the folder's dialog when the folder asks for one (or
// its preset is no longer offered). A file that cannot be read, and a
// known file that changed after it was processed, get a card in the Error
// tab instead, once. The window shows what the tick reports.
//
// With a journal (the queue manager's) a new file is routed in the tick
// that found it: its journal entry keeps a crash from losing it or sending
// it twice (the order of writes is in queueAudio). Without one, a file is
// routed only once its record is on disk, so that a crash right after it
// was submitted cannot lead to a second submission at the next start:
// while a record saver is set, every change of the records asks it for a
// save, and new files wait until recordsSaved() reports a save made after
// their records were added. Without either, files are routed in the tick
// that found them. Either way every change of the records asks the saver
// for a save.
//
// GUI thread only. The settings, the queue manager and the video queue
// are not owned and must outlive the scanner (or be set to null first).
class FolderScanner final
{
public:
    FolderScanner();
    ~FolderScanner();
    FolderScanner(const FolderScanner &) = delete;
    FolderScanner &operator=(const FolderScanner &) = delete;

    void setSettings(Settings *settings) { m_settings = settings; }
    void setQueueManager(QueueManager *queue) { m_queue = queue; }
    void setVideoQueue(videoSupport *videos) { m_videos = videos; }
    // Where the preset list comes from; by default the queue manager's.
    void setPresetSource(std::function<std::vector<std::string>()> presets) { m_presetSource = std::move(presets); }
    std::vector<std::string> presets() const;
    // A queue manager and settings are set and a preset list is known;
    // until then a tick does nothing and leaves closed dialogs for later.
    bool canScan() const;

    // requestSave: asks for the settings to be saved soon (any number of
    // times). The owner reports each save made, with the generation the
    // records had when it began.
    void setRecordSaver(std::function<void()> requestSave) { m_requestSave = std::move(requestSave); }
    quint64 recordGeneration() const { return m_generation; }
    // written: false when the save failed (the records are not on disk).
    void recordsSaved(quint64 generation, bool written = true);

    FolderScanResult tick(const std::vector<ClosedFolderDialog> &closed);

    // One readiness rule for every folder instead of the one each folder's
    // file system calls for (tests, benchmarks).
    void setReadinessPolicy(const std::optional<FileReadiness::Policy> &policy);
    // Readiness tests or digests to come, or files waiting for their
    // record to be saved.
    bool isWaitingForFiles() const;
    // A readiness test or digest is queued or running now.
    bool isChecking() const { return m_digests.pendingCount() > 0; }

private:
    struct HeldFile
    {
        QString identity; // of the folder that found it
        QString folderPath;
        QString path;
        QString reservedResult; // placeholder saved with its record, if any
        quint64 generation = 0;
    };
    struct Texts
    {
        QString added;
        QString errors;
    };

    void takeDialogResult(const ClosedFolderDialog &closed, Texts &texts);
    FolderWatch &watchFor(const ScanPath &folder, std::map<QString, std::unique_ptr<FolderWatch>> &kept);
    void removeMissing(ScanPath &folder, FolderWatch &watch, const QStringList &missing);
    void routeHeld(ScanPath &folder, FolderWatch &watch, const std::vector<std::string> &presets,
                   ScannedFolder &scanned, Texts &texts);
    void route(ScanPath &folder, FolderWatch &watch, const QString &path, const std::vector<std::string> &presets,
               ScannedFolder &scanned, Texts &texts);
    void queueAudio(ScanPath &folder, FolderWatch &watch, const QString &path, Texts &texts);
    // The result's path before the queue makes it unique: the name with the
    // folder's suffix and templates, in the folder's output folder.
    static QString destinationFor(const ScanPath &folder, const QString &path);
    // The placeholder made, or an empty text.
    QString reserveDestination(ScanPath &folder, FolderWatch &watch, const QString &path,
                               const std::vector<std::string> &presets);
    void addVideoTask(const QString &path);
    // A card in the Error tab for a file of the folder that is not queued
    // by itself; its "Submit again" sends it.
    void addErrorCard(ScanPath &folder, const QString &path, const QString &message, Texts &texts);
    void dropOrphanedHeldFiles();
    void noteRecordsChanged() { m_recordsChanged = true; }
    Journal *journal() const;
    // Files an earlier run offered in this folder's dialog: offered again.
    void offerAgain(const ScanPath &folder, ScannedFolder &scanned);
    // The dialog's answer for a file it offered: its offer entry goes.
    void answerOffer(const QString &path);
    void dropOrphanedOffers();

    Settings *m_settings = nullptr;
    QueueManager *m_queue = nullptr;
    videoSupport *m_videos = nullptr;
    std::function<std::vector<std::string>()> m_presetSource;
    std::function<void()> m_requestSave;
    FileDigests m_digests;
    std::optional<FileReadiness::Policy> m_policyOverride;
    // By folded identity key, and a count for entries that share one.
    std::map<QString, std::unique_ptr<FolderWatch>> m_watches;
    int m_nextOwner = 0;
    std::vector<HeldFile> m_held;
    quint64 m_generation = 0;
    quint64 m_savedGeneration = 0;
    bool m_recordsChanged = false;
    // Journal entries of files whose records are not known to be on disk
    // yet, with the record generation that holds them.
    std::vector<std::pair<qint64, quint64>> m_unrecorded;
    std::vector<qint64> m_tickUnrecorded; // found in this tick
    // Offered in a dialog, by path: the journal entries that keep them.
    std::map<QString, qint64> m_offeredIds;
    std::vector<JournalEntry> m_reoffers; // from the journal, at the first scan
    bool m_offersTaken = false;
};
