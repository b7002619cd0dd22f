#include "devservicefixture.h"
#include "legacypassword.h"
#include "app/settings.h"
#include "testwav.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// "Open with" while the client runs: two real copies offscreen. The second
// start names a file, hands it to the first and ends with 0; the first
// raises its window and, once signed in, takes the file the way a drop on
// the window does.
class TestOpenWith : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondStartHandsItsFilesToTheRunningCopy();

private:
    QProcessEnvironment environment() const;
    // Reads the first copy's output until it holds text after `from` (or it ends).
    bool waitForOutput(QProcess &program, QByteArray &output, const QByteArray &text, int timeoutMs,
                       qsizetype from = 0);

    QTemporaryDir m_config;
    QTemporaryDir m_tmp;
};

QProcessEnvironment TestOpenWith::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", m_config.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "brivasto.*.debug=true");
    // Both copies share a single-instance key file and socket of their own,
    // and have no user keyring to write into.
    env.insert("TMPDIR", m_tmp.path());
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    return env;
}

bool TestOpenWith::waitForOutput(QProcess &program, QByteArray &output, const QByteArray &text, int timeoutMs,
                                 qsizetype from)
{
    QElapsedTimer clock;
    clock.start();
    while (output.indexOf(text, from) < 0 && clock.elapsed() < timeoutMs && program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        output += program.readAll();
    }
    return output.indexOf(text, from) >= 0;
}

void TestOpenWith::secondStartHandsItsFilesToTheRunningCopy()
{
    DevServiceFixture service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));

    // Signed in at once: a remembered password (an older settings file's
    // masked form), the development service in host.txt.
    const QByteArray masked = legacyMaskedPassword("secret");
    QVERIFY(QDir().mkpath(m_config.path() + "/Brivasto desktop"));
    QFile settings(m_config.path() + "/Brivasto desktop/settings.xml");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("<?xml version=\"1.0\"?>\n<Settings><rememberPassword>true</rememberPassword>"
                   "<wUsername>test@brivasto.test</wUsername><wPassword>" + masked + "</wPassword></Settings>\n");
    settings.close();

    QTemporaryDir firstFolder;
    QFile host(firstFolder.filePath("host.txt"));
    QVERIFY(host.open(QIODevice::WriteOnly));
    host.write(service.httpUrl().toUtf8() + '\n');
    host.close();
    QTemporaryDir audio;
    QVERIFY(testwav::write(audio.filePath("take one.wav"), 0.5));

    QProcess first;
    first.setProcessEnvironment(environment());
    first.setWorkingDirectory(firstFolder.path());
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(BRIVASTO_BINARY_DIR "/brivasto-desktop", {});
    QVERIFY(first.waitForStarted(10000));
    QByteArray output;
    QVERIFY2(waitForOutput(first, output, "Main window ready", 30000), output.constData());

    // The second start names the file relative to its own folder.
    QProcess second;
    second.setProcessEnvironment(environment());
    second.setWorkingDirectory(audio.path());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(BRIVASTO_BINARY_DIR "/brivasto-desktop", {"take one.wav"});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == 0, second.readAll().constData());

    const QByteArray path = QFile::encodeName(audio.filePath("take one.wav"));
    QVERIFY2(waitForOutput(first, output, "Files handed over by another start: " + path, 20000), output.constData());
    QVERIFY2(waitForOutput(first, output, "Raised for another start:", 20000), output.constData());
    // Queued like a drop once the account is signed in: the add-file dialog
    // is up for it; ending the program cancels it, and the drop is on record.
    QVERIFY2(waitForOutput(first, output, "Opening files from the command line: " + path, 30000),
             output.constData());

    // A start without files only brings the running window forward and
    // ends with 0 (no "already running" box); names that are no file are
    // told to the user, not queued.
    const auto startAgain = [this, &audio](const QStringList &arguments) {
        QProcess again;
        again.setProcessEnvironment(environment());
        again.setWorkingDirectory(audio.path());
        again.setProcessChannelMode(QProcess::MergedChannels);
        again.start(BRIVASTO_BINARY_DIR "/brivasto-desktop", arguments);
        return again.waitForFinished(30000) && again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -99;
    };
    const qsizetype before = output.size();
    QCOMPARE(startAgain({}), 0);
    QVERIFY2(waitForOutput(first, output, "Raised for another start:", 20000, before), output.constData());
    QVERIFY(!output.contains("Files handed over by another start: \n"));
    QCOMPARE(startAgain({"gone.wav", "."}), 0);
    QVERIFY2(waitForOutput(first, output, "Files from the command line not added: Not found: "
                                              + QFile::encodeName(QDir::toNativeSeparators(audio.filePath("gone.wav"))),
                           20000),
             output.constData());
    QVERIFY2(output.contains("A folder, not a file: " + QFile::encodeName(QDir::toNativeSeparators(audio.path()))),
             output.constData());
    QTest::qWait(300);
    ::kill(pid_t(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(30000));
    output += first.readAll();
    QVERIFY2(output.contains("Dropped file: " + path), output.constData());
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestOpenWith)
#include "tst_program_openwith.moc"
