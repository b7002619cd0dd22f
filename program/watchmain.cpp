// brivasto-watch: the engine of the desktop client without a window, for
// machines without a screen. Same settings.xml, journal, keychain entry and
// single-instance lock as the desktop program; what the window would show
// goes to the log.
#include "app/appconfig.h"
#include "app/applog.h"
#include "audio/audiolib.h"
#include "engine/enginerunner.h"
#include "queue/journal.h"
#include "queue/journalresume.h"
#include "app/keychaincredentialstore.h"
#include "app/passwordfile.h"
#include "queue/queuemanager.h"
#include "engine/queuescheduler.h"
#include "queue/queuestates.h"
#include "service/networkreachability.h"
#include "app/quitsignalwatcher.h"
#include "app/settings.h"
#include "app/settingssaver.h"
#include "app/singleinstanceguard.h"
#include "service/tokenmanager.h"
#include "app/version.h"
#include "program/watchsetup.h"
#include "video/videocodec.h"
#include "service/webapi.h"
#include "app/ywutil.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkProxyFactory>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// Exit statuses a service manager can tell apart.
enum ExitStatus : int {
    Ok = 0,
    AlreadyRunning = 1,
    BadSettings = 2,
    NoAccount = 3,
    SignInFailed = 4,
    StartFailed = 5,
};

void tell(const QString &text)
{
    std::fprintf(stderr, "brivasto-watch: %s\n", qPrintable(text));
}

bool openJournal(Journal &journal, QueueManager &queue)
{
    const QString path = appconfig::journalFilePath();
    const Journal::OpenProblem problem = journal.open(path, QDateTime::currentMSecsSinceEpoch());
    queue.setJournal(&journal);
    if (!problem.reason.isEmpty()) {
        qCWarning(lcApp).noquote() << "The journal of processed files cannot be read:" << path << problem.reason
                                   << (problem.movedTo.isEmpty() ? QString()
                                                                 : QStringLiteral("- moved aside as ") + problem.movedTo);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // The configuration folder is derived from the name: the desktop's.
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRIVASTO_VERSION_STRING));
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Processes the watched folders of Brivasto desktop without a window, with its settings, "
        "journal and account."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption passwordFileOption(
        QStringLiteral("password-file"),
        QStringLiteral("Reads the account's password from <file> (yours, mode 0600), instead of the "
                       "remembered one; also BRIVASTO_PASSWORD_FILE."),
        QStringLiteral("file"));
    parser.addOption(passwordFileOption);
    const QCommandLineOption addFolderOption(QStringLiteral("add-folder"),
                                             QStringLiteral("Watches <folder> (with --preset, --output)."),
                                             QStringLiteral("folder"));
    const QCommandLineOption presetOption(QStringLiteral("preset"),
                                          QStringLiteral("The preset of --add-folder: its entry, number or name."),
                                          QStringLiteral("name"));
    const QCommandLineOption outputOption(QStringLiteral("output"),
                                          QStringLiteral("Where --add-folder's results go (default: beside the sources)."),
                                          QStringLiteral("folder"));
    const QCommandLineOption removeFolderOption(QStringLiteral("remove-folder"),
                                                QStringLiteral("Stops watching <folder>."), QStringLiteral("folder"));
    const QCommandLineOption listFoldersOption(QStringLiteral("list-folders"),
                                               QStringLiteral("Lists the watched folders: path, preset, output."));
    const QCommandLineOption presetsOption(QStringLiteral("presets"), QStringLiteral("Lists the service's presets."));
    const QCommandLineOption statusOption(QStringLiteral("status"),
                                          QStringLiteral("What the journal holds: waiting, running, done today, errors."));
    parser.addOptions({addFolderOption, presetOption, outputOption, removeFolderOption, listFoldersOption,
                       presetsOption, statusOption});
    parser.process(app);
    // The service goes through the proxy the environment names
    // (http_proxy/https_proxy/no_proxy), as the desktop program's does.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    // Looking (the folders, the presets, the journal) is fine beside a
    // running copy; changing the folders is not: that copy would write its
    // own list over the change at its next save.
    const bool changesFolders = parser.isSet(addFolderOption) || parser.isSet(removeFolderOption);
    const bool onlyLooks = !changesFolders
                           && (parser.isSet(listFoldersOption) || parser.isSet(presetsOption)
                               || parser.isSet(statusOption));
    SingleInstanceGuard instance(QString::fromLatin1(SingleInstanceGuard::applicationKey));
    if (!onlyLooks && !instance.tryAcquire()) {
        if (changesFolders)
            tell(QStringLiteral("The watched folders cannot be changed while brivasto-watch or the desktop program "
                                "runs on these settings. Stop it first (systemctl --user stop brivasto-watch), or "
                                "change them in the desktop program's setup dialog."));
        else
            tell(QStringLiteral("Another instance of the Brivasto client is already running on these settings."));
        return AlreadyRunning;
    }

    bool quitPending = false;
    QuitSignalWatcher quitSignals({SIGTERM, SIGINT});
    QObject::connect(&quitSignals, &QuitSignalWatcher::quitSignalReceived, &app, [&quitPending] {
        quitPending = true;
        QCoreApplication::exit(Ok);
    });

    // A password file stands in for the keychain: a machine without a
    // desktop session often has no Secret Service, and asking one that is
    // not there costs a warning or a wait at every start.
    QString passwordFileName = parser.value(passwordFileOption);
    if (passwordFileName.isEmpty())
        passwordFileName = qEnvironmentVariable("BRIVASTO_PASSWORD_FILE");
    Settings settings;
    if (passwordFileName.isEmpty())
        settings.setCredentialStore(std::make_unique<KeychainCredentialStore>());
    Journal journal;
    QueueManager queueManager;

    appconfig::applyHostFile(appconfig::locateConfigFile(QStringLiteral("host.txt")));
    const QString caFile = appconfig::locateConfigFile(QStringLiteral("ca-certificates.pem"));
    if (QFile::exists(caFile) && !WebAPI::initTls(caFile))
        qCWarning(lcApp).noquote() << "No usable CA certificate in" << caFile;

    const QString settingsPath = appconfig::settingsFilePath();
    settings.loadSettings(settingsPath);
    const SettingsLoadProblem &problem = settings.loadProblem();
    if (problem.kind != SettingsLoadProblem::None) {
        tell(QStringLiteral("Cannot read the settings %1 (%2).").arg(problem.filePath, problem.reason));
        return BadSettings;
    }
    // Set-up without a window; for a change, the lock keeps a running copy
    // from writing the settings meanwhile.
    if (parser.isSet(removeFolderOption))
        return watchsetup::removeFolder(settings, parser.value(removeFolderOption));
    if (parser.isSet(listFoldersOption)) {
        watchsetup::printFolders(settings);
        return Ok;
    }
    if (parser.isSet(statusOption)) {
        // Read only: a running copy may be writing it.
        QString why;
        if (!journal.readWithoutWriting(appconfig::journalFilePath(), why)) {
            tell(QStringLiteral("Cannot read the journal %1 (%2).").arg(appconfig::journalFilePath(), why));
            return BadSettings;
        }
        watchsetup::printStatus(journal, QDateTime::currentMSecsSinceEpoch());
        return Ok;
    }
    const bool addFolder = parser.isSet(addFolderOption);
    if (addFolder && !parser.isSet(presetOption)) {
        tell(QStringLiteral("--add-folder needs --preset NAME (see --presets)."));
        return BadSettings;
    }
    const bool wantsPresets = addFolder || parser.isSet(presetsOption);
    appconfig::readUpdateCheckUrl(settings);
    appconfig::settleServiceAddress(settings);

    std::string password = settings.wPassword;
    if (!passwordFileName.isEmpty()) {
        QString error;
        if (!passwordfile::read(passwordFileName, password, error)) {
            tell(error);
            return NoAccount;
        }
    }
    if (settings.wUsername.empty() || password.empty()) {
        tell(QStringLiteral("No account to sign in with: sign in once with the desktop program and remember "
                            "the password, or give --password-file."));
        return NoAccount;
    }

    // The sessions write their milestones to the journal: it comes first.
    // Fetching the presets takes no file on, and may run beside a copy
    // that has the journal open.
    if (!wantsPresets)
        openJournal(journal, queueManager);
    {
        tokenManager probe;
        std::string text;
        if (!probe.testCall(text)) {
            tell(QStringLiteral("Error loading token lib"));
            return StartFailed;
        }
    }
    // As many files at the service at once as the window would send.
    if (!queueManager.createSessions(defaultServiceUrl, wantsPresets ? 1 : settings.parallelJobs)) {
        tell(QStringLiteral("Cannot start the sessions."));
        return StartFailed;
    }
    if (wantsPresets) {
        // Only the passes that sign in and fetch the list: nothing is
        // processed, the journal stays as it is.
        queueManager.setCredentials(settings.wUsername, password);
        QElapsedTimer waited;
        waited.start();
        while (queueManager.presets().empty() && waited.elapsed() < 60000) {
            // A command gives up at the first failure, and says which.
            if (queueManager.state() == ManagerState::WaitingForLoginInfo && !queueManager.loginError().empty()) {
                const bool refused = queueManager.loginRefused();
                tell((refused ? QStringLiteral("Cannot sign in: %1") : QStringLiteral("Cannot reach the service: %1"))
                         .arg(QString::fromStdString(queueManager.loginError())));
                queueManager.stop();
                return refused ? SignInFailed : StartFailed;
            }
            queueManager.processQueue(true, false);
            // The sessions work on their own threads: look again in a
            // tenth of a second, handling what arrives meanwhile, rather
            // than spinning a core until the list comes.
            QEventLoop pause;
            QTimer::singleShot(100, &pause, &QEventLoop::quit);
            pause.exec();
        }
        const std::vector<std::string> presets = queueManager.presets();
        queueManager.stop();
        if (presets.empty()) {
            tell(QStringLiteral("The service sent no preset list."));
            return StartFailed;
        }
        if (!addFolder) {
            watchsetup::printPresets(presets);
            return Ok;
        }
        return watchsetup::addFolder(settings, parser.value(addFolderOption), parser.value(presetOption),
                                     parser.value(outputOption), presets);
    }
    journalresume::resume(queueManager, journal);
    setCodecFolder(QString::fromStdString(settings.FFMPEGPath));
    if (!audiolib::init())
        qCWarning(lcApp) << "The audio library did not start:" << audiolib::lastErrorCode();

    int exitCode = Ok;
    // The one writer of settings.xml; it goes after the scheduler.
    SettingsSaver saver(settings);
    {
        QueueScheduler scheduler(codecIsValid(), ywutil::tempFolder());
        scheduler.setSettings(&settings);
        scheduler.setQueueManager(&queueManager);
        scheduler.setSettingsSaver(&saver);
        queueManager.setCredentials(settings.wUsername, password);
        password.assign(password.size(), '\0');

        EngineRunner runner(scheduler, queueManager);
        runner.start();
        // The system saying the network is back ends the retry pauses early.
        NetworkReachability reachability([&queueManager] { queueManager.networkCameBack(); });

        // A refused password ends the program: a service manager that
        // restarts it would only be refused again.
        bool signedIn = false;
        QTimer account;
        QObject::connect(&account, &QTimer::timeout, &app, [&] {
            if (!signedIn && queueManager.state() == ManagerState::Running) {
                signedIn = true;
                qCInfo(lcApp).noquote() << "Signed in as" << QString::fromStdString(settings.wUsername);
            }
            // Only a refusal: a service that cannot be reached is tried
            // again until it answers.
            const std::string refused = queueManager.loginError();
            if (queueManager.state() == ManagerState::WaitingForLoginInfo && queueManager.loginRefused()
                && !refused.empty()) {
                tell(QStringLiteral("Cannot sign in: %1").arg(QString::fromStdString(refused)));
                QCoreApplication::exit(SignInFailed);
            }
        });
        account.start(1000);

        qCInfo(lcApp).noquote() << "brivasto-watch" << BRIVASTO_VERSION_STRING << "watching"
                                << settings.scanPathsCopy().size() << "folders";
        exitCode = quitPending ? Ok : app.exec();
        account.stop();
        qCInfo(lcApp) << "Stopping";

        // The same order as the window's end: no more ticks, the settings
        // saved, the video tasks ended, then the sessions.
        runner.stop();
        saver.saveNow();
        scheduler.endVideoTasks();
        queueManager.stop();
    }
    audiolib::release();
    return exitCode;
}
