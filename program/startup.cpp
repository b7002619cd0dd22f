/*
 * Carries out the start-up steps one by one, from trusting certificates to showing the main
 * window, and takes the window and the audio library down again. The steps share no state of their
 * own: they work on the Settings, Journal and QueueManager that the caller owns and must keep
 * alive. A step the program cannot do without returns false or nullptr; the others log or show a
 * warning and carry on. Texts of warnings are built apart from the boxes that show them.
 */
#include "program/startup.h"

#include "app/appconfig.h"
#include "app/applog.h"
#include "audio/audiolib.h"
#include "ui/dlglogin.h"
#include "queue/journal.h"
#include "ui/mainwindow.h"
#include "queue/queuemanager.h"
#include "app/settings.h"
#include "service/tokenmanager.h"
#include "video/videocodec.h"
#include "service/webapi.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QIcon>
#include <QMessageBox>

#include <iostream>

bool probeTokenLibrary(std::string &text)
{
    tokenManager probe;
    return probe.testCall(text);
}

// False stands for two cases, no file and a file without a usable certificate; only the second is
// logged as a warning.
bool trustServiceCertificates(const QString &path)
{
    if (!QFile::exists(path))
        return false;
    const bool trusted = WebAPI::initTls(path);
    if (trusted)
        qCDebug(lcApp).noquote() << "Trusting the service CA certificates of" << path;
    else
        qCWarning(lcApp).noquote() << "No usable CA certificate in" << path;
    return trusted;
}

// The settings come first because createSessions takes parallelJobs from them. The probe runs
// before the sessions are made, so a failed probe leaves none behind. A failure of createSessions
// returns false without a message box from here.
bool initializeStartup(Settings &settings, QueueManager &queueManager, const TokenLibraryProbe &probe)
{
    // A missing or unreadable file leaves the defaults: not an error. One
    // that is there but unreadable or damaged is worth a word, once.
    settings.loadSettings(appconfig::settingsFilePath());
    reportSettingsProblem(settings.loadProblem());
    appconfig::readUpdateCheckUrl(settings);
    appconfig::settleServiceAddress(settings);

    std::string probeText;
    if (!probe(probeText)) {
        QMessageBox::critical(nullptr, QCoreApplication::translate("Startup", "Error"),
                              QCoreApplication::translate("Startup", "Error loading token lib"), QMessageBox::Ok);
        return false;
    }
    qCDebug(lcApp) << "Token lib OK";

    if (!queueManager.createSessions(defaultServiceUrl, settings.parallelJobs))
        return false;
    qCDebug(lcApp) << "manager Init OK";
    return true;
}

// The copy's path decides the ending. With a copy, the file may be rewritten at exit, since its
// old content is kept. Without one, the text says that changes of this session are not saved, and
// names the defaults only when the file was not Damaged.
QString settingsProblemText(const SettingsLoadProblem &problem)
{
    const QString what = problem.kind == SettingsLoadProblem::Damaged
        ? QCoreApplication::translate("Startup", "The settings file could not be read completely:")
        : QCoreApplication::translate("Startup", "The settings file cannot be read:");
    // Both values go in with one arg call, so a path that itself contains "%2" is not taken for a
    // placeholder.
    QString text = what + QStringLiteral("\n%1\n(%2)\n\n").arg(problem.filePath, problem.reason);
    if (!problem.copyPath.isEmpty()) {
        text += QCoreApplication::translate("Startup",
                                            "The settings read before the fault are used, and the file is written "
                                            "anew at exit. The file as it was is kept as:\n%1")
                    .arg(problem.copyPath);
    } else {
        text += problem.kind == SettingsLoadProblem::Damaged
            ? QCoreApplication::translate("Startup", "No copy of it could be made, so it is left as it is. ")
            : QCoreApplication::translate("Startup", "The defaults are used, and the file is left as it is. ");
        text += QCoreApplication::translate("Startup", "Settings changed in this session will not be saved.");
    }
    return text;
}

void reportSettingsProblem(const SettingsLoadProblem &problem, QWidget *parent)
{
    if (problem.kind == SettingsLoadProblem::None)
        return;
    QMessageBox::warning(parent, QCoreApplication::translate("Startup", "Error"), settingsProblemText(problem),
                         QMessageBox::Ok);
}

void openJournal(Journal &journal, QueueManager &queueManager)
{
    const QString path = appconfig::journalFilePath();
    const Journal::OpenProblem problem = journal.open(path, QDateTime::currentMSecsSinceEpoch());
    // Handed over even after a problem: the journal then starts empty or lives in memory only, and
    // the queue manager uses it all the same.
    queueManager.setJournal(&journal);
    const QString text = journalProblemText(path, problem.reason, problem.movedTo, problem.inMemoryOnly);
    if (!text.isEmpty())
        QMessageBox::warning(nullptr, QCoreApplication::translate("Startup", "Error"), text, QMessageBox::Ok);
}

// The reason alone tells whether there was a problem; movedTo and inMemoryOnly count only when it
// is set. A journal moved aside and begun anew gives three parts: the fault, the new name of the
// old file, and the note that earlier runs are not shown.
QString journalProblemText(const QString &path, const QString &reason, const QString &movedTo, bool inMemoryOnly)
{
    if (reason.isEmpty())
        return QString();
    QString text = QCoreApplication::translate("Startup", "The journal of processed files cannot be read:\n%1\n(%2)\n\n")
                       .arg(path, reason);
    if (!movedTo.isEmpty())
        text += QCoreApplication::translate("Startup", "It was moved aside as:\n%1\n\n").arg(movedTo);
    text += inMemoryOnly
        ? QCoreApplication::translate("Startup", "No journal is kept in this session: files not finished when the "
                                                 "client stops are not carried on at the next start.")
        : QCoreApplication::translate("Startup", "A new, empty journal is used: files of earlier runs are not shown.");
    return text;
}

void checkVideoSupport(const Settings &settings)
{
    // Set before codecIsValid is asked, so that the answer is about the ffmpeg in this folder.
    setCodecFolder(QString::fromStdString(settings.FFMPEGPath));
    qCDebug(lcApp).noquote() << QStringLiteral("codecValid ") + (codecIsValid() ? QStringLiteral("true") : QStringLiteral("false"));
}

void setDesktopIdentity()
{
    QGuiApplication::setDesktopFileName(QStringLiteral(BRIVASTO_APP_ID));
}

void installApplicationIcon()
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));
}

void installStyleSheet(QApplication &app)
{
    QFile css(QStringLiteral(":/css/dark-style.css"));
    if (!css.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(lcApp) << "Stylesheet not available:" << css.errorString();
        return;
    }
    app.setStyleSheet(QString::fromUtf8(css.readAll()));
}

namespace {

// False when the user cancelled.
bool askForLogin(Settings &settings, QueueManager &queueManager)
{
    dlgLogin dialog;
    // No queue timer runs yet: the dialog drives the passes that sign in.
    dialog.init(&settings, &queueManager, true);
    if (dialog.exec() != QDialog::Accepted) {
        // The program ends here. A log-in still waiting for the service
        // would hold the dialog's pass thread, and with it the exit, until
        // the transfer watchdog fires.
        queueManager.interruptRequests();
        return false;
    }
    // The password typed serves this session through sessionPassword. It reaches wPassword only
    // when the user ticked to remember it, and wPassword is what createMainWindow looks at to skip
    // the dialog.
    settings.wUsername = dialog.email;
    settings.sessionPassword = dialog.password;
    if (dialog.isRememberChecked()) {
        settings.wPassword = dialog.password;
        settings.rememberPassword = true;
    }
    return true;
}

} // namespace

// The log-in comes before the audio library, so a cancelled one returns with nothing to release.
// The window already exists by then but is not initialised, and it is destroyed on that return.
std::unique_ptr<MainWindow> createMainWindow(Settings &settings, QueueManager &queueManager, SettingsSaver &saver,
                                             bool minimized)
{
    auto window = std::make_unique<MainWindow>();
    qCDebug(lcApp) << "Main window ready";

    const bool remembered = !settings.wUsername.empty() && !settings.wPassword.empty();
    if (!remembered && !askForLogin(settings, queueManager))
        return nullptr; // the window was never initialised, so it saves nothing

    // Not fatal: the error code is printed and the window is still set up.
    if (!audiolib::init())
        std::cerr << "Error initializing BASS: " << audiolib::lastErrorCode() << std::endl;

    // The window gets its settings, queue manager and saver before init, and is shown only after
    // it.
    window->setSettings(&settings);
    window->setQueueManager(&queueManager);
    window->setSettingsSaver(&saver);
    window->init();
    // Without a tray a hidden window could not be reached at all.
    if (minimized && window->trayAvailable())
        qCDebug(lcApp) << "Started in the tray";
    else
        window->show();
    return window;
}

// Takes the caller's pointer by reference and leaves it null. The window's destructor has finished
// before the audio library is released, so nothing in the window can still be using the library at
// that point.
void destroyMainWindow(std::unique_ptr<MainWindow> &window)
{
    window.reset();
    qCDebug(lcApp) << "Main window deleted";
    audiolib::release();
}
