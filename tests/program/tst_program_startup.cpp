/*
 * Checks how the program comes up and how it ends, on two levels. Most tests call the start-up
 * functions directly with their own Settings and QueueManager; as these calls block while a dialog
 * is open, a timer set with watchModal() beforehand plays the user. The program_ tests run the
 * built executable through runProgramAndTerminate() and judge it by its exit code and the settings
 * file it leaves. Both levels work in the configuration folder m_config, which init() replaces
 * before each test.
 */
#include "app/appconfig.h"
#include "devservicefixture.h"
#include "queue/journal.h"
#include "legacypassword.h"
#include "ui/dlglogin.h"
#include "ui/mainwindow.h"
#include "app/memorycredentialstore.h"
#include "queue/queuemanager.h"
#include "queue/queuestates.h"
#include "app/settings.h"
#include "app/settingssaver.h"
#include "program/startup.h"
#include "testwav.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <memory>

// The start-up wiring, in this process (with the real dialogs answered by a
// watcher) and as the real program, ended by SIGTERM the way a desktop
// session ends it.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rememberedPassword_showsWindowWithoutLogin();
    void cancelledLogin_noWindowAndSettingsUntouched();
    void cancelledLogin_endsALogInThatHangs();
    void acceptedLogin_storesUserAndRememberedPassword();
    void passwordNotRemembered_expiredTokenRenewedWithoutAsking();
    void failedTokenProbe_showsErrorAndStops();
    void initialization_sessionsForSettledAddress_data();
    void initialization_sessionsForSettledAddress();
    void initialization_unreadableSettingsToldOnce_data();
    void initialization_unreadableSettingsToldOnce();
    void openJournal_unusableJournalMovedAsideAndToldOnce();
    void serviceCertificates_trustedOnlyFromAPemFile();
    void program_sigtermDuringLoginExitsMinusOneWritingNothing();
    void program_sigtermWithWindowSavesSettingsAndExitsNormally();
    void program_sigtermWhileTheServiceHangsExitsAtOnce();

private:
    // Must name the same file as appconfig::settingsFilePath(), which the program's own code uses;
    // initTestCase() and init() set the application name and the folder it depends on.
    QString settingsPath() const { return m_config->path() + QStringLiteral("/Brivasto desktop/settings.xml"); }
    void writeSettingsFile(const QByteArray &xml);
    // Calls handler with every modal widget that opens until stopped.
    void watchModal(const std::function<void(QWidget *)> &handler);
    // Starts the real program in a folder of its own, waits for "Main
    // window ready", sends SIGTERM and returns the exit code.
    int runProgramAndTerminate(const QString &hostLine);

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QTimer> m_modalWatch;
};

void TestStartup::initTestCase()
{
    // The name is a part of the configuration path, so it has to be set before any test asks for
    // the settings or journal file.
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
}

void TestStartup::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    // Set in this process's own environment, because the start-up functions run here; the child
    // process gets the same folder in runProgramAndTerminate().
    qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
}

void TestStartup::cleanup()
{
    // The handlers refer to local variables of the test function, which has returned by now, so
    // the timer must not fire again.
    m_modalWatch.reset();
}

// The file is closed by its destructor on return, so the caller can rely on the content being on
// disk.
void TestStartup::writeSettingsFile(const QByteArray &xml)
{
    QVERIFY(QDir().mkpath(QFileInfo(settingsPath()).path()));
    QFile file(settingsPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(xml);
}

// The timer fires inside the event loop that a modal dialog runs, which is how the handler gets
// its turn while the code under test is blocked. It is called every 50 ms for as long as the
// dialog stays open, so a handler that must act once needs a flag of its own. The lambda keeps a
// copy of the handler, as the argument may be a temporary.
void TestStartup::watchModal(const std::function<void(QWidget *)> &handler)
{
    m_modalWatch = std::make_unique<QTimer>();
    connect(m_modalWatch.get(), &QTimer::timeout, this, [handler] {
        if (QWidget *modal = QApplication::activeModalWidget())
            handler(modal);
    });
    m_modalWatch->start(50);
}

// The queue has no sessions and no service is running here: with a remembered password the window
// must come up without a sign-in having succeeded first.
void TestStartup::rememberedPassword_showsWindowWithoutLogin()
{
    Settings settings;
    settings.wUsername = "test@brivasto.test";
    settings.wPassword = "secret";
    QueueManager queue;
    bool dialogShown = false;
    watchModal([&](QWidget *modal) {
        dialogShown = true;
        modal->close(); // never block the test, fail it instead
    });
    SettingsSaver saver(settings);
    std::unique_ptr<MainWindow> window = createMainWindow(settings, queue, saver);
    QVERIFY(!dialogShown);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    destroyMainWindow(window);
    // destroyMainWindow() takes the pointer by reference and leaves it empty, so the variable can
    // be used again for the second start.
    QVERIFY(!window);

    // Started at login where no tray could bring a hidden window back: in
    // its window.
    QueueManager second;
    window = createMainWindow(settings, second, saver, true);
    QVERIFY(window);
    // Confirms the condition for this case: only without a tray does a start at login have to show
    // the window.
    QVERIFY(!window->trayAvailable());
    QVERIFY(window->isVisible());
    destroyMainWindow(window);
}

void TestStartup::cancelledLogin_noWindowAndSettingsUntouched()
{
    const QByteArray original = "<?xml version=\"1.0\"?>\n<Settings><wUsername>stored@brivasto.test</wUsername>"
                                "<hideWhenClosed>true</hideWhenClosed></Settings>\n";
    writeSettingsFile(original);
    // Together with the bytes and the folder listing below, this proves that nothing was written:
    // the time would betray a rewrite with equal content, the listing an additional file.
    const QDateTime modified = QFileInfo(settingsPath()).lastModified();
    Settings settings;
    // Keeps the test away from the user's real keychain; it is set before loading so that the load
    // already works with it.
    settings.setCredentialStore(std::make_unique<MemoryCredentialStore>());
    QVERIFY(settings.loadSettings(appconfig::settingsFilePath()));
    QueueManager queue;

    QString shownUser;
    watchModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<dlgLogin *>(modal);
        if (!dialog)
            return;
        // Read before the click closes the dialog; it shows that the user name from the settings
        // file is offered again.
        shownUser = dialog->findChild<QLineEdit *>(QStringLiteral("txtUsername"))->text();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
    });
    SettingsSaver saver(settings);
    std::unique_ptr<MainWindow> window = createMainWindow(settings, queue, saver);
    QVERIFY(!window);
    QCOMPARE(shownUser, QStringLiteral("stored@brivasto.test"));

    QFile file(settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), original);
    QCOMPARE(QFileInfo(settingsPath()).lastModified(), modified);
    QCOMPARE(QDir(QFileInfo(settingsPath()).path()).entryList(QDir::Files), QStringList{"settings.xml"});
}

void TestStartup::cancelledLogin_endsALogInThatHangs()
{
    DevServiceFixture::Options options;
    options.faults << QStringLiteral("kind=hang,endpoint=login");
    DevServiceFixture service(options);
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    Settings settings;
    QueueManager queue;
    queue.setPollPauses(50, 5000, 500); // the short jobs are fetched when done
    QVERIFY(queue.createSessions(service.httpUrl().toStdString(), 1));

    // Two flags lead through three steps: fill in and confirm, wait until the service has received
    // the log-in, then cancel. Cancelling any earlier would not meet a request that hangs.
    bool typed = false;
    bool cancelled = false;
    watchModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<dlgLogin *>(modal);
        // After the click on Cancel the timer may find the dialog once more while it closes; the
        // flag prevents a second click.
        if (!dialog || cancelled)
            return;
        if (!typed) {
            typed = true;
            dialog->findChild<QLineEdit *>(QStringLiteral("txtUsername"))->setText(QStringLiteral("test@brivasto.test"));
            dialog->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("secret"));
            dialog->setStatusPeriod(100); // sees the sign-in soon after it happened
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
        } else if (service.requestCount(QStringLiteral("login")) > 0) {
            // The log-in hangs: the user gives up.
            cancelled = true;
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
        }
    });
    QElapsedTimer clock;
    clock.start();
    SettingsSaver saver(settings);
    std::unique_ptr<MainWindow> window = createMainWindow(settings, queue, saver);
    QVERIFY(cancelled);
    QVERIFY(!window);
    // The hanging log-in was ended, not waited for: the transfer watchdog
    // would have taken a minute.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    // Giving up must not leave the queue believing that it is signed in.
    QVERIFY(!queue.isLoggedIn());
}

void TestStartup::acceptedLogin_storesUserAndRememberedPassword()
{
    DevServiceFixture service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    Settings settings;
    QueueManager queue;
    queue.setPollPauses(50, 5000, 500); // the short jobs are fetched when done
    QVERIFY(queue.createSessions(service.httpUrl().toStdString(), 1));

    bool answered = false;
    watchModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<dlgLogin *>(modal);
        if (!dialog || answered)
            return;
        // The dialog stays open until the sign-in has gone through, so later timer ticks find it
        // again; without the flag they would fill it in and confirm it again.
        answered = true;
        dialog->findChild<QLineEdit *>(QStringLiteral("txtUsername"))->setText(QStringLiteral("test@brivasto.test"));
        dialog->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("secret"));
        dialog->findChild<QCheckBox *>(QStringLiteral("chkRemember"))->setChecked(true);
        dialog->setStatusPeriod(100); // sees the sign-in soon after it happened
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    SettingsSaver saver(settings);
    std::unique_ptr<MainWindow> window = createMainWindow(settings, queue, saver);
    QVERIFY(answered);
    QVERIFY(window);
    // The dialog's entries must arrive in the caller's Settings object. With the box ticked the
    // password goes to wPassword, in contrast to the test below, where that stays empty.
    QCOMPARE(settings.wUsername, std::string("test@brivasto.test"));
    QCOMPARE(settings.wPassword, std::string("secret"));
    QVERIFY(settings.rememberPassword);
    QVERIFY(queue.isLoggedIn());
    destroyMainWindow(window);
}

void TestStartup::passwordNotRemembered_expiredTokenRenewedWithoutAsking()
{
    // The service forgets every token when the upload arrives: the upload is
    // refused and the queue must sign in again on its own.
    DevServiceFixture::Options options;
    options.faults << QStringLiteral("kind=revoke-tokens,endpoint=submit,count=1");
    DevServiceFixture service(options);
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    Settings settings;
    settings.setCredentialStore(std::make_unique<MemoryCredentialStore>());
    // No first-run folder wizard in the way of the queue.
    settings.showFirstTime_AddWatchFolderDialog = false;
    QueueManager queue;
    queue.setPollPauses(50, 5000, 500); // the short jobs are fetched when done
    RetryPolicy quickRetries;
    // Retries begin at 50 ms and are held to at most 200 ms, so the refused upload is repeated
    // well within the time the test allows.
    quickRetries.baseDelayMs = 50;
    quickRetries.maxDelayMs = 200;
    queue.setRetryPolicy(quickRetries);
    QVERIFY(queue.createSessions(service.httpUrl().toStdString(), 1));

    int dialogs = 0;
    watchModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<dlgLogin *>(modal);
        // The mark sits on the dialog and not in a local flag: a second dialog would be answered
        // and counted as well, so the test would fail on the count and not block.
        if (!dialog || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        ++dialogs;
        dialog->findChild<QLineEdit *>(QStringLiteral("txtUsername"))->setText(QStringLiteral("test@brivasto.test"));
        dialog->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("secret"));
        dialog->setStatusPeriod(100); // sees the sign-in soon after it happened
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    SettingsSaver saver(settings);
    std::unique_ptr<MainWindow> window = createMainWindow(settings, queue, saver);
    QVERIFY(window);
    // The box was not ticked, so the password must not be in the field for remembered ones. It is
    // kept in sessionPassword, from which the queue can renew the sign-in while the program runs.
    QVERIFY(settings.wPassword.empty());
    QVERIFY(!settings.rememberPassword);

    QTemporaryDir files;
    const QString source = files.filePath(QStringLiteral("take.wav"));
    QVERIFY(testwav::write(source, 1));
    QueuedFile *file = queue.addFileToQueue(source, 10, files.filePath(QStringLiteral("take - out.wav")),
                                            QStringLiteral("101: Voice: clean"), FileOptions());
    QVERIFY(file);
    // Without the password the manager would wait for log-in details.
    QVERIFY(QTest::qWaitFor(
        [&] { return file->state() == FileState::Done || queue.state() == ManagerState::WaitingForLoginInfo; }, 60000));
    QCOMPARE(file->state(), int(FileState::Done));
    // One log-in came from the dialog and one from the queue after the tokens were revoked. With a
    // single dialog shown, the second cannot have been typed in.
    QCOMPARE(service.requestCount(QStringLiteral("login")), 2);
    QCOMPARE(dialogs, 1);
    QCOMPARE(queue.state(), int(ManagerState::Running));

    // Log out forgets it: the next sign-in needs the dialog again.
    window->findChild<QAction *>(QStringLiteral("actionLog_out"))->trigger();
    QVERIFY(settings.sessionPassword.empty());
    destroyMainWindow(window);
    QFile saved(settingsPath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(!saved.readAll().contains("secret"));
}

void TestStartup::failedTokenProbe_showsErrorAndStops()
{
    Settings settings;
    QueueManager queue;
    QString title;
    QString text;
    watchModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    // Stands in for the real probe. Its text is not what the message box shows; the user gets the
    // fixed wording compared below.
    const auto failingProbe = [](std::string &probeText) {
        probeText = "no token component";
        return false;
    };
    QVERIFY(!initializeStartup(settings, queue, failingProbe));
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("Error loading token lib"));
    // The failed probe ends initialization before the queue is touched: it has no sessions and is
    // still in its first state.
    QCOMPARE(queue.sessionCount(), 0);
    QCOMPARE(queue.state(), int(ManagerState::Initializing));
}

void TestStartup::initialization_sessionsForSettledAddress_data()
{
    QTest::addColumn<QByteArray>("parallelJobs");
    QTest::addColumn<int>("sessions");
    // A file without the element gives the default of four sessions; the other rows show that a
    // stored number is taken as it is.
    QTest::newRow("older file: four") << QByteArray() << 4;
    QTest::newRow("one") << QByteArray("<parallelJobs>1</parallelJobs>") << 1;
    QTest::newRow("three") << QByteArray("<parallelJobs>3</parallelJobs>") << 3;
}

void TestStartup::initialization_sessionsForSettledAddress()
{
    QFETCH(QByteArray, parallelJobs);
    QFETCH(int, sessions);
    // Nothing has to answer at this address: the test only checks that it is stored, handed to the
    // queue and used for the sessions.
    writeSettingsFile("<?xml version=\"1.0\"?>\n<Settings><apiURL>http://127.0.0.1:9</apiURL>" + parallelJobs
                      + "</Settings>\n");
    Settings settings;
    QueueManager queue;
    QVERIFY(initializeStartup(settings, queue));
    // This variable lives outside both objects, so the address set here stays in place after the
    // test.
    QCOMPARE(defaultServiceUrl, std::string("http://127.0.0.1:9"));
    QCOMPARE(queue.serviceAddress(), std::string("http://127.0.0.1:9"));
    QCOMPARE(queue.sessionCount(), sessions);
    // The sessions exist, but the file holds no credentials, so the queue waits for them.
    QCOMPARE(queue.state(), int(ManagerState::WaitingForLoginInfo));
    queue.stop();
}

void TestStartup::openJournal_unusableJournalMovedAsideAndToldOnce()
{
    const QString path = appconfig::journalFilePath();
    // Makes sure the path lies in the temporary folder before garbage is written to it; otherwise
    // the user's own journal would be overwritten.
    QVERIFY(path.startsWith(m_config->path()));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile garbage(path);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("no database\n");
    garbage.close();
    QStringList titles;
    QStringList texts;
    watchModal([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            titles.append(box->windowTitle());
            texts.append(box->text());
            box->accept();
        }
    });
    // Declared before the queue, which is given a pointer to it: locals are destroyed in reverse
    // order, so the journal outlives the queue.
    Journal journal;
    QueueManager queue;
    // Expected messages have to be announced before the call. QTest also fails the test when one
    // of them does not come, so these lines check the warnings too.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^The journal .* cannot be used"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^The unusable journal was moved to"));
    openJournal(journal, queue);
    QCOMPARE(titles, QStringList{QStringLiteral("Error")});
    QVERIFY2(texts[0].startsWith("The journal of processed files cannot be read:\n" + path), qPrintable(texts[0]));
    // Exactly one file with this prefix must exist, and its name must appear in the message, so
    // the user can find the old journal.
    const QStringList aside = QDir(QFileInfo(path).path()).entryList({QStringLiteral("journal.db.unreadable-*")});
    QCOMPARE(aside.size(), 1);
    QVERIFY(texts[0].contains(aside.front()));
    QVERIFY(texts[0].endsWith("A new, empty journal is used: files of earlier runs are not shown."));
    // The queue works with the caller's journal, which has been opened anew on an empty file.
    QCOMPARE(queue.journal(), &journal);
    QVERIFY(journal.isOpen());
}

void TestStartup::initialization_unreadableSettingsToldOnce_data()
{
    QTest::addColumn<bool>("folder"); // a folder where the file should be: cannot be read at all
    QTest::newRow("damaged") << false;
    QTest::newRow("cannot be read") << true;
}

// The user hears of it once, at start, with the path of the copy; the exit
// save then writes a whole file, or leaves a file that could not be copied.
void TestStartup::initialization_unreadableSettingsToldOnce()
{
    QFETCH(bool, folder);
    // A folder in the place of settings.xml cannot be opened as a file, while the other row gives
    // a readable file that breaks off at the bare & in the path, which XML does not allow.
    if (folder)
        QVERIFY(QDir().mkpath(settingsPath()));
    else
        writeSettingsFile("<?xml version=\"1.0\"?>\n<Settings><wUsername>me@brivasto.test</wUsername>"
                          "<ScanPath><path>/watched & kept</path></ScanPath></Settings>\n");
    QStringList texts;
    watchModal([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            texts.append(box->text());
            box->accept();
        }
    });
    Settings settings;
    QueueManager queue;
    // Announced for the first start only; the second start further down reads a whole file and has
    // no reason to warn.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Settings file .*settings.xml"));
    QVERIFY(initializeStartup(settings, queue));
    queue.stop();
    QCOMPARE(texts.size(), 1);
    const SettingsLoadProblem &problem = settings.loadProblem();
    QCOMPARE(texts[0], settingsProblemText(problem));
    if (folder) {
        QVERIFY(texts[0].startsWith("The settings file cannot be read:"));
        QVERIFY(texts[0].contains("will not be saved"));
        // Nothing could be copied here, so the save has to refuse: both warnings are expected, the
        // call returns false and the folder stays as it was.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Not writing over"));
        QTest::ignoreMessage(QtWarningMsg, "Error saving settings");
        QVERIFY(!appconfig::saveSettingsOnExit(settings));
        QVERIFY(QFileInfo(settingsPath()).isDir());
        return;
    }
    QVERIFY(texts[0].startsWith("The settings file could not be read completely:"));
    QVERIFY(!problem.copyPath.isEmpty());
    QVERIFY(texts[0].endsWith("\n" + problem.copyPath));
    QVERIFY(QFile::exists(problem.copyPath));
    // The user name stands before the damaged place, so it is kept although the rest of the file
    // could not be read.
    QCOMPARE(settings.wUsername, std::string("me@brivasto.test"));

    // The damaged file may be replaced because a copy of it exists. The start that follows shows
    // that the new file is whole: the watcher is still active, yet the number of messages stays at
    // one.
    QVERIFY(appconfig::saveSettingsOnExit(settings));
    Settings next;
    QueueManager nextQueue;
    QVERIFY(initializeStartup(next, nextQueue));
    nextQueue.stop();
    QCOMPARE(texts.size(), 1);
    QCOMPARE(next.wUsername, std::string("me@brivasto.test"));
}

// A path without a file and a file without a certificate must both be refused; only the fixture's
// real certificate is accepted. The junk file is closed first so that its text is on disk when it
// is read.
void TestStartup::serviceCertificates_trustedOnlyFromAPemFile()
{
    QTemporaryDir dir;
    QVERIFY(!trustServiceCertificates(dir.filePath(QStringLiteral("missing.pem"))));
    QFile junk(dir.filePath(QStringLiteral("junk.pem")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a certificate\n");
    junk.close();
    QVERIFY(!trustServiceCertificates(junk.fileName()));
    QVERIFY(trustServiceCertificates(DevServiceFixture::fixtureCertificatePath()));
}

// Failures of the harness come back as negative numbers, which a process exit code of 0 to 255
// cannot be mistaken for: -1000 the folders or host.txt, -1001 no start, -1002 not ready within 30
// s, -1003 still running 30 s after SIGTERM, -1004 no normal exit.
int TestStartup::runProgramAndTerminate(const QString &hostLine)
{
    QTemporaryDir work;
    QTemporaryDir tmp;
    if (!work.isValid() || !tmp.isValid())
        return -1000;
    QFile host(work.filePath(QStringLiteral("host.txt")));
    if (!host.open(QIODevice::WriteOnly))
        return -1000;
    host.write(hostLine.toUtf8() + '\n');
    // Closed before the start, so the program finds the complete line in host.txt when it reads it
    // from its working directory.
    host.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config->path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("brivasto.*.debug=true"));
    // Its own single-instance key file, and no user keyring to write into.
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(work.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(BRIVASTO_BINARY_DIR "/brivasto-desktop"), {});
    if (!program.waitForStarted(10000))
        return -1001;
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // Ends early when the program has ended by itself, so a failed start does not cost the full 30
    // s. The output is kept for the warning below.
    while (!output.contains("Main window ready") && clock.elapsed() < 30000
           && program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        output += program.readAll();
    }
    if (!output.contains("Main window ready")) {
        qWarning().noquote() << output;
        // The child is ended and waited for before returning, as a QProcess must not be destroyed
        // while its program still runs.
        program.kill();
        program.waitForFinished();
        return -1002;
    }
    // Gives the program another half second after its message, so that the signal meets it with
    // the dialog open or the sign-in under way.
    QTest::qWait(500);
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        return -1003;
    }
    output += program.readAll();
    // After a crash or an unhandled signal exitCode() has no meaning, so this case gets a number
    // of its own.
    if (program.exitStatus() != QProcess::NormalExit) {
        qWarning().noquote() << output;
        return -1004;
    }
    return program.exitCode();
}

// The program returns -1, of which the system keeps only the lowest 8 bits: 255. No settings file
// existed before the run, so its absence afterwards shows that a start without sign-in saves
// nothing.
void TestStartup::program_sigtermDuringLoginExitsMinusOneWritingNothing()
{
    // No remembered password: the log-in dialog is up when SIGTERM comes.
    QCOMPARE(runProgramAndTerminate(QStringLiteral("http://127.0.0.1:9")), 255);
    QVERIFY(!QFile::exists(settingsPath()));
}

void TestStartup::program_sigtermWithWindowSavesSettingsAndExitsNormally()
{
    // A password from an older settings file counts as remembered, so the
    // window comes up without the dialog. "secret" masked byte by byte.
    const QByteArray masked = legacyMaskedPassword("secret");
    writeSettingsFile("<?xml version=\"1.0\"?>\n<Settings><rememberPassword>true</rememberPassword>"
                      "<wUsername>test@brivasto.test</wUsername><wPassword>"
                      + masked + "</wPassword></Settings>\n");
    QCOMPARE(runProgramAndTerminate(QStringLiteral("http://127.0.0.1:9")), 0);
    QFile saved(settingsPath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray xml = saved.readAll();
    // The file written above has no apiURL element; the address can only have come from host.txt
    // and been saved on exit.
    QVERIFY2(xml.contains("<apiURL>http://127.0.0.1:9</apiURL>"), xml.constData());
    QVERIFY(xml.contains("<wUsername>test@brivasto.test</wUsername>"));
}

void TestStartup::program_sigtermWhileTheServiceHangsExitsAtOnce()
{
    // The window signs in with the remembered password, and the service
    // never answers. The exit must not wait for the request (the transfer
    // watchdog would take a minute; the harness waits half of that).
    DevServiceFixture::Options options;
    options.faults << QStringLiteral("kind=hang,endpoint=login");
    DevServiceFixture service(options);
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    const QByteArray masked = legacyMaskedPassword("secret");
    writeSettingsFile("<?xml version=\"1.0\"?>\n<Settings><rememberPassword>true</rememberPassword>"
                      "<wUsername>test@brivasto.test</wUsername><wPassword>"
                      + masked + "</wPassword></Settings>\n");
    // A program that waited for the request would still be running after the 30 s and give -1003
    // here.
    QCOMPARE(runProgramAndTerminate(service.httpUrl()), 0);
    // Makes sure that a log-in had really reached the service; without it the quick exit would
    // prove nothing.
    QVERIFY(service.requestCount(QStringLiteral("login")) >= 1);
}

// Creates a full QApplication, which the dialogs and windows opened in this process need.
QTEST_MAIN(TestStartup)
#include "tst_program_startup.moc"
