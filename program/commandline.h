#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for:
//   brivasto-desktop [--help] [--version] [--minimized] [FILE...]
// Parsed before the application object exists, so that --help and
// --version answer without a display and without the single-instance
// check. Qt's own options (-platform, -style, -session, ...) are let
// through for the application object; anything else unknown is an error.
struct CommandLineRequest
{
    enum class Action { Run, ShowHelp, ShowVersion, Error };
    Action action = Action::Run;
    // Files to queue as if dropped on the window, absolute paths.
    QStringList files;
    // Start in the tray, where there is one (the start at login).
    bool minimized = false;
    // The help or version text, or the message of an error.
    QString text;
};

QStringList argumentsFromArgv(int argc, char **argv);

// arguments as from argumentsFromArgv (program name first). Relative file
// names are taken relative to workingFolder; "file:" URLs become paths.
CommandLineRequest parseCommandLine(const QStringList &arguments, const QString &workingFolder);

// Prints a help, version or error request (help and version on standard
// output, the error with a hint on standard error) and returns the exit
// code: 0, or 2 for an error.
int answerCommandLine(const CommandLineRequest &request);
