#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

class Journal;
class MainWindow;
class QApplication;
class QueueManager;
class QWidget;
class Settings;
class SettingsSaver;
struct SettingsLoadProblem;

// The start-up steps between building the core objects and running the
// event loop, and the first step of the shutdown. Compiled into the
// executable, not the app library, because they need every layer.

// Asks a short-lived token manager whether the token component answers.
using TokenLibraryProbe = std::function<bool(std::string &text)>;
bool probeTokenLibrary(std::string &text);

// Trusts the CA certificates of a PEM file next to host.txt (the working
// folder, or beside settings.xml: appconfig::locateConfigFile) for the
// service's TLS certificate, in addition to the system's.
// This is how a service with a self-signed or private CA is reached with
// peer verification still on. A missing file changes nothing.
inline constexpr const char *serviceCaFileName = "ca-certificates.pem";
bool trustServiceCertificates(const QString &path = QString::fromLatin1(serviceCaFileName));

// Settings load (telling the user of a settings file that could not be
// read whole), update-check address, service address, the token manager
// probe ("Error loading token lib" on failure) and the session workers.
// False ends the process with -1 before any window is shown.
bool initializeStartup(Settings &settings, QueueManager &queueManager,
                       const TokenLibraryProbe &probe = probeTokenLibrary);

// The notice of a settings.xml that could not be read whole: what happened
// and where the copy of the file is, or that the file is left alone.
QString settingsProblemText(const SettingsLoadProblem &problem);
// Shows that notice in a message box; nothing when there was no problem.
void reportSettingsProblem(const SettingsLoadProblem &problem, QWidget *parent = nullptr);

// Opens the journal beside settings.xml and gives it to the queue manager
// (before initializeStartup makes the sessions). A journal that cannot be
// used is moved aside and an empty one begins; a warning box says so.
void openJournal(Journal &journal, QueueManager &queueManager);
// The text of that box; empty when the journal opened as it was.
QString journalProblemText(const QString &path, const QString &reason, const QString &movedTo, bool inMemoryOnly);

// Probes the ffmpeg of the settings' folder; the result only decides
// whether video files are accepted later.
void checkVideoSupport(const Settings &settings);

// Before the application object: the desktop entry's name, so that the
// desktop (Wayland above all) matches the windows to the launcher and its
// icon.
void setDesktopIdentity();
// After it: ":/images/icon.png" as the icon of every window, the log-in
// dialog shown before the main window included.
void installApplicationIcon();

// Installs ":/css/dark-style.css" as the application stylesheet; a missing
// resource installs nothing.
void installStyleSheet(QApplication &app);

// Creates the main window, asks for the log-in unless a user name and a
// remembered password exist, starts the audio library, initialises the
// window and shows it (with `minimized` it stays in the tray where there is
// one). nullptr when the log-in was cancelled: the caller returns -1, and
// nothing has been saved. The window saves through saver.
std::unique_ptr<MainWindow> createMainWindow(Settings &settings, QueueManager &queueManager, SettingsSaver &saver,
                                             bool minimized = false);

// The first shutdown step: the window goes (its destructor saves the
// settings and stops the queue manager), then the audio library.
void destroyMainWindow(std::unique_ptr<MainWindow> &window);
