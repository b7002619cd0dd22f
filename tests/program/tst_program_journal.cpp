/*
 * Runs the desktop program as a child process and steers it only from outside: through its
 * configuration folder, signals and the faults of a local service. A test polls the program's
 * SQLite journal until a file has reached the wanted stage, kills the process there, starts a
 * second one on the same folders and compares journal, service counts and files. Two tests plant
 * the journal entry themselves and run the program once. init() makes new folders for each test,
 * so whatever a test plants must be written after it and before start().
 */
#include "devservicefixture.h"
#include "queue/journal.h"
#include "legacypassword.h"
#include "testwav.h"

#include <QCryptographicHash>
#include <QDateTime>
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
#include <QVariant>

#include <csignal>
#include <functional>

// The real program against the development service, killed with SIGKILL
// (as a crash or a power cut would end it) at each stage of a file, then
// started again: every file is processed exactly once, none is lost, a
// file whose job the service has is not uploaded again, and no half result
// gets a final name. The stage reached is read from the program's journal
// while it runs.
class TestProgramJournal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void killedWhileTheServiceProcesses_fetchedWithoutSecondUpload();
    void killedDuringTheUpload_sentAgainOnce();
    void killedAfterTheWholeBodyWasSent_errorCardAndNoSecondUpload();
    void downloadedBeforeTheStop_finishedWithoutSecondDownload();
    void entryWithoutFolderRecord_submittedOnce();

private:
    // The program finds this folder through XDG_CONFIG_HOME, which start() sets to m_config; the
    // last part of the path is the program's own and must match it exactly.
    QString configFolder() const { return m_config->path() + QStringLiteral("/Brivasto desktop"); }
    QString journalPath() const { return configFolder() + QStringLiteral("/journal.db"); }
    // The result is also the key for journalRow(), which looks for exactly this string in the
    // journal's source column.
    QString watched(const QString &name) const { return QDir(m_watched->path()).filePath(name); }
    // Credentials in the legacy element (no keychain here) and one watched
    // folder with results beside the sources.
    bool writeSettings(const QByteArray &rest);
    // After a kill: the saved settings (with the folder's records), and the
    // password again, which the program saves only to a keychain.
    bool restorePassword();
    bool start(QProcess &program);
    void kill(QProcess &program);
    void quit(QProcess &program);
    // Reads the program's output while waiting for done().
    bool waitFor(QProcess &program, const std::function<bool()> &done, int timeoutMs);
    int submissions(const QString &name);
    // The journal entry of a source as the running program has written it.
    struct Row
    {
        // Stays 0, with empty strings beside it, when the entry does not exist yet or the journal
        // cannot be read, so a polling test simply asks again.
        int stage = 0;
        QString destination;
        QString error;
        QString workSource;
    };
    Row journalRow(const QString &source);
    // A finished result is a whole WAV file: its RIFF size is its own.
    static bool isWholeWav(const QString &path);
    QStringList filesBeside(const QString &folder) const;

    DevServiceFixture m_service;
    // Held by pointer so that init() can replace them: assigning a new folder deletes the one of
    // the test before, with its contents.
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_watched;
    // Collects the output of all processes of one test, with a marker line where one was killed;
    // cleanup() prints the end of it when the test failed.
    QByteArray m_output;
};

void TestProgramJournal::initTestCase()
{
    // One service runs for all tests. Its request counters may therefore be above zero when a test
    // begins, which is why tests compare them with a value taken earlier.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestProgramJournal::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    m_work = std::make_unique<QTemporaryDir>();
    m_watched = std::make_unique<QTemporaryDir>();
    m_output.clear();
    QVERIFY(m_service.reset());
    // The program reads the service address from host.txt in its working directory, which start()
    // sets to m_work. The destructor closes the file when init() returns, so the line is on disk
    // before a test starts the program.
    QFile host(m_work->filePath(QStringLiteral("host.txt")));
    QVERIFY(host.open(QIODevice::WriteOnly));
    host.write(m_service.httpUrl().toUtf8() + '\n');
    QVERIFY(writeSettings("<ScanPath><path>" + QDir::toNativeSeparators(m_watched->path()).toUtf8()
                          + "</path><preset>101: Voice: clean</preset></ScanPath>"));
}

void TestProgramJournal::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << m_output.right(6000);
}

// Replaces the whole file, as WriteOnly truncates it. The text in rest is pasted in as raw XML
// after the credentials, so it must already be well formed and escaped.
bool TestProgramJournal::writeSettings(const QByteArray &rest)
{
    const QByteArray masked = legacyMaskedPassword("secret");
    if (!QDir().mkpath(configFolder()))
        return false;
    QFile file(configFolder() + QStringLiteral("/settings.xml"));
    return file.open(QIODevice::WriteOnly)
           && file.write("<?xml version=\"1.0\"?>\n<Settings><rememberPassword>true</rememberPassword>"
                         "<wUsername>test@brivasto.test</wUsername><wPassword>"
                         + masked + "</wPassword>" + rest + "</Settings>\n")
                  > 0;
}

bool TestProgramJournal::restorePassword()
{
    QFile saved(configFolder() + QStringLiteral("/settings.xml"));
    if (!saved.open(QIODevice::ReadOnly))
        return false;
    const QByteArray xml = saved.readAll();
    saved.close();
    // sizeof counts the closing zero byte, so 11 - 1 = 10 characters are skipped. In a file that
    // begins as writeSettings() writes it, the tag is at 22 and the content starts at 32.
    const qsizetype from = xml.indexOf("<Settings>") + qsizetype(sizeof("<Settings>")) - 1;
    const qsizetype to = xml.lastIndexOf("</Settings>");
    // The fixed credentials go in front of everything the program had saved, so its records for
    // the watched folder survive. A settings element without content gives to == from and counts
    // as a failure.
    return from > 0 && to > from && writeSettings(xml.mid(from, to - from));
}

bool TestProgramJournal::start(QProcess &program)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both starts of a test get the same folder: this is how the second process finds the journal
    // and the settings that the first one left.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config->path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_work->filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_work->path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("brivasto.*.debug=true"));
    // A temporary folder of its own keeps this copy apart from any other running client, which
    // would otherwise take the start over as a second instance.
    env.insert(QStringLiteral("TMPDIR"), m_work->path());
    // No bus listens at this address, so no keychain can be reached and the password has to come
    // from settings.xml.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(m_work->path());
    // With both channels merged, one search in m_output covers what the program writes to standard
    // output and to standard error.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(BRIVASTO_BINARY_DIR "/brivasto-desktop"), {});
    return program.waitForStarted(10000)
           && waitFor(program, [&] { return m_output.contains("Main window ready"); }, 30000);
}

// SIGKILL cannot be handled, so the program saves nothing on its way out and the next start sees
// only what was on disk already. CrashExit proves that the signal ended it and that it had not
// left by itself before. The password is restored last, when the process can no longer write
// settings.xml.
void TestProgramJournal::kill(QProcess &program)
{
    program.kill();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    m_output += program.readAll();
    m_output += "\n---- killed ----\n";
    QVERIFY(restorePassword());
}

// NormalExit shows that the program handles SIGTERM and leaves in order; the default action of the
// signal would be reported as CrashExit. The leading :: is needed because kill alone names the
// member function here.
void TestProgramJournal::quit(QProcess &program)
{
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
}

// Ends when done() holds, the time is up or the program has ended, and asks done() once more for
// the answer. With a condition that is never true it serves as a pause that keeps emptying the
// program's output pipe.
bool TestProgramJournal::waitFor(QProcess &program, const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs && program.state() == QProcess::Running) {
        // Returns as soon as there is output and at the latest after 100 ms, so done() is also
        // asked regularly while the program is silent.
        program.waitForReadyRead(100);
        m_output += program.readAll();
    }
    return done();
}

// Counts the jobs the service holds at the moment under this name, not the requests it has
// received; requestCount() is there for those.
int TestProgramJournal::submissions(const QString &name)
{
    int count = 0;
    for (const QJsonValue &job : m_service.state().value(QStringLiteral("jobs")).toArray())
        count += job.toObject().value(QStringLiteral("name")).toString() == name ? 1 : 0;
    return count;
}

// Reads through a second connection while the program writes. The inner block destroys the query
// and the database handle before removeDatabase(), which warns about a connection still in use
// otherwise. A missing file, table or entry leaves the row at its defaults.
TestProgramJournal::Row TestProgramJournal::journalRow(const QString &source)
{
    Row row;
    const QString connection = QStringLiteral("peek");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(journalPath());
        // Read-only, so that looking cannot change the journal under test; a lock held by the
        // program is waited for up to 2000 ms before the query fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (QFile::exists(journalPath()) && db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT stage, destination, error, work_source FROM files WHERE source = ?"));
            query.addBindValue(source);
            if (query.exec() && query.next())
                row = Row{query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                          query.value(3).toString()};
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return row;
}

// The RIFF size at byte 4 is little endian and leaves out the first 8 bytes: a file of 1044 bytes
// must say 1036. A result cut short fails this, as does a path that cannot be opened.
bool TestProgramJournal::isWholeWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(8);
    return head.size() == 8 && head.startsWith("RIFF")
           && qFromLittleEndian<quint32>(head.constData() + 4) + 8 == quint64(file.size());
}

// Hidden files are listed too, so a partial result under a dot name would show up in the
// comparison.
QStringList TestProgramJournal::filesBeside(const QString &folder) const
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void TestProgramJournal::killedWhileTheServiceProcesses_fetchedWithoutSecondUpload()
{
    QVERIFY(m_service.setJobSeconds(6)); // long enough to be killed meanwhile
    const QString source = watched(QStringLiteral("take-a.wav"));
    QProcess first;
    QVERIFY(start(first));
    QVERIFY(testwav::arrive(source, 2, m_work->path()));
    QVERIFY(waitFor(first, [&] { return journalRow(source).stage == JournalEntry::JobKnown; }, 60000));
    kill(first);
    // Exactly one job exists before the second start, so a count of one at the end means that the
    // second process submitted nothing.
    QCOMPARE(submissions(QStringLiteral("take-a.wav")), 1);
    // The job ends at the service while no copy runs.
    QVERIFY(m_service.finishJobs());

    QProcess second;
    QVERIFY(start(second));
    QVERIFY(waitFor(second, [&] { return journalRow(source).stage == JournalEntry::Done; }, 60000));
    const Row done = journalRow(source);
    QVERIFY2(isWholeWav(done.destination), qPrintable(done.destination));
    // Given the time to submit anything else it would.
    waitFor(second, [] { return false; }, 2500);
    quit(second);
    QCOMPARE(submissions(QStringLiteral("take-a.wav")), 1);
    // The result's name is taken from the journal. Source and result must be all there is: a
    // leftover partial file would be a third entry. Both lists are sorted, as entryList() sorts by
    // name.
    QStringList expected{QStringLiteral("take-a.wav"), QFileInfo(done.destination).fileName()};
    expected.sort();
    QCOMPARE(filesBeside(m_watched->path()), expected);
}

void TestProgramJournal::killedDuringTheUpload_sentAgainOnce()
{
    // Two minutes of audio (21 MB) at 1 MB/s: the upload takes 21 s, far
    // more than the socket buffers on either side hold.
    QVERIFY(m_service.addFault(QStringLiteral("kind=slow,endpoint=submit,rate=1000000,count=1")));
    QVERIFY(m_service.setJobSeconds(0));
    const QString source = watched(QStringLiteral("take-b.wav"));
    QProcess first;
    QVERIFY(start(first));
    QVERIFY(testwav::arrive(source, 120, m_work->path()));
    // The round has begun (its entry names what goes up), then a part of the body.
    QVERIFY(waitFor(first, [&] { return !journalRow(source).workSource.isEmpty(); }, 60000));
    waitFor(first, [] { return false; }, 2000);
    // The stage is still Taken while the body is on its way. A restart can tell from it that the
    // service cannot have the whole file, and sends it again; from BodySent on it must not. The
    // cast is there because QCOMPARE wants the same type on both sides.
    QCOMPARE(journalRow(source).stage, int(JournalEntry::Taken));
    kill(first);
    // Empties the service's job list, so the one job found at the end can only come from the
    // second process.
    QVERIFY(m_service.reset());
    QCOMPARE(submissions(QStringLiteral("take-b.wav")), 0);

    QProcess second;
    QVERIFY(start(second));
    QVERIFY(waitFor(second, [&] { return journalRow(source).stage == JournalEntry::Done; }, 60000));
    QVERIFY(isWholeWav(journalRow(source).destination));
    waitFor(second, [] { return false; }, 2500);
    quit(second);
    QCOMPARE(submissions(QStringLiteral("take-b.wav")), 1);
}

void TestProgramJournal::killedAfterTheWholeBodyWasSent_errorCardAndNoSecondUpload()
{
    // The service reads the whole request and never answers.
    QVERIFY(m_service.addFault(QStringLiteral("kind=hang,endpoint=submit,count=1")));
    const QString source = watched(QStringLiteral("take-c.wav"));
    QProcess first;
    QVERIFY(start(first));
    QVERIFY(testwav::arrive(source, 1, m_work->path()));
    QVERIFY(waitFor(first, [&] { return journalRow(source).stage == JournalEntry::BodySent; }, 60000));
    // Taken before the kill and compared at the end. It counts requests, not jobs, so even a
    // second upload that the service refused would be noticed.
    const int submitRequests = m_service.requestCount(QStringLiteral("submit"));
    kill(first);
    QVERIFY(m_service.reset());

    QProcess second;
    QVERIFY(start(second));
    // The second process makes this change at start: the journal cannot tell whether the service
    // accepted the body, so the entry fails with an explanation and the user decides about sending
    // it again.
    QVERIFY(waitFor(second, [&] { return journalRow(source).stage == JournalEntry::Failed; }, 30000));
    QCOMPARE(journalRow(source).error, QStringLiteral("The client stopped while the service was receiving this "
                                                      "file. Use Submit again to send it anew."));
    QVERIFY(m_output.contains("files of the last run"));
    waitFor(second, [] { return false; }, 2500);
    quit(second);
    QCOMPARE(m_service.requestCount(QStringLiteral("submit")), submitRequests);
}

void TestProgramJournal::downloadedBeforeTheStop_finishedWithoutSecondDownload()
{
    // Stopped right after the download: the journal says so, the result is
    // there under its download name.
    const QString folder = m_work->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    const QString source = folder + QStringLiteral("/take-d.wav");
    const QString result = folder + QStringLiteral("/take-d-clean.wav");
    QVERIFY(testwav::write(source, 1));
    QVERIFY(testwav::write(result, 1));
    {
        // The inner block closes this journal before the program opens the same file. flush() has
        // to succeed first, as it confirms that the entry is on disk.
        Journal journal;
        QVERIFY(journal.open(journalPath(), QDateTime::currentMSecsSinceEpoch()).reason.isEmpty());
        JournalEntry entry;
        entry.source = source;
        entry.preset = QStringLiteral("101: Voice: clean");
        entry.destination = result;
        entry.stage = JournalEntry::Downloaded;
        // The test creates no such job at the service, so the result can only come from the file
        // planted above.
        entry.jobId = 999;
        entry.result = result;
        // The local stages after the download still run.
        entry.options.fromWatchedFolder = true;
        entry.options.encodeToMP3 = true;
        entry.options.encodeToMP3_suffix = QString();
        journal.add(entry);
        QVERIFY(journal.flush());
    }
    const int downloads = m_service.requestCount(QStringLiteral("result"));
    const int polls = m_service.requestCount(QStringLiteral("job"));
    QProcess program;
    QVERIFY(start(program));
    QVERIFY(waitFor(program, [&] { return journalRow(source).stage == JournalEntry::Done; }, 30000));
    const QString mp3 = folder + QStringLiteral("/take-d-clean.mp3");
    // Waited for separately from the stage, as the test does not assume that the MP3 is complete
    // once the journal says Done. A missing file has size 0.
    QVERIFY(waitFor(program, [&] { return QFileInfo(mp3).size() > 0; }, 30000));
    quit(program);
    QCOMPARE(m_service.requestCount(QStringLiteral("result")), downloads);
    QCOMPARE(m_service.requestCount(QStringLiteral("job")), polls);
    QCOMPARE(submissions(QStringLiteral("take-d.wav")), 0);
}

void TestProgramJournal::entryWithoutFolderRecord_submittedOnce()
{
    // Stopped after the entry was committed and before the folder's record
    // reached settings.xml: the next scan finds the file without a record.
    QVERIFY(m_service.setJobSeconds(0));
    const QString source = watched(QStringLiteral("take-e.wav"));
    QVERIFY(testwav::write(source, 1));
    QFile audio(source);
    QVERIFY(audio.open(QIODevice::ReadOnly));
    const QByteArray md5 = QCryptographicHash::hash(audio.readAll(), QCryptographicHash::Md5).toHex();
    {
        Journal journal;
        QVERIFY(journal.open(journalPath(), QDateTime::currentMSecsSinceEpoch()).reason.isEmpty());
        JournalEntry entry;
        entry.source = source;
        // Size and digest describe the file as it lies in the folder, so the entry matches what
        // the scan will find there.
        entry.size = audio.size();
        entry.digest = QString::fromLatin1(md5);
        entry.folder = QDir::toNativeSeparators(m_watched->path());
        entry.priority = 100;
        entry.preset = QStringLiteral("101: Voice: clean");
        // The preset without its number, with the colon replaced by an underscore: "101: Voice:
        // clean" becomes "Voice_ clean".
        entry.destination = watched(QStringLiteral("take-e-Voice_ clean.wav"));
        journal.add(entry);
        QVERIFY(journal.flush());
    }
    QProcess program;
    QVERIFY(start(program));
    QVERIFY(waitFor(program, [&] { return journalRow(source).stage == JournalEntry::Done; }, 60000));
    // Shows that the scan did come across the file and matched it with the entry; without this, a
    // single submission could also mean that no scan had run yet.
    QVERIFY(waitFor(program, [&] { return m_output.contains("Already in the journal:"); }, 5000));
    waitFor(program, [] { return false; }, 3000);
    quit(program);
    QCOMPARE(submissions(QStringLiteral("take-e.wav")), 1);
    // The record is on disk now: the journal no longer stands in for it.
    QFile settings(configFolder() + QStringLiteral("/settings.xml"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(settings.readAll().contains(QFile::encodeName(source)));
}

// The test itself opens no window, so an application object without GUI is enough; the windows
// belong to the child process.
QTEST_GUILESS_MAIN(TestProgramJournal)
#include "tst_program_journal.moc"
