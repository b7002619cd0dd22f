// File -> Setup and the first-run folder wizard: both change what the
// program remembers, so both ask for the settings to be saved soon.
#include "mainwindow.h"

#include "debouncedsave.h"
#include "dlgaddnewfolderwizard.h"
#include "dlgsetupwindow.h"
#include "queuemanager.h"
#include "settings.h"
#include "uilog.h"
#include "videocodec.h"
#include "videosupport.h"

#include <QDir>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void MainWindow::requestSettingsSave()
{
    // Null once stopSetupWork() has run, so a late request is dropped.
    if (m_settingsSave)
        m_settingsSave->requestSave();
}

// Shutdown order matters: with the timer stopped first, the welcome wizard can't open from it once
// the saver is gone.
void MainWindow::stopSetupWork()
{
    m_welcomeTimer.stop();
    // The exit save covers a pending one.
    m_settingsSave.reset();
    // Deleting the watcher drops its connection, so a check still running can no longer call back
    // into the window. With no check pending this deletes null, which does nothing.
    delete m_codecRecheck.data();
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
    settings->resetOnExit = dialog.resetSettings();
    settings->FFMPEGPath = dialog.ffmpegFolder().toStdString();
    recheckCodec(dialog.ffmpegFolder());

    // A change to either value stores both and hands them to the queue manager as a pair; an
    // unchanged login leaves its credentials alone.
    if (dialog.userName() != settings->wUsername || dialog.password() != settings->wPassword) {
        settings->wUsername = dialog.userName();
        settings->wPassword = dialog.password();
        queueManager->setCredentials(settings->wUsername, settings->wPassword);
    }
    requestSettingsSave();
}

// The check runs on a pool thread and its result is applied on the GUI thread, after applySetup()
// has already asked for the save.
void MainWindow::recheckCodec(const QString &folder)
{
    auto *watcher = new QFutureWatcher<QString>(this);
    m_codecRecheck = watcher;
    // Connected before setFuture(), so even a check that ends at once is noticed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, folder] {
        watcher->deleteLater();
        // If folder A is still being checked when B is chosen, the pointer names B's watcher and
        // A's late answer is discarded.
        if (m_codecRecheck != watcher)
            return; // a later setup asked about another folder
        setCodecFolder(folder, watcher->result());
        const bool valid = codecIsValid();
        qCDebug(lcUi).noquote() << QStringLiteral("codecValid ") + yesNo(valid) << "updated to" << folder;
        videoQueue()->setEnabled(valid);
        qCDebug(lcUi).noquote() << QStringLiteral("video enabled ") + yesNo(valid);
    });
    // The worker holds its own copy of the folder and touches no window member.
    watcher->setFuture(QtConcurrent::run([folder] {
        QString versionText;
        checkCodec(folder, versionText);
        return versionText;
    }));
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
        // Read only on refusal; after acceptance the added folder itself keeps the wizard away.
        settings->showFirstTime_AddWatchFolderDialog = wizard.showAgain();
    }
    requestSettingsSave();
}
