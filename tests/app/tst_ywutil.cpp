#include "ywutil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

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
    const QString second = ywutil::uniqueFileName(dir.filePath("a.wav"), true);
    QVERIFY(!first.isEmpty());
    QVERIFY(first != second);
}

void TestYwutil::uniqueFileName_exhaustedFails()
{
    QTemporaryDir dir;
    touch(dir.filePath("x.wav"));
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
    const QString withTime = ywutil::expandSuffixTemplate("{time}", preset);
    QVERIFY(QRegularExpression("^\\d{6}$").match(withTime).hasMatch());
}

void TestYwutil::isSamePath_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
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
    f.close();
    QCOMPARE(ywutil::fileHash(f.fileName()), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    QVERIFY(ywutil::fileHash(dir.filePath("missing")).isEmpty());
}

QTEST_GUILESS_MAIN(TestYwutil)
#include "tst_ywutil.moc"
