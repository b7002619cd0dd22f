#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "appconfig.h"
#include "queuefilewidget.h"
#include "queuemanager.h"
#include "settings.h"
#include "uilog.h"
#include "videocodec.h"
#include "videosupport.h"
#include "ywutil.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QIcon>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidgetItem>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      trayAvailable(&QSystemTrayIcon::isSystemTrayAvailable),
      openInFileManager([this](const QString &path) { ywutil::showInFileManager(path, this); }),
      ui(std::make_unique<Ui::MainWindow>())
{
    ui->setupUi(this);
    // Developer aids; kept in the form, never shown to users.
    ui->btnTest1->hide();
    ui->btnTest2->hide();
    ui->btnAddFile_Test->hide();
    ui->btnTestWizard->hide();

    // The ffmpeg probe ran at start-up; without a usable ffmpeg dropped
    // videos are refused.
    m_videoSupport = std::make_unique<videoSupport>(codecIsValid(), ywutil::tempFolder());
}

MainWindow::~MainWindow()
{
    stopTimers();
    // A window discarded before init (log-in cancelled at start-up) writes
    // nothing: the settings file stays as it was.
    if (initialized) {
        saveSettingsNow();
        if (trayIcon)
            trayIcon->hide();
    }
    qCDebug(lcUi) << "delete video ";
    m_videoSupport.reset();
    if (initialized) {
        qCDebug(lcUi) << "manager.stop();";
        queueManager->stop();
        // The manager outlives the window; its callback must not.
        queueManager->setFileAddedCallback(nullptr);
    }
    // The MP3 encoders report to deleteRequests from their threads; they end
    // while that list still exists.
    delete ui->encoderList;
    qCDebug(lcUi) << "delete ui ";
    ui.reset();
    // A pass that was queued but had not begun yet still runs (and finds
    // the manager stopped); nothing it touches may go before it ends.
    queuePass.waitForFinished();
    syncWithPass();
    removedFiles.clear();
    queueWidgets.clear();
}

void MainWindow::init()
{
    Q_ASSERT(settings && queueManager && !initialized);
    initialized = true;

    statusBar()->showMessage(QStringLiteral("Initializing"));

    trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/images/icon.png")), this);
    trayIcon->setObjectName(QStringLiteral("trayicon"));
    trayIcon->setToolTip(windowTitle());
    // Visible even while no tray is up yet: the icon appears once a panel
    // with a tray starts.
    trayIcon->setVisible(true);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::on_trayicon_activated);

    setAcceptDrops(true);

    queueManager->setFileAddedCallback(
        [this](const std::string &destination) { queue_newDestFileAdded(destination); });
    // The password typed at start-up wins over a remembered one; without
    // either the manager waits for the log-in.
    queueManager->setCredentials(settings->wUsername, settings->sessionPassword.empty() ? settings->wPassword
                                                                                        : settings->sessionPassword);

    tmrWindowStatus = makeTimer(1000, &MainWindow::tmr_windowStatus_Tick);
    tmrQueueManager = makeTimer(100, &MainWindow::tmr_queueManager_Tick);
    tmrFolderScanner = makeTimer(1000, &MainWindow::tmr_folderScanner_Tick);
    tmrDeleteRequests = makeTimer(1000, &MainWindow::tmr_deleteRequests_Tick);
    tmrVideoQueue = makeTimer(1000, &MainWindow::tmr_videoQueue_Tick);

    connect(ui->menubar, &QMenuBar::hovered, this, &MainWindow::on_menuBar_hovered);

    ui->videoTree->setHeaderLabels({QStringLiteral("Video name"), QStringLiteral("Path"),
                                    QStringLiteral("Status"), QStringLiteral("Result")});

    versionCheckManager = new QNetworkAccessManager(this);
    connect(versionCheckManager, &QNetworkAccessManager::finished, this, &MainWindow::onDownloadCompleted);
    QTimer::singleShot(500, this, &MainWindow::tmr_StartVersionCheck);

    if (settings->showVersionInTitle)
        setWindowTitle(windowTitle() + QStringLiteral(" (") + QString::fromStdString(settings->versionText)
                       + QStringLiteral(")"));
}

QTimer *MainWindow::makeTimer(int intervalMs, void (MainWindow::*slot)())
{
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, slot);
    timer->start(intervalMs);
    return timer;
}

void MainWindow::stopTimers()
{
    for (QTimer *timer : {tmrWindowStatus, tmrQueueManager, tmrFolderScanner, tmrDeleteRequests, tmrVideoQueue})
        if (timer)
            timer->stop();
}

bool MainWindow::saveSettingsNow()
{
    if (!settings || !queueManager)
        return false;
    // The address in use is what the next start should try first.
    settings->apiURL = queueManager->serviceAddress();
    return appconfig::saveSettingsOnExit(*settings);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Hiding only makes sense while a tray icon can bring the window back;
    // without one the program would run on, unreachable.
    const bool toTray = settings && settings->hideWhenClosed && !quitRequested && trayIcon && trayAvailable();
    if (toTray) {
        event->ignore();
        hide();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::on_actionQuit_triggered()
{
    quitRequested = true;
    close();
}

void MainWindow::on_trayicon_activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    qCDebug(lcUi) << "double click";
    showNormal();
    activateWindow();
}

void MainWindow::on_videoTree_itemDoubleClicked(QTreeWidgetItem *item, int column)
{
    if (!item)
        return;
    const qint32 id = item->data(0, Qt::UserRole).toInt();
    qCDebug(lcUi).noquote() << QStringLiteral("Clicked; ") + QString::number(id);
    const videoFile *task = m_videoSupport->findById(id);
    if (!task)
        return;
    const bool resultColumn = column == ui->videoTree->columnCount() - 1;
    openExplorer(resultColumn ? task->outputVideoPath : task->sourcePath);
}

void MainWindow::openExplorer(const QString &path)
{
    if (!path.isEmpty() && openInFileManager)
        openInFileManager(path);
}

void MainWindow::registerOwnOutput(const QString &path)
{
    if (!settings)
        return;
    // The folder records are shared with worker code; change them only
    // under their lock.
    std::lock_guard<std::mutex> lock(settings->settingsMutex);
    for (ScanPath &scanPath : settings->scanPaths)
        scanPath.registerIfInFolder(path);
}

void MainWindow::queue_newDestFileAdded(const std::string &destination)
{
    const QString path = QString::fromStdString(destination);
    qCDebug(lcUi).noquote() << QStringLiteral("queue_newDestFileAdded ") + path;
    registerOwnOutput(path);
}
