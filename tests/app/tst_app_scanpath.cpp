/*
 * Tests the record of one watched folder on made-up paths, without creating a file. Adding,
 * registering and removing entries all act on the record's scannedFiles list, so those tests
 * compare that list afterwards, in order. The remaining tests take the path, output path and
 * preset of a record and check what is derived from them: a result path, an identity, a
 * description and a filled FileOptions. Functions ending in _data supply rows to the test of the
 * same name, which Qt Test runs once per row.
 */
#include "app/fileoptions.h"
#include "app/scanpath.h"

#include <QDir>
#include <QTest>

// The operations of one watched-folder record: the list of files already
// seen, where results go, telling entries apart, the options snapshot.
class TestAppScanPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addScannedFile_keepsOneRecordPerPath();
    void sizeMatches_data();
    void sizeMatches();
    void registerIfInFolder_data();
    void registerIfInFolder();
    void removeScannedFiles_data();
    void removeScannedFiles();
    void outputPathFor_data();
    void outputPathFor();
    void identity();
    void toFileOptions_copiesEveryOption();
    void describe();

private:
    // Reduces the records to their paths in stored order, so that one comparison checks content,
    // order and duplicates together.
    static QStringList paths(const ScanPath &record)
    {
        QStringList out;
        for (const ScannedFile &file : record.scannedFiles)
            out << file.filePath;
        return out;
    }
};

void TestAppScanPath::addScannedFile_keepsOneRecordPerPath()
{
    ScanPath record;
    record.path = "/music/in";
    record.addScannedFile("/music/in/a.wav");
    record.addScannedFile("/music/in/a.wav");
    // Folder and file name are compared differently: "/MUSIC/in/a.wav" finds the record of
    // "/music/in/a.wav", so the count stays 1, while "A.wav" further down differs in the name
    // itself and gets its own record.
    record.addScannedFile("/MUSIC/in/a.wav"); // the folder as stored in another letter case
    QCOMPARE(record.scannedFiles.size(), std::size_t(1));
    const ScannedFile &placeholder = record.scannedFiles.front();
    QCOMPARE(placeholder.filePath, QDir::toNativeSeparators("/music/in/a.wav"));
    // A path added by itself has no known size or checksum yet. The size -1 marks that state, and
    // sizeMatches refuses it.
    QCOMPARE(placeholder.fileSize, qint64(-1));
    QVERIFY(placeholder.MD5.empty());
    record.addScannedFile("/music/in/b.wav");
    record.addScannedFile("/music/in/A.wav"); // another file where case is kept
    QCOMPARE(paths(record), (QStringList{"/music/in/a.wav", "/music/in/b.wav", "/music/in/A.wav"}));
}

void TestAppScanPath::sizeMatches_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("matches");
    // 2147483648 + 4096 = 2147487744, which no longer fits a signed 32-bit number but still fits
    // an unsigned one.
    const qint64 big = (qint64(1) << 31) + 4096; // 2 GiB and a little
    QTest::newRow("same") << qint64(1000) << qint64(1000) << true;
    QTest::newRow("other") << qint64(1000) << qint64(1001) << false;
    // Equal numbers are not enough here: -1 means that no size was recorded, so it must not count
    // as a match even against -1.
    QTest::newRow("placeholder") << qint64(-1) << qint64(-1) << false;
    QTest::newRow("64-bit, whole") << big << big << true;
    // Cut to 32 bits and read as signed, 2147487744 becomes 2147487744 - 4294967296 = -2147479552.
    // Such a stored value still has to match the full size, or files recorded that way would look
    // changed.
    QTest::newRow("earlier version's low 32 bits, negative") << qint64(int32_t(quint32(big))) << big << true;
    // 4294967296 + 4096 keeps just 4096 in its low 32 bits, so the stored value is positive and
    // looks like an ordinary small size.
    QTest::newRow("earlier version's low 32 bits of 4 GiB and more")
        << qint64(4096) << (qint64(1) << 32) + 4096 << true;
    // The tolerance for cut sizes must not loosen the check for sizes that fit 32 bits: 4096
    // against 8192 is a plain mismatch.
    QTest::newRow("low 32 bits never match a small file") << qint64(4096) << qint64(8192) << false;
}

void TestAppScanPath::sizeMatches()
{
    QFETCH(qint64, stored);
    QFETCH(qint64, size);
    QFETCH(bool, matches);
    QCOMPARE(ScannedFile::sizeMatches(stored, size), matches);
}

void TestAppScanPath::registerIfInFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("inFolder");
    QTest::newRow("directly inside") << "/music/in" << "/music/in/a.wav" << true;
    QTest::newRow("other letter case") << "/Music/In" << "/music/in/a.wav" << true;
    // The file has to lie directly in the folder. Neither a subfolder nor a longer folder name
    // that begins with the same letters, such as "inbox" for "in", counts as inside.
    QTest::newRow("subfolder") << "/music/in" << "/music/in/sub/a.wav" << false;
    QTest::newRow("parent") << "/music/in" << "/music/a.wav" << false;
    QTest::newRow("name prefix only") << "/music/in" << "/music/inbox/a.wav" << false;
}

void TestAppScanPath::registerIfInFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(bool, inFolder);
    ScanPath record;
    record.path = folder;
    QCOMPARE(record.registerIfInFolder(file), inFolder);
    // A file outside the folder must leave the list untouched, not merely return false.
    QCOMPARE(record.scannedFiles.size(), std::size_t(inFolder ? 1 : 0));
    // The result says whether the file belongs to the folder, not whether a record was added: the
    // repeated call returns the same value and the list does not grow.
    QCOMPARE(record.registerIfInFolder(file), inFolder);
    QCOMPARE(record.scannedFiles.size(), std::size_t(inFolder ? 1 : 0));
}

void TestAppScanPath::removeScannedFiles_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("remove");
    QTest::addColumn<QStringList>("left");
    const QStringList abcd{"/f/a.wav", "/f/b.wav", "/f/c.wav", "/f/d.wav"};
    // Neighbours are the delicate case: a loop that erases one entry and then steps on would pass
    // over the entry that moved into its place.
    QTest::newRow("two adjacent") << abcd << QStringList{"/f/b.wav", "/f/c.wav"} << QStringList{"/f/a.wav", "/f/d.wav"};
    QTest::newRow("adjacent, listed backwards") << abcd << QStringList{"/f/c.wav", "/f/b.wav"}
                                                << QStringList{"/f/a.wav", "/f/d.wav"};
    QTest::newRow("first and last") << abcd << QStringList{"/f/d.wav", "/f/a.wav"} << QStringList{"/f/b.wav", "/f/c.wav"};
    // Removal ignores letter case in the whole path, file name included, and takes out both
    // duplicates. That is broader than adding, where the case of the file name counts.
    QTest::newRow("every record of a path") << QStringList{"/f/a.wav", "/f/a.wav", "/f/b.wav"} << QStringList{"/F/A.WAV"}
                                            << QStringList{"/f/b.wav"};
    QTest::newRow("nothing matches") << abcd << QStringList{"/f/e.wav"} << abcd;
    QTest::newRow("all") << abcd << abcd << QStringList();
}

void TestAppScanPath::removeScannedFiles()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, remove);
    QFETCH(QStringList, left);
    ScanPath record;
    // Fills the list directly, because addScannedFile would merge the duplicates that one row
    // needs.
    for (const QString &path : stored) {
        ScannedFile file;
        file.filePath = path;
        file.fileSize = 10;
        record.scannedFiles.push_back(file); // duplicates on purpose, as an old settings file may hold
    }
    record.removeScannedFiles(remove);
    QCOMPARE(paths(record), left);
}

void TestAppScanPath::outputPathFor_data()
{
    QTest::addColumn<QString>("outputPath");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain name, output folder") << "/out" << "x.wav" << "/out/x.wav";
    // A relative name loses its folders: "sub/x.wav" becomes "x.wav" before the output folder is
    // put in front. An absolute name skips both steps.
    QTest::newRow("relative path reduced") << "/out" << "sub/x.wav" << "/out/x.wav";
    QTest::newRow("no output folder: watched folder") << "" << "sub/x.wav" << "/music/in/x.wav";
    // A trailing slash on the folder must not lead to a doubled separator.
    QTest::newRow("output folder with slash") << "/out/" << "x.wav" << "/out/x.wav";
    QTest::newRow("absolute name unchanged") << "/out" << "/else/where/x.wav" << "/else/where/x.wav";
}

void TestAppScanPath::outputPathFor()
{
    QFETCH(QString, outputPath);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    ScanPath record;
    record.path = "/music/in";
    record.outputPath = outputPath;
    QCOMPARE(record.outputPathFor(name), QDir::toNativeSeparators(expected));
}

void TestAppScanPath::identity()
{
    ScanPath a;
    a.path = "/music/in";
    a.preset = "101: Voice";
    // With no output path set, the folder shown is the watched one. The stored field stays empty,
    // which is why the key below has an empty middle line between path and preset.
    QCOMPARE(a.displayedOutputFolder(), QString("/music/in"));
    QCOMPARE(a.identityKey(), QString("/music/in\n\n101: Voice"));

    ScanPath sameFolderAsOutput = a;
    sameFolderAsOutput.outputPath = "/music/in";
    QCOMPARE(sameFolderAsOutput.displayedOutputFolder(), QString("/music/in"));
    // Both entries display the same output folder, yet one stores "" and the other "/music/in".
    // Identity follows the stored value, so they are different entries.
    QVERIFY(!a.isSameEntry(sameFolderAsOutput));

    ScanPath otherCase = a;
    // Path and preset are compared without regard to letter case.
    otherCase.path = "/MUSIC/In";
    otherCase.preset = "101: VOICE";
    otherCase.enabled = false; // options do not make an entry different
    QVERIFY(a.isSameEntry(otherCase));

    ScanPath otherPreset = a;
    otherPreset.preset = "102: Voice";
    QVERIFY(!a.isSameEntry(otherPreset));
}

void TestAppScanPath::toFileOptions_copiesEveryOption()
{
    ScanPath record;
    record.path = "/music/in";
    record.showDialog = true;
    record.preset = "101: Stimme ü";
    record.outputPath = "/out";
    record.outputSuffix = "-x";
    record.enabled = false;
    record.encodeToMP3 = true;
    record.encodeToMP3_bitRate = "320";
    record.deleteWAVafterMP3Encoding = true;
    record.postProcessing_Arguments = "normOp00: -16";
    record.preProcessing_Arguments = "nredOp00: 10";
    record.dedicatedVideoFolder = true;
    record.videoNormCustomSettings = true;
    record.monoProcessing_ConvertToDualStereo = true;
    record.monoProcessing_KeepConverted = true;
    // Differs from the value 2 that a default record yields at the end of this test, so a field
    // left uncopied would show.
    record.preProcessing_Result = 6;

    FileOptions options;
    record.toFileOptions(options);
    QVERIFY(options.fromWatchedFolder);
    QCOMPARE(options.folderPath, record.path);
    QVERIFY(options.showDialog);
    QCOMPARE(options.preset, QString("101: Stimme ü"));
    QCOMPARE(options.outputPath, record.outputPath);
    QCOMPARE(options.outputSuffix, QString("-x"));
    QVERIFY(!options.enabled);
    QVERIFY(options.encodeToMP3);
    QCOMPARE(options.encodeToMP3_bitRate, QString("320"));
    // A new folder has no MP3 suffix, unlike a file added by hand.
    QVERIFY(options.encodeToMP3_suffix.isEmpty());
    // Shows that the empty suffix above is the work of toFileOptions, since a fresh FileOptions
    // starts with "-{presetName}".
    QCOMPARE(FileOptions().encodeToMP3_suffix, QString("-{presetName}"));
    QVERIFY(options.deleteWAVafterMP3Encoding);
    QCOMPARE(options.postProcessing_Arguments, record.postProcessing_Arguments);
    QCOMPARE(options.preProcessing_Arguments, record.preProcessing_Arguments);
    QVERIFY(options.dedicatedVideoFolder);
    QVERIFY(options.videoNormCustomSettings);
    QVERIFY(options.monoProcessing_ConvertToDualStereo);
    QVERIFY(options.monoProcessing_KeepConverted);
    QCOMPARE(options.preProcessing_Result, 6);

    // Null argument texts stay null.
    FileOptions fromDefaults;
    // QString tells null from empty, and isEmpty() would accept both, so the check uses isNull()
    // to prove that no empty text was put in.
    ScanPath().toFileOptions(fromDefaults);
    QVERIFY(fromDefaults.preProcessing_Arguments.isNull());
    QCOMPARE(fromDefaults.preProcessing_Result, 2);
}

void TestAppScanPath::describe()
{
    ScanPath record;
    record.path = "/music/in";
    record.outputPath = "/out";
    record.preset = "101: Voice";
    QCOMPARE(record.describe(), QString("In: /music/in out: /out preset: 101: Voice"));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestAppScanPath)
#include "tst_app_scanpath.moc"
