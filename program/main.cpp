#include "app/applog.h"
#include "app/appconfig.h"
#include "program/commandline.h"
#include "queue/journal.h"
#include "queue/journalresume.h"
#include "app/keychaincredentialstore.h"
#include "ui/mainwindow.h"
#include "app/openfileschannel.h"
#include "program/openfilesintake.h"
#include "queue/queuemanager.h"
#include "service/networkreachability.h"
#include "app/quitsignalwatcher.h"
#include "app/settings.h"
#include "app/settingssaver.h"
#include "app/singleinstanceguard.h"
#include "program/startup.h"
#include "ui/translations.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <QSessionManager>

#include <csignal>
#include <exception>
#include <memory>

namespace {
// How long a second start waits for the running copy to take its files.
constexpr int handOverTimeoutMs = 10000;
} // namespace

int main(int argc, char *argv[])
{
    // Before the application object: the configuration folder is derived
    // from the name.
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    // --help and --version need no display and no single-instance check.
    const CommandLineRequest request = parseCommandLine(argumentsFromArgv(argc, argv), QDir::currentPath());
    if (request.action != CommandLineRequest::Action::Run)
        return answerCommandLine(request);

    setDesktopIdentity();
    QApplication app(argc, argv);
    // The service and the update check go through the proxy the system
    // names (the desktop's settings, or http_proxy/https_proxy/no_proxy).
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    installApplicationIcon();
    installTranslations(app);

    const QString instanceKey = QString::fromLatin1(SingleInstanceGuard::applicationKey);
    SingleInstanceGuard instance(instanceKey);
    if (!instance.tryAcquire()) {
        // A start at login while the client already runs has nothing to do.
        if (request.minimized && request.files.isEmpty())
            return 0;
        // The running copy takes the files of "Open with" and comes to the
        // front; a start without files only brings it forward.
        QString error;
        if (OpenFilesChannel::sendFiles(instanceKey, request.files, handOverTimeoutMs, error))
            return 0;
        qCWarning(lcApp).noquote() << "The running copy could not be reached:" << error;
        QMessageBox::critical(
            nullptr, QCoreApplication::translate("main", "Application Running"),
            QCoreApplication::translate("main", "Another instance of the Brivasto client is already running."),
            QMessageBox::Ok);
        return 1;
    }

    // Log-out and shutdown end programs with SIGTERM: leave through the
    // shutdown below, so the settings are saved. Every event loop ends, a
    // log-in dialog counts as cancelled.
    // A signal that arrives in a nested loop before the main loop runs (the
    // keychain read while loading) would be forgotten by exec(), which
    // clears a pending exit: remember it.
    bool quitPending = false;
    QuitSignalWatcher quitSignals({SIGTERM, SIGINT});
    QObject::connect(&quitSignals, &QuitSignalWatcher::quitSignalReceived, &app, [&quitPending] {
        quitPending = true;
        QCoreApplication::exit(0);
    });

    Settings settings;
    settings.setCredentialStore(std::make_unique<KeychainCredentialStore>());
    // Before the queue manager, which writes to it until it goes.
    Journal journal;
    QueueManager queueManager;
    // The system saying the network is back ends the retry pauses early.
    NetworkReachability reachability([&queueManager] { queueManager.networkCameBack(); });

    // Files of this start and of later ones wait for a signed-in window.
    OpenFilesIntake openFiles(queueManager);
    openFiles.addFiles(request.files);
    OpenFilesChannel channel(instanceKey);
    QObject::connect(&channel, &OpenFilesChannel::filesReceived, &openFiles, &OpenFilesIntake::addFiles);
    QObject::connect(&channel, &OpenFilesChannel::activationRequested, &openFiles, &OpenFilesIntake::raiseWindow);
    channel.listen();

    appconfig::applyHostFile(appconfig::locateConfigFile(QStringLiteral("host.txt")));
    trustServiceCertificates(appconfig::locateConfigFile(QString::fromLatin1(serviceCaFileName)));
    openJournal(journal, queueManager);
    if (!initializeStartup(settings, queueManager))
        return -1;
    // Before the first pass: what the last run left unfinished carries on.
    journalresume::resume(queueManager, journal);
    checkVideoSupport(settings);

    installStyleSheet(app);

    // The one writer of settings.xml from here on; it goes before the
    // queue manager whose address it copies.
    SettingsSaver saver(settings);
    std::unique_ptr<MainWindow> window = createMainWindow(settings, queueManager, saver, request.minimized);
    if (!window)
        return -1;
    openFiles.setWindow(window.get());
#ifndef QT_NO_SESSIONMANAGER
    // The session may end the program without a further word once it has
    // asked for the data: save now.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window.get(),
                     [&saver](QSessionManager &) { saver.saveNow(); });
#endif

    int exitCode = -1;
    try {
        exitCode = quitPending ? 0 : app.exec();
    } catch (const std::exception &e) {
        qCCritical(lcApp).noquote() << QStringLiteral("Exception caught: ") + QString::fromLocal8Bit(e.what());
        exitCode = -1;
    } catch (...) {
        qCCritical(lcApp).noquote() << "Unknown exception caught";
        exitCode = -1;
    }

    // Shutdown order: the window (its destructor saves the settings and
    // stops the queue manager), the audio library, then the core objects in
    // reverse order of construction.
    openFiles.setWindow(nullptr);
    destroyMainWindow(window);
    return exitCode;
}
