/*
 * Tests saving the settings in the background while the caller goes on working with them. A call
 * to save() takes its copy of the settings at once, and the callback later tells whether the file
 * was written. Further calls made during a write are handled in the order they came, and wait()
 * returns after their callbacks have run. A hook set with setBeforeWrite runs to its end before
 * the file is touched.
 */
#include "app/backgroundsettingssave.h"
#include "app/settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

// settings.xml written on a background task: the same document as a save
// on the calling thread, from a copy taken when asked, in order, with the
// password nowhere in it.
class TestBackgroundSettingsSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void save_writesTheCopyTakenWhenAsked();
    void savesWhileWriting_followInOrderAndAllHearOfIt();
    void unwritablePath_reportedAsNotWritten();
    void beforeWrite_finishesBeforeEachWriteBegins();

private:
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Builds settings whose size grows with the number of records, which lets a test choose how
    // long a write takes. The password is set together with rememberPassword, the case in which it
    // would most likely reach the file.
    static void fill(Settings &settings, int records)
    {
        settings.wUsername = "me@example.com";
        settings.wPassword = "never in the file";
        settings.rememberPassword = true;
        ScanPath folder;
        folder.path = QStringLiteral("/watched");
        for (int i = 0; i < records; ++i) {
            ScannedFile seen;
            seen.filePath = QStringLiteral("/watched/take%1.wav").arg(i);
            seen.fileSize = i;
            seen.MD5 = "0123456789abcdef0123456789abcdef";
            folder.scannedFiles.push_back(seen);
        }
        settings.addScanPath(folder);
    }

    QTemporaryDir m_dir;
};

void TestBackgroundSettingsSave::save_writesTheCopyTakenWhenAsked()
{
    Settings settings;
    fill(settings, 2000);
    const QString expected = m_dir.filePath(QStringLiteral("expected.xml"));
    // Written on the calling thread before the background save, this file is the reference the
    // other is compared with byte for byte.
    QVERIFY(settings.writeFile(expected, true));
    const QString path = m_dir.filePath(QStringLiteral("settings.xml"));

    BackgroundSettingsSave writer;
    int calls = 0;
    bool written = false;
    writer.save(settings, path, true, [&](bool ok) {
        ++calls;
        written = ok;
    });
    // Changed after the copy was taken: not in this write.
    settings.wUsername = "later@example.com";
    settings.scanPaths.front().scannedFiles.clear();
    // qWaitFor keeps the event loop running while it polls, for up to 10 seconds. Requiring
    // exactly one call also catches a callback that arrives twice before the check.
    QVERIFY(QTest::qWaitFor([&] { return calls == 1; }, 10000));
    QVERIFY(written);
    QVERIFY(!writer.isBusy());
    QCOMPARE(readFile(path), readFile(expected));
    QVERIFY(!readFile(path).contains("never in the file"));
}

void TestBackgroundSettingsSave::savesWhileWriting_followInOrderAndAllHearOfIt()
{
    Settings settings;
    fill(settings, 20000); // long enough to be asked again meanwhile
    const QString path = m_dir.filePath(QStringLiteral("settings.xml"));
    BackgroundSettingsSave writer;
    QStringList heard;
    // The callback holds the name by value, since the loop variable has changed by the time it
    // runs, and the list by reference, since it outlives wait().
    for (const char *user : {"first", "second", "third"}) {
        settings.wUsername = user;
        writer.save(settings, path, true, [&heard, user](bool ok) { heard << QLatin1String(user) + (ok ? "" : " failed"); });
    }
    writer.wait();
    QCOMPARE(heard, QStringList({"first", "second", "third"}));
    // The last request must decide the content, whatever happened to the ones before it.
    QVERIFY(readFile(path).contains("<wUsername>third</wUsername>"));
}

void TestBackgroundSettingsSave::unwritablePath_reportedAsNotWritten()
{
    Settings settings;
    fill(settings, 1);
    BackgroundSettingsSave writer;
    bool heard = false;
    // Starts as true, so that false at the end can only have come from the callback.
    bool written = true;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot write"));
    writer.save(settings, m_dir.filePath(QStringLiteral("no/such/folder/settings.xml")), true, [&](bool ok) {
        heard = true;
        written = ok;
    });
    writer.wait();
    QVERIFY(heard);
    QVERIFY(!written);
}

void TestBackgroundSettingsSave::beforeWrite_finishesBeforeEachWriteBegins()
{
    // The journal's commits come first: a record on disk always has its entry.
    Settings settings;
    fill(settings, 10);
    const QString path = m_dir.filePath(QStringLiteral("ordered.xml"));
    BackgroundSettingsSave writer;
    QStringList seen;
    writer.setBeforeWrite([&seen, path] {
        // The pause gives a write that did not wait for the hook time to create the file, and the
        // hook would then note "after".
        QThread::msleep(50); // a slow commit
        seen << (QFile::exists(path) ? QStringLiteral("after") : QStringLiteral("before"));
    });
    // The callback may be left empty when the caller does not need the result.
    writer.save(settings, path, true, {});
    writer.wait();
    QCOMPARE(seen, QStringList{QStringLiteral("before")});
    QVERIFY(QFile::exists(path));
}

// The application object created here supplies the event loop that qWaitFor runs.
QTEST_GUILESS_MAIN(TestBackgroundSettingsSave)
#include "tst_backgroundsettingssave.moc"
