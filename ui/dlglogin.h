#pragma once

#include "app/backgroundtask.h"

#include <QDialog>

#include <memory>
#include <string>

class QTimer;
class QueueManager;
class Settings;

namespace Ui {
class dlgLogin;
}

// Asks for the account's e-mail address and password and hands them to the
// queue manager, whose pass does the signing in; it shows the pass's
// progress once a second and accepts itself as soon as the manager reports
// that it is signed in. The dialog never talks to the service. At start-up
// no queue timer runs yet, so the dialog runs the passes on a thread of its
// own; from the main window's Account menu the queue timer does.
class dlgLogin final : public QDialog
{
    Q_OBJECT

public:
    explicit dlgLogin(QWidget *parent = nullptr);
    // Stops and joins the background thread.
    ~dlgLogin() override;
    dlgLogin(const dlgLogin &) = delete;
    dlgLogin &operator=(const dlgLogin &) = delete;

    // Neither pointer is owned. With startThread the passes run on a thread
    // of the dialog until it is destroyed.
    void init(Settings *settings, QueueManager *queueManager, bool startThread);
    bool isRememberChecked() const;
    // How often the status line looks at the manager (1 s unless set;
    // tests shorten it).
    void setStatusPeriod(int milliseconds);

    // What the last "Log in" press handed over (UTF-8).
    std::string email;
    std::string password;

public Q_SLOTS:
    void createThread();

private Q_SLOTS:
    void on_btnOK_clicked();
    void on_btnCancel_clicked();
    void on_btnSettings_clicked();
    void on_chkShowPassword_stateChanged(int state);

private:
    void threadFunc();
    // Connected to statusTimer by hand; not a slot, so the by-name
    // connection of the form does not look for a widget of that name.
    void on_windowStatusTimer_Tick();

    std::unique_ptr<Ui::dlgLogin> ui;
    // Runs the passes until its cancel flag is set.
    BackgroundTask loginThread;
    QTimer *statusTimer = nullptr;
    bool m_tried = false; // OK pressed with both fields filled in
    Settings *settings = nullptr;
    QueueManager *queueManager = nullptr;
};
