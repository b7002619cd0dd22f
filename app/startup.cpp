/*
 * Runs the start-up steps: fills the settings, installs the stylesheet and opens the main window.
 */
#include "startup.h"

#include "appconfig.h"
#include "applog.h"
#include "plainmainwindow.h"
#include "settings.h"

#include <QApplication>
#include <QFile>

bool initializeStartup(Settings &settings)
{
    // A missing or unreadable file leaves the defaults: not an error.
    settings.loadSettings(appconfig::settingsFilePath());
    // Both steps work on the settings just loaded, so they must come after loadSettings.
    appconfig::readUpdateCheckUrl(settings);
    appconfig::settleServiceAddress(settings);
    return true;
}

void installStyleSheet(QApplication &app)
{
    QFile css(QStringLiteral(":/css/dark-style.css"));
    // On failure the application keeps its present look and start-up goes on.
    if (!css.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(lcApp) << "Stylesheet not available:" << css.errorString();
        return;
    }
    app.setStyleSheet(QString::fromUtf8(css.readAll()));
}

std::unique_ptr<QWidget> createMainWindow(Settings &settings)
{
    // The caller owns the window, already shown; letting the pointer go destroys it.
    auto window = std::make_unique<PlainMainWindow>(settings);
    window->show();
    return window;
}
