// The watched-folder scanner, or the single-instance lock, in a program of
// its own, so that a test running as root can run it as an ordinary user
// (setpriv), where ownership and permissions count:
//   scanasuser scan FOLDER QUIET_MS
//     scans FOLDER every 100 ms with a local quiet period of QUIET_MS and
//     prints "file<TAB>name<TAB>state<TAB>recorded size<TAB>message" for
//     every queued file whose state or message changed. Commands on
//     standard input, one a line: "own PATH" registers PATH as the
//     client's own output, "resubmit NAME" submits a failed file again
//     (as its card's "Submit again"), "sync" answers "sync" after the next
//     scan; the end of the input ends the program.
//   scanasuser lock
//     takes the single-instance lock of the settings folder under HOME;
//     prints "taken" (and holds it until the input ends) or "refused".
#include "app/fileoptions.h"
#include "engine/filereadiness.h"
#include "engine/folderscanner.h"
#include "engine/ownoutputs.h"
#include "queue/queuedfile.h"
#include "queue/queuemanager.h"
#include "queue/queuestates.h"
#include "app/scanpath.h"
#include "app/settings.h"
#include "app/singleinstanceguard.h"
#include "video/videosupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Lines of standard input, read on a thread of their own.
class InputLines
{
public:
    InputLines()
        : m_reader([this] {
            std::string line;
            while (std::getline(std::cin, line)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back(line);
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        })
    {
        m_reader.detach();
    }
    bool take(std::string &line, bool &ended)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ended = m_ended && m_lines.empty();
        if (m_lines.empty())
            return false;
        line = m_lines.front();
        m_lines.pop_front();
        return true;
    }

private:
    std::mutex m_mutex;
    std::deque<std::string> m_lines;
    bool m_ended = false;
    std::thread m_reader;
};

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

int holdLock()
{
    SingleInstanceGuard guard;
    if (!guard.tryAcquire()) {
        say(QStringLiteral("refused"));
        return 0;
    }
    say(QStringLiteral("taken"));
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

int scan(const QString &folderPath, qint64 quietMs)
{
    Settings settings;
    ScanPath watched;
    watched.path = QDir::toNativeSeparators(folderPath);
    watched.preset = "101: Voice: clean";
    settings.addScanPath(watched);
    QueueManager queue;
    videoSupport videos(false, QDir::tempPath());
    FolderScanner scanner;
    scanner.setSettings(&settings);
    scanner.setQueueManager(&queue);
    scanner.setVideoQueue(&videos);
    scanner.setPresetSource([] { return std::vector<std::string>{"101: Voice: clean"}; });
    FileReadiness::Policy policy = FileReadiness::localPolicy();
    policy.quietMs = quietMs;
    scanner.setReadinessPolicy(policy);
    OwnOutputs own;
    own.setSettings(&settings);

    InputLines input;
    std::map<int, QString> told;
    const auto recordedSize = [&](const QString &path) {
        std::lock_guard<std::mutex> lock(settings.settingsMutex);
        for (const ScannedFile &seen : settings.scanPaths.front().scannedFiles)
            if (seen.filePath == path)
                return seen.fileSize;
        return qint64(-2);
    };
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        bool sync = false;
        std::string line;
        bool ended = false;
        while (input.take(line, ended)) {
            const QString command = QString::fromStdString(line);
            if (command.startsWith(QStringLiteral("own ")))
                own.registerOwnOutput(command.mid(4));
            else if (command == QStringLiteral("sync"))
                sync = true;
            else if (command.startsWith(QStringLiteral("resubmit "))) {
                for (QueuedFile *file : queue.filesSnapshot()) {
                    if (file->state() == FileState::Error
                        && QFileInfo(QString::fromStdString(file->source())).fileName() == command.mid(9)) {
                        file->setErrorMessage(std::string());
                        file->setState(FileState::Waiting);
                    }
                }
            }
        }
        if (ended) {
            QCoreApplication::quit();
            return;
        }
        scanner.tick({});
        for (QueuedFile *file : queue.filesSnapshot()) {
            const QString source = QString::fromStdString(file->source());
            const QString line = QStringLiteral("file\t%1\t%2\t%3\t%4")
                                     .arg(QFileInfo(source).fileName())
                                     .arg(file->state())
                                     .arg(recordedSize(source))
                                     .arg(QString::fromStdString(file->errorMessage()));
            if (told[file->fileId] != line) {
                told[file->fileId] = line;
                say(line);
            }
        }
        if (sync)
            say(QStringLiteral("sync"));
    });
    timer.start(100);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 2 && arguments[1] == QStringLiteral("lock"))
        return holdLock();
    if (arguments.size() == 4 && arguments[1] == QStringLiteral("scan"))
        return scan(arguments[2], arguments[3].toLongLong());
    std::fprintf(stderr, "usage: scanasuser scan FOLDER QUIET_MS | scanasuser lock\n");
    return 1;
}
