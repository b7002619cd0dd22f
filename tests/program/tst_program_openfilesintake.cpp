#include "ui/mainwindow.h"
#include "program/openfilesintake.h"
#include "queue/queuemanager.h"
#include "app/settings.h"
#include "testwav.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

// Names from the command line that are no file are told to the user as
// soon as there is a window, also those of the first start, which arrive
// before it.
class TestOpenFilesIntake : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void namesThatAreNoFile_toldOnceTheWindowIsUp();
};

void TestOpenFilesIntake::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
}

void TestOpenFilesIntake::namesThatAreNoFile_toldOnceTheWindowIsUp()
{
    QTemporaryDir config, files;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString audio = files.filePath(QStringLiteral("take.wav"));
    QVERIFY(testwav::write(audio, 0.1));
    const QString missing = files.filePath(QStringLiteral("gone.wav"));

    Settings settings;
    settings.showFirstTime_AddWatchFolderDialog = false;
    QueueManager queue;
    OpenFilesIntake intake(queue);
    // Only names that are no file: nothing waits for a signed-in window.
    intake.addFiles({missing, files.path()});
    QTest::qWait(50); // no window yet: nothing to tell it with
    QVERIFY(intake.pendingFiles().isEmpty());

    MainWindow window;
    window.setTrayAvailability([] { return false; });
    window.setSettings(&settings);
    window.setQueueManager(&queue);
    window.init();
    intake.setWindow(&window);
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QMessageBox *>(QStringLiteral("userNotice")), 5000);
    auto *notice = window.findChild<QMessageBox *>(QStringLiteral("userNotice"));
    QCOMPARE(notice->windowTitle(), QStringLiteral("Files not added"));
    QCOMPARE(notice->text(), QStringLiteral("Not found: %1\nA folder, not a file: %2")
                                 .arg(QDir::toNativeSeparators(missing), QDir::toNativeSeparators(files.path())));
    // A file that is there waits for the sign-in, and no notice comes for it.
    delete notice;
    intake.addFiles({audio});
    QTest::qWait(50);
    QCOMPARE(intake.pendingFiles(), QStringList{audio});
    QVERIFY(!window.findChild<QMessageBox *>(QStringLiteral("userNotice")));
    intake.setWindow(nullptr);
}

QTEST_MAIN(TestOpenFilesIntake)
#include "tst_program_openfilesintake.moc"
