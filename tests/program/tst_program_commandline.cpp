/*
 * Tests the command line at two levels: parseCommandLine() is called directly on a table of
 * argument lists, and the built program is started as a child process for the options that make it
 * answer and exit. The parse rows use a fixed working folder, "/work", so the expected paths don't
 * depend on where the test runs. The process rows compare the exit code and both output streams.
 */
#include "program/commandline.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The command line: what it asks for, and the real program answering
// --version, --help and a wrong option without any display.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void parse_data();
    void parse();
    void program_answersWithoutADisplay_data();
    void program_answersWithoutADisplay();
};

void TestCommandLine::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
}

void TestCommandLine::parse_data()
{
    // The enum travels as an int, so the column needs no meta type of its own.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("files");
    using A = CommandLineRequest::Action;
    QTest::newRow("nothing") << QStringList() << int(A::Run) << QStringList();
    QTest::newRow("help") << QStringList{"--help"} << int(A::ShowHelp) << QStringList();
    // The file comes first here, yet the expected list is empty.
    QTest::newRow("version, files ignored") << QStringList{"a.wav", "--version"} << int(A::ShowVersion)
                                            << QStringList();
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "a.wav"} << int(A::Error) << QStringList();
    // The relative name is joined to "/work", the absolute one is kept, and the URL becomes a
    // local path with %20 decoded to a space.
    QTest::newRow("files: relative, absolute, URL")
        << QStringList{"take 1.wav", "/music/b.mp3", "file:///music/c%20d.wav"} << int(A::Run)
        << QStringList{"/work/take 1.wav", "/music/b.mp3", "/music/c d.wav"};
    // "-platform" takes a value, so "offscreen" must not end up among the files, while "-reverse"
    // takes none and "a.wav" after it must.
    QTest::newRow("Qt's own options pass") << QStringList{"-platform", "offscreen", "-reverse", "a.wav"}
                                           << int(A::Run) << QStringList{"/work/a.wav"};
    QTest::newRow("a file named like an option") << QStringList{"--", "-x.wav"} << int(A::Run)
                                                 << QStringList{"/work/-x.wav"};
    QTest::newRow("start at login") << QStringList{"--minimized"} << int(A::Run) << QStringList();
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QStringList, files);
    // The first element stands for the program's name, as in QCoreApplication::arguments(); the
    // rows hold only what follows it.
    const CommandLineRequest request = parseCommandLine(QStringList{"brivasto-desktop"} + arguments, "/work");
    QCOMPARE(int(request.action), action);
    QCOMPARE(request.files, files);
    // Derived from the row's arguments instead of a column, so the rows without --minimized also
    // check that the flag stays false.
    QCOMPARE(request.minimized, arguments.contains(QStringLiteral("--minimized")));
    // The one row that expects an error uses --frobnicate; a new error row with another option
    // needs this check changed.
    if (request.action == CommandLineRequest::Action::Error)
        QVERIFY(request.text.contains("frobnicate"));
}

void TestCommandLine::program_answersWithoutADisplay_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutStart");
    QTest::addColumn<QString>("stderrStart");
    // Only the start of each text is compared, so "0." matches whatever follows in the version. An
    // empty column means that stream must stay empty.
    QTest::newRow("version") << "--version" << 0 << "Brivasto desktop 0." << "";
    QTest::newRow("help") << "--help" << 0 << "Usage: brivasto-desktop [options] [files...]" << "";
    QTest::newRow("unknown option") << "--frobnicate" << 2 << ""
                                    << "brivasto-desktop: Unknown option 'frobnicate'.";
}

void TestCommandLine::program_answersWithoutADisplay()
{
    QFETCH(QString, argument);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stderrStart);

    // No display of any kind, and a running copy's guard would not matter.
    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, or a platform chosen for the test run, such as offscreen, would
    // stand in for the missing display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert("TMPDIR", tmp.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(BRIVASTO_BINARY_DIR "/brivasto-desktop", {argument});
    // Also false when the program could not be started, so a missing binary fails here.
    QVERIFY(program.waitForFinished(30000));
    // Checked first, since an exit code means something only after a normal exit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    // Each answer on its own stream, the other one empty.
    QVERIFY2(stdoutStart.isEmpty() ? out.isEmpty() : out.startsWith(stdoutStart), qPrintable(out));
    QVERIFY2(stderrStart.isEmpty() ? err.isEmpty() : err.startsWith(stderrStart), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_program_commandline.moc"
