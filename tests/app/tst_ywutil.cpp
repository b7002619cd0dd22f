/*
 * Checks file naming, suffix templates, path comparison, hashing and the private temporary folder
 * against real files. Each test that needs files works in its own QTemporaryDir, so no state
 * passes between tests on disk. The temporary folder tests also point XDG_CACHE_HOME into such a
 * folder before they ask for any path, which keeps the user's real cache out of the test.
 */
#include "app/ywutil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestYwutil : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void uniqueFileName_freePathIsKeptAndCreated();
    void uniqueFileName_skipsTakenNumbers();
    void uniqueFileName_exhaustedFails();
    void uniqueFileName_nameSplitting_data();
    void uniqueFileName_nameSplitting();
    void expandSuffixTemplate_data();
    void expandSuffixTemplate();
    void isSamePath_data();
    void isSamePath();
    void fileHash_md5AndMissingFile();
    void tempFolder_privateToTheUser();
    void tempFolder_refusesWhatIsNotPrivate_data();
    void tempFolder_refusesWhatIsNotPrivate();

private:
    static void touch(const QString &path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
};

void TestYwutil::uniqueFileName_freePathIsKeptAndCreated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.wav");
    QCOMPARE(ywutil::uniqueFileName(path, false), QDir::toNativeSeparators(path));
    QVERIFY(!QFile::exists(path));
    // With true the name is also reserved, by creating an empty file; the call with false above
    // left the disk untouched.
    QCOMPARE(ywutil::uniqueFileName(path, true), QDir::toNativeSeparators(path));
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFileInfo(path).size(), 0);
}

void TestYwutil::uniqueFileName_skipsTakenNumbers()
{
    QTemporaryDir dir;
    touch(dir.filePath("a.wav"));
    touch(dir.filePath("a (1).wav"));
    QCOMPARE(ywutil::uniqueFileName(dir.filePath("a.wav")), QDir::toNativeSeparators(dir.filePath("a (2).wav")));
    // Two reservations in a row never hand out the same name.
    const QString first = ywutil::uniqueFileName(dir.filePath("a.wav"), true);
    // The first call created "a (2).wav", so this one has to move on to the next number.
    const QString second = ywutil::uniqueFileName(dir.filePath("a.wav"), true);
    QVERIFY(!first.isEmpty());
    QVERIFY(first != second);
}

void TestYwutil::uniqueFileName_exhaustedFails()
{
    QTemporaryDir dir;
    touch(dir.filePath("x.wav"));
    // Together with x.wav this takes all names up to number 9999. The search then ends with an
    // empty string, which callers must treat as failure.
    for (int n = 1; n <= 9999; ++n)
        touch(dir.filePath(QStringLiteral("x (%1).wav").arg(n)));
    QVERIFY(ywutil::uniqueFileName(dir.filePath("x.wav"), true).isEmpty());
    QCOMPARE(QFileInfo(dir.filePath("x (9999).wav")).size(), 0);
}

void TestYwutil::uniqueFileName_nameSplitting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("several dots") << "take.1.wav" << "take.1 (1).wav";
    // Without a dot the whole name is the stem and the extension is empty, but the dot before the
    // extension is still written.
    QTest::newRow("no dot") << "take" << "take (1).";
}

void TestYwutil::uniqueFileName_nameSplitting()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    touch(dir.filePath(name));
    QCOMPARE(ywutil::uniqueFileName(dir.filePath(name)), QDir::toNativeSeparators(dir.filePath(expected)));
}

void TestYwutil::expandSuffixTemplate_data()
{
    const QString date = QDate::currentDate().toString("MM-dd-yy");
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("expected");
    // Forbidden characters are replaced in the preset's name too, not just in the template:
    // "Voice: clean" becomes "Voice_ clean".
    QTest::newRow("case-insensitive placeholders") << "-{PRESETNAME}_{Date}" << "Voice: clean"
                                                   << "-Voice_ clean_" + date;
    QTest::newRow("no placeholders, forbidden characters") << "a<b>c:d\"e/f\\g|h?i*j" << "x"
                                                           << "a_b_c_d_e_f_g_h_i_j";
    QTest::newRow("plain") << "-{presetName}" << "Music" << "-Music";
}

void TestYwutil::expandSuffixTemplate()
{
    QFETCH(QString, templ);
    QFETCH(QString, preset);
    QFETCH(QString, expected);
    QCOMPARE(ywutil::expandSuffixTemplate(templ, preset), expected);
    // The clock moves between two calls, so just the shape is checked: six digits with no
    // separators.
    const QString withTime = ywutil::expandSuffixTemplate("{time}", preset);
    QVERIFY(QRegularExpression("^\\d{6}$").match(withTime).hasMatch());
}

void TestYwutil::isSamePath_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    // This row stands outside the platform check below, so letter case is ignored on systems whose
    // file names are case-sensitive as well.
    QTest::newRow("letter case") << "/tmp/Music/A.wav" << "/tmp/music/a.WAV" << true;
    QTest::newRow("different") << "/tmp/a.wav" << "/tmp/b.wav" << false;
#ifdef Q_OS_WIN
    QTest::newRow("slashes") << "C:/x/a.wav" << "C:\\x\\a.wav" << true;
#endif
}

void TestYwutil::isSamePath()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(ywutil::isSamePath(a, b), same);
}

void TestYwutil::fileHash_md5AndMissingFile()
{
    QTemporaryDir dir;
    QFile f(dir.filePath("h.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("abc");
    // QFile buffers its writes; without closing, the hash could be taken of a file that is still
    // empty.
    f.close();
    QCOMPARE(ywutil::fileHash(f.fileName()), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    QVERIFY(ywutil::fileHash(dir.filePath("missing")).isEmpty());
}

// The folder for extracted audio is the user's own, not a shared one of the
// system's temporary folder that whoever came first owns.
void TestYwutil::tempFolder_privateToTheUser()
{
    QTemporaryDir cacheHome;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/tmp";
    // Makes sure the new cache location is in effect before tempFolder() creates anything there.
    QVERIFY(expected.startsWith(cacheHome.path()));

    QCOMPARE(ywutil::tempFolder(), QDir::toNativeSeparators(expected));
    struct stat info {};
    // Unlike stat, lstat does not follow a symbolic link, so a link to a folder would fail the
    // next check.
    QCOMPARE(::lstat(QFile::encodeName(expected).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    // The mask 07777 also covers the set-user, set-group and sticky bits, so the mode has to be
    // exactly 0700.
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
    QCOMPARE(info.st_uid, ::geteuid());
    QCOMPARE(ywutil::tempFolder(), QDir::toNativeSeparators(expected)); // found again as it is
    qunsetenv("XDG_CACHE_HOME");
}

// The string selects what the test puts in the folder's place; "owner" is handled by the final
// else.
void TestYwutil::tempFolder_refusesWhatIsNotPrivate_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("symbolic link") << "link";
    QTest::newRow("writable by others") << "mode 777";
    QTest::newRow("a file") << "file";
    QTest::newRow("another user's") << "owner";
}

// Whatever is already there and is not the user's private folder is refused,
// never followed, changed or used.
void TestYwutil::tempFolder_refusesWhatIsNotPrivate()
{
    QFETCH(QString, planted);
    QTemporaryDir cacheHome;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QVERIFY(QDir().mkpath(cache));
    const QByteArray folder = QFile::encodeName(cache + "/tmp");
    const QString elsewhere = cacheHome.filePath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    if (planted == "link") {
        // The target is itself private and the user's own, so being a link is the one reason left
        // to refuse it.
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
        QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), folder.constData()), 0);
    } else if (planted == "mode 777") {
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        // The mode given to mkdir is cut by the umask (0777 with umask 022 gives 0755), so chmod
        // sets it exactly.
        QCOMPARE(::chmod(folder.constData(), 0777), 0);
    } else if (planted == "file") {
        touch(QFile::decodeName(folder));
    } else {
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        // The mode stays 0700, so here the owner alone must lead to the refusal.
        if (::chown(folder.constData(), 65534, 65534) != 0)
            QSKIP("only root can give a folder to another user");
    }

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^No temporary folder: .* is refused, "));
    QVERIFY(ywutil::tempFolder().isEmpty());
    // Nothing may have been created through the link; the checks below show that the planted entry
    // itself is still there and unchanged.
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    struct stat info {};
    QCOMPARE(::lstat(folder.constData(), &info), 0);
    if (planted == "link")
        QVERIFY(S_ISLNK(info.st_mode));
    if (planted == "mode 777")
        QCOMPARE(info.st_mode & 0777, mode_t(0777));
    qunsetenv("XDG_CACHE_HOME");
}

QTEST_GUILESS_MAIN(TestYwutil)
#include "tst_ywutil.moc"
