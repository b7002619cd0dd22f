/*
 * Tests the desktop entry that starts the program at login, using real files below a temporary
 * home folder. init() points HOME and XDG_CONFIG_HOME there, so the paths that AutostartEntry
 * works out stay away from the user's own autostart folder, and cleanup() sets the variables back.
 * The Exec line is checked as text first, then as part of a written entry that
 * desktop-file-validate has to accept.
 */
#include "app/autostartentry.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// "Start at login": where the entry goes and what its Exec line says.
class TestAutostartEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void execLine_quotedAsDesktopEntriesAsk_data();
    void execLine_quotedAsDesktopEntriesAsk();
    void path_followsXdgConfigHome();
    void enableAndDisable();

private:
    // Held by pointer so that init() can give each test a new, empty folder; assigning the next
    // one deletes the previous.
    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_oldHome, m_oldConfig;
};

void TestAutostartEntry::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // The old values have to be read before the variables are overwritten below.
    m_oldHome = qgetenv("HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", m_home->path().toLocal8Bit());
    // The "conf" folder is not created here, so switching the entry on has to work when its folder
    // does not exist yet.
    qputenv("XDG_CONFIG_HOME", (m_home->path() + "/conf").toLocal8Bit());
}

void TestAutostartEntry::cleanup()
{
    qputenv("HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

void TestAutostartEntry::execLine_quotedAsDesktopEntriesAsk_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("line");
    // The path is quoted even when nothing in it requires that, while the argument stays outside
    // the quotes.
    QTest::newRow("plain") << "/usr/lib/brivasto-desktop/brivasto-desktop"
                           << "\"/usr/lib/brivasto-desktop/brivasto-desktop\" --minimized";
    QTest::newRow("space") << "/home/me/My Apps/brivasto-desktop" << "\"/home/me/My Apps/brivasto-desktop\" --minimized";
    // Quoting escapes first (\" \` \$ \\), then the string escape doubles
    // every backslash; % stands for itself as %%.
    QTest::newRow("reserved") << "/opt/a\"b`c$d\\e%f/run"
                              << "\"/opt/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e%%f/run\" --minimized";
}

void TestAutostartEntry::execLine_quotedAsDesktopEntriesAsk()
{
    QFETCH(QString, executable);
    QFETCH(QString, line);
    QCOMPARE(AutostartEntry::execLine(executable), line);
}

void TestAutostartEntry::path_followsXdgConfigHome()
{
    QCOMPARE(AutostartEntry(QStringLiteral("org.example.app")).path(),
             m_home->path() + "/conf/autostart/org.example.app.desktop");
    // Unset, or not absolute (which the base-directory rules say to
    // ignore): ~/.config.
    for (const QByteArray &value : {QByteArray(), QByteArray("relative/conf")}) {
        // The variable changes while the process runs, so the path must follow the current
        // environment and not a value remembered from an earlier call.
        qputenv("XDG_CONFIG_HOME", value);
        QCOMPARE(AutostartEntry(QStringLiteral("org.example.app")).path(),
                 m_home->path() + "/.config/autostart/org.example.app.desktop");
    }
}

void TestAutostartEntry::enableAndDisable()
{
    const AutostartEntry entry;
    // Without an argument the entry is named after the application id the program was built with.
    QCOMPARE(entry.path(), m_home->path() + "/conf/autostart/" BRIVASTO_APP_ID ".desktop");
    QVERIFY(!entry.isEnabled());
    QString error;
    // Switching off an entry that does not exist counts as success, so callers need not ask
    // isEnabled() first.
    QVERIFY(entry.setEnabled(false, QString(), error)); // nothing to remove
    QVERIFY2(entry.setEnabled(true, QStringLiteral("/opt/brivasto/brivasto-desktop"), error), qPrintable(error));
    QVERIFY(entry.isEnabled());
    QFile file(entry.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nType=Application\n"));
    QVERIFY(text.contains("\nExec=\"/opt/brivasto/brivasto-desktop\" --minimized\n"));
    // TryExec takes a bare path, without the quotes and the argument of the Exec line.
    QVERIFY(text.contains("\nTryExec=/opt/brivasto/brivasto-desktop\n"));
    // What desktops read: valid also for a path with every reserved sign.
    QVERIFY(entry.setEnabled(true, QStringLiteral("/opt/My Apps/a\"b`c$d\\e%f/brivasto-desktop"), error));
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {entry.path()});
    // Also false if the tool cannot be started, so this test needs desktop-file-validate to be
    // installed. The limit is 30 seconds.
    QVERIFY(validate.waitForFinished(30000));
    QVERIFY2(validate.exitStatus() == QProcess::NormalExit && validate.exitCode() == 0,
             validate.readAllStandardOutput() + validate.readAllStandardError());
    // An entry already exists at this point, and enabling again must overwrite it without an
    // error.
    QVERIFY(entry.setEnabled(true, QStringLiteral("/opt/brivasto/brivasto-desktop"), error)); // again: replaced
    QVERIFY(entry.setEnabled(false, QString(), error));
    QVERIFY(!entry.isEnabled());
    QVERIFY(!QFile::exists(entry.path()));
}

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "tst_autostartentry.moc"
