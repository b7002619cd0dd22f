/*
 * Checks StaleFileSweeper's name matching and removal, and ywutil::canCreateFilesIn, the latter
 * two against real files in temporary folders. Qt Test runs names and writeCheck once for each row
 * of the _data slot of the same name. Files are given a modification time in the past through
 * write, so no test has to wait for one to grow old. Each test function run makes its own
 * temporary folders, so no files carry over from row to row.
 */
#include "app/stalefilesweeper.h"
#include "app/ywutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// What a crash of the client leaves beside the user's files, and whether a
// folder can take new files: the sweeper removes our own old leftovers and
// nothing else; the write check says why a folder cannot be written.
class TestLeftovers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void names_data();
    void names();
    void sweepTakesOnlyOldOnesOfOurs();
    void writeCheck_data();
    void writeCheck();

private:
    static bool write(const QString &path, int daysOld);
};

bool TestLeftovers::write(const QString &path, int daysOld)
{
    QFile file(path);
    // Flushed first: a later flush would make the file new again.
    if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1 || !file.flush())
        return false;
    // Done while the file is still open, as setFileTime requires. With daysOld 2 the file looks
    // two days old, with 0 it is new.
    return file.setFileTime(QDateTime::currentDateTime().addDays(-daysOld), QFileDevice::FileModificationTime);
}

// The parts column picks the sweeper's kind. Refused names stay close to accepted ones: eight hex
// digits before ".part" match and six do not, "take.wav.temp" matches and "take.wav.tempo" does
// not.
void TestLeftovers::names_data()
{
    QTest::addColumn<bool>("parts");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ours");
    QTest::newRow("part") << true << ".take.wav.brivasto.part" << true;
    QTest::newRow("part of an earlier version") << true << ".take.wav.0a1b2c3d.part" << true;
    QTest::newRow("part with blanks") << true << ".take - Voice_ clean.wav.brivasto.part" << true;
    QTest::newRow("someone else's part") << true << "take.wav.part" << false;
    QTest::newRow("hidden, not ours") << true << ".take.wav.part" << false;
    QTest::newRow("hex of another length") << true << ".take.wav.0a1b2c.part" << false;
    QTest::newRow("work file") << false << "take.wav.temp" << true;
    QTest::newRow("numbered work file") << false << "take.wav (2).temp" << true;
    QTest::newRow("step file") << false << "take.mp3.temp12" << true;
    QTest::newRow("numbered step file") << false << "take.wav (1).temp0" << true;
    QTest::newRow("no extension before") << false << "readme.temp" << false;
    QTest::newRow("other suffix") << false << "take.wav.tempo" << false;
    QTest::newRow("set aside original") << false << "take.wav.orig" << false;
}

void TestLeftovers::names()
{
    QFETCH(bool, parts);
    QFETCH(QString, name);
    QFETCH(bool, ours);
    // Only the name is judged here; no file is created for any row.
    const StaleFileSweeper sweeper(parts ? StaleFileSweeper::Kind::DownloadParts : StaleFileSweeper::Kind::WorkFiles);
    QCOMPARE(sweeper.matches(name), ours);
}

void TestLeftovers::sweepTakesOnlyOldOnesOfOurs()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    // Of these five files two must go, aged 2 and 30 days. Each of the others fails on one point:
    // the fresh one on its age, "old.part" on its name, and "old.wav.temp" because it belongs to
    // the other kind.
    QVERIFY(write(dir.filePath(".old.wav.brivasto.part"), 2));
    QVERIFY(write(dir.filePath(".older.wav.0123abcd.part"), 30));
    QVERIFY(write(dir.filePath(".fresh.wav.brivasto.part"), 0));
    QVERIFY(write(dir.filePath("old.part"), 2));
    QVERIFY(write(dir.filePath("old.wav.temp"), 2));
    // A link with our name is never followed, and never removed.
    QVERIFY(write(elsewhere.filePath("target.wav"), 2));
    // The target is two days old as well, so a sweeper that took the age through the link would
    // find it stale. It lies in another folder so that its survival can be checked separately.
    QVERIFY(QFile::link(elsewhere.filePath("target.wav"), dir.filePath(".link.wav.brivasto.part")));

    StaleFileSweeper sweeper(StaleFileSweeper::Kind::DownloadParts);
    QCOMPARE(sweeper.sweepOnce(dir.path()), 2);
    // Without QDir::Hidden the names with a leading dot would be missing from the list.
    // QDir::System also lists a link whose target is gone.
    const QStringList left =
        QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(left, (QStringList{".fresh.wav.brivasto.part", ".link.wav.brivasto.part", "old.part", "old.wav.temp"}));
    QVERIFY(QFile::exists(elsewhere.filePath("target.wav")));

    // Once per folder: a new leftover waits for the next run.
    QVERIFY(write(dir.filePath(".again.wav.brivasto.part"), 2));
    // The added slash must not make this count as another folder. The 1 from sweep right after
    // shows that the file was fit for removal, so the 0 came from the once-per-folder rule.
    QCOMPARE(sweeper.sweepOnce(dir.path() + "/"), 0);
    QCOMPARE(sweeper.sweep(dir.path()), 1);
}

// The what column is both the case and the name of the entry below the temporary folder.
// "Permission denied" is the system's own error text.
void TestLeftovers::writeCheck_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("why");
    QTest::newRow("a folder") << "folder" << true << QString();
    QTest::newRow("missing") << "missing" << false << "the folder does not exist";
    QTest::newRow("a file") << "file" << false << "it is not a folder";
    QTest::newRow("read-only") << "read-only" << false << "Permission denied";
}

void TestLeftovers::writeCheck()
{
    QFETCH(QString, what);
    QFETCH(bool, writable);
    QFETCH(QString, why);
    if (what == "read-only" && ::geteuid() == 0)
        QSKIP("root writes into read-only folders");
    QTemporaryDir dir;
    // In the "missing" row nothing is created at this path, so the check meets a folder that does
    // not exist.
    const QString folder = dir.filePath(what);
    if (what == "folder" || what == "read-only")
        QVERIFY(QDir().mkdir(folder));
    // Read and execute still let the owner list and enter the folder; creating a file in it needs
    // the write bit.
    if (what == "read-only")
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    if (what == "file")
        QVERIFY(write(folder, 0));
    QString reason;
    QCOMPARE(ywutil::canCreateFilesIn(folder, reason), writable);
    // The writable row expects an empty text, so a success must not leave a reason behind.
    QCOMPARE(reason, why);
    // The probe leaves nothing behind.
    if (writable)
        QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    // Gives the owner full access again before QTemporaryDir removes the tree. In the "missing"
    // row the call simply fails, and its result is not looked at.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc include follows because a
// Q_OBJECT class defined in a .cpp file needs its generated code compiled in here.
QTEST_GUILESS_MAIN(TestLeftovers)
#include "tst_app_leftovers.moc"
