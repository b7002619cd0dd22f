#include "plainmainwindow.h"

#include "appconfig.h"
#include "settings.h"

#include <QIcon>

PlainMainWindow::PlainMainWindow(Settings &settings, QWidget *parent)
    : QMainWindow(parent), m_settings(settings)
{
    setWindowTitle(QStringLiteral("Brivasto desktop"));
    setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));
    resize(900, 600);
}

PlainMainWindow::~PlainMainWindow()
{
    // The address in use is what the next start should try first.
    m_settings.apiURL = defaultServiceUrl;
    appconfig::saveSettingsOnExit(m_settings);
}
