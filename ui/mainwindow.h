#pragma once

#include "app/updatecheck.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

class BatchIndicator;
class FileIntake;
class FolderDialogs;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QTreeWidgetItem;
class QueueCards;
class QueueFileWidget;
class QueueManager;
class QueueScheduler;
class CodecProbe;
class Settings;
class SettingsSaver;
class dlgSetupWindow;
class VideoTaskTree;
struct TrayNotice;

namespace Ui {
class MainWindow;
}

// The client's one top-level window: the queue, the finished and failed
// files, the video tasks and the MP3 jobs, the tray icon, and the five
// timers that drive the whole client. It is a view: each timer slot asks
// the queue scheduler (the engine behind the window) to do its work and
// shows what the scheduler reports on the cards, the tabs, the tray and the
// video tree. The start-up creates it before the log-in, then hands it the
// settings and the queue manager (neither is owned) and calls init() once
// before showing it.
//
// The parts it is built from: QueueCards (the queue list and the Done and
// Error tabs), VideoTaskTree (the "Video tasks" tab), FileIntake (adding
// and dropping files), FolderDialogs (the watched folders' new-files
// dialogs) and the QueueScheduler it owns.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow &) = delete;
    MainWindow &operator=(const MainWindow &) = delete;

    // Both must be set before init(); neither is owned.
    void setSettings(Settings *settings);
    void setQueueManager(QueueManager *queueManager);
    // Set before init(), not owned, outlives the window: the setup dialog,
    // the folder wizard and the watched folders' records ask it for a save
    // soon, and the window's end for the exit save. Without one nothing is
    // saved.
    void setSettingsSaver(SettingsSaver *saver) { m_saver = saver; }

    // How long the window's own timers wait, in ms: the watched-folder
    // scan, the video queue, the delete requests and the status line run
    // once per period; the first-run welcome and the version check come
    // once, that long after init(). Tests shorten them. Before init().
    struct Periods
    {
        int folderScanMs = 1000;
        int videoQueueMs = 1000;
        int deleteRequestsMs = 1000;
        int windowStatusMs = 1000;
        int welcomeDelayMs = 500;
        int versionCheckDelayMs = 500;
    };
    void setPeriods(const Periods &periods) { m_periods = periods; }

    // Once, after the pointers are set: status line, tray icon, drops, the
    // queue manager's callback and credentials, the timers, the Account menu
    // rule, the video tree headers and the title.
    void init();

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

    // A tray icon is there to bring a hidden window back.
    bool trayAvailable() const { return trayIcon && m_trayAvailable && m_trayAvailable(); }

    // Tells the user something that needs no answer: a tray notice where a
    // tray shows one, else a message box that does not block.
    void notifyUser(const QString &title, const QString &message);

    // The card of a file: made on its file's first tick (the window is the
    // parent and the receiver of its signals), found by file ID.
    QueueFileWidget *createQueueFileWidget(int fileID);
    QueueFileWidget *findQueueWidget(int fileID) const;

    // Card signals (direct connections; show is written by the receiver).
    void on_queueFileContextMenuShow(QueueFileWidget *sender, int fileID, bool &show);
    void on_queueFileContextMenuClicked(QueueFileWidget *sender, int fileID, const QString &mnuName);
    void queueFileClick(int fileID, int buttonN, bool doubleClick);
    // The loudness curves of a done file's normalised results, in a window.
    void showLoudnessCurves(int fileID);

    void on_trayicon_activated(QSystemTrayIcon::ActivationReason reason);
    // The Account menu enables "Log in" or "Log out" as the account stands.
    void on_menuBar_hovered(QAction *action);

    // What the status line adds of the journal: a write error, or for a
    // while after the start " - N files of the last run resumed".
    QString journalStatusText();
    // Status line text for a manager state name, its log-in error, the
    // credit (-1: none reported yet) and the service address in use.
    static QString statusLineText(int state, const QString &stateName, const QString &loginError,
                                  float credit, const QString &serviceAddress);
    // What the status line says instead of the state while the service
    // cannot be reached: "Offline: retrying in N s", counting down to the
    // next attempt (0: one is under way).
    static QString offlineText(int secondsToRetry);

    // The engine behind the window.
    QueueScheduler &scheduler() const { return *m_scheduler; }

    // Seams for tests and for desktops without a tray or a file manager.
    // By default: QSystemTrayIcon::isSystemTrayAvailable and
    // desktop::showInFileManager.
    void setTrayAvailability(std::function<bool()> available) { m_trayAvailable = std::move(available); }
    void setFileManagerOpener(std::function<void(const QString &path)> open) { m_openInFileManager = std::move(open); }
    // Gives up on the published version text after this long.
    void setVersionCheckTimeout(int milliseconds) { m_versionCheckTimeoutMs = milliseconds; }

Q_SIGNALS:
    // Every tray notice the window shows (also while no tray is there).
    void trayNoticeShown(const QString &title, const QString &message);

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

    void on_btnAddSingleFile_clicked();
    void on_actionAdd_file_to_queue_triggered();
    void on_actionQuit_triggered();
    void on_actionClear_done_error_triggered();
    void on_actionResubmit_files_with_errors_triggered();
    void on_actionLog_in_triggered();
    void on_actionLog_out_triggered();
    void on_actionSetup_triggered();
    void on_videoTree_itemDoubleClicked(QTreeWidgetItem *item, int column);
    // Once, 500 ms after init: the folder wizard while nothing is watched.
    void tmr_ShowWelcome();
    void on_actionMP3_Encoder_triggered();
    void on_actionLoudness_normalizer_triggered();
    void on_actionAbout_triggered();
    // Once, 500 ms after init: asks for the published version text.
    void tmr_StartVersionCheck();
    // Its reply: a newer version turns lblNewVersion into a link.
    void onDownloadCompleted(QNetworkReply *reply);

private:
    void refreshAccountActions();
    // The split between the queue and the tabs, from and into the settings
    // (written with them).
    void restoreSplitter();
    void rememberSplitter();
    void wireCard(QueueFileWidget *card);
    void showNotice(const TrayNotice &notice);
    void openExplorer(const QString &path);
    // For the tools: registers a file they are about to write as the client's own.
    std::function<void(const QString &)> ownOutputRegistrar();
    // Named after its slot (tmrFolderScanner ...), so a test finds it.
    QTimer *makeTimer(const char *name, int intervalMs, void (MainWindow::*slot)());
    void stopTimers();
    // The queue tick: periodic from its timer, or woken by a change of the
    // queue, a session or a local stage.
    void runQueueTick(bool periodic);
    // The last step of the folder scanner's tick: at most one watched
    // folder's new-files dialog opens, bringing a minimised window back.
    void showQueuedFolderDialogs();
    void showAddErrors(const QString &errors);
    // The keychain brought up to date when the credentials changed (a
    // no-op otherwise), then showKeychainNotice().
    void storeRememberedPassword();
    // Once a run, the keychain's refusal to store or read the password.
    void showKeychainNotice();
    // Watched-folder files that cannot be submitted: a tray notice, and for
    // a while the status line, which is there without a tray too.
    void showRefused(const QStringList &refused);
    QString refusedStatusText() const;
    void applySetup(const dlgSetupWindow &dialog);
    // At destruction: nothing of this may run inside the exit save, which
    // can wait in a local event loop for the keychain.
    void stopSetupWork();
    // After the setup dialog and the first-run wizard.
    void requestSettingsSave();
    // Probes ffmpeg in folder off the GUI thread, then switches video
    // support on or off.
    void recheckCodec(const QString &folder);

    bool quitRequested = false;
    std::unique_ptr<Ui::MainWindow> ui;
    QSystemTrayIcon *trayIcon = nullptr;
    Settings *settings = nullptr;
    QueueManager *queueManager = nullptr;
    std::unique_ptr<QueueScheduler> m_scheduler;
    std::unique_ptr<QueueCards> m_cards;
    std::unique_ptr<VideoTaskTree> m_videoRows;
    std::unique_ptr<FileIntake> m_intake;
    std::unique_ptr<FolderDialogs> m_folderDialogs;
    std::unique_ptr<BatchIndicator> m_batch;
    QTimer *tmrWindowStatus = nullptr;
    QTimer *tmrQueueManager = nullptr;
    bool m_ticksStopped = false;
    QTimer *tmrFolderScanner = nullptr;
    QTimer *tmrVideoQueue = nullptr;
    QTimer *tmrDeleteRequests = nullptr;
    bool initialized = false;
    Periods m_periods;
    std::function<bool()> m_trayAvailable;
    std::function<void(const QString &path)> m_openInFileManager;
    SettingsSaver *m_saver = nullptr;
    int m_curveClickFile = 0; // a click that may still become a double click
    QTimer m_welcomeTimer; // tmr_ShowWelcome, once
    QElapsedTimer m_started; // since init(), for the resumed files' notice
    QString m_refusedStatus;  // the latest files not added from a watched folder
    QElapsedTimer m_refusedShown;
    // Re-checks ffmpeg after the setup dialog; made on first use.
    std::unique_ptr<CodecProbe> m_codecProbe;
    // Created in init; its finished() goes to onDownloadCompleted.
    QNetworkAccessManager *versionCheckManager = nullptr;
    int m_versionCheckTimeoutMs = updatecheck::defaultTimeoutMs;
};
