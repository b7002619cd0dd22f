#include "ui/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/appconfig.h"
#include "app/autostartentry.h"
#include "ui/batchindicator.h"
#include "video/codecprobe.h"
#include "ui/dlgaddmultiplefiles_wrapper.h"
#include "ui/dlgaddnewfolderwizard.h"
#include "ui/dlgsetupwindow.h"
#include "ui/dlgencoder.h"
#include "ui/dlgloudness.h"
#include "ui/loudnesscurvedialog.h"
#include "ui/dlglogin.h"
#include "ui/encoderlistview.h"
#include "ui/fileintake.h"
#include "ui/folderdialogs.h"
#include "queue/journal.h"
#include "ui/queuecards.h"
#include "ui/queuefilewidget.h"
#include "queue/queuemanager.h"
#include "engine/queuescheduler.h"
#include "queue/queuestates.h"
#include "app/settings.h"
#include "app/settingssaver.h"
#include "ui/showinfilemanager.h"
#include "service/tokenmanager.h"
#include "ui/uilog.h"
#include "video/videocodec.h"
#include "video/videofile.h"
#include "video/videosupport.h"
#include "ui/videotasktree.h"
#include "app/ywutil.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cmath>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::MainWindow>()),
      m_trayAvailable(&QSystemTrayIcon::isSystemTrayAvailable),
      m_openInFileManager([this](const QString &path) {
          desktop::showInFileManager(path, this, [this](const QString &folder) {
              notifyUser(tr("Cannot open the folder"),
                         tr("Neither a file manager nor a program for folders opened %1.")
                             .arg(QDir::toNativeSeparators(folder)));
          });
      })
{
    ui->setupUi(this);
    // Developer aids; kept in the form, never shown to users.
    ui->btnTest1->hide();
    ui->btnTest2->hide();
    ui->btnAddFile_Test->hide();
    ui->btnTestWizard->hide();

    // The ffmpeg probe ran at start-up; without a usable ffmpeg dropped
    // videos are refused.
    m_scheduler = std::make_unique<QueueScheduler>(codecIsValid(), ywutil::tempFolder());
    m_cards = std::make_unique<QueueCards>(this, ui->verticalLayout, ui->verticalLayoutDone, ui->verticalLayoutError,
                                           ui->tabWidget, [this](QueueFileWidget *card) { wireCard(card); });
    // The cards' lists took the place of the form's layouts.
    ui->verticalLayout = m_cards->queueList();
    ui->verticalLayoutDone = m_cards->doneTab();
    ui->verticalLayoutError = m_cards->errorTab();
    m_videoRows = std::make_unique<VideoTaskTree>(ui->videoTree);
    m_intake = std::make_unique<FileIntake>(this, *m_scheduler, *m_videoRows);
    m_folderDialogs = std::make_unique<FolderDialogs>();

    // The queue takes what the window grows by; the tabs keep their share
    // until the user moves the split.
    ui->splitter->setStretchFactor(0, 1);
    ui->splitter->setStretchFactor(1, 0);
    ui->splitter->setSizes({2 * height() / 3, height() / 3});
    // Log in and Log out are right also when the menu is opened with the
    // keyboard, which hovers nothing.
    connect(ui->menuAccount, &QMenu::aboutToShow, this, &MainWindow::refreshAccountActions);
    m_batch = std::make_unique<BatchIndicator>(statusBar(), QGuiApplication::desktopFileName().isEmpty()
                                                                ? QStringLiteral("brivasto-desktop")
                                                                : QGuiApplication::desktopFileName());
    // Only a split the user chose is remembered, not the form's guess.
    connect(ui->splitter, &QSplitter::splitterMoved, this, &MainWindow::rememberSplitter);
}

MainWindow::~MainWindow()
{
    stopTimers();
    stopSetupWork();
    // A window discarded before init (log-in cancelled at start-up) writes
    // nothing: the settings file stays as it was.
    if (initialized) {
        if (m_saver) {
            m_saver->setPasswordStored(nullptr);
            m_saver->saveNow();
        }
        if (trayIcon)
            trayIcon->hide();
    }
    qCDebug(lcUi) << "delete video ";
    m_scheduler->endVideoTasks();
    if (initialized) {
        qCDebug(lcUi) << "manager.stop();";
        queueManager->stop();
    }
    // The MP3 encoders report to the scheduler's delete requests from their
    // threads; they end while that list still exists.
    delete ui->encoderList;
    qCDebug(lcUi) << "delete ui ";
    m_folderDialogs.reset();
    m_intake.reset();
    m_videoRows.reset();
    m_cards.reset();
    ui.reset();
    // Waits for a pass that was queued but had not begun yet, then releases
    // the records taken off the list.
    m_scheduler.reset();
}

void MainWindow::setSettings(Settings *settings)
{
    this->settings = settings;
    m_scheduler->setSettings(settings);
}

void MainWindow::setQueueManager(QueueManager *queueManager)
{
    this->queueManager = queueManager;
    m_scheduler->setQueueManager(queueManager);
    m_intake->setQueueManager(queueManager);
}

void MainWindow::init()
{
    Q_ASSERT(settings && queueManager && !initialized);
    initialized = true;

    statusBar()->showMessage(tr("Initializing"));
    m_started.start();

    trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/images/icon.png")), this);
    trayIcon->setObjectName(QStringLiteral("trayicon"));
    trayIcon->setToolTip(windowTitle());
    // Visible even while no tray is up yet: the icon appears once a panel
    // with a tray starts.
    trayIcon->setVisible(true);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::on_trayicon_activated);

    setAcceptDrops(true);

    // The password typed at start-up wins over a remembered one; without
    // either the manager waits for the log-in.
    queueManager->setCredentials(settings->wUsername, settings->sessionPassword.empty() ? settings->wPassword
                                                                                        : settings->sessionPassword);

    tmrWindowStatus = makeTimer("tmrWindowStatus", m_periods.windowStatusMs, &MainWindow::tmr_windowStatus_Tick);
    // The queue tick runs when the queue, a session or a stage says that
    // something changed; its timer only runs while the tick has progress
    // to follow (see tmr_queueManager_Tick).
    m_scheduler->wakeup().setTarget(
        [this] { QMetaObject::invokeMethod(this, [this] { runQueueTick(false); }, Qt::QueuedConnection); });
    tmrQueueManager = makeTimer("tmrQueueManager", 100, &MainWindow::tmr_queueManager_Tick);
    tmrFolderScanner = makeTimer("tmrFolderScanner", m_periods.folderScanMs, &MainWindow::tmr_folderScanner_Tick);
    tmrDeleteRequests = makeTimer("tmrDeleteRequests", m_periods.deleteRequestsMs, &MainWindow::tmr_deleteRequests_Tick);
    tmrVideoQueue = makeTimer("tmrVideoQueue", m_periods.videoQueueMs, &MainWindow::tmr_videoQueue_Tick);
    m_scheduler->setSettingsSaver(m_saver);
    if (m_saver)
        m_saver->setPasswordStored([this] { showKeychainNotice(); });
    m_welcomeTimer.setSingleShot(true);
    connect(&m_welcomeTimer, &QTimer::timeout, this, &MainWindow::tmr_ShowWelcome);
    m_welcomeTimer.start(m_periods.welcomeDelayMs);
    // A password remembered at the start-up's log-in goes to the keychain
    // now, not at exit, so that a refusal is heard while it can be; so does
    // a refusal to read it at start.
    QTimer::singleShot(0, this, &MainWindow::storeRememberedPassword);

    connect(ui->menubar, &QMenuBar::hovered, this, &MainWindow::on_menuBar_hovered);

    m_videoRows->setHeaders();

    versionCheckManager = new QNetworkAccessManager(this);
    connect(versionCheckManager, &QNetworkAccessManager::finished, this, &MainWindow::onDownloadCompleted);
    QTimer::singleShot(m_periods.versionCheckDelayMs, this, &MainWindow::tmr_StartVersionCheck);

    if (settings->showVersionInTitle)
        setWindowTitle(windowTitle() + QStringLiteral(" (") + QString::fromStdString(settings->versionText)
                       + QStringLiteral(")"));

    restoreSplitter();
}

void MainWindow::restoreSplitter()
{
    const QStringList parts = QString::fromStdString(settings->queueSplitterSizes).split(QLatin1Char(','));
    QList<int> sizes;
    for (const QString &part : parts) {
        bool ok = false;
        const int size = part.trimmed().toInt(&ok);
        if (!ok || size < 0 || size > 100000)
            return; // not written by us: the form's split stays
        sizes.append(size);
    }
    if (sizes.size() == ui->splitter->count())
        ui->splitter->setSizes(sizes);
}

void MainWindow::rememberSplitter()
{
    if (!settings || !ui)
        return;
    QStringList parts;
    for (int size : ui->splitter->sizes())
        parts.append(QString::number(size));
    settings->queueSplitterSizes = parts.join(QLatin1Char(',')).toStdString();
}

QTimer *MainWindow::makeTimer(const char *name, int intervalMs, void (MainWindow::*slot)())
{
    auto *timer = new QTimer(this);
    timer->setObjectName(QLatin1String(name));
    connect(timer, &QTimer::timeout, this, slot);
    timer->start(intervalMs);
    return timer;
}

void MainWindow::stopTimers()
{
    // Nothing wakes the queue tick any more either.
    m_ticksStopped = true;
    m_scheduler->wakeup().clear();
    for (QTimer *timer : {tmrWindowStatus, tmrQueueManager, tmrFolderScanner, tmrDeleteRequests, tmrVideoQueue})
        if (timer)
            timer->stop();
}

// ---- The timers -----------------------------------------------------------

void MainWindow::tmr_queueManager_Tick()
{
    runQueueTick(true);
}

void MainWindow::runQueueTick(bool periodic)
{
    if (!queueManager || m_ticksStopped)
        return;
    QueueTickResult result = m_scheduler->queueTick(periodic);
    m_cards->apply(result.cards);
    m_videoRows->show(result.videoRows);
    for (std::unique_ptr<mp3Encoder> &encoder : result.encoders)
        ui->encoderList->addEncoder(encoder.release()); // the list owns it from here
    if (result.batch)
        m_batch->show(*result.batch);
    // The tab titles follow the cards themselves (QueueCards).
    if (result.notice)
        showNotice(*result.notice);
    // Between changes the tick sleeps, unless it has progress to follow.
    if (!tmrQueueManager)
        return;
    if (!m_scheduler->wantsPeriodicTick())
        tmrQueueManager->stop();
    else if (!tmrQueueManager->isActive())
        tmrQueueManager->start();
}

void MainWindow::tmr_folderScanner_Tick()
{
    FolderScanner &scanner = m_scheduler->folderScanner();
    // Closed dialogs wait for a tick with a preset list.
    if (!scanner.canScan())
        return;
    const FolderScanResult result = scanner.tick(m_folderDialogs->takeClosed());
    m_folderDialogs->addRows(result.folders);
    if (result.notice)
        showNotice(*result.notice);
    if (!result.errors.isEmpty())
        showAddErrors(result.errors);
    if (!result.refused.isEmpty())
        showRefused(result.refused);
    showQueuedFolderDialogs();
}

void MainWindow::storeRememberedPassword()
{
    if (!settings)
        return;
    settings->storeRememberedPassword();
    showKeychainNotice();
}

void MainWindow::showKeychainNotice()
{
    const QString notice = settings ? settings->takeKeychainNotice() : QString();
    if (notice.isEmpty())
        return;
    // Not exec(): this runs inside a save, and the timers go on.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Error"), notice, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("keychainNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::showRefused(const QStringList &refused)
{
    // A folder full of FLAC files must still fit in one notice.
    constexpr int shownAtMost = 5;
    QStringList lines = refused.mid(0, shownAtMost);
    if (refused.size() > shownAtMost)
        lines.append(tr("... and %1 more").arg(refused.size() - shownAtMost));
    showNotice(TrayNotice{tr("Files not added"), lines.join(QLatin1Char('\n'))});
    m_refusedStatus = tr(" - Not added: ") + refused.constFirst();
    if (refused.size() > 1)
        m_refusedStatus += tr(" (and %1 more)").arg(refused.size() - 1);
    m_refusedShown.start();
    if (queueManager)
        tmr_windowStatus_Tick();
}

QString MainWindow::refusedStatusText() const
{
    // Long enough to be read, then the line is the service's again.
    if (m_refusedStatus.isEmpty() || !m_refusedShown.isValid() || m_refusedShown.elapsed() > 60000)
        return QString();
    return m_refusedStatus;
}

void MainWindow::showAddErrors(const QString &errors)
{
    // Not exec(): the timers (this one too) go on while the box is up.
    auto *box = new QMessageBox(QMessageBox::Critical, tr("Error adding files"), errors, QMessageBox::Ok,
                                this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::showQueuedFolderDialogs()
{
    const std::vector<std::string> presets = m_scheduler->folderScanner().presets();
    if (presets.empty() || !settings)
        return;
    dlgAddMultipleFiles_Wrapper *opened = m_folderDialogs->showNext(this, presets, *settings);
    if (!opened)
        return;
    opened->restoreMinimized = false;
    if (isMinimized()) {
        // Minimised again when the dialog closes.
        opened->restoreMinimized = true;
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
}

void MainWindow::tmr_videoQueue_Tick()
{
    const VideoTickResult result = m_scheduler->videoTick();
    m_videoRows->show(result.rows);
    for (const VideoAudioOffer &offer : result.offers) {
        // The dialog is modal; it runs after this tick, not inside it, so the
        // ticks that come while it is open find nothing half done.
        QMetaObject::invokeMethod(
            this,
            [this, offer] {
                if (addDroppedFiles(offer.audio, offer.videos))
                    return;
                // Not queued (dialog cancelled, signed out meanwhile): the
                // group's audio will never come back, so its videos are given
                // up together.
                m_videoRows->show(m_scheduler->giveUpVideos(offer.taskIds));
            },
            Qt::QueuedConnection);
    }
    if (result.notice)
        showNotice(*result.notice);
}

void MainWindow::tmr_deleteRequests_Tick()
{
    m_scheduler->deleteRequestsTick();
}

QString MainWindow::statusLineText(int state, const QString &stateName, const QString &loginError, float credit,
                                   const QString &serviceAddress)
{
    // While the manager waits for log-in details the reason matters more
    // than the state's name, even before the first attempt (empty then).
    QString text = state == ManagerState::WaitingForLoginInfo ? loginError : stateName;
    const double rounded = std::round(double(credit) * 100.0) / 100.0;
    const QString creditText = rounded < 0.0 ? tr("Waiting for file submission")
                                             : QString::number(rounded, 'g', 6);
    if (serviceAddress.contains(QLatin1String("https:")))
        text += tr(" - Credit: ") + creditText;
    return text;
}

QString MainWindow::journalStatusText()
{
    // New files wait until their entries are written: say why they do.
    if (Journal *journal = queueManager->journal()) {
        const QString error = journal->lastError();
        if (!error.isEmpty())
            return tr(" - Cannot write the journal: ") + error;
    }
    // For the first minute: long enough to be read, not for the whole day.
    const int resumed = queueManager->resumedCount();
    if (resumed <= 0 || !m_started.isValid() || m_started.elapsed() > 60000)
        return QString();
    return resumed == 1 ? tr(" - 1 file of the last run resumed")
                        : tr(" - %1 files of the last run resumed").arg(resumed);
}

QString MainWindow::offlineText(int secondsToRetry)
{
    return secondsToRetry > 0 ? tr("Offline: retrying in %1 s").arg(secondsToRetry) : tr("Offline: retrying now");
}

void MainWindow::tmr_windowStatus_Tick()
{
    const QString address = QString::fromStdString(queueManager->serviceAddress());
    const Connectivity &connectivity = queueManager->connectivity();
    // Offline, the countdown says more than the state or the last error of
    // the sign-in (both only repeat that nothing answers).
    const bool offline = connectivity.isOffline();
    const int state = offline ? int(ManagerState::Running) : queueManager->state();
    const QString stateName = offline ? offlineText(connectivity.secondsToRetry())
                                      : QString::fromStdString(queueManager->statusText());
    const QString text = statusLineText(state, stateName, queueManager->displayLoginError(),
                                        queueManager->currentCredit(), address);
    statusBar()->showMessage(text + journalStatusText() + refusedStatusText());
}

void MainWindow::showNotice(const TrayNotice &notice)
{
    if (trayIcon)
        trayIcon->showMessage(notice.title, notice.message, QSystemTrayIcon::Information, 10000);
    Q_EMIT trayNoticeShown(notice.title, notice.message);
}

void MainWindow::notifyUser(const QString &title, const QString &message)
{
    if (trayAvailable()) {
        showNotice({title, message});
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, title, message, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("userNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// ---- Closing, the tray, drops ---------------------------------------------

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Hiding only makes sense while a tray icon can bring the window back;
    // without one the program would run on, unreachable.
    const bool toTray = settings && settings->hideWhenClosed && !quitRequested && trayAvailable();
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

void MainWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The dialogs are modal; run inside the drop handler they would keep the
    // drag source (a file manager) blocked until they close.
    QMetaObject::invokeMethod(
        this, [this, urls] { addDroppedFiles(urls); }, Qt::QueuedConnection);
}

bool MainWindow::addSingleFile(const QString &source, const QString &destination)
{
    return m_intake->addSingleFile(source, destination);
}

bool MainWindow::addDroppedFiles(const QList<QUrl> &urls, const QStringList &namingPaths)
{
    return m_intake->addDroppedFiles(urls, namingPaths);
}

void MainWindow::on_btnAddSingleFile_clicked()
{
    addSingleFile(QString(), QString());
}

void MainWindow::on_actionAdd_file_to_queue_triggered()
{
    addSingleFile(QString(), QString());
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

void MainWindow::openExplorer(const QString &path)
{
    if (!path.isEmpty() && m_openInFileManager)
        m_openInFileManager(path);
}

// ---- The Queue menu and the video tree --------------------------------------

void MainWindow::on_actionClear_done_error_triggered()
{
    if (!queueManager)
        return;
    const ClearResult cleared = m_scheduler->clearFinished();
    m_videoRows->show(cleared.videoRows);
    m_cards->remove(cleared.removedFiles);
    ui->encoderList->clearFinished();
}

void MainWindow::on_actionResubmit_files_with_errors_triggered()
{
    if (!queueManager)
        return;
    m_scheduler->resubmitFailed();
}

void MainWindow::on_videoTree_itemDoubleClicked(QTreeWidgetItem *item, int column)
{
    if (!item)
        return;
    const qint32 id = VideoTaskTree::taskIdOf(*item);
    qCDebug(lcUi).noquote() << QStringLiteral("Clicked; ") + QString::number(id);
    const videoSupport *videos = m_scheduler->videoQueue();
    const videoFile *task = videos ? videos->findById(id) : nullptr;
    if (!task)
        return;
    openExplorer(m_videoRows->isResultColumn(column) ? task->outputVideoPath : task->sourcePath);
}

// ---- The cards ----------------------------------------------------------------

QueueFileWidget *MainWindow::createQueueFileWidget(int fileID)
{
    return m_cards->create(fileID);
}

QueueFileWidget *MainWindow::findQueueWidget(int fileID) const
{
    return m_cards->find(fileID);
}

void MainWindow::wireCard(QueueFileWidget *card)
{
    connect(card, &QueueFileWidget::queueFileClick, this, &MainWindow::queueFileClick);
    // Direct: the receiver fills in the menu through the reference.
    connect(card, &QueueFileWidget::queueFileContextMenuShow, this, &MainWindow::on_queueFileContextMenuShow,
            Qt::DirectConnection);
    connect(card, &QueueFileWidget::queueFileContextMenuClicked, this, &MainWindow::on_queueFileContextMenuClicked);
}

void MainWindow::queueFileClick(int fileID, int buttonN, bool doubleClick)
{
    if (buttonN != Qt::LeftButton)
        return;
    if (!doubleClick) {
        // A click on a done file with normalised results shows their
        // loudness, once it is clear that no double click follows.
        m_curveClickFile = fileID;
        QTimer::singleShot(QApplication::doubleClickInterval(), this, [this, fileID] {
            if (m_curveClickFile == fileID)
                showLoudnessCurves(fileID);
            m_curveClickFile = 0;
        });
        return;
    }
    m_curveClickFile = 0;
    QueuedFile *file = queueManager->findFile(fileID);
    if (!file)
        return;
    QString path;
    if (file->state() == FileState::Done) {
        path = QString::fromStdString(file->destination());
        if (path.isEmpty() && !file->additionalOutputs.empty())
            path = QString::fromStdString(file->additionalOutputs.back());
    } else {
        path = QString::fromStdString(file->source());
    }
    openExplorer(path);
}

void MainWindow::showLoudnessCurves(int fileID)
{
    QueuedFile *file = queueManager->findFile(fileID);
    if (!file || file->state() != FileState::Done)
        return;
    QStringList normalised;
    for (std::size_t i = 0; i < file->additionalOutputs.size() && i < file->additionalOutputFigures.size(); ++i)
        if (!file->additionalOutputFigures[i].empty())
            normalised.append(QString::fromStdString(file->additionalOutputs[i]));
    if (normalised.isEmpty())
        return;
    auto *dialog = new LoudnessCurveDialog(normalised, this);
    dialog->show();
}

void MainWindow::on_queueFileContextMenuShow(QueueFileWidget *sender, int fileID, bool &show)
{
    show = false;
    QueuedFile *file = queueManager->findFile(fileID);
    if (!file || !sender)
        return;
    QueueCards::showMenuOffer(*sender, QueueCards::menuOffer(*file));
    show = true;
}

void MainWindow::on_queueFileContextMenuClicked(QueueFileWidget *sender, int fileID, const QString &mnuName)
{
    qCDebug(lcUi).noquote() << QStringLiteral("clicked: ") + mnuName;
    QueuedFile *file = queueManager->findFile(fileID);
    if (!file)
        return;
    const QueueCards::MenuOffer offer = QueueCards::menuOffer(*file);

    if (mnuName == QLatin1String("mnuRemove")) {
        if (!offer.remove)
            return;
        m_cards->remove(sender ? sender : m_cards->find(fileID));
        m_scheduler->removeFile(fileID);
    } else if (mnuName == QLatin1String("mnuOpenOutput")) {
        QString path = QString::fromStdString(file->destination());
        if (path.isEmpty() && !file->additionalOutputs.empty())
            path = QString::fromStdString(file->additionalOutputs.front());
        openExplorer(path);
    } else if (mnuName == QLatin1String("mnuOpenInput")) {
        QString path = QString::fromStdString(file->originalSource());
        if (path.isEmpty())
            path = QString::fromStdString(file->source());
        openExplorer(path);
    } else if (mnuName == QLatin1String("mnuPause")) {
        m_scheduler->togglePause(fileID);
    } else if (mnuName == QLatin1String("mnuReSubmit")) {
        if (!offer.submit)
            return;
        if (file->state() == FileState::Done) {
            // The finished file stays as it is; its source is offered again
            // in the add-file dialog, outside the menu's own event handling.
            QMetaObject::invokeMethod(
                this, [this, fileID] { m_intake->submitWithAnotherPreset(fileID); }, Qt::QueuedConnection);
            return;
        }
        m_scheduler->resubmit(fileID);
    }
}

// ---- The Account menu ---------------------------------------------------------

void MainWindow::on_menuBar_hovered(QAction *action)
{
    if (!action || action->menu() != ui->menuAccount)
        return;
    refreshAccountActions();
}

void MainWindow::refreshAccountActions()
{
    if (!queueManager)
        return;
    const bool loggedIn = queueManager->isLoggedIn();
    ui->actionLog_in->setEnabled(!loggedIn);
    ui->actionLog_out->setEnabled(loggedIn);
}

void MainWindow::on_actionLog_in_triggered()
{
    if (queueManager->state() != ManagerState::WaitingForLoginInfo)
        return;
    // Log-out switched automatic log-in off; the user asks for it again.
    queueManager->allowLogIn();
    // The queue tick keeps running the passes that sign in, so the dialog
    // needs no thread of its own.
    dlgLogin dialog(this);
    dialog.init(settings, queueManager, false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    settings->wUsername = dialog.email;
    settings->sessionPassword = dialog.password;
    if (dialog.isRememberChecked()) {
        settings->wPassword = dialog.password;
        settings->rememberPassword = true;
        storeRememberedPassword();
    }
}

void MainWindow::on_actionLog_out_triggered()
{
    if (!queueManager->isSignedInOrTrying())
        return;
    queueManager->setCredentials(settings->wUsername, std::string());
    settings->wPassword.clear();
    settings->sessionPassword.clear();
    queueManager->logOut();
}

// ---- File -> Setup and the first-run folder wizard: both change what the
// program remembers, so both ask for the settings to be saved soon.

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void MainWindow::requestSettingsSave()
{
    if (m_saver)
        m_saver->requestSave();
}

void MainWindow::stopSetupWork()
{
    m_welcomeTimer.stop();
    m_codecProbe.reset();
}

void MainWindow::on_actionSetup_triggered()
{
    dlgSetupWindow dialog(this);
    dialog.prepare(settings, queueManager->presets(), queueManager);
    dialog.setModal(true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    applySetup(dialog);
}

void MainWindow::applySetup(const dlgSetupWindow &dialog)
{
    // Records of folders that stay keep their scanned files; the queue is
    // not touched.
    settings->applyScanPaths(dialog.scanPaths());
    settings->hideWhenClosed = dialog.hideWhenClosed();
    settings->parallelJobs = dialog.parallelJobs();
    queueManager->setParallelJobs(settings->parallelJobs);
    settings->resetOnExit = dialog.resetSettings();
    const AutostartEntry autostart;
    QString autostartError;
    if (dialog.startAtLogin() != autostart.isEnabled()
        && !autostart.setEnabled(dialog.startAtLogin(), QCoreApplication::applicationFilePath(), autostartError)) {
        qCWarning(lcUi).noquote() << "Start at login not changed:" << autostartError;
        QMessageBox::warning(this, tr("Start at login"), autostartError);
    }
    settings->FFMPEGPath = dialog.ffmpegFolder().toStdString();
    recheckCodec(dialog.ffmpegFolder());

    if (dialog.userName() != settings->wUsername || dialog.password() != settings->wPassword) {
        settings->wUsername = dialog.userName();
        settings->wPassword = dialog.password();
        queueManager->setCredentials(settings->wUsername, settings->wPassword);
    }
    requestSettingsSave();
}

void MainWindow::recheckCodec(const QString &folder)
{
    if (!m_codecProbe) {
        m_codecProbe = std::make_unique<CodecProbe>();
        connect(m_codecProbe.get(), &CodecProbe::finished, this,
                [this](const QString &probed, bool, const QString &versionText) {
                    setCodecFolder(probed, versionText);
                    const bool valid = codecIsValid();
                    qCDebug(lcUi).noquote() << QStringLiteral("codecValid ") + yesNo(valid) << "updated to" << probed;
                    if (videoSupport *videos = m_scheduler->videoQueue())
                        videos->setEnabled(valid);
                    qCDebug(lcUi).noquote() << QStringLiteral("video enabled ") + yesNo(valid);
                });
    }
    // A later setup replaces a probe still running: only its folder counts.
    m_codecProbe->start(folder);
}

void MainWindow::tmr_ShowWelcome()
{
    if (!settings->scanPathsCopy().empty() || !settings->showFirstTime_AddWatchFolderDialog)
        return;
    dlgAddNewFolderWizard wizard(true, this);
    wizard.setQueueManager(queueManager);
    wizard.setSettings(settings);
    if (wizard.exec() == QDialog::Accepted) {
        ScanPath folder;
        folder.path = wizard.inputFolder();
        folder.outputPath = wizard.outputFolder();
        folder.preset = wizard.preset().toStdString();
        settings->addScanPath(folder);
    } else {
        settings->showFirstTime_AddWatchFolderDialog = wizard.showAgain();
    }
    requestSettingsSave();
}

// ---- The Tools and Help menus and the update check.

// Both tools are windows of their own beside the queue: not modal, a new
// one for each use; closing one only hides it.
std::function<void(const QString &)> MainWindow::ownOutputRegistrar()
{
    return [this](const QString &path) { m_scheduler->ownOutputs().registerOwnOutput(path); };
}

void MainWindow::on_actionMP3_Encoder_triggered()
{
    auto *dialog = new dlgEncoder(this);
    dialog->setOutputRegistrar(ownOutputRegistrar());
    dialog->presetBitrate(QString::fromStdString(settings->defaultMp3BitRate));
    dialog->show();
}

void MainWindow::on_actionLoudness_normalizer_triggered()
{
    auto *dialog = new dlgLoudness(this);
    dialog->setOutputRegistrar(ownOutputRegistrar());
    dialog->setTruePeakCeiling(settings->loudnessTruePeakCeiling);
    connect(dialog, &dlgLoudness::truePeakCeilingChanged, this, [this](double dbtp) {
        settings->loudnessTruePeakCeiling = dbtp;
        requestSettingsSave();
    });
    dialog->show();
}

void MainWindow::on_actionAbout_triggered()
{
    QMessageBox::about(this, tr("About"),
                       tr("Brivasto desktop client \n\nVersion: ")
                           + QString::fromStdString(settings->versionText));
}

void MainWindow::tmr_StartVersionCheck()
{
    // Without a published address (no curversionurl.txt) nothing is asked.
    updatecheck::start(*versionCheckManager, QString::fromStdString(settings->updateCheckUrl),
                       m_versionCheckTimeoutMs);
}

void MainWindow::onDownloadCompleted(QNetworkReply *reply)
{
    const updatecheck::Outcome outcome =
        updatecheck::read(*reply, settings->versionNumber, QString::fromStdString(settings->webSiteUrl));
    reply->deleteLater();

    QLabel *label = ui->lblNewVersion;
    if (outcome.kind == updatecheck::Outcome::Failed) {
        label->setText(tr("Please check manually for software update"));
        return;
    }
    if (outcome.kind != updatecheck::Outcome::NewVersion)
        return;
    settings->webSiteUrl = outcome.downloadPage.toStdString();
    qCDebug(lcUi).noquote() << "New version announced:" << outcome.notice;
    label->setTextFormat(Qt::RichText);
    label->setText(updatecheck::linkText(outcome.downloadPage, outcome.notice));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                   | Qt::LinksAccessibleByKeyboard);
    // Opens the page in the system browser.
    label->setOpenExternalLinks(true);
}
