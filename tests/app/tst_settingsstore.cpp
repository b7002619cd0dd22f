/*
 * Exercises how Settings loads and saves settings.xml and how it keeps the password in a
 * CredentialStore instead of that file. Most tests write an XML text or fill a Settings object,
 * save or load it, and compare fields, raw bytes or the folder's contents. They share the path
 * m_file in one temporary folder, which init() empties first. The second argument of
 * saveSettings() marks the save at exit, which is the one that carries out a reset. Expected
 * warnings are announced with ignoreMessage() before the call that logs them, and the test fails
 * if one does not come.
 */
#include "keptfuzzinputs.h"
#include "app/memorycredentialstore.h"
#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <QXmlStreamReader>

#include <unistd.h>

// Legacy encoding as earlier versions wrote the wPassword element.
static QString scramble(const std::string &password)
{
    // Each byte is combined with the mask by XOR and written as two lower-case hex digits, padded
    // with a zero. The loop variable is unsigned so that bytes from 0x80 up do not turn negative
    // and print as long numbers.
    QString text;
    for (unsigned char byte : password)
        text += QStringLiteral("%1").arg(byte ^ Settings::passwordMask, 2, 16, QLatin1Char('0'));
    return text;
}

// Replaces the whole file. Empty content counts as success, since 0 bytes written equals its size;
// the file is flushed when it closes on return.
static bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file that cannot be opened and an empty one both give an empty array, so tests that care about
// the difference check the file itself.
static QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The memory store, counting what reaches it.
class CountingStore final : public CredentialStore
{
public:
    Result read(const QString &account) override { return m_store.read(account); }
    Result write(const QString &account, const std::string &secret) override
    {
        // Counted before the call is passed on, so an attempt refused by a failing store counts
        // too.
        ++writes;
        return m_store.write(account, secret);
    }
    Result remove(const QString &account) override
    {
        ++removes;
        return m_store.remove(account);
    }
    void setFailing(bool failing) { m_store.setFailing(failing); }
    int writes = 0;
    int removes = 0;

private:
    MemoryCredentialStore m_store;
};

// Wraps the given elements in a complete document. The children are inserted as they are, which
// lets a test place invalid bytes or markup in them.
static QByteArray settingsXml(const QByteArray &children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>" + children + "</Settings>\n";
}

static ScanPath samplePath(const QString &path, int files)
{
    ScanPath sp;
    sp.path = path;
    // The preset holds a non-ASCII letter, an ampersand and angle brackets, so each round trip
    // also tests UTF-8 and escaping.
    sp.preset = "12: Voice \xc3\xa9 & <clean>";
    sp.id = 0;
    for (int i = 0; i < files; ++i) {
        ScannedFile f;
        f.filePath = path + QStringLiteral("/take%1.wav").arg(i);
        // File 1 gets 3 * 2^31 = 6442450944 bytes and the others 1000 + i. The cast comes before
        // the shift because the result does not fit an int.
        f.fileSize = i == 1 ? (qint64(3) << 31) : 1000 + i; // one above 2^32, written whole
        f.MD5 = "0123456789abcdef0123456789abcdef";
        sp.scannedFiles.push_back(f);
    }
    return sp;
}

// Compares stored fields of two settings. wPassword is not among them, since a save never puts it
// in the file. A failed QCOMPARE returns from this helper only: the test is marked as failed, but
// its caller goes on.
static void compareStored(const Settings &a, const Settings &b)
{
    QCOMPARE(a.showFirstTime_AddWatchFolderDialog, b.showFirstTime_AddWatchFolderDialog);
    QCOMPARE(a.hideWhenClosed, b.hideWhenClosed);
    QCOMPARE(a.rememberPassword, b.rememberPassword);
    QCOMPARE(a.parallelJobs, b.parallelJobs);
    QCOMPARE(a.wUsername, b.wUsername);
    QCOMPARE(a.apiURL, b.apiURL);
    QCOMPARE(a.FFMPEGPath, b.FFMPEGPath);
    // Checked before the loop, because a mismatch returns here and so keeps the index within both
    // lists.
    QCOMPARE(a.scanPaths.size(), b.scanPaths.size());
    for (std::size_t i = 0; i < a.scanPaths.size(); ++i) {
        const ScanPath &x = a.scanPaths[i];
        const ScanPath &y = b.scanPaths[i];
        QCOMPARE(x.path, y.path);
        QCOMPARE(x.showDialog, y.showDialog);
        QCOMPARE(x.preset, y.preset);
        QCOMPARE(x.outputPath, y.outputPath);
        QCOMPARE(x.outputSuffix, y.outputSuffix);
        QCOMPARE(x.enabled, y.enabled);
        QCOMPARE(x.encodeToMP3, y.encodeToMP3);
        QCOMPARE(x.encodeToMP3_bitRate, y.encodeToMP3_bitRate);
        QCOMPARE(x.encodeToMP3_suffix, y.encodeToMP3_suffix);
        QCOMPARE(x.deleteWAVafterMP3Encoding, y.deleteWAVafterMP3Encoding);
        QCOMPARE(x.postProcessing_Arguments, y.postProcessing_Arguments);
        QCOMPARE(x.preProcessing_Arguments, y.preProcessing_Arguments);
        QCOMPARE(x.preProcessing_Result, y.preProcessing_Result);
        QCOMPARE(x.dedicatedVideoFolder, y.dedicatedVideoFolder);
        QCOMPARE(x.videoNormCustomSettings, y.videoNormCustomSettings);
        QCOMPARE(x.monoProcessing_ConvertToDualStereo, y.monoProcessing_ConvertToDualStereo);
        QCOMPARE(x.monoProcessing_KeepConverted, y.monoProcessing_KeepConverted);
        QCOMPARE(x.scannedFiles.size(), y.scannedFiles.size());
        for (std::size_t j = 0; j < x.scannedFiles.size(); ++j) {
            QCOMPARE(x.scannedFiles[j].filePath, y.scannedFiles[j].filePath);
            QCOMPARE(x.scannedFiles[j].fileSize, y.scannedFiles[j].fileSize);
            QCOMPARE(x.scannedFiles[j].MD5, y.scannedFiles[j].MD5);
        }
    }
}

// Child element names of every element called parent, in document order.
static QStringList childNames(const QByteArray &xml, const QString &parent)
{
    QXmlStreamReader reader(xml);
    QStringList names;
    // depth counts the open elements, and parentDepth is the level of the parent being read, or -1
    // outside one. For parent "ScanPath" under Settings that is level 2, so only level 3 names are
    // collected and deeper ones are passed over.
    int depth = 0, parentDepth = -1;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            // Tested before parentDepth is set below, though the level alone would already keep
            // the parent's own name out.
            if (parentDepth >= 0 && depth == parentDepth + 1)
                names << reader.name().toString();
            if (parentDepth < 0 && reader.name() == parent)
                parentDepth = depth;
        } else if (reader.isEndElement()) {
            // depth still is the level of the closing element here, so it is compared first and
            // lowered afterwards. The reset lets a later element of the same name add its children
            // to the same list.
            if (depth == parentDepth)
                parentDepth = -1;
            --depth;
        }
    }
    return names;
}

class TestSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void defaults();
    void roundTrip_reReadEqualAndStable();
    void roundTrip_keptFuzzInputs_data();
    void roundTrip_keptFuzzInputs();
    void save_elementOrderAndNoPassword();
    void save_unstorableNameLeavesOnlyThatRecordOut();
    void load_emptyFileGivesDefaults();
    void load_missingFileChangesNothing();
    void load_parseErrorKeepsWhatWasRead();
    void load_damagedFileIsCopiedAsideFirst_data();
    void load_damagedFileIsCopiedAsideFirst();
    void load_unreadableFileIsNeverWrittenOver_data();
    void load_unreadableFileIsNeverWrittenOver();
    void load_skipsUnknownElementsWithSubtree();
    void load_conversions_data();
    void load_conversions();
    void load_parallelJobs_data();
    void load_parallelJobs();
    void load_truePeakCeilings_data();
    void load_truePeakCeilings();
    void unscramblePassword_data();
    void unscramblePassword();
    void password_legacyMovesToStoreOrNowhere_data();
    void password_legacyMovesToStoreOrNowhere();
    void password_storeEntryWinsOverLegacy();
    void password_failingStoreLeavesItUnremembered();
    void password_storeCalledOnlyWhenCredentialsChange();
    void save_resetLeavesEmptyFile();
    void save_unwritableReturnsFalse();
    void applyScanPaths_keepsOrClearsScannedFiles();
    void find_operations();

private:
    // One folder serves the whole run and is removed when the test object is destroyed.
    QTemporaryDir m_dir;
    // Where most tests save and load; no file exists there when a test begins.
    QString m_file;
};

// Qt Test calls this before every test function and every data row. Copies, unreadable files or
// folders left by one row therefore cannot affect the next.
void TestSettingsStore::init()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("settings.xml"));
    // Every test starts in an empty folder (copies of damaged files included).
    QVERIFY(QDir(m_dir.path()).removeRecursively());
    // removeRecursively() deletes the folder itself as well, so it has to be made again under the
    // same name.
    QVERIFY(QDir().mkpath(m_dir.path()));
}

// Pins the values a first start works with. Other tests lean on them: a missing element in the
// file is expected to leave most of these in place.
void TestSettingsStore::defaults()
{
    Settings s;
    QVERIFY(s.showFirstTime_AddWatchFolderDialog);
    QVERIFY(!s.hideWhenClosed);
    QVERIFY(!s.resetOnExit);
    QVERIFY(!s.rememberPassword);
    QCOMPARE(s.defaultMp3BitRate, std::string("160"));
    QCOMPARE(s.versionText, std::string("v0.9.9.8"));
    // The version is held as a text and as a float, and both are pinned here, so a new version
    // number means changing this test too.
    QCOMPARE(s.versionNumber, 0.0998f);
    QVERIFY(s.versionNumber < 0.1f);
    QVERIFY(!s.webSiteUrl.empty());
    QVERIFY(s.showVersionInTitle);
    const ScanPath sp;
    QCOMPARE(sp.outputSuffix, QStringLiteral("-{presetName}"));
    QCOMPARE(sp.encodeToMP3_bitRate, QStringLiteral("160"));
    QVERIFY(sp.enabled);
    // Null, not just empty: nothing has been set for a new folder.
    QVERIFY(sp.postProcessing_Arguments.isNull());
    QCOMPARE(sp.preProcessing_Result, 2);
    // -1 stands apart from 0, which is a possible size of a real file.
    QCOMPARE(ScannedFile().fileSize, qint64(-1));
}

// Gives the fields values that differ from their defaults, such as enabled = false and
// preProcessing_Result = 6 instead of 2. A field that was not written or not read would come back
// as its default and be noticed.
void TestSettingsStore::roundTrip_reReadEqualAndStable()
{
    Settings written;
    written.showFirstTime_AddWatchFolderDialog = false;
    written.hideWhenClosed = true;
    written.parallelJobs = 2;
    written.wUsername = "user\xc3\xa4@example.com";
    written.apiURL = "https://127.0.0.1:9443/api?x=1&y=2";
    written.FFMPEGPath = "/opt/ffmpeg dir";
    ScanPath a = samplePath(QStringLiteral("/music/in"), 2);
    a.showDialog = true;
    a.outputPath = QStringLiteral("/music/out");
    a.outputSuffix = QStringLiteral("-{presetName}_{date}");
    a.enabled = false;
    a.encodeToMP3 = true;
    a.encodeToMP3_bitRate = QStringLiteral("320");
    a.encodeToMP3_suffix = QStringLiteral("-mp3");
    a.deleteWAVafterMP3Encoding = true;
    a.postProcessing_Arguments = QStringLiteral("normOp00 -16\nnormOp00 -23");
    a.preProcessing_Arguments = QStringLiteral("nredOp00 1");
    a.preProcessing_Result = 6;
    a.dedicatedVideoFolder = true;
    a.videoNormCustomSettings = true;
    a.monoProcessing_ConvertToDualStereo = true;
    a.monoProcessing_KeepConverted = true;
    written.addScanPath(a);
    // A folder without files must come back with an empty list and not take the records of its
    // neighbour.
    written.addScanPath(samplePath(QStringLiteral("/second"), 0));
    // Linux names may hold a carriage return, which XML reads as "\n".
    written.addScanPath(samplePath(QStringLiteral("/line\rbreak"), 1));

    QVERIFY(written.saveSettings(m_file, true));
    Settings read;
    QVERIFY(read.loadSettings(m_file));
    compareStored(written, read);

    // Writing what was read gives the same bytes.
    const QByteArray first = readFile(m_file);
    // Saves from the object that was read, not from the original, so a value that shifts a little
    // with every load and save shows up as a changed byte.
    QVERIFY(read.saveSettings(m_file, false));
    QCOMPARE(readFile(m_file), first);
}

// Inputs the settings.xml fuzz target found faults with: whatever they
// read comes back unchanged after a save, from a file that reads whole.
void TestSettingsStore::roundTrip_keptFuzzInputs_data()
{
    // Adds one row for each kept input of this target; the row holds the input's name and the test
    // fetches the bytes itself.
    addKeptFuzzInputRows("settings_xml");
}

void TestSettingsStore::roundTrip_keptFuzzInputs()
{
    QFETCH(QString, input);
    QVERIFY(writeFile(m_file, keptFuzzInput(input)));
    Settings first;
    // Loading succeeds even for a damaged input. Whether a problem was found is not checked here,
    // as these inputs may well have one.
    QVERIFY(first.loadSettings(m_file));
    QVERIFY(first.saveSettings(m_file, false));
    const QByteArray saved = readFile(m_file);

    Settings second;
    QVERIFY(second.loadSettings(m_file));
    // The file written from the first reading has to be whole, whatever state the input was in.
    QCOMPARE(second.loadProblem().kind, SettingsLoadProblem::None);
    // The first reading is the yardstick, not the input, because the reading rules may already
    // have dropped or converted parts of it.
    compareStored(first, second);
    QVERIFY(second.saveSettings(m_file, false));
    QCOMPARE(readFile(m_file), saved);
}

void TestSettingsStore::save_unstorableNameLeavesOnlyThatRecordOut()
{
    // A file name with a control character XML cannot hold must not make
    // the whole save fail, which would lose every later record.
    Settings s;
    ScanPath sp = samplePath(QStringLiteral("/in"), 2);
    ScannedFile odd = sp.scannedFiles.front();
    odd.filePath = QStringLiteral("/in/odd") + QChar(0x01) + QStringLiteral("name.wav");
    // Placed between take0 and take1, so the test sees that the record after it is saved as well
    // as the one before.
    sp.scannedFiles.insert(sp.scannedFiles.begin() + 1, odd);
    s.addScanPath(sp);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Record not saved")));
    QVERIFY(s.saveSettings(m_file, false));

    Settings read;
    QVERIFY(read.loadSettings(m_file));
    QCOMPARE(read.loadProblem().kind, SettingsLoadProblem::None);
    const std::vector<ScanPath> paths = read.scanPathsCopy();
    QCOMPARE(paths.size(), std::size_t(1));
    QCOMPARE(paths.front().scannedFiles.size(), std::size_t(2));
    QCOMPARE(paths.front().scannedFiles.at(0).filePath, QStringLiteral("/in/take0.wav"));
    QCOMPARE(paths.front().scannedFiles.at(1).filePath, QStringLiteral("/in/take1.wav"));
}

// Pins the names and order of the written elements, so adding, renaming or moving one needs a
// change here. The sample has a single folder with a single file because childNames() joins the
// children of every matching element.
void TestSettingsStore::save_elementOrderAndNoPassword()
{
    Settings s;
    s.wUsername = "someone";
    s.wPassword = "hunter2";
    s.addScanPath(samplePath(QStringLiteral("/in"), 1));
    QVERIFY(s.saveSettings(m_file, false));
    const QByteArray xml = readFile(m_file);

    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(!xml.contains("hunter2"));
    // The scrambled form is looked for as well, since older files kept the password that way and
    // loading still accepts it.
    QVERIFY(!xml.contains(scramble("hunter2").toUtf8()));
    QCOMPARE(childNames(xml, QStringLiteral("Settings")),
             QStringList({"showFirstTime_AddWatchFolderDialog", "hideWhenClosed", "rememberPassword",
                          "parallelJobs", "FFMPEGPath", "loudnessTruePeakCeiling", "apiURL", "wUsername", "ScanPath"}));
    QCOMPARE(childNames(xml, QStringLiteral("ScanPath")),
             QStringList({"path", "showDialog", "preset", "encodeToMP3_bitRate", "outputPath", "outputSuffix",
                          "enabled", "encodeToMP3", "encodeToMP3_suffix", "deleteWAVafterMP3Encoding",
                          "postProcessing_Arguments", "preProcessing_Arguments",
                          "postProcessing_TruePeakCeiling", "preProcessing_Result",
                          "dedicatedVideoFolder", "videoNormCustomSettings",
                          "monoProcessing_ConvertToDualStereo", "monoProcessing_KeepConverted",
                          "ScannedFile"}));
    QCOMPARE(childNames(xml, QStringLiteral("ScannedFile")), QStringList({"filePath", "fileSize", "MD5"}));
    // Booleans are written as lower-case words, the spelling the reader takes for true.
    QVERIFY(xml.contains("<showFirstTime_AddWatchFolderDialog>true</showFirstTime_AddWatchFolderDialog>"));
    QVERIFY(xml.contains("<hideWhenClosed>false</hideWhenClosed>"));
}

// An empty file is what a reset leaves behind, so it has to load as a fresh start and not as a
// damaged file. The listing at the end shows that no copy was set aside.
void TestSettingsStore::load_emptyFileGivesDefaults()
{
    QVERIFY(writeFile(m_file, QByteArray()));
    Settings s;
    QVERIFY(s.loadSettings(m_file));
    QVERIFY(s.showFirstTime_AddWatchFolderDialog);
    QVERIFY(!s.rememberPassword);
    QVERIFY(s.apiURL.empty());
    QVERIFY(s.scanPaths.empty());
    QCOMPARE(s.loadProblem().kind, SettingsLoadProblem::None);
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"settings.xml"});
}

// The load returns false, unlike for an empty file, and fields set beforehand stay as they were. A
// missing file is no load problem either, so it leads to no warning.
void TestSettingsStore::load_missingFileChangesNothing()
{
    Settings s;
    s.hideWhenClosed = true;
    s.apiURL = "https://keep";
    QVERIFY(!s.loadSettings(m_dir.filePath(QStringLiteral("absent.xml"))));
    QVERIFY(s.hideWhenClosed);
    QCOMPARE(s.apiURL, std::string("https://keep"));
    QCOMPARE(s.loadProblem().kind, SettingsLoadProblem::None);
}

void TestSettingsStore::load_parseErrorKeepsWhatWasRead()
{
    // Cut off in the middle of the second watched folder.
    QVERIFY(writeFile(m_file, "<?xml version=\"1.0\"?><Settings><hideWhenClosed>true</hideWhenClosed>"
                              "<ScanPath><path>/one</path></ScanPath>"
                              "<ScanPath><path>/two</path><enabled>fa"));
    Settings s;
    QVERIFY(s.loadSettings(m_file));
    QVERIFY(s.hideWhenClosed);
    QVERIFY(s.showFirstTime_AddWatchFolderDialog);
    // Whether the folder that was cut off is kept is left open; only the complete one before it is
    // required.
    QVERIFY(s.scanPaths.size() >= 1);
    QCOMPARE(s.scanPaths[0].path, QStringLiteral("/one"));

    // Not XML at all.
    QVERIFY(writeFile(m_file, "\x01\x02 garbage <<<"));
    Settings g;
    // Even a file without any readable element counts as loaded, with everything at its default.
    QVERIFY(g.loadSettings(m_file));
    QVERIFY(g.scanPaths.empty());
}

void TestSettingsStore::load_damagedFileIsCopiedAsideFirst_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("userRead"); // what the reading rules keep

    const QByteArray user = "<wUsername>me@brivasto.test</wUsername>";
    // The bare ampersand breaks the XML only in the preset, after the user name has been read, so
    // that name is kept.
    QTest::newRow("unescaped ampersand")
        << settingsXml(user + "<ScanPath><path>/one</path><preset>1: Rock & Roll</preset></ScanPath>")
        << "me@brivasto.test";
    // The reader checks the encoding before it gives out the first element.
    QTest::newRow("latin-1 byte") << settingsXml(user + "<ScanPath><path>/caf\xe9</path></ScanPath>")
                                  << QString();
    // The first 120 bytes end inside the closing tag of ScanPath, well after the complete user
    // name.
    QTest::newRow("cut") << settingsXml(user + "<ScanPath><path>/one</path></ScanPath>").left(120)
                         << "me@brivasto.test";
    QByteArray noise(4096, '\0');
    // The seed is fixed, so every run gets the same bytes. The unsigned arithmetic wraps at 32
    // bits, and each byte is taken from the top eight.
    std::uint32_t seed = 7;
    for (char &c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    QTest::newRow("random bytes") << noise << QString();
}

// A file that does not read to its end would be replaced at exit by what
// was read, often nothing: it is copied aside first, byte for byte, and the
// exit save then writes a whole file.
void TestSettingsStore::load_damagedFileIsCopiedAsideFirst()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, userRead);
    QVERIFY(writeFile(m_file, content));

    Settings s;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("did not read to its end .*; copied to "));
    // True although the file is damaged: the caller can use what was read, and loadProblem() tells
    // it about the rest.
    QVERIFY(s.loadSettings(m_file));
    QCOMPARE(QString::fromStdString(s.wUsername), userRead);
    // A reference into s, which is still used after the save below; it holds as long as s does.
    const SettingsLoadProblem &problem = s.loadProblem();
    QCOMPARE(problem.kind, SettingsLoadProblem::Damaged);
    QVERIFY(!problem.reason.isEmpty());
    const QStringList copies = QDir(m_dir.path()).entryList({"settings.xml.unreadable-*"}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    // Eight digits, a dash and six digits follow the fixed part, and nothing else may.
    QVERIFY2(QRegularExpression("^settings\\.xml\\.unreadable-\\d{8}-\\d{6}$").match(copies[0]).hasMatch(),
             qPrintable(copies[0]));
    QCOMPARE(problem.copyPath, QDir::toNativeSeparators(m_dir.filePath(copies[0])));
    QCOMPARE(readFile(problem.copyPath), content);

    // One changed value shows that the reload below sees the new file and not the old content.
    s.hideWhenClosed = true;
    QVERIFY(s.saveSettings(m_file, true));
    Settings next;
    QVERIFY(next.loadSettings(m_file));
    QCOMPARE(next.loadProblem().kind, SettingsLoadProblem::None);
    QVERIFY(next.hideWhenClosed);
    // The exit save has replaced the original by now, so this copy is the only place left with the
    // damaged content.
    QCOMPARE(readFile(problem.copyPath), content);
}

void TestSettingsStore::load_unreadableFileIsNeverWrittenOver_data()
{
    QTest::addColumn<bool>("folder"); // a folder of that name instead of a file
    QTest::newRow("mode 200") << false;
    QTest::newRow("a folder in its place") << true;
}

// A file that cannot be read cannot be copied either: it stays as it is,
// whatever the exit save (or a reset) would write.
void TestSettingsStore::load_unreadableFileIsNeverWrittenOver()
{
    QFETCH(bool, folder);
    const QByteArray content = settingsXml("<wUsername>me@brivasto.test</wUsername>");
    if (folder) {
        // Makes a folder called settings.xml, which exists at that path but cannot be opened as a
        // file.
        QVERIFY(QDir().mkpath(m_file));
    } else {
        // Permission bits do not stop root from reading, so the load would succeed and the case
        // could not be set up.
        if (::geteuid() == 0)
            QSKIP("root reads a file of any mode");
        QVERIFY(writeFile(m_file, content));
        // Mode 0200 allows writing but not reading. The system would let a save through, so the
        // refusal has to come from Settings.
        QVERIFY(QFile::setPermissions(m_file, QFileDevice::WriteOwner));
    }

    Settings s;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be read .* not written at exit"));
    QVERIFY(!s.loadSettings(m_file));
    QCOMPARE(s.loadProblem().kind, SettingsLoadProblem::Unreadable);
    QVERIFY(s.loadProblem().copyPath.isEmpty());
    // No copy may appear, neither a file nor a folder, since there was no content to take one
    // from.
    QCOMPARE(QDir(m_dir.path()).entryList({"settings.xml.*"}, QDir::AllEntries), QStringList());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Not writing over"));
    QVERIFY(!s.saveSettings(m_file, true));
    // A reset would empty the file, which loses its content just as surely as a normal save.
    s.resetOnExit = true;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Not writing over"));
    QVERIFY(!s.saveSettings(m_file, true));
    if (folder) {
        QVERIFY(QFileInfo(m_file).isDir());
    } else {
        // Reading has to be allowed again before the content can be compared; the mode change does
        // not touch the bytes.
        QVERIFY(QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(readFile(m_file), content);
    }
    // Another file is written as usual.
    QVERIFY(s.saveSettings(m_dir.filePath("other.xml"), false));
}

// The unknown elements contain known names with wrong values. If the reader skipped just the
// unknown tag and went on with its children, it would take the wrong address and find a second
// folder.
void TestSettingsStore::load_skipsUnknownElementsWithSubtree()
{
    QVERIFY(writeFile(m_file, settingsXml("<fromNewerVersion><apiURL>https://wrong</apiURL>"
                                          "<ScanPath><path>/wrong</path></ScanPath></fromNewerVersion>"
                                          "<apiURL>https://right</apiURL>"
                                          "<ScanPath><extra><path>/wrong</path></extra><path>/right</path>"
                                          "</ScanPath>")));
    Settings s;
    QVERIFY(s.loadSettings(m_file));
    QCOMPARE(s.apiURL, std::string("https://right"));
    QCOMPARE(s.scanPaths.size(), std::size_t(1));
    QCOMPARE(s.scanPaths[0].path, QStringLiteral("/right"));
}

void TestSettingsStore::load_conversions_data()
{
    QTest::addColumn<QByteArray>("scanPathChildren");
    QTest::addColumn<int>("result");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<bool>("enabled");
    // Each row gives the inside of one ScanPath, followed by the result code, file size and
    // enabled flag expected from it.
    QTest::newRow("valid") << QByteArray("<preProcessing_Result>6</preProcessing_Result>"
                                         "<ScannedFile><fileSize>-1</fileSize></ScannedFile>"
                                         "<enabled>true</enabled>")
                           << 6 << qint64(-1) << true;
    // Unreadable numbers end differently by field: the result code falls back to its default 2,
    // the file size becomes 0 and not its default -1. "True" with a capital is not the word "true"
    // and so reads as false.
    QTest::newRow("not numbers, bool case") << QByteArray("<preProcessing_Result>abc</preProcessing_Result>"
                                                          "<ScannedFile><fileSize>abc</fileSize></ScannedFile>"
                                                          "<enabled>True</enabled>")
                                            << 2 << qint64(0) << false;
    // 5000000000 does not fit 32 bits, so a narrower type anywhere on the way would change it. The
    // other two fields are absent and keep 2 and true.
    QTest::newRow("size of 2 GiB and more, whole")
        << QByteArray("<ScannedFile><fileSize>5000000000</fileSize></ScannedFile>") << 2 << qint64(5000000000) << true;
    QTest::newRow("missing keeps defaults") << QByteArray("<ScannedFile><filePath>/x.wav</filePath></ScannedFile>")
                                            << 2 << qint64(-1) << true;
}

void TestSettingsStore::load_conversions()
{
    QFETCH(QByteArray, scanPathChildren);
    QFETCH(int, result);
    QFETCH(qint64, fileSize);
    QFETCH(bool, enabled);
    QVERIFY(writeFile(m_file, settingsXml("<ScanPath>" + scanPathChildren + "</ScanPath>")));
    Settings s;
    QVERIFY(s.loadSettings(m_file));
    QCOMPARE(s.scanPaths.size(), std::size_t(1));
    QCOMPARE(s.scanPaths[0].preProcessing_Result, result);
    // Every row contains exactly one file, so the index below is in range once this holds.
    QCOMPARE(s.scanPaths[0].scannedFiles.size(), std::size_t(1));
    QCOMPARE(s.scanPaths[0].scannedFiles[0].fileSize, fileSize);
    QCOMPARE(s.scanPaths[0].enabled, enabled);
}

void TestSettingsStore::load_parallelJobs_data()
{
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<int>("expected");
    // A file from before the setting existed runs four jobs at once.
    QTest::newRow("missing") << QByteArray("<hideWhenClosed>true</hideWhenClosed>") << 4;
    QTest::newRow("two") << QByteArray("<parallelJobs>2</parallelJobs>") << 2;
    // Values outside 1 to 4 move to the nearer end: 0 becomes 1 and 9 becomes 4.
    QTest::newRow("zero is one") << QByteArray("<parallelJobs>0</parallelJobs>") << 1;
    QTest::newRow("nine is four") << QByteArray("<parallelJobs>9</parallelJobs>") << 4;
    // A text that is no number gives the default of four, not the 1 that a conversion to 0 would
    // lead to.
    QTest::newRow("not a number") << QByteArray("<parallelJobs>many</parallelJobs>") << 4;
}

void TestSettingsStore::load_parallelJobs()
{
    QFETCH(QByteArray, children);
    QFETCH(int, expected);
    QVERIFY(writeFile(m_file, settingsXml(children)));
    Settings s;
    QVERIFY(s.loadSettings(m_file));
    // An odd value is corrected quietly; the file does not count as damaged for it.
    QCOMPARE(s.loadProblem().kind, SettingsLoadProblem::None);
    QCOMPARE(s.parallelJobs, expected);
}

void TestSettingsStore::load_truePeakCeilings_data()
{
    QTest::addColumn<QByteArray>("element"); // the text of both ceiling elements; null: neither is there
    QTest::addColumn<double>("expected");    // NaN: no ceiling
    // A null QByteArray leaves both elements out. Such a file gives no ceiling, although a newly
    // made object starts with -1.
    QTest::newRow("stored before the setting existed") << QByteArray() << double(NAN);
    QTest::newRow("-1") << QByteArray("-1") << -1.0;
    // Blanks around the number are ignored.
    QTest::newRow("-2.5") << QByteArray(" -2.5 ") << -2.5;
    QTest::newRow("none") << QByteArray("none") << double(NAN);
    // A ceiling above 0 is dropped and not lowered to 0, so it ends as no ceiling at all.
    QTest::newRow("above full scale") << QByteArray("3") << double(NAN);
    QTest::newRow("not a number") << QByteArray("loud") << double(NAN);
}

void TestSettingsStore::load_truePeakCeilings()
{
    QFETCH(QByteArray, element);
    QFETCH(double, expected);
    // Builds an element around the row's text, or nothing when the text is null, so one row sets
    // both the global ceiling and the folder's.
    const auto tag = [&element](const QByteArray &name) {
        return element.isNull() ? QByteArray() : "<" + name + ">" + element + "</" + name + ">";
    };
    QVERIFY(writeFile(m_file, settingsXml(tag("loudnessTruePeakCeiling") + "<ScanPath><path>/in</path>"
                                          + tag("postProcessing_TruePeakCeiling") + "</ScanPath>")));
    // NaN never equals itself, so two missing ceilings have to be matched with isnan().
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    // The second pass loads what the first one saved. A NaN therefore has to be written in a form
    // that reads back as NaN and not as the default of -1.
    for (int pass = 0; pass < 2; ++pass) {
        Settings s;
        QVERIFY(s.loadSettings(m_file));
        QCOMPARE(s.scanPaths.size(), std::size_t(1));
        QVERIFY2(same(s.scanPaths[0].postProcessing_TruePeakCeiling, expected),
                 qPrintable(QString::number(s.scanPaths[0].postProcessing_TruePeakCeiling)));
        QVERIFY(same(s.loudnessTruePeakCeiling, expected));
        // And it is saved as it was read.
        QVERIFY(s.saveSettings(m_file, false));
    }
    // New folders and a fresh start have the default ceiling.
    Settings fresh;
    QCOMPARE(fresh.loudnessTruePeakCeiling, -1.0);
    QCOMPARE(ScanPath().postProcessing_TruePeakCeiling, -1.0);
}

void TestSettingsStore::unscramblePassword_data()
{
    // Converted to char so that the expected bytes can be built from the same mask the code uses,
    // whatever its value.
    const char mask = char(Settings::passwordMask);
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("utf-8 round trip") << scramble("p\xc3\xa4ss word") << QByteArray("p\xc3\xa4ss word");
    QTest::newRow("upper-case digits") << scramble("Ab9").toUpper() << QByteArray("Ab9");
    // Digits are taken in pairs, and a last single digit counts as a byte of its own: "00f" gives
    // 0x00 and 0x0f before the mask is applied.
    QTest::newRow("odd final digit") << QStringLiteral("00f") << QByteArray().append(char(0x00 ^ mask)).append(char(0x0f ^ mask));
    // Each pair is read up to its first character that is not a hex digit: "zz" gives 0 and "1x"
    // gives 1. Bad text thus yields bytes instead of an error.
    QTest::newRow("no leading hex digit") << QStringLiteral("zz1x") << QByteArray().append(char(0 ^ mask)).append(char(1 ^ mask));
}

void TestSettingsStore::unscramblePassword()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(QByteArray::fromStdString(Settings::unscramblePassword(text)), bytes);
}

void TestSettingsStore::password_legacyMovesToStoreOrNowhere_data()
{
    QTest::addColumn<bool>("remember");
    QTest::newRow("remembered") << true;
    QTest::newRow("not remembered") << false;
}

// Loads a file with an old scrambled password, then saves at exit. The element disappears from the
// file either way, and the password reaches the store only if it is to be remembered.
void TestSettingsStore::password_legacyMovesToStoreOrNowhere()
{
    QFETCH(bool, remember);
    const QString legacy = scramble("old secret");
    QVERIFY(writeFile(m_file, settingsXml(QByteArray("<rememberPassword>") + (remember ? "true" : "false")
                                          + "</rememberPassword><wUsername>me@example.com</wUsername>"
                                          + "<wPassword>" + legacy.toLatin1() + "</wPassword>")));
    auto owned = std::make_unique<MemoryCredentialStore>();
    // Settings takes over the store, so a plain pointer is kept for looking inside; it is valid
    // only while s holds that store.
    MemoryCredentialStore *store = owned.get();
    Settings s;
    s.setCredentialStore(std::move(owned));
    QVERIFY(s.loadSettings(m_file));
    QCOMPARE(s.wPassword, std::string("old secret")); // read whatever rememberPassword says

    QVERIFY(s.saveSettings(m_file, true));
    QVERIFY(!readFile(m_file).contains("wPassword"));
    // The account in the store is the user name from the file.
    QCOMPARE(store->contains(QStringLiteral("me@example.com")), remember);
    if (remember)
        QCOMPARE(store->read(QStringLiteral("me@example.com")).secret, std::string("old secret"));
}

void TestSettingsStore::password_storeEntryWinsOverLegacy()
{
    QVERIFY(writeFile(m_file, settingsXml("<rememberPassword>true</rememberPassword><wUsername>me</wUsername>"
                                          "<wPassword>" + scramble("legacy").toLatin1() + "</wPassword>")));
    Settings s;
    s.setCredentialStore(std::make_unique<MemoryCredentialStore>());
    // Put in before the load, so that the file and the store offer two different passwords for one
    // user.
    s.credentialStore()->write(QStringLiteral("me"), "from store");
    QVERIFY(s.loadSettings(m_file));
    QCOMPARE(s.wPassword, std::string("from store"));

    // rememberPassword off: the save removes the stored entry.
    s.rememberPassword = false;
    QVERIFY(s.saveSettings(m_file, true));
    QCOMPARE(s.credentialStore()->read(QStringLiteral("me")).status, CredentialStore::Status::NotFound);
}

void TestSettingsStore::password_failingStoreLeavesItUnremembered()
{
    auto owned = std::make_unique<MemoryCredentialStore>();
    // From here on the store refuses its calls, as a keychain that cannot be reached would.
    owned->setFailing(true);
    Settings s;
    s.setCredentialStore(std::move(owned));
    s.rememberPassword = true;
    s.wUsername = "me";
    s.wPassword = "never in a file";
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot store the password"));
    // The save still succeeds: the rest of the settings is written and only the password is left
    // out.
    QVERIFY(s.saveSettings(m_file, true));
    QVERIFY(!readFile(m_file).contains("never in a file"));
    QVERIFY(!readFile(m_file).contains("wPassword"));
    // The user hears of it once a run, with the keychain's reason.
    QCOMPARE(s.takeKeychainNotice(),
             QStringLiteral("The password could not be stored in the system keychain: No credential store available. "
                            "You will be asked for it at the next start."));
    // Taking the notice empties it, so the same text is not shown twice.
    QCOMPARE(s.takeKeychainNotice(), QString());
    s.wPassword = "another";
    // A changed password is tried and logged again, but the second failure in this run gives no
    // new notice.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot store the password"));
    QVERIFY(s.saveSettings(m_file, true));
    QCOMPARE(s.takeKeychainNotice(), QString());

    // A new Settings object stands for the next start, and with it the notice may come once more,
    // this time for the refused read.
    Settings next;
    auto failing = std::make_unique<MemoryCredentialStore>();
    failing->setFailing(true);
    next.setCredentialStore(std::move(failing));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot read the remembered password"));
    QVERIFY(next.loadSettings(m_file));
    // The wish to remember survives a refused read; only the password is empty.
    QVERIFY(next.rememberPassword);
    QVERIFY(next.wPassword.empty());
    QVERIFY2(next.takeKeychainNotice().startsWith(
                 QLatin1String("The remembered password could not be read from the system keychain: No credential")),
             "no notice of the refused read");
}

void TestSettingsStore::password_storeCalledOnlyWhenCredentialsChange()
{
    auto owned = std::make_unique<CountingStore>();
    // Kept for its counters after the store has moved into s; not to be used once s is gone.
    CountingStore *store = owned.get();
    Settings s;
    s.setCredentialStore(std::move(owned));
    s.rememberPassword = true;
    s.wUsername = "me";
    s.wPassword = "first";
    for (int i = 0; i < 3; ++i)
        QVERIFY(s.saveSettings(m_file, true));
    // Three saves with the same user and password reach the store once.
    QCOMPARE(store->writes, 1);

    s.wPassword = "second";
    QVERIFY(s.saveSettings(m_file, true));
    QVERIFY(s.saveSettings(m_file, true));
    QCOMPARE(store->writes, 2);
    QCOMPARE(store->read(QStringLiteral("me")).secret, std::string("second"));
    s.wUsername = "other";
    QVERIFY(s.saveSettings(m_file, true));
    // A new user name needs an entry of its own, even though the password is the same.
    QCOMPARE(store->writes, 3);

    s.rememberPassword = false;
    QVERIFY(s.saveSettings(m_file, true));
    QVERIFY(s.saveSettings(m_file, true));
    // Two saves without remembering remove once, and neither of them writes.
    QCOMPARE(store->removes, 1);
    QCOMPARE(store->writes, 3);

    // A failing keychain is asked once, not at every save.
    s.rememberPassword = true;
    store->setFailing(true);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot store the password"));
    QVERIFY(s.saveSettings(m_file, true));
    QVERIFY(s.saveSettings(m_file, true));
    // The refused attempt is the fourth write, and the second save with the same values does not
    // try again.
    QCOMPARE(store->writes, 4);
    store->setFailing(false);

    // What the load read from the store is not written back.
    s.wUsername = "me";
    QVERIFY(s.saveSettings(m_file, true));
    auto shared = std::make_unique<CountingStore>();
    QVERIFY(shared->write(QStringLiteral("me"), "second").ok());
    // The write that filled the store counted as well, so the counter goes back to zero before the
    // part being tested.
    shared->writes = 0;
    CountingStore *next = shared.get();
    Settings loaded;
    loaded.setCredentialStore(std::move(shared));
    QVERIFY(loaded.loadSettings(m_file));
    QCOMPARE(loaded.wPassword, std::string("second"));
    QVERIFY(loaded.saveSettings(m_file, true));
    QCOMPARE(next->writes, 0);
}

// Follows a reset from a filled file and a remembered password to an empty file and an empty
// store. resetOnExit by itself changes nothing; it takes effect in the save that passes true.
void TestSettingsStore::save_resetLeavesEmptyFile()
{
    Settings s;
    s.addScanPath(samplePath(QStringLiteral("/in"), 1));
    QVERIFY(s.saveSettings(m_file, true));
    QVERIFY(QFileInfo(m_file).size() > 0);

    s.setCredentialStore(std::make_unique<MemoryCredentialStore>());
    s.wUsername = "me";
    s.wPassword = "remembered";
    s.rememberPassword = true;
    QVERIFY(s.saveSettings(m_file, true));
    QVERIFY(s.credentialStore()->read(QStringLiteral("me")).ok());

    s.resetOnExit = true;
    QVERIFY(s.saveSettings(m_file, false)); // reset only counts at exit
    QVERIFY(QFileInfo(m_file).size() > 0);
    QVERIFY(s.credentialStore()->read(QStringLiteral("me")).ok());
    // The user name changes with the reset: both entries go.
    s.wUsername = "new";
    QVERIFY(s.saveSettings(m_file, true));
    QVERIFY(QFileInfo::exists(m_file));
    // The file is emptied and not deleted, and the load below has to accept it as it is.
    QCOMPARE(QFileInfo(m_file).size(), 0);
    // A reset forgets the remembered password as well.
    QCOMPARE(s.credentialStore()->read(QStringLiteral("me")).status, CredentialStore::Status::NotFound);
    QCOMPARE(s.credentialStore()->read(QStringLiteral("new")).status, CredentialStore::Status::NotFound);

    Settings next;
    QVERIFY(next.loadSettings(m_file));
    QVERIFY(next.scanPaths.empty());
}

void TestSettingsStore::save_unwritableReturnsFalse()
{
    Settings s;
    // The parent folders do not exist and are not created by the save.
    QVERIFY(!s.saveSettings(m_dir.filePath(QStringLiteral("no/such/folder/settings.xml")), false));
    s.resetOnExit = true;
    // The reset writes its empty file by the same rule and has to report the failure too.
    QVERIFY(!s.saveSettings(m_dir.filePath(QStringLiteral("no/such/folder/settings.xml")), true));
    // No temporary files left behind next to where the file would be.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).size(), 0);
}

// Takes an edited copy of the folders back into the settings. Entries are matched by id, so a
// folder can move in the list or get another preset and keep its scanned files. A changed path
// starts over without them.
void TestSettingsStore::applyScanPaths_keepsOrClearsScannedFiles()
{
    Settings s;
    s.addScanPath(samplePath(QStringLiteral("/a"), 2));
    s.addScanPath(samplePath(QStringLiteral("/b"), 3));
    s.addScanPath(samplePath(QStringLiteral("/c"), 1));
    // Gives the folders the ids 1, 2 and 3 in list order. They all had 0 before, which could not
    // tell them apart.
    s.renumberScanPaths();
    std::vector<ScanPath> entries = s.scanPathsCopy();
    QCOMPARE(entries[2].id, 3);

    // The dialog's entries carry no history of their own.
    for (ScanPath &e : entries)
        e.scannedFiles.clear();
    entries[0].preset = "7: Other";           // only the preset changes
    entries[1].path = QStringLiteral("/b2");  // the folder changes
    // Leaving an entry out is how a deletion is expressed; /c must then be missing from the
    // result.
    entries.erase(entries.begin() + 2);       // /c deleted
    std::swap(entries[0], entries[1]);        // order comes from the dialog
    ScanPath added1, added2;
    added1.path = QStringLiteral("/new1");
    // Ids above newFolderIdBase mark entries that no stored folder matches, and each new folder
    // has one of its own.
    added1.id = Settings::newFolderIdBase + 1;
    added2.path = QStringLiteral("/new2");
    added2.id = Settings::newFolderIdBase + 2;
    entries.push_back(added1);
    entries.push_back(added2);

    s.applyScanPaths(entries);
    const std::vector<ScanPath> result = s.scanPathsCopy();
    // Three folders less one deleted plus two new ones makes four.
    QCOMPARE(result.size(), std::size_t(4));
    QCOMPARE(result[0].path, QStringLiteral("/b2"));
    QVERIFY(result[0].scannedFiles.empty());
    QCOMPARE(result[1].path, QStringLiteral("/a"));
    QCOMPARE(result[1].preset, std::string("7: Other"));
    // The two records come from the stored folder, as the entry passed in had none.
    QCOMPARE(result[1].scannedFiles.size(), std::size_t(2));
    // Now second in the list but still with id 1: applying the entries does not renumber them.
    QCOMPARE(result[1].id, 1);
    QCOMPARE(result[2].path, QStringLiteral("/new1"));
    QCOMPARE(result[3].path, QStringLiteral("/new2"));
}

// Two entries share folder and output path and differ in preset and showDialog, so each search has
// to pick the right one.
void TestSettingsStore::find_operations()
{
    Settings s;
    ScanPath plain = samplePath(QStringLiteral("/Music/In"), 0);
    plain.outputPath = QStringLiteral("/Out");
    ScanPath dialog = plain;
    dialog.preset = "3: Dialog";
    dialog.showDialog = true;
    s.addScanPath(plain);
    s.addScanPath(dialog);

    ScanPath *found = s.findScanPath(QStringLiteral("/music/in"), QStringLiteral("/OUT"), plain.preset);
    QVERIFY(found);
    // The result points at the stored entry itself, not at a copy, so a change through it changes
    // the settings.
    QCOMPARE(found, &s.scanPaths[0]);
    // Folder names match in any letter case, but this lower-case beginning of the preset's name
    // does not match the preset.
    QVERIFY(!s.findScanPath(QStringLiteral("/music/in"), QStringLiteral("/OUT"), "12: voice"));
    // An empty output path is compared like any other and does not mean "any output".
    QVERIFY(!s.findScanPath(QStringLiteral("/music/in"), QString(), plain.preset));
    // Needs only the folder, and passes over the first entry because its showDialog is off.
    QCOMPARE(s.findDialogScanPath(QStringLiteral("/MUSIC/in")), &s.scanPaths[1]);
    QVERIFY(!s.findDialogScanPath(QStringLiteral("/elsewhere")));
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
