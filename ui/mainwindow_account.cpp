// The Account menu: signing in again after a log-out, and logging out.
#include "mainwindow.h"

#include "dlglogin.h"
#include "queuemanager.h"
#include "queuestates.h"
#include "settings.h"
#include "tokenmanager.h"

#include <QAction>
#include <QMenuBar>

#include "ui_mainwindow.h"

void MainWindow::on_menuBar_hovered(QAction *action)
{
    if (!action || action->text() != QLatin1String("Account"))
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
    queueManager->tokens().loginEnabled = true;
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
    }
}

void MainWindow::on_actionLog_out_triggered()
{
    // Running, Waiting For Login Info and Getting presets: signed in or
    // trying to.
    if ((queueManager->state() & 1) == 0)
        return;
    queueManager->setCredentials(settings->wUsername, std::string());
    settings->wPassword.clear();
    settings->sessionPassword.clear();
    queueManager->logOut();
}
