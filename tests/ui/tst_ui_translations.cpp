#include "app/scanpath.h"
#include "app/scanpathcheck.h"
#include "app/settings.h"
#include "engine/cardprogress.h"
#include "engine/intaketypes.h"
#include "program/startup.h"
#include "queue/queuedfile.h"
#include "queue/queuemanager.h"
#include "ui/dlglogin.h"
#include "video/videofile.h"
#include "ui/dlgsetupwindow.h"
#include "ui/mainwindow.h"
#include "queue/queuestates.h"
#include "ui/translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// The German translation compiled into the program, on the three windows a
// user meets first: texts of the forms and texts set in code.
class TestTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sourceLanguage_loadsNothing_data();
    void sourceLanguage_loadsNothing();
    void german_windowsAndDialogs();
    void german_textsTheWindowsShowFromOtherFolders();
};

void TestTranslations::sourceLanguage_loadsNothing_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedKingdom);
}

void TestTranslations::sourceLanguage_loadsNothing()
{
    QFETCH(QLocale, locale);
    QVERIFY(!installTranslations(*QCoreApplication::instance(), locale));
    dlgLogin dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Log in"));
}

void TestTranslations::german_windowsAndDialogs()
{
    QVERIFY(installTranslations(*QCoreApplication::instance(), QLocale(QLocale::German, QLocale::Germany)));

    dlgLogin login;
    QCOMPARE(login.windowTitle(), QStringLiteral("Anmelden"));
    QCOMPARE(login.findChild<QPushButton *>(QStringLiteral("btnCancel"))->text(), QStringLiteral("Abbrechen"));

    dlgSetupWindow setup;
    QCOMPARE(setup.windowTitle(), QStringLiteral("Einstellungen"));
    QCOMPARE(setup.findChild<QPushButton *>(QStringLiteral("btnLogOut"))->text(), QStringLiteral("Abmelden"));
    QCOMPARE(setup.findChild<QPushButton *>(QStringLiteral("btnAddNewPath"))->text(),
             QStringLiteral("Neuen Ordner hinzufügen"));
    // A standard button: Qt's own translation is loaded beside ours.
    QCOMPARE(setup.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel)->text(),
             QStringLiteral("Abbrechen"));

    MainWindow window;
    QCOMPARE(window.findChild<QMenu *>(QStringLiteral("menuFile"))->title(), QStringLiteral("&Datei"));
    QCOMPARE(window.findChild<QMenu *>(QStringLiteral("menuHelp"))->title(), QStringLiteral("&Hilfe"));
    // A text the window composes in code.
    QCOMPARE(MainWindow::statusLineText(ManagerState::Running, QStringLiteral("Running"), QString(), -1.0f,
                                        QStringLiteral("https://127.0.0.1")),
             QStringLiteral("Running - Guthaben: Wartet auf das Senden einer Datei"));
}

void TestTranslations::german_textsTheWindowsShowFromOtherFolders()
{
    QVERIFY(installTranslations(*QCoreApplication::instance(), QLocale(QLocale::German, QLocale::Germany)));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScanPath missing;
    missing.path = dir.filePath(QStringLiteral("gone"));
    ScanPath noPreset;
    noPreset.path = dir.path();
    SettingsLoadProblem unreadable;
    unreadable.kind = SettingsLoadProblem::Unreadable;
    unreadable.filePath = QStringLiteral("/c/settings.xml");
    unreadable.reason = QStringLiteral("Permission denied");
    BatchProgress batch;
    batch.finished = 3;
    batch.total = 20;
    batch.msLeft = 150000;
    videoFile videoTask;
    videoTask.state = videoFile::Extracting;
    videoTask.statusText = QStringLiteral("42%");
    StepProgress upload;
    upload.step = StepProgress::Upload;
    upload.done = 512 * 1024;
    upload.total = 2 * 1024 * 1024;

    // Each folder's texts reach the translation (lupdate reads them) and are
    // looked up under the context they were written with.
    const std::pair<QString, QString> shown[] = {
        // The setup dialog's folder checks (app/).
        {scanPathError(missing, {}), QStringLiteral("Der Pfad %1 existiert nicht.").arg(missing.path)},
        {scanPathError(noPreset, {"101: Voice"}),
         QStringLiteral("Der Ordner %1 hat keine Voreinstellung. Wählen Sie eine aus.").arg(noPreset.path)},
        // A drop refused (engine/): the log keeps the English reason.
        {intaketypes::shownRefusal(intaketypes::refusalOf(QStringLiteral("take.flac"), true)),
         QStringLiteral("nur WAV- und MP3-Dateien (und Videos) können gesendet werden")},
        // The video list (video/): ffmpeg's progress follows as it is.
        {videoTask.shownStateText(), QStringLiteral("Audio wird extrahiert - 42%")},
        // A card, the status line and the log-in dialog (queue/, engine/).
        {QueuedFile::displayStateName(FileState::Done), QStringLiteral("Fertig")},
        {QueueManager::displayStateName(ManagerState::GettingPresets),
         QStringLiteral("Voreinstellungen werden geladen")},
        {cardprogress::describe(FileState::Running, std::string(), upload, StepRate()).text,
         QStringLiteral("Hochladen 512 KB von 2.0 MB")},
        {cardprogress::batchText(batch), QStringLiteral("3 von 20 Dateien fertig, noch etwa 3 min")},
        {cardprogress::finishedCountsText(2, 1), QStringLiteral("\nVerarbeitete Dateien: 2\nFehler: 1")},
        // The start-up box before the log-in (program/).
        {settingsProblemText(unreadable),
         QStringLiteral("Die Einstellungsdatei lässt sich nicht lesen:\n/c/settings.xml\n(Permission denied)\n\n"
                        "Die Standardwerte werden verwendet, und die Datei bleibt unverändert. In dieser Sitzung "
                        "geänderte Einstellungen werden nicht gespeichert.")},
    };
    for (const auto &[text, german] : shown)
        QCOMPARE(text, german);
}

QTEST_MAIN(TestTranslations)
#include "tst_ui_translations.moc"
