#include "applog.h"
#include "appconfig.h"
#include "keychaincredentialstore.h"
#include "mainwindow.h"
#include "queuemanager.h"
#include "quitsignalwatcher.h"
#include "settings.h"
#include "singleinstanceguard.h"
#include "startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>

#include <csignal>
#include <exception>
#include <memory>

int main(int argc, char *argv[])
{
    // Before the application object: the configuration folder is derived
    // from the name.
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    QApplication app(argc, argv);

    SingleInstanceGuard instance;
    if (!instance.tryAcquire()) {
        QMessageBox::critical(nullptr, QStringLiteral("Application Running"),
                              QStringLiteral("Another instance of the Brivasto client is already running."),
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
    QueueManager queueManager;

    appconfig::applyHostFile();
    trustServiceCertificates();
    if (!initializeStartup(settings, queueManager))
        return -1;
    checkVideoSupport(settings);

    installStyleSheet(app);

    std::unique_ptr<MainWindow> window = createMainWindow(settings, queueManager);
    if (!window)
        return -1;
#ifndef QT_NO_SESSIONMANAGER
    // The session may end the program without a further word once it has
    // asked for the data: save now.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window.get(),
                     [&window](QSessionManager &) { window->saveSettingsNow(); });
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
    destroyMainWindow(window);
    return exitCode;
}
