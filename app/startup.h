#pragma once

#include <memory>

class QApplication;
class QWidget;
class Settings;

// The start-up steps between building the core objects and running the
// event loop. Compiled into the executable, not the app library, because
// the later steps need every layer (service, queue, ui).

// Settings load, update-check address and service address; the token
// manager probe and the session workers join here. False ends the process
// with -1 before any window is shown.
bool initializeStartup(Settings &settings);

// Installs ":/css/dark-style.css" as the application stylesheet; a missing
// resource installs nothing.
void installStyleSheet(QApplication &app);

// Creates and shows the main window (and runs the login decision once it
// exists). nullptr means start-up was abandoned (login cancelled): the
// caller returns -1 without saving anything.
std::unique_ptr<QWidget> createMainWindow(Settings &settings);
