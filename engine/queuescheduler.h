#pragma once

#include "engine/backgroundpass.h"
#include "engine/cardmirror.h"
#include "engine/deleterequests.h"
#include "engine/folderscanner.h"
#include "queue/journalentry.h"
#include "engine/localstages.h"
#include "engine/mp3handoff.h"
#include "engine/ownoutputs.h"
#include "engine/tickresults.h"
#include "engine/videotasks.h"
#include "app/wakeupcall.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QueueManager;
class QueuedFile;
class videoFile;
class Settings;
class SettingsSaver;
class videoSupport;

// The heartbeat of the processing queue, without a widget. Its ticks do the
// work and return what the window must show:
//   queueTick (whenever wakeup() calls, and periodically only while
//     wantsPeriodicTick()): runs the queue manager's pass on a thread of its
//     own when something changed that the pass acts on, one at a time and
//     never waited for; drives the local stages of every file; reports the
//     cards that change and acts on a file's new state: at Done the video
//     and MP3 hand-offs and the clean-up of intermediate sources; once
//     nothing is Running, one notice for the files finished since the last
//     one;
//   videoTick (every second): the video tasks (VideoTasks);
//   deleteRequestsTick (every second): files nobody needs any more;
//   folderScanner() (every second): the watched folders (FolderScanner).
// The pass decides which file goes to which session and sets the states;
// the scheduler never sets a state itself, except for the user's actions
// (Clear, Resubmit, Pause, Remove), which also live here.
//
// Everything runs on the GUI thread, except the pass and the stages' and
// encoders' own workers.
class QueueScheduler final
{
public:
    // videoEnabled: a usable ffmpeg was found at start-up; tempFolder takes
    // the audio extracted from videos.
    QueueScheduler(bool videoEnabled, const QString &tempFolder);
    // Ends the video tasks, waits for a pass that was started and releases
    // the records taken off the list. The MP3 encoders a tick handed out
    // must be gone by then: they report to deleteRequests().
    ~QueueScheduler();
    QueueScheduler(const QueueScheduler &) = delete;
    QueueScheduler &operator=(const QueueScheduler &) = delete;

    // Neither is owned; the queue manager must outlive the scheduler. Without
    // a queue manager the ticks and actions do nothing.
    // Once both are set the scheduler follows the queue's new files: each
    // destination (and those of files carried on from the last run) is
    // registered as the client's own output.
    void setQueueManager(QueueManager *queue);
    void setSettings(Settings *settings);
    // Not owned; must outlive the scheduler. The saver copies the service
    // address in use into each save, writes the journal before the settings,
    // and the folder scanner's records are saved through it (the scanner
    // hears when they are on disk). Set after the queue manager.
    void setSettingsSaver(SettingsSaver *saver);

    // Calls its target (which must schedule queueTick) whenever a file, a
    // session or a local stage changed.
    WakeupCall &wakeup() { return *m_wakeup; }
    // periodic: the tick of the timer (or of a caller that paces it), not
    // one woken by a change.
    QueueTickResult queueTick(bool periodic = true);
    // Something the tick watches changes without telling (a local stage's
    // progress, a transfer's byte count, a sign-in pause), or cards are
    // still to be made, so the tick should also run every now and then.
    bool wantsPeriodicTick() const;
    VideoTickResult videoTick();
    void deleteRequestsTick();

    // "Clear done/error": takes Done, Error and Canceled files off the list,
    // once their card has acted on that state (a file the tick has not seen
    // finished still has its hand-offs to run). The counts stay as they are.
    ClearResult clearFinished();
    // "Resubmit files with errors": every failed file that may be submitted
    // again goes back to Waiting, with nothing of the failed round left.
    void resubmitFailed();
    // "Submit again" on a card (not for a Done file).
    void resubmit(int fileId);
    // Holds a Waiting file back before a session takes it, and lets a
    // Paused one go again.
    void togglePause(int fileId);
    // Takes the file off the list ("Remove from list", "Cancel").
    void removeFile(int fileId);

    // Dropped videos: a new group of video tasks; the rows to show.
    std::vector<VideoRow> addDroppedVideos(const QStringList &videos);
    // A dropped group's audio was not queued: its videos are given up.
    std::vector<VideoRow> giveUpVideos(const std::vector<qint32> &taskIds);
    // Stops the video tasks and their ffmpeg runs before the rest goes
    // (the window's shutdown does it first); videoQueue() is null afterwards.
    void endVideoTasks();
    videoSupport *videoQueue() const { return m_videos ? &m_videos->queue() : nullptr; }
    // Null after endVideoTasks().
    VideoHandOff *videoHandOff() const { return m_videos ? &m_videos->handOff() : nullptr; }

    OwnOutputs &ownOutputs() { return m_ownOutputs; }
    FolderScanner &folderScanner() { return m_folderScanner; }
    LocalStages &localStages() { return m_stages; }
    DeleteRequests &deleteRequests() { return m_deleteRequests; }
    bool passRunning() const { return m_pass.isRunning(); }

private:
    void onStateEntered(QueuedFile &file, int state, CardMirror::Entry &card, CardChange &change,
                        QueueTickResult &result);
    void doneSequence(QueuedFile &file, CardMirror::Entry &card, CardChange &change, QueueTickResult &result);
    void errorSequence(QueuedFile &file, CardMirror::Entry &card, CardChange &change, QueueTickResult &result);
    void backToQueueList(QueuedFile &file, CardMirror::Entry &card, CardChange &change);
    std::optional<TrayNotice> finishedNotice();
    // The user's actions, written to the journal: submitted again, and
    // taken off the list (the entry goes).
    void takeOnAgain(QueuedFile &file);
    void forgetInJournal(const QueuedFile &file);
    // The file's end (Done, Failed): kept for 30 days from now.
    void writeEnd(const QueuedFile &file, JournalUpdate &end);
    void releaseRetiredFiles();
    QueuedFile *findFile(int fileId) const;
    void followQueue();
    void detachSaver();

    QueueManager *m_queue = nullptr;
    Settings *m_settings = nullptr;
    SettingsSaver *m_saver = nullptr;
    // Callbacks of saves still to come check it: the scheduler may be gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Shared with the stages' workers and the queue manager, which may call
    // it after this object is gone; cleared first.
    std::shared_ptr<WakeupCall> m_wakeup = std::make_shared<WakeupCall>();
    OwnOutputs m_ownOutputs;
    DeleteRequests m_deleteRequests;
    LocalStages m_stages{m_ownOutputs};
    Mp3HandOff m_mp3HandOff{m_ownOutputs, m_deleteRequests.list()};
    std::unique_ptr<VideoTasks> m_videos;
    CardMirror m_cards;
    FolderScanner m_folderScanner;
    BatchProgress batchProgress();
    // The video whose sound track the file is, if it is one.
    const videoFile *videoOf(const QueuedFile &file) const;
    BatchProgress m_batchShown;
    qint64 m_batchStartMs = -1; // since the batch's first file; -1: none
    QElapsedTimer m_batchClock;
    quint32 m_doneCount = 0;
    quint32 m_errorCount = 0;
    // Last, so that it goes first: the pass ends before anything it could
    // reach through a retired record.
    BackgroundPass m_pass;
};
