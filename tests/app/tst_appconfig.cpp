/*
 * Tests how the program finds its configuration, settles on a service address and saves its
 * settings on exit. The address comes from three sources: the settings file wins over host.txt,
 * which wins over the built-in value, and a source with an unusable address is passed over. The
 * address in force lives in the global defaultServiceUrl, which applyHostFile and
 * settleServiceAddress change, so the fixture puts it back around each test. Files are written to
 * a temporary folder or to Qt's test-mode configuration folder instead of the user's own.
 */
#include "app/appconfig.h"
#include "debuglog.h"
#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Replaces the file's content, so a data row does not see what the row before it wrote. The file
// is closed when the function returns, which puts the bytes in place before the caller has them
// read. A short write counts as failure.
static bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The tests share one temporary folder and reuse file names in it, so each test writes or removes
// the files it depends on before calling the code.
class TestAppConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void readFirstLine_data();
    void readFirstLine();
    void hostFile_data();
    void hostFile();
    void serviceAddressPrecedence_data();
    void serviceAddressPrecedence();
    void updateCheckUrl();
    void saveOnExit_createsFolderAndReportsFailure();
    void locateConfigFile_data();
    void locateConfigFile();

private:
    QTemporaryDir m_dir;
    // The address defaultServiceUrl held before any test ran, kept as the value to restore and to
    // compare with.
    std::string m_builtIn;
};

void TestAppConfig::initTestCase()
{
    // hostFile expects debug messages, and Qt Test fails a test whose expected message is not
    // printed.
    enableDebugLog();
    // Must come before any use of the configuration folder: in test mode QStandardPaths returns a
    // separate location, and the tests below delete and create files there.
    QStandardPaths::setTestModeEnabled(true);
    // Has to be copied here, before applyHostFile gets a chance to overwrite the global.
    m_builtIn = defaultServiceUrl;
    QVERIFY(!m_builtIn.empty());
}

void TestAppConfig::init()
{
    defaultServiceUrl = m_builtIn;
}

void TestAppConfig::cleanup()
{
    // Restoring after the test matters as well as before it: Qt Test calls a _data function ahead
    // of init(), and serviceAddressPrecedence_data reads this global to build its rows.
    defaultServiceUrl = m_builtIn;
}

void TestAppConfig::readFirstLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("line");
    QTest::newRow("lf") << QByteArray("https://a\nsecond\n") << "https://a";
    // Both characters of a CR LF ending are dropped, since a leftover "\r" would become part of
    // the address. Blanks inside the line are kept as they are.
    QTest::newRow("crlf") << QByteArray("https://a\r\nsecond") << "https://a";
    QTest::newRow("no terminator, blanks kept") << QByteArray(" https://a ") << " https://a ";
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestAppConfig::readFirstLine()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, line);
    const QString path = m_dir.filePath(QStringLiteral("line.txt"));
    QVERIFY(writeFile(path, content));
    QCOMPARE(appconfig::readFirstLine(path), line);
    // A missing file gives the same empty result as an empty one, so callers need no separate
    // check.
    QVERIFY(appconfig::readFirstLine(m_dir.filePath(QStringLiteral("missing.txt"))).isEmpty());
}

void TestAppConfig::hostFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("used");
    QTest::addColumn<bool>("refusalLogged");
    QTest::addColumn<QString>("logged"); // how the refused line starts in the log; empty: as it is
    QTest::newRow("valid") << QByteArray("http://localhost:8080\nignored") << true << false << QString();
    QTest::newRow("https") << QByteArray("https://api.brivasto.test/v1") << true << false << QString();
    QTest::newRow("longest") << "https://h/" + QByteArray(2048 - 10, 'a') << true << false << QString();
    QTest::newRow("not absolute") << QByteArray("localhost/api") << false << true << QString();
    QTest::newRow("garbage") << QByteArray("::::") << false << true << QString();
    // An empty file is the one unused case without a warning: there is no address to refuse.
    QTest::newRow("empty") << QByteArray() << false << false << QString();
    // Read as a URL, "localhost:8443" has "localhost" in the place of the scheme, so it is not an
    // http or https address.
    QTest::newRow("host and port only") << QByteArray("localhost:8443") << false << true << QString();
    QTest::newRow("other scheme") << QByteArray("ftp://127.0.0.1/") << false << true << QString();
    QTest::newRow("no host") << QByteArray("https:///path") << false << true << QString();
    QTest::newRow("one too long") << "https://h/" + QByteArray(2048 - 9, 'a') << false << true << QString();
    QTest::newRow("megabytes") << "https://h/" + QByteArray(4 << 20, 'a') << false << true << QString();
    // Refused like any bad address, and shown escaped.
    QTest::newRow("NUL byte") << QByteArray("http://127.0.0.1:8443/\0x", 24) << false << true
                              << "http://127.0.0.1:8443/\\x00x\"";
    // The closing \" in the expected text is the quote that ends the logged value. The quote
    // within the address comes before it and is escaped with a backslash.
    QTest::newRow("terminal escape") << QByteArray("https://h/\x1b[2J\"") << false << true
                                     << "https://h/\\x1b[2J\\\"\"";
    QTest::newRow("tab") << QByteArray("https://h/\tpath") << false << true << "https://h/\\x09path\"";
    QTest::newRow("DEL") << QByteArray("https://h/\x7f") << false << true << "https://h/\\x7f\"";
    // The bytes C2 9B are the UTF-8 form of the single character U+009B, so the log shows one
    // escape, \x9b, and not two.
    QTest::newRow("C1 control") << QByteArray("https://h/\xc2\x9b") << false << true << "https://h/\\x9b\"";
}

void TestAppConfig::hostFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, used);
    QFETCH(bool, refusalLogged);
    QFETCH(QString, logged);
    const QString path = m_dir.filePath(QStringLiteral("host.txt"));
    // The expected messages have to be announced before applyHostFile runs, so the line is worked
    // out here from the raw content.
    QVERIFY(writeFile(path, content));
    const QString line = QString::fromUtf8(content.split('\n').first());
    // Which line, and never more than its start.
    if (refusalLogged)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Refused the service address from .*host\\.txt: \""
                                                              + QRegularExpression::escape(logged.isEmpty() ? line.left(40) : logged)
                                                              + ".{0,200}$"));
    // Used and unused files each end in one debug line. The "Failed to read" text is printed for a
    // refused address as well as for an empty file.
    if (used)
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Read from host.txt: ") + line));
    else
        QTest::ignoreMessage(QtDebugMsg, "Failed to read the first line or file is empty (host.txt).");
    QCOMPARE(appconfig::applyHostFile(path), used);
    // A refused line must leave the address as it was, not clear it.
    QCOMPARE(defaultServiceUrl, used ? line.toStdString() : m_builtIn);
}

void TestAppConfig::serviceAddressPrecedence_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QString>("apiURL");
    QTest::addColumn<QString>("expected");
    const QString builtIn = QString::fromStdString(defaultServiceUrl);
    QTest::newRow("settings win over host.txt") << QByteArray("http://host-file:1") << "https://from-settings:2"
                                                 << "https://from-settings:2";
    QTest::newRow("host.txt when settings empty") << QByteArray("http://host-file:1") << QString()
                                                   << "http://host-file:1";
    QTest::newRow("host.txt when settings invalid") << QByteArray("http://host-file:1") << "not a url"
                                                     << "http://host-file:1";
    QTest::newRow("host.txt when settings hold host and port only")
        << QByteArray("http://host-file:1") << "localhost:8443" << "http://host-file:1";
    // 1 << 20 is 1048576 characters, so the length limit applies to the settings value as it does
    // to host.txt.
    QTest::newRow("host.txt when settings hold megabytes")
        << QByteArray("http://host-file:1") << "https://h/" + QString(1 << 20, 'a') << "http://host-file:1";
    QTest::newRow("built-in when host.txt invalid") << QByteArray("nonsense") << QString() << builtIn;
    QTest::newRow("built-in when both are not http") << QByteArray("localhost:1") << "file:///etc/passwd" << builtIn;
    QTest::newRow("built-in without host.txt") << QByteArray() << QString() << builtIn;
    // "&#9;" is XML for a tab, so the control character appears once the settings file has been
    // parsed.
    QTest::newRow("host.txt when settings hold a control character")
        << QByteArray("http://host-file:1") << "https://from-settings:2/&#9;x" << "http://host-file:1";
}

void TestAppConfig::serviceAddressPrecedence()
{
    QFETCH(QByteArray, host);
    QFETCH(QString, apiURL);
    QFETCH(QString, expected);
    const QString hostPath = m_dir.filePath(QStringLiteral("host.txt"));
    // The file may remain from an earlier row, and an empty host column stands for no file at all.
    QFile::remove(hostPath);
    if (!host.isEmpty())
        QVERIFY(writeFile(hostPath, host));
    const QString settingsPath = m_dir.filePath(QStringLiteral("settings.xml"));
    QVERIFY(writeFile(settingsPath, apiURL.isEmpty() ? QByteArray("<Settings/>")
                                                     : "<Settings><apiURL>" + apiURL.toUtf8() + "</apiURL></Settings>"));

    Settings settings;
    // The order matters: applyHostFile sets the fallback address, loadSettings reads the preferred
    // one, and settleServiceAddress then picks between them and brings apiURL and
    // defaultServiceUrl to the same value.
    appconfig::applyHostFile(hostPath);
    QVERIFY(settings.loadSettings(settingsPath));
    appconfig::settleServiceAddress(settings);
    QCOMPARE(settings.apiURL, expected.toStdString());
    QCOMPARE(defaultServiceUrl, expected.toStdString());

    // The address in use is the one the exit save keeps.
    QVERIFY(settings.saveSettings(settingsPath, true));
    Settings next;
    QVERIFY(next.loadSettings(settingsPath));
    QCOMPARE(next.apiURL, expected.toStdString());
}

void TestAppConfig::updateCheckUrl()
{
    Settings settings;
    // An old value must not survive a missing file, so the field starts filled.
    settings.updateCheckUrl = "stale";
    appconfig::readUpdateCheckUrl(settings, m_dir.filePath(QStringLiteral("curversionurl.txt")));
    QVERIFY(settings.updateCheckUrl.empty()); // no file: no update check

    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("curversionurl.txt")), "http://127.0.0.1/v.txt\nmore"));
    appconfig::readUpdateCheckUrl(settings, m_dir.filePath(QStringLiteral("curversionurl.txt")));
    QCOMPARE(settings.updateCheckUrl, std::string("http://127.0.0.1/v.txt"));
    QVERIFY(versionFileTemplate.startsWith(QStringLiteral("{ExecutableFolder}")));
}

void TestAppConfig::saveOnExit_createsFolderAndReportsFailure()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Guards the recursive delete below: a failed QVERIFY leaves the function, so nothing outside
    // the test-mode folder is removed.
    QVERIFY(folder.contains(QStringLiteral(".qttest")));
    QDir(folder).removeRecursively();
    Settings settings;
    settings.hideWhenClosed = true;
    QVERIFY(appconfig::saveSettingsOnExit(settings));
    QCOMPARE(appconfig::settingsFilePath(), folder + QStringLiteral("/settings.xml"));
    Settings reread;
    QVERIFY(reread.loadSettings(appconfig::settingsFilePath()));
    QVERIFY(reread.hideWhenClosed);

    // The folder cannot exist because a file has its name.
    QDir(folder).removeRecursively();
    // With a plain file under the folder's name, creating the folder fails, and writing into it
    // fails too. Each step prints its own warning, and the result must be false.
    QVERIFY(writeFile(folder, "in the way"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot create the configuration folder"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot write"));
    QTest::ignoreMessage(QtWarningMsg, "Error saving settings");
    QVERIFY(!appconfig::saveSettingsOnExit(settings));
    // Frees the name again, because locateConfigFile needs to create this folder.
    QFile::remove(folder);
}

void TestAppConfig::locateConfigFile_data()
{
    QTest::addColumn<bool>("inWorkingFolder");
    QTest::addColumn<bool>("inConfigFolder");
    QTest::addColumn<QString>("expected"); // "work", "config"
    QTest::newRow("working folder only") << true << false << "work";
    QTest::newRow("both: the working folder wins") << true << true << "work";
    QTest::newRow("configuration folder only (started from the menu)") << false << true << "config";
    QTest::newRow("neither: the working folder's name") << false << false << "work";
}

void TestAppConfig::locateConfigFile()
{
    QFETCH(bool, inWorkingFolder);
    QFETCH(bool, inConfigFolder);
    QFETCH(QString, expected);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    // The working folder belongs to the whole process, so it is remembered here and put back
    // before the result is compared.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QVERIFY(QDir().mkpath(config));
    // Clears a file that a stopped run may have left, which would turn "working folder only" into
    // "both".
    QFile::remove(config + "/host.txt");
    if (inWorkingFolder)
        QVERIFY(writeFile("host.txt", "http://127.0.0.1:1\n"));
    if (inConfigFolder)
        QVERIFY(writeFile(config + "/host.txt", "http://127.0.0.1:2\n"));

    const QString found = appconfig::locateConfigFile("host.txt");
    // Cleans up before QCOMPARE, since a failed comparison returns at once and would skip these
    // lines.
    QFile::remove(config + "/host.txt");
    QDir::setCurrent(previous);
    // A hit in the working folder comes back as the bare name, one in the configuration folder as
    // a full path. With no file in either place the bare name is returned too.
    QCOMPARE(found, expected == "work" ? QString("host.txt") : config + "/host.txt");
}

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_appconfig.moc"
