/*
 * Runs the built brivasto-watch and brivasto-desktop binaries as child processes and judges them
 * from outside: by what they print, their exit codes, the files in the watched folder, the SQLite
 * journal and the jobs the service reports. init() makes fresh folders and resets the shared
 * service for each test, and environment() points a child at those folders. A test then usually
 * calls start(), waitFor() with a condition, sendSignal() and waitForFinished(). waitFor() and
 * run() add what they read to m_output, so a later search or count in it also sees earlier
 * processes of the same test. Helpers that use QVERIFY return only from themselves, so a caller
 * that must not go on checks QTest::currentTestFailed().
 */
#include "connectproxy.h"
#include "devservicefixture.h"
#include "queue/journalentry.h"
#include "legacypassword.h"
#include "testwav.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

// brivasto-watch, the program without a window, against the development
// service: no display, no Qt Widgets; a watched-folder file processed end
// to end and logged by name; a SIGKILL carried on through the journal; the
// lock shared with a running copy and with the desktop program; a refused
// password, unreadable settings and a password file others may read each
// end it with a message.
class TestProgramWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void linksNoWidgetsOrWindowLibraries();
    void watchedFile_processedAndLoggedThenOrderlyStop();
    void parallelJobs_atTheServiceAtOnce();
    void killed_restartCarriesOnThroughTheJournal();
    void serviceAway_loggedOnceAndTheFileCarriesOn();
    void lockHeld_startAndFolderChangesRefused_data();
    void lockHeld_startAndFolderChangesRefused();
    void cannotStart_data();
    void cannotStart();
    void passwordFile_usedInsteadOfARememberedOne();
    void setUpWithoutAWindow();
    void serviceThroughTheHttpsProxy();
    void desktopProgramThroughTheHttpsProxy();

private:
    // Must agree with the XDG_CONFIG_HOME that environment() sets: the tests write settings.xml
    // and read journal.db here, where the children look for them.
    QString configFolder() const { return m_config->path() + QStringLiteral("/Brivasto desktop"); }
    QString watched(const QString &name) const { return QDir(m_watched->path()).filePath(name); }
    // The account's password in the legacy element of settings.xml, when
    // given; the tests' runs read it from a password file otherwise.
    bool writeSettings(const QByteArray &password, const QByteArray &more = QByteArray());
    bool writePasswordFile(const QByteArray &password);
    QString passwordFile() const { return m_work->filePath(QStringLiteral("password")); }
    // The stage the journal holds for this source path. 0 also stands for no journal, no such row
    // or a failed read, so a caller can simply poll until the stage it wants appears.
    int journalStage(const QString &source);
    QProcessEnvironment environment() const;
    // Starts brivasto-watch and has it process take.wav of the folder.
    void processOneFile(QProcess &program);
    // The desktop program, offscreen, signed in from settings.xml.
    void startDesktop(QProcess &desktop);
    // host.txt names the service by a name only proxy knows, https_proxy
    // names proxy, and the service's certificate is trusted.
    void putServiceBehindProxy(ConnectProxy &proxy);
    void start(QProcess &program, const QStringList &arguments = {},
               QProcess::ProcessChannelMode channels = QProcess::MergedChannels);
    // Collects output until done() holds, the time is up or the program ends, and returns what
    // done() says at that moment. With a done() that is always false it serves as a pause that
    // keeps reading.
    bool waitFor(QProcess &program, const std::function<bool()> &done, int timeoutMs);
    // To a program that still runs only: kill(0, ...) would reach the
    // whole process group, this test and its runner included.
    static bool sendSignal(const QProcess &program, int signal)
    {
        const qint64 pid = program.processId();
        return pid > 0 && ::kill(pid_t(pid), signal) == 0;
    }
    // How many jobs the service lists under exactly this file name. A file sent twice counts 2,
    // which is how the tests notice a repeated upload.
    int submissions(const QString &name);
    QStringList results() const;
    // Runs a set-up command to its end: exit status, standard output.
    int run(const QStringList &arguments, QByteArray &output);

    // Static, because the initializer of m_service calls it while the test object is still being
    // built.
    static DevServiceFixture::Options serviceOptions()
    {
        DevServiceFixture::Options options;
        options.https = true; // for the proxy's tunnels
        return options;
    }

    DevServiceFixture m_service{serviceOptions()};
    // Set for a test's runs besides the common environment.
    QProcessEnvironment m_extraEnvironment;
    // Held by pointer so that init() can replace them: assigning a new folder destroys the old
    // QTemporaryDir, which deletes the previous test's files.
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_watched;
    // Output gathered from the children of the current test, emptied by init() and printed by
    // cleanup() when the test failed.
    QByteArray m_output;
};

void TestProgramWatch::initTestCase()
{
    // When this fails, Qt Test runs none of the test functions.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestProgramWatch::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    m_work = std::make_unique<QTemporaryDir>();
    m_watched = std::make_unique<QTemporaryDir>();
    m_output.clear();
    m_extraEnvironment.clear();
    // The service outlives the single test, so jobs and job times set by one test must not reach
    // the exact counts of the next.
    QVERIFY(m_service.reset());
    // The file lies in m_work, the working directory given to the children. It is closed, and so
    // flushed, when init() returns, before a test starts a program. putServiceBehindProxy() later
    // replaces its contents.
    QFile host(m_work->filePath(QStringLiteral("host.txt")));
    QVERIFY(host.open(QIODevice::WriteOnly));
    host.write(m_service.httpUrl().toUtf8() + '\n');
    QVERIFY(writeSettings(QByteArray()));
    QVERIFY(writePasswordFile("secret"));
}

bool TestProgramWatch::writePasswordFile(const QByteArray &password)
{
    // Owner-only permissions are part of a usable password file:
    // passwordFile_usedInsteadOfARememberedOne() shows the program ending with 3 when others may
    // read it. A second call replaces the password, as cannotStart() does with a wrong one.
    QFile file(passwordFile());
    return file.open(QIODevice::WriteOnly) && file.write(password + '\n') > 0
           && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

int TestProgramWatch::journalStage(const QString &source)
{
    int stage = 0;
    const QString connection = QStringLiteral("peek");
    {
        // The block ends the life of db and query before removeDatabase() below. Qt requires that
        // no object still uses a connection when it is removed, and the fixed name "peek" can be
        // added again on the next poll only because it was removed cleanly.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(configFolder() + QStringLiteral("/journal.db"));
        // Read-only, so that looking cannot change the journal of a running program. The busy
        // timeout lets the read wait up to 2 s for a writer's lock instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        // The first polls may come before the program has created its journal; the answer is then
        // 0.
        if (QFile::exists(db.databaseName()) && db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT stage FROM files WHERE source = ?"));
            query.addBindValue(source);
            if (query.exec() && query.next())
                stage = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return stage;
}

void TestProgramWatch::cleanup()
{
    // Only the last 6000 bytes, where the failing step is most likely to show; noquote() keeps the
    // line breaks readable.
    if (QTest::currentTestFailed())
        qWarning().noquote() << m_output.right(6000);
}

// Replaces the whole file, so a call in a test overrides the settings from init(), the extra
// elements included. The argument more is raw XML placed before the one ScanPath entry, for
// example <parallelJobs>3</parallelJobs>.
bool TestProgramWatch::writeSettings(const QByteArray &password, const QByteArray &more)
{
    if (!QDir().mkpath(configFolder()))
        return false;
    QByteArray xml = "<?xml version=\"1.0\"?>\n<Settings><rememberPassword>true</rememberPassword>"
                     "<wUsername>test@brivasto.test</wUsername>";
    // With an empty password the element is left out altogether, so these settings hold no
    // remembered password.
    if (!password.isEmpty())
        xml += "<wPassword>" + legacyMaskedPassword(password) + "</wPassword>";
    xml += more + "<ScanPath><path>" + QDir::toNativeSeparators(m_watched->path()).toUtf8()
           + "</path><preset>101: Voice: clean</preset></ScanPath></Settings>\n";
    QFile file(configFolder() + QStringLiteral("/settings.xml"));
    return file.open(QIODevice::WriteOnly) && file.write(xml) == xml.size();
}

QProcessEnvironment TestProgramWatch::environment() const
{
    // Starts from the runner's environment to keep things such as the search paths, then removes
    // or overrides what could let the developer's own session influence a child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No screen of any kind.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config->path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_work->filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_work->path());
    env.insert(QStringLiteral("TMPDIR"), m_work->path());
    // An address where no bus answers. Removing the variable could let the child find a real
    // session bus by other means, and with it the user's keychain.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    // Rules from the runner's shell could hide or add log lines that the tests search for and
    // count.
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.insert(QStringLiteral("BRIVASTO_PASSWORD_FILE"), passwordFile());
    // Only the proxy a test names.
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"}) {
        // Both spellings go, since either may be set in the runner's environment.
        env.remove(QString::fromLatin1(name));
        env.remove(QString::fromLatin1(name).toUpper());
    }
    // Has to stay last: these entries then win over the defaults and survive the removals above.
    // The https_proxy set by putServiceBehindProxy() would otherwise be taken out again.
    for (const QString &name : m_extraEnvironment.keys())
        env.insert(name, m_extraEnvironment.value(name));
    return env;
}

void TestProgramWatch::startDesktop(QProcess &desktop)
{
    QVERIFY(writeSettings("secret")); // no keychain here: the legacy element
    // environment() removes both variables set below, so they can only be inserted after it.
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("brivasto.app.debug=true"));
    desktop.setProcessEnvironment(env);
    desktop.setWorkingDirectory(m_work->path());
    desktop.setProcessChannelMode(QProcess::MergedChannels);
    desktop.start(QStringLiteral(BRIVASTO_BINARY_DIR "/brivasto-desktop"), {});
    QVERIFY(desktop.waitForStarted(10000));
}

// Call it before starting a program, and once per test: environment() reads m_extraEnvironment at
// each start, and QFile::copy() below fails when its target already exists.
void TestProgramWatch::putServiceBehindProxy(ConnectProxy &proxy)
{
    // Qt never sends a loopback address through a proxy, so the service
    // goes by a name that only the proxy knows: without the proxy nothing
    // reaches it. Its certificate names it, and is checked as any other.
    const QString host = QStringLiteral("brivasto-service.test:%1").arg(m_service.httpsPort());
    // The proxy leads the invented name to the service's local port. With port 8443, for example,
    // the route is brivasto-service.test:8443 to 8443.
    proxy.route(host, m_service.httpsPort());
    QVERIFY(proxy.start());
    QFile hostFile(m_work->filePath(QStringLiteral("host.txt")));
    QVERIFY(hostFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hostFile.write("https://" + host.toUtf8() + '\n');
    hostFile.close();
    QVERIFY(QFile::copy(m_service.certificatePath(), m_work->filePath(QStringLiteral("ca-certificates.pem"))));
    m_extraEnvironment.insert(QStringLiteral("https_proxy"), proxy.url());
}

// A failed start ends only this function. A following waitFor() then returns quickly, because the
// program is not running.
void TestProgramWatch::start(QProcess &program, const QStringList &arguments, QProcess::ProcessChannelMode channels)
{
    // Built anew for each process, so a change to m_extraEnvironment affects the next start and
    // not a program already running.
    program.setProcessEnvironment(environment());
    program.setWorkingDirectory(m_work->path());
    program.setProcessChannelMode(channels);
    program.start(QStringLiteral(BRIVASTO_BINARY_DIR "/brivasto-watch"), arguments);
    QVERIFY(program.waitForStarted(10000));
}

bool TestProgramWatch::waitFor(QProcess &program, const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // waitForReadyRead() returns early when output arrives and after 100 ms at the latest, so
    // conditions on the journal, the folder or the service are also asked about ten times a second
    // while the program is silent.
    while (!done() && clock.elapsed() < timeoutMs && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        m_output += program.readAll();
    }
    // A program may print its last words and end between two reads. They are fetched here and
    // done() is asked once more, so it must bear being called again after it was true.
    m_output += program.readAll();
    return done();
}

int TestProgramWatch::submissions(const QString &name)
{
    int count = 0;
    for (const QJsonValue &job : m_service.state().value(QStringLiteral("jobs")).toArray())
        count += job.toObject().value(QStringLiteral("name")).toString() == name ? 1 : 0;
    return count;
}

QStringList TestProgramWatch::results() const
{
    // Hidden files are listed too, so a leftover temporary file would raise the count. Only
    // take.wav is taken out: with another source name the source itself counts, as in the test
    // with killed.wav, which expects 2.
    QStringList names = QDir(m_watched->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(QStringLiteral("take.wav"));
    return names;
}

void TestProgramWatch::linksNoWidgetsOrWindowLibraries()
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(BRIVASTO_BINARY_DIR "/brivasto-watch")});
    QVERIFY(ldd.waitForFinished(30000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    // Checked first as proof that ldd listed anything: on empty output the two negative checks
    // below would pass without meaning. ldd also names indirect dependencies, so a window library
    // drawn in by another library is found.
    QVERIFY2(libraries.contains("libQt6Core"), libraries.constData());
    QVERIFY2(!libraries.contains("libQt6Widgets"), libraries.constData());
    QVERIFY2(!libraries.contains("libQt6Gui"), libraries.constData());
}

void TestProgramWatch::processOneFile(QProcess &program)
{
    start(program);
    QVERIFY(waitFor(program, [&] { return m_output.contains("Signed in as test@brivasto.test"); }, 30000));
    QVERIFY(testwav::arrive(watched(QStringLiteral("take.wav")), 2, m_work->path()));
    QVERIFY(waitFor(program, [&] { return m_output.contains("take.wav: Done"); }, 60000));
    // Exactly one file beside take.wav: the result, with nothing temporary left next to it.
    QCOMPARE(results().size(), 1);
}

void TestProgramWatch::watchedFile_processedAndLoggedThenOrderlyStop()
{
    QProcess program;
    processOneFile(program);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(submissions(QStringLiteral("take.wav")), 1);

    QVERIFY(sendSignal(program, SIGTERM));
    QVERIFY(program.waitForFinished(30000));
    // A process that a signal ends reports CrashExit, so NormalExit with code 0 shows that the
    // program caught SIGTERM and left by itself.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QByteArray status;
    QCOMPARE(run({QStringLiteral("--status")}, status), 0);
    QVERIFY2(status.contains("Waiting: 0\nRunning: 0\nDone today: 1\nErrors: 0\n"), status.constData());
    // The folder's record was saved: the file is known and not sent again.
    QProcess again;
    start(again);
    // The count is 2 because m_output still holds the sign-in line of the first run.
    QVERIFY(waitFor(again, [&] { return m_output.count("Signed in as") == 2; }, 30000));
    // Three seconds with the known file in the folder, in which a second upload would have time to
    // show. SIGINT afterwards checks the other stop signal.
    waitFor(again, [] { return false; }, 3000);
    QVERIFY(sendSignal(again, SIGINT));
    QVERIFY(again.waitForFinished(30000));
    m_output += again.readAll();
    QCOMPARE(again.exitCode(), 0);
    QCOMPARE(submissions(QStringLiteral("take.wav")), 1);
    // What the journal keeps of the last run is no news for the log.
    QCOMPARE(m_output.count("take.wav: Done"), 1);
}

void TestProgramWatch::parallelJobs_atTheServiceAtOnce()
{
    QVERIFY(writeSettings(QByteArray(), "<parallelJobs>3</parallelJobs>"));
    // Jobs that last this long overlap, so the polls below can see them open together.
    QVERIFY(m_service.setJobSeconds(3));
    QProcess program;
    start(program);
    QVERIFY(waitFor(program, [&] { return m_output.contains("Signed in as"); }, 30000));
    for (const char *name : {"one.wav", "two.wav", "three.wav"})
        QVERIFY(testwav::arrive(watched(QString::fromLatin1(name)), 1, m_work->path()));
    // The highest number of open jobs seen in any poll. If the polls saw 1, 3 and 2, most ends as
    // 3.
    int most = 0;
    QVERIFY(waitFor(program,
                    [&] {
                        // The condition doubles as the sampler: it takes a reading each time
                        // waitFor() asks, until three Done lines are there. A job without
                        // percentComplete reads as 0 and so counts as open.
                        int open = 0;
                        for (const QJsonValue &job : m_service.state().value(QStringLiteral("jobs")).toArray())
                            open += job.toObject().value(QStringLiteral("percentComplete")).toInt() < 100 ? 1 : 0;
                        most = qMax(most, open);
                        return m_output.count(": Done") == 3;
                    },
                    60000));
    QCOMPARE(most, 3);
    QVERIFY(sendSignal(program, SIGTERM));
    QVERIFY(program.waitForFinished(30000));
}

void TestProgramWatch::killed_restartCarriesOnThroughTheJournal()
{
    QVERIFY(m_service.setJobSeconds(6)); // long enough to be killed meanwhile
    QProcess first;
    start(first);
    QVERIFY(waitFor(first, [&] { return m_output.contains("Signed in as"); }, 30000));
    QVERIFY(testwav::arrive(watched(QStringLiteral("killed.wav")), 2, m_work->path()));
    const QString source = watched(QStringLiteral("killed.wav"));
    // The kill has to wait for this stage: from then on the journal knows the job, and the second
    // run can fetch its result without sending the file again.
    QVERIFY(waitFor(first, [&] { return journalStage(source) == JournalEntry::JobKnown; }, 60000));
    // The journal as the running copy writes it.
    QByteArray status;
    QCOMPARE(run({QStringLiteral("--status")}, status), 0);
    QVERIFY2(status.startsWith("Waiting: 0\nRunning: 1\n"), status.constData());
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    // SIGKILL cannot be caught, so the program had no chance to save anything on its way out; what
    // the second run knows was written before.
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    QVERIFY(m_service.finishJobs()); // the job ends at the service while no copy runs

    QProcess second;
    start(second);
    QVERIFY(waitFor(second, [&] { return m_output.contains("killed.wav: Done"); }, 60000));
    // One submission over both runs: the restart took up the old job.
    QCOMPARE(submissions(QStringLiteral("killed.wav")), 1);
    QCOMPARE(results().size(), 2); // the source and its result
    QVERIFY(sendSignal(second, SIGTERM));
    QVERIFY(second.waitForFinished(30000));
}

void TestProgramWatch::serviceAway_loggedOnceAndTheFileCarriesOn()
{
    QVERIFY(m_service.setJobSeconds(4)); // long enough to go away meanwhile
    QProcess program;
    start(program);
    QVERIFY(waitFor(program, [&] { return m_output.contains("Signed in as"); }, 30000));
    const QString source = watched(QStringLiteral("away.wav"));
    QVERIFY(testwav::arrive(source, 2, m_work->path()));
    // The service goes away only once the job is in the journal, so the outage falls into the wait
    // for the result and not into the upload.
    QVERIFY(waitFor(program, [&] { return journalStage(source) == JournalEntry::JobKnown; }, 60000));
    QVERIFY(m_service.stop());
    QVERIFY(waitFor(program, [&] { return m_output.contains("Offline: retrying in 1 s"); }, 30000));
    // Two more failed polls (after 1 s and 2 s) say nothing new about it.
    waitFor(program, [] { return false; }, 3500);
    QVERIFY2(m_service.restart(), qPrintable(m_service.errorString()));
    QVERIFY(m_service.finishJobs()); // what is left of its time passed while it was away
    QVERIFY(waitFor(program, [&] { return m_output.contains("away.wav: Done"); }, 60000));
    // waitFor() can also succeed with the last output of a program that has ended, so survival of
    // the outage is checked separately.
    QCOMPARE(program.state(), QProcess::Running);
    // Counts over the whole output: the later failed attempts must not have repeated the line.
    QCOMPARE(m_output.count("Offline: retrying in"), 1);
    QCOMPARE(m_output.count("Online again"), 1);
    QVERIFY(!m_output.contains("away.wav: Error"));
    QCOMPARE(submissions(QStringLiteral("away.wav")), 1);
    QVERIFY(sendSignal(program, SIGTERM));
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
}

void TestProgramWatch::lockHeld_startAndFolderChangesRefused_data()
{
    QTest::addColumn<bool>("desktop");
    QTest::newRow("brivasto-watch runs") << false;
    QTest::newRow("the desktop program runs") << true;
}

void TestProgramWatch::lockHeld_startAndFolderChangesRefused()
{
    // The two programs take the same lock: a copy of either holds it.
    QFETCH(bool, desktop);
    QProcess holder;
    if (desktop) {
        startDesktop(holder);
        QVERIFY(waitFor(holder, [&] { return m_output.contains("Main window ready"); }, 30000));
    } else {
        start(holder);
        QVERIFY(waitFor(holder, [&] { return m_output.contains("Signed in as"); }, 30000));
    }
    QProcess second;
    start(second);
    QVERIFY(second.waitForFinished(30000));
    // Kept apart from m_output, which holds the words of the holder.
    const QByteArray said = second.readAll();
    QCOMPARE(second.exitCode(), 1);
    QVERIFY2(said.contains("already running on these settings"), said.constData());
    // A change of the folders too: the running copy would write its own
    // list over it. Looking is fine, the journal read as it is written.
    QByteArray output;
    // Exit code 1 stands for the held lock, as at the start above; the input that
    // setUpWithoutAWindow() gets refused ends with 2. The message is looked for in m_output
    // because run() adds standard error there, while output has standard output only.
    QCOMPARE(run({QStringLiteral("--remove-folder"), m_watched->path()}, output), 1);
    QVERIFY2(m_output.contains("cannot be changed while brivasto-watch or the desktop program runs"),
             m_output.constData());
    QTemporaryDir other;
    QCOMPARE(run({QStringLiteral("--add-folder"), other.path(), QStringLiteral("--preset"), QStringLiteral("101")},
                 output),
             1);
    QCOMPARE(run({QStringLiteral("--list-folders")}, output), 0);
    // The exact comparison also proves that the refused removal and addition left the list as it
    // was: one line, the folder from init(). The fields are separated by tabs.
    QCOMPARE(output, QDir::toNativeSeparators(m_watched->path()).toUtf8() + "\t101: Voice: clean\t(beside the sources)\n");
    QCOMPARE(run({QStringLiteral("--status")}, output), 0);
    QVERIFY2(output.startsWith("Waiting: 0\nRunning: 0\n"), output.constData());
    // None of the commands may have disturbed the copy that holds the lock.
    QCOMPARE(holder.state(), QProcess::Running);
    QVERIFY(sendSignal(holder, SIGTERM));
    QVERIFY(holder.waitForFinished(30000));
}

void TestProgramWatch::cannotStart_data()
{
    // Empty means that the valid settings from init() stay in place.
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("password"); // in the password file; none: no file
    // Each cause has its own code: 2 for the settings, 3 for the password file, 4 for a refused
    // sign-in.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("settings cut short") << QByteArray("<?xml version=\"1.0\"?>\n<Settings><wUsername>a")
                                        << QByteArray("secret") << 2 << QByteArray("Cannot read the settings");
    QTest::newRow("password file missing") << QByteArray() << QByteArray() << 3 << QByteArray("Cannot read the password file");
    QTest::newRow("password refused") << QByteArray() << QByteArray("wrong") << 4 << QByteArray("Cannot sign in");
}

void TestProgramWatch::cannotStart()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, password);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    if (password.isEmpty())
        QVERIFY(QFile::remove(passwordFile()));
    else
        QVERIFY(writePasswordFile(password));
    if (!settings.isEmpty()) {
        // Opening for writing empties the file, so nothing of the valid settings remains behind
        // the cut text. The end of the block closes it before the program starts.
        QFile file(configFolder() + QStringLiteral("/settings.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }
    QProcess program;
    start(program);
    QVERIFY(program.waitForFinished(60000));
    m_output = program.readAll();
    QCOMPARE(program.exitCode(), exitCode);
    QVERIFY2(m_output.contains(message), m_output.constData());
}

void TestProgramWatch::passwordFile_usedInsteadOfARememberedOne()
{
    // A remembered password that the service refuses: the file's wins.
    QVERIFY(writeSettings("wrong"));
    // Readable by others: refused, the password never used.
    QVERIFY(QFile::setPermissions(passwordFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QProcess open;
    start(open, {QStringLiteral("--password-file"), passwordFile()});
    QVERIFY(open.waitForFinished(30000));
    m_output = open.readAll();
    // The same code as for a missing password file in cannotStart().
    QCOMPARE(open.exitCode(), 3);
    QVERIFY2(m_output.contains("chmod 600"), m_output.constData());

    QVERIFY(QFile::setPermissions(passwordFile(), QFile::ReadOwner | QFile::WriteOwner));
    QProcess program;
    start(program, {QStringLiteral("--password-file"), passwordFile()});
    QVERIFY(waitFor(program, [&] { return m_output.contains("Signed in as"); }, 30000));
    QVERIFY(sendSignal(program, SIGTERM));
    QVERIFY(program.waitForFinished(30000));
    // waitFor() stopped reading at the sign-in, so the lines printed while stopping are fetched
    // here; without them the keychain check below would miss the save at the end.
    m_output += program.readAll();
    QCOMPARE(program.exitCode(), 0);
    // No keychain is reachable here (no D-Bus session), and none is asked:
    // neither at the start nor at the save on the way out.
    QVERIFY2(!m_output.contains("keychain"), m_output.constData());
}

// Returns -1 and leaves output untouched when the command does not end within 60 s. Otherwise
// output is replaced, while m_output grows by standard output and then standard error, which need
// not be the order in which they were printed.
int TestProgramWatch::run(const QStringList &arguments, QByteArray &output)
{
    QProcess program;
    // Separate channels let the tests compare standard output exactly, without log lines in
    // between.
    start(program, arguments, QProcess::SeparateChannels);
    if (!program.waitForFinished(60000))
        return -1;
    output = program.readAllStandardOutput();
    m_output += output + program.readAllStandardError();
    return program.exitCode();
}

void TestProgramWatch::setUpWithoutAWindow()
{
    QByteArray output;
    // The preset 101 that the other tests rely on, under the number and name that --list-folders
    // prints later.
    QCOMPARE(run({QStringLiteral("--presets")}, output), 0);
    QVERIFY2(output.contains("101: Voice: clean\n"), output.constData());

    QTemporaryDir second;
    const QString folder = QDir::toNativeSeparators(second.path());
    // The setup dialog's checks.
    QCOMPARE(run({QStringLiteral("--add-folder"), folder, QStringLiteral("--preset"), QStringLiteral("No such")},
                 output),
             2);
    QVERIFY2(m_output.contains("The preset \"No such\" of " + folder.toUtf8() + " is no longer offered"), m_output.constData());
    QCOMPARE(run({QStringLiteral("--add-folder"), folder + QStringLiteral("/missing"), QStringLiteral("--preset"),
                  QStringLiteral("101")},
                 output),
             2);
    QVERIFY2(m_output.contains("does not exist"), m_output.constData());
    // By number, by name; the same entry twice is refused.
    QCOMPARE(run({QStringLiteral("--add-folder"), folder, QStringLiteral("--preset"), QStringLiteral("101")}, output), 0);
    QCOMPARE(run({QStringLiteral("--add-folder"), folder, QStringLiteral("--preset"), QStringLiteral("Voice: clean")},
                 output),
             2);
    QVERIFY2(m_output.contains("Found duplicate"), m_output.constData());

    QCOMPARE(run({QStringLiteral("--list-folders")}, output), 0);
    // Two entries: the watched folder from init() and the one just added; the refused attempts
    // left none.
    QVERIFY2(output.count('\n') == 2, output.constData());
    QVERIFY2(output.contains(folder.toUtf8() + "\t101: Voice: clean\t(beside the sources)\n"), output.constData());

    QCOMPARE(run({QStringLiteral("--remove-folder"), m_watched->path()}, output), 0);
    // The entry is already gone, so the second removal is refused rather than passed over in
    // silence.
    QCOMPARE(run({QStringLiteral("--remove-folder"), m_watched->path()}, output), 2);
    QCOMPARE(run({QStringLiteral("--list-folders")}, output), 0);
    QCOMPARE(output, folder.toUtf8() + "\t101: Voice: clean\t(beside the sources)\n");
}

void TestProgramWatch::serviceThroughTheHttpsProxy()
{
    ConnectProxy proxy;
    putServiceBehindProxy(proxy);
    if (QTest::currentTestFailed())
        return;

    // A host no_proxy names goes direct: here it cannot be found, which is
    // a failure to try again, not a refused account.
    m_extraEnvironment.insert(QStringLiteral("no_proxy"), QStringLiteral("brivasto-service.test"));
    {
        QProcess direct;
        start(direct);
        QVERIFY(waitFor(direct, [&] { return m_output.contains("next sign-in attempt"); }, 60000));
        QCOMPARE(direct.state(), QProcess::Running);
        // Also guards the check further down: the tunnels counted there cannot stem from this run.
        QCOMPARE(proxy.tunnels(), 0);
        QVERIFY(sendSignal(direct, SIGTERM));
        QVERIFY(direct.waitForFinished(30000));
        QCOMPARE(direct.exitCode(), 0);
    }
    // The next program reads the environment at its start and now has to go through the proxy.
    m_extraEnvironment.remove(QStringLiteral("no_proxy"));

    QProcess program;
    processOneFile(program);
    if (QTest::currentTestFailed())
        return;
    // The result alone would not tell which way it came; the tunnel count shows that the proxy
    // carried the connection, and that it was asked for nothing but the known route.
    QVERIFY(proxy.tunnels() > 0);
    QCOMPARE(proxy.refused(), 0);
    QVERIFY(sendSignal(program, SIGTERM));
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
}

void TestProgramWatch::desktopProgramThroughTheHttpsProxy()
{
    ConnectProxy proxy;
    putServiceBehindProxy(proxy);
    if (QTest::currentTestFailed())
        return;
    QProcess desktop;
    // Rewrites settings.xml only; host.txt and the proxy variable from putServiceBehindProxy()
    // stay in force.
    startDesktop(desktop);
    QVERIFY(waitFor(desktop, [&] { return m_output.contains("Main window ready"); }, 30000));
    QVERIFY(testwav::arrive(watched(QStringLiteral("take.wav")), 2, m_work->path()));
    // Waits for the result to appear in the folder instead of a log line; take.wav itself is not
    // counted by results().
    QVERIFY(waitFor(desktop, [&] { return results().size() == 1; }, 60000));
    QVERIFY(proxy.tunnels() > 0);
    QCOMPARE(proxy.refused(), 0);
    QVERIFY(sendSignal(desktop, SIGTERM));
    QVERIFY(desktop.waitForFinished(30000));
}

// Gives the test a QCoreApplication without a window system, so the runner needs no display
// either. The moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestProgramWatch)
#include "tst_program_watch.moc"
