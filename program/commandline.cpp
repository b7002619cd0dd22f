/*
 * Turns the program's arguments into a CommandLineRequest: either a text to print before leaving,
 * or the start mode and the files to queue. argumentsFromArgv() decodes the raw arguments,
 * parseCommandLine() sorts them without printing or exiting, and answerCommandLine() prints the
 * text of an error, help or version request and returns the exit code. File arguments come out as
 * absolute paths, so they keep their meaning in a process with another working folder.
 */
#include "program/commandline.h"

#include "app/version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace {

// QGuiApplication's own options; the application object reads them later.
const char *const qtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                      "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style",
                                      "stylesheet", "title", "name"};
const char *const qtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Relative names resolve against workingFolder, not the current folder of the process: "take.wav"
// with "/data/in" gives "/data/in/take.wav". An absolute path ignores workingFolder.
QString absolutePath(const QString &argument, const QString &workingFolder)
{
    if (argument.startsWith(QLatin1String("file:"))) {
        const QUrl url(argument);
        if (url.isLocalFile())
            return QFileInfo(url.toLocalFile()).absoluteFilePath();
    }
    return QFileInfo(QDir(workingFolder), argument).absoluteFilePath();
}

} // namespace

QStringList argumentsFromArgv(int argc, char **argv)
{
    // The program name stays at index 0, where QCommandLineParser expects it and skips it.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

CommandLineRequest parseCommandLine(const QStringList &arguments, const QString &workingFolder)
{
    QCommandLineParser parser;
    // Qt's options are single-dash words ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Brivasto desktop: submit audio files to the Brivasto processing service.\n"
                       "Files named here are added to the queue as if dropped on the window; when the\n"
                       "client already runs, they are handed to it."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version and exits."));
    const QCommandLineOption minimized(QStringLiteral("minimized"),
                                       QStringLiteral("Starts in the tray where there is one (as at login)."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(minimized);
    // Declared only so that parse() accepts them. The value name makes each option take the next
    // word; without it, "offscreen" in "-platform offscreen" would count as a file to queue.
    for (const char *name : qtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : qtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Audio or video files to queue."),
                                 QStringLiteral("[files...]"));

    CommandLineRequest request;
    // parse() reports a bad option by returning false, where process() would print and end the
    // program. An unknown option therefore wins over a --help beside it.
    if (!parser.parse(arguments)) {
        request.action = CommandLineRequest::Action::Error;
        request.text = parser.errorText();
        return request;
    }
    if (parser.isSet(help)) {
        request.action = CommandLineRequest::Action::ShowHelp;
        const QString program = arguments.isEmpty() ? QStringLiteral("brivasto-desktop")
                                                    : QFileInfo(arguments.constFirst()).fileName();
        // Without an application object, helpText() leaves this placeholder in the usage line, so
        // the name is filled in from the arguments.
        request.text = parser.helpText().replace(QStringLiteral("<executable_name>"), program);
        return request;
    }
    if (parser.isSet(version)) {
        request.action = CommandLineRequest::Action::ShowVersion;
        request.text = QCoreApplication::applicationName() + QLatin1Char(' ')
                       + QStringLiteral(BRIVASTO_VERSION_STRING) + QLatin1Char('\n');
        return request;
    }
    request.minimized = parser.isSet(minimized);
    const QStringList positional = parser.positionalArguments();
    for (const QString &argument : positional)
        request.files.append(absolutePath(argument, workingFolder));
    return request;
}

int answerCommandLine(const CommandLineRequest &request)
{
    if (request.action == CommandLineRequest::Action::Error) {
        std::fprintf(stderr, "brivasto-desktop: %s\nTry 'brivasto-desktop --help' for the options.\n",
                     qPrintable(request.text));
        return 2;
    }
    // fputs() adds no line break, so the text must bring its own.
    std::fputs(qPrintable(request.text), stdout);
    std::fflush(stdout);
    return 0;
}
