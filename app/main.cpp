#include "applog.h"
#include "appconfig.h"
#include "keychaincredentialstore.h"
#include "settings.h"
#include "singleinstanceguard.h"
#include "startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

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

    Settings settings;
    settings.setCredentialStore(std::make_unique<KeychainCredentialStore>());
    // The queue manager is built here, right after the settings.

    appconfig::applyHostFile();
    if (!initializeStartup(settings))
        return -1;

    installStyleSheet(app);

    std::unique_ptr<QWidget> window = createMainWindow(settings);
    if (!window)
        return -1;

    int exitCode = -1;
    try {
        exitCode = app.exec();
    } catch (const std::exception &e) {
        qCCritical(lcApp).noquote() << QStringLiteral("Exception caught: ") + QString::fromLocal8Bit(e.what());
        exitCode = -1;
    } catch (...) {
        qCCritical(lcApp).noquote() << "Unknown exception caught";
        exitCode = -1;
    }

    // Shutdown order: the window (its destructor saves the settings), then
    // the core objects in reverse order of construction.
    window.reset();
    qCDebug(lcApp).noquote() << "Main window deleted";
    return exitCode;
}
