#pragma once

#include "backgroundmoves.h"
#include "deleterequestlist.h"
#include "updatecheck.h"

#include <QFuture>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QTreeWidgetItem;
class QueueFileWidget;
class QueueManager;
class PreProcessing;
class QueuedFile;
class Settings;
class videoFile;
class videoSupport;

namespace Ui {
class MainWindow;
}

// The client's one top-level window. It shows the queue, the finished and
// failed files, the video tasks and the MP3 jobs, owns the tray icon, and
// owns the five timers that drive the whole client: everything periodic
// runs as one of its timer slots on the GUI thread. The start-up creates it
// before the log-in, then hands it the settings and the queue manager
// (neither is owned) and calls init() once before showing it.
//
// The work is split over several files, one job each:
//   mainwindow.cpp              life cycle, closing, tray, own-output records
//   mainwindow_status.cpp       the status line
//   mainwindow_cards.cpp        the queue cards: creation, lookup, removal
//   mainwindow_contextmenu.cpp  a card's double click and context menu
//   mainwindow_account.cpp      Log in / Log out and the Account menu rule
//   mainwindow_scheduler.cpp    the queue tick: the pass, the cards, their moves
//   mainwindow_localstages.cpp  pre- and post-processing, the MP3 hand-off
//   mainwindow_scanner.cpp      the watched-folder tick
//   mainwindow_intake.cpp       adding a file, dropped files
//   mainwindow_videoqueue.cpp   the video tick and the video groups
//   mainwindow_videohandoff.cpp processed audio back to its video
//   mainwindow_results.cpp      delete requests, Clear done/error, Resubmit
//   mainwindow_tools.cpp        the Tools and Help menus, the update check
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow &) = delete;
    MainWindow &operator=(const MainWindow &) = delete;

    // Both must be set before init(); neither is owned.
    void setSettings(Settings *settings) { this->settings = settings; }
    void setQueueManager(QueueManager *queueManager) { this->queueManager = queueManager; }

    // Once, after the pointers are set: status line, tray icon, drops, the
    // queue manager's callback and credentials, the timers, the Account menu
    // rule, the video tree headers and the title.
    void init();

    // Copies the address in use into the settings and saves them (the
    // configuration folder is created when missing). Runs at destruction,
    // and when the desktop session asks the program to save its data.
    bool saveSettingsNow();

    // Records a file the client is about to write next to user files as
    // already seen by the watched folder that holds it, so that the folder
    // scanner never submits the client's own output.
    void registerOwnOutput(const QString &path);

    // The queue manager's file-added callback: the destination becomes a
    // placeholder of the watched folder holding it. Runs with the queue's
    // file list locked, so it touches the settings only.
    void queue_newDestFileAdded(const std::string &destination);

    // The card of a file: created on its first appearance (the window is
    // the parent and the receiver of its signals), found by file ID, and
    // taken away again when the file leaves the list.
    QueueFileWidget *createQueueFileWidget(int fileID);
    QueueFileWidget *findQueueWidget(int fileID) const;
    void removeQueueWidget(QueueFileWidget *widget);

    // Card signals (direct connections; show is written by the receiver).
    void on_queueFileContextMenuShow(QueueFileWidget *sender, int fileID, bool &show);
    void on_queueFileContextMenuClicked(QueueFileWidget *sender, int fileID, const QString &mnuName);
    void queueFileClick(int fileID, int buttonN, bool doubleClick);

    void on_trayicon_activated(QSystemTrayIcon::ActivationReason reason);
    // The Account menu enables "Log in" or "Log out" as the account stands.
    void on_menuBar_hovered(QAction *action);

    // Status line text for a manager state name, its log-in error, the
    // credit (-1: none reported yet) and the service address in use.
    static QString statusLineText(int state, const QString &stateName, const QString &loginError,
                                  float credit, const QString &serviceAddress);

    // Seams for tests and for desktops without a tray or a file manager.
    // By default: QSystemTrayIcon::isSystemTrayAvailable and
    // ywutil::showInFileManager.
    std::function<bool()> trayAvailable;
    std::function<void(const QString &path)> openInFileManager;

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private Q_SLOTS:
    // The five timers (queue 100 ms, the others 1000 ms).
    void tmr_queueManager_Tick();
    void tmr_folderScanner_Tick();
    void tmr_videoQueue_Tick();
    void tmr_deleteRequests_Tick();
    void tmr_windowStatus_Tick();

    void on_actionQuit_triggered();
    void on_actionLog_in_triggered();
    void on_actionLog_out_triggered();
    void on_videoTree_itemDoubleClicked(QTreeWidgetItem *item, int column);

private:
    // Runs on a pool thread: one pass of the queue manager.
    void runQueuePass();
    // Starts a pass unless one is still running; never waits.
    void startQueuePass();
    // Removed records are freed only while no pass runs, as the pass may
    // hold a record it found before the removal.
    void releaseRemovedFiles();
    void syncWithPass();
    void openExplorer(const QString &path);
    QTimer *makeTimer(int intervalMs, void (MainWindow::*slot)());
    void stopTimers();

    bool quitRequested = false;
    std::unique_ptr<Ui::MainWindow> ui;
    QSystemTrayIcon *trayIcon = nullptr;
    QList<QueueFileWidget *> queueWidgets;
    Settings *settings = nullptr;
    QueueManager *queueManager = nullptr;
    std::unique_ptr<videoSupport> m_videoSupport;
    QTimer *tmrWindowStatus = nullptr;
    QTimer *tmrQueueManager = nullptr;
    QTimer *tmrFolderScanner = nullptr;
    QTimer *tmrVideoQueue = nullptr;
    QTimer *tmrDeleteRequests = nullptr;
    bool secureApi = true;
    quint32 doneCount = 0;
    quint32 errorCount = 0;
    QFuture<void> queuePass;
    std::mutex passHandOff;
    std::vector<std::unique_ptr<QueuedFile>> removedFiles;
    bool initialized = false;

    // ---- Queue scheduler and local stages (mainwindow_scheduler.cpp,
    // mainwindow_localstages.cpp) ----
private:
    // Denoiser program for pre-processing; empty: the one installed with
    // the program. Tests put a stand-in here.
    QString denoiserExe;
    // Told of every tray notice the queue tick shows; for tests.
    std::function<void(const QString &title, const QString &message)> trayNoticeShown;

    // What a card shows, kept per file so that a tick touches a card only
    // when its file has changed.
    struct CardMirror
    {
        QPointer<QueueFileWidget> widget;
        int shownState = 0; // state whose name the status label shows
        std::string details;
        std::string error;
        quint64 seenAtTick = 0;
    };

    // The file's card, brought up to date; null while the file has no card
    // yet and this tick already made its share of new ones.
    QueueFileWidget *mirrorFile(QueuedFile &file, int state, int &newCards);
    void onStateChanged(QueuedFile &file, QueueFileWidget &widget, int state);
    void doneSequence(QueuedFile &file, QueueFileWidget &widget);
    void errorSequence(QueuedFile &file, QueueFileWidget &widget);
    void backToQueueList(QueuedFile &file, QueueFileWidget &widget);
    void takeOutOfLayouts(QueueFileWidget &widget);
    void updateTabTitles();
    void showFinishedNotice();
    void pruneCardMirrors();

    // One queued file's local work, polled by the tick.
    void preProcessingStep(QueuedFile *file);
    void postProcessingStep(QueuedFile *file);
    void encoderHandOff(QueuedFile *file);
    // The finished pre-processor's work file becomes the file's source;
    // false when that failed (the file then carries the error).
    bool takePreProcessingResult(QueuedFile &file, const PreProcessing &pre);
    // A stage left behind by a file that went to another state meanwhile,
    // released once its worker has ended.
    void releaseFinishedStages(QueuedFile &file);

    std::unordered_map<int, CardMirror> cardMirrors;
    quint64 tickNumber = 0;

    friend class TestUiFlow;

    // ---- File intake and result handling ---------------------------------
    // (mainwindow_intake.cpp, mainwindow_videoqueue.cpp,
    // mainwindow_videohandoff.cpp, mainwindow_results.cpp)
public:
    // The add-file dialog for one file; an empty source opens the source
    // browser first. True when a file was queued. Nothing happens while no
    // preset list is known.
    bool addSingleFile(const QString &source, const QString &destination);
    // Dropped files: videos become video tasks of one group, one audio file
    // goes through the add-file dialog, several through the new-files
    // dialog. namingPaths, when given, are the videos the audio files were
    // extracted from: they name the results' folders and names, and no
    // video task is made. True when a file was queued or the new-files
    // dialog was accepted. Runs modal dialogs: never call it from inside a
    // drop event.
    bool addDroppedFiles(const QList<QUrl> &urls, const QStringList &namingPaths = QStringList());

    // A Done file whose source was extracted from task's video: each of its
    // outputs goes to a video task that muxes it into a copy of the video.
    void videoHandOff(videoFile *task, QueuedFile *file);
    // Path of a processed video for the audio, free at the time of the call,
    // created empty and recorded as the client's own output.
    QString videoResultPath(const QString &videoPath, const QString &audioPath, const QString &nameTemplate,
                            const QString &presetName, bool takeSuffix, const QString &folderTag);
    // The value of the post-processing line starting with tag that produced
    // the extra output (e.g. " -19 LUFS"), or an empty text.
    static QString argumentValueForOutput(const QString &output, const QueuedFile &file, const QString &tag);

    videoSupport *videoQueue() const { return m_videoSupport.get(); }

    // Files to delete once nothing needs them; encoder threads append too.
    DeleteRequestList deleteRequests;

private Q_SLOTS:
    void on_btnAddSingleFile_clicked();
    void on_actionAdd_file_to_queue_triggered();
    void on_actionClear_done_error_triggered();
    void on_actionResubmit_files_with_errors_triggered();

private:
    struct VideoCounters
    {
        quint32 total = 0;
        quint32 active = 0;
        quint32 finished = 0;
        quint32 cancelled = 0;
        quint32 errors = 0;
    };

    // The add-file dialog again for a Done file's original source.
    void submitWithAnotherPreset(int fileID);
    QString droppedDestination(const QString &file, const QString &namingPath) const;
    bool addDroppedSet(const QStringList &files, const QStringList &namingPaths);

    bool videoGroupReady(qint32 groupId) const;
    void handOverVideoGroups();
    void handOverDroppedVideoGroup(qint32 groupId);
    void handOverWatchedVideoGroup(qint32 groupId);
    void collectMovedAudio();
    void shareProcessedAudio();
    void refreshVideoRows();
    void updateVideoRow(const videoFile &task);
    void updateVideoCounters();
    QString reserveVideoResult(const QString &folder, const QString &stem, const QString &firstName,
                               const QString &extension);
    // A file taken off the list whose audio a video task still waits for.
    void releaseVideoOfRemovedFile(const QueuedFile &file);

    VideoCounters videoCountersLastTick;
    VideoCounters videoCountersAtNotice;
    // Groups with extracted audio, handed over once every task is ready.
    std::vector<qint32> videoGroupsWaiting;
    BackgroundMoves audioMoves;
    // ---- end of file intake and result handling --------------------------

    // ---- Tools and Help menus, update check (mainwindow_tools.cpp) --------
public:
    // Gives up on the published version text after this long; for tests.
    int versionCheckTimeoutMs = updatecheck::defaultTimeoutMs;

private Q_SLOTS:
    void on_actionMP3_Encoder_triggered();
    void on_actionLoudness_normalizer_triggered();
    void on_actionAbout_triggered();
    // Once, 500 ms after init: asks for the published version text.
    void tmr_StartVersionCheck();
    // Its reply: a newer version turns lblNewVersion into a link.
    void onDownloadCompleted(QNetworkReply *reply);

private:
    // Created in init; its finished() goes to onDownloadCompleted.
    QNetworkAccessManager *versionCheckManager = nullptr;
};
