#pragma once

#include <QFuture>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QTimer;
class QTreeWidgetItem;
class QueueFileWidget;
class QueueManager;
class QueuedFile;
class Settings;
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
//   mainwindow_scheduler.cpp    the queue tick
//   mainwindow_scanner.cpp      the watched-folder tick
//   mainwindow_results.cpp      the video and delete-request ticks
//   mainwindow_intake.cpp       dropped files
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
};
