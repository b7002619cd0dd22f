#include "devservicefixture.h"
#include "legacypassword.h"
#include "settings.h"
#include "testwav.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

// The real program with a watched folder, killed (SIGKILL, as a crash or a
// power cut would end it) right after the service got a file from the
// folder. The next start must not submit that file again: its record was
// on disk before it was queued.
class TestProgramWatchedFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void killedRightAfterSubmission_fileNotSubmittedAgain();

private:
    QString settingsPath() const { return m_config.path() + QStringLiteral("/Brivasto desktop/settings.xml"); }
    // The settings as an earlier version left them: the remembered password
    // in its legacy element (no keychain here), then the rest.
    bool writeSettings(const QByteArray &rest);
    bool start(QProcess &program, QByteArray &output);
    // Reads the program's output while waiting for done().
    bool waitFor(QProcess &program, QByteArray &output, const std::function<bool()> &done, int timeoutMs);
    QStringList submittedNames();

    DevServiceFixture m_service{[] {
        DevServiceFixture::Options options;
        options.jobSeconds = 600; // nothing comes back while the test runs
        return options;
    }()};
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QTemporaryDir m_tmp;
    QTemporaryDir m_watched;
};

void TestProgramWatchedFolder::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    QFile host(m_work.filePath(QStringLiteral("host.txt")));
    QVERIFY(host.open(QIODevice::WriteOnly));
    host.write(m_service.httpUrl().toUtf8() + '\n');
}

bool TestProgramWatchedFolder::writeSettings(const QByteArray &rest)
{
    const QByteArray masked = legacyMaskedPassword("secret");
    if (!QDir().mkpath(QFileInfo(settingsPath()).path()))
        return false;
    QFile file(settingsPath());
    return file.open(QIODevice::WriteOnly)
           && file.write("<?xml version=\"1.0\"?>\n<Settings><rememberPassword>true</rememberPassword>"
                         "<wUsername>test@brivasto.test</wUsername><wPassword>"
                         + masked + "</wPassword>" + rest + "</Settings>\n")
                  > 0;
}

bool TestProgramWatchedFolder::start(QProcess &program, QByteArray &output)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_tmp.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("brivasto.*.debug=true"));
    env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(m_work.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(BRIVASTO_BINARY_DIR "/brivasto-desktop"), {});
    return program.waitForStarted(10000)
           && waitFor(program, output, [&] { return output.contains("Main window ready"); }, 30000);
}

bool TestProgramWatchedFolder::waitFor(QProcess &program, QByteArray &output, const std::function<bool()> &done,
                                       int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        output += program.readAll();
    }
    return done();
}

QStringList TestProgramWatchedFolder::submittedNames()
{
    QStringList names;
    for (const QJsonValue &job : m_service.state().value(QStringLiteral("jobs")).toArray())
        names << job.toObject().value(QStringLiteral("name")).toString();
    return names;
}

void TestProgramWatchedFolder::killedRightAfterSubmission_fileNotSubmittedAgain()
{
    const QString folder = QDir::toNativeSeparators(m_watched.path());
    QVERIFY(writeSettings("<ScanPath><path>" + folder.toUtf8()
                          + "</path><preset>101: Voice: clean</preset></ScanPath>"));
    QProcess first;
    QByteArray output;
    QVERIFY2(start(first, output), output.constData());
    QVERIFY(testwav::write(m_watched.filePath(QStringLiteral("take.wav")), 1));
    QVERIFY2(waitFor(first, output, [&] { return submittedNames().contains(QStringLiteral("take.wav")); }, 60000),
             output.constData());
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);

    // No keychain in this test: the password goes back in its legacy form.
    QFile saved(settingsPath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray xml = saved.readAll();
    saved.close();
    QVERIFY2(xml.contains(QFile::encodeName(m_watched.filePath(QStringLiteral("take.wav")))), xml.constData());
    const qsizetype settingsStart = xml.indexOf("<Settings>") + int(sizeof("<Settings>")) - 1;
    const qsizetype settingsEnd = xml.lastIndexOf("</Settings>");
    QVERIFY(settingsStart > 0 && settingsEnd > settingsStart);
    QVERIFY(writeSettings(xml.mid(settingsStart, settingsEnd - settingsStart)));

    QProcess second;
    output.clear();
    QVERIFY2(start(second, output), output.constData());
    // A file saved after the start shows when the folder has been scanned.
    QVERIFY(testwav::write(m_watched.filePath(QStringLiteral("marker.wav")), 1.5));
    QVERIFY2(waitFor(second, output, [&] { return submittedNames().contains(QStringLiteral("marker.wav")); }, 60000),
             output.constData());
    // Given the time to submit anything else it would.
    waitFor(second, output, [] { return false; }, 3000);
    QCOMPARE(submittedNames(), QStringList({"take.wav", "marker.wav"}));

    ::kill(pid_t(second.processId()), SIGTERM);
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
}

QTEST_GUILESS_MAIN(TestProgramWatchedFolder)
#include "tst_program_watchedfolder.moc"
