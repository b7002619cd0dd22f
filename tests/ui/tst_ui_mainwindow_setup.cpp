/*
 * Drives a main window through its modal dialogs, then checks the settings in memory, what the
 * queue and scheduler took over, and the files written to the rig's configuration folder. Each
 * test has its own SignedInWindow: watched folders and the first-run flag go in before start(),
 * credentials after it. A DialogAnswer must exist before its dialog can open, since triggering the
 * Setup action does not return until that dialog has closed. Its callback finds widgets by object
 * name, so renaming one in a dialog breaks the tests here. Results that arrive late, such as
 * saves, are polled for, while a thing that must not happen is waited out.
 */
#include "windowtestkit.h"

#include "ui/dlgaddnewfolderwizard.h"
#include "ui/dlgsetupwindow.h"
#include "queue/queuemanager.h"
#include "engine/queuescheduler.h"
#include "ui/scanpathwidget.h"
#include "app/settings.h"
#include "video/videosupport.h"
#include "app/credentialstore.h"
#include "app/memorycredentialstore.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>

using windowtest::DialogAnswer;
using windowtest::LogRecord;
using windowtest::SignedInWindow;

namespace {

// Runs fn from the event loop: a button that opens a modal dialog must not
// be pressed from inside the poll that answers dialogs, or the poll cannot
// answer the new one.
void later(QObject *context, std::function<void()> fn)
{
    // The context object ties the call to the dialog: if the dialog is destroyed before the timer
    // fires, Qt drops the call and fn never touches a dead pointer.
    QTimer::singleShot(0, context, std::move(fn));
}

void pressOk(QDialog *dialog)
{
    // Clicking the real button runs the dialog's own accept path, including whatever it checks or
    // stores there. The dialog must have a buttonBox with an Ok button, as neither lookup is
    // tested for null.
    dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
}

// Walks the wizard through its pages once the presets are in.
void finishWizard(QDialog *dialog, const QString &input, const QString &output)
{
    // A failed QVERIFY in this helper returns from the helper only. The failure is recorded, but
    // the calling test goes on and the wizard stays open.
    auto *wizard = qobject_cast<dlgAddNewFolderWizard *>(dialog);
    QVERIFY(wizard);
    auto *status = wizard->findChild<QLabel *>(QStringLiteral("lblStatus"));
    // The label's text is the sign that the presets have arrived. Next pressed earlier leaves the
    // wizard on its first page, as the cancelled first-run test checks, and the later clicks would
    // then act on the wrong page.
    QVERIFY(QTest::qWaitFor([&] { return status->text() == QLatin1String("Click next to continue."); }, 20000));
    wizard->button(QWizard::NextButton)->click();
    // The order of the pairs is the order of the pages: input folder first, then output folder.
    // Both folders must already exist, because the file system model gives an invalid index for a
    // path it cannot find.
    for (const auto &[tree, folder] : {std::pair{"treeInput", input}, std::pair{"treeOutput", output}}) {
        auto *view = wizard->findChild<QTreeView *>(QLatin1String(tree));
        view->setCurrentIndex(qobject_cast<QFileSystemModel *>(view->model())->index(folder));
        wizard->button(QWizard::NextButton)->click();
    }
    // Row 0 is the preset that the tests later compare with the front of the queue's preset list.
    wizard->findChild<QComboBox *>(QStringLiteral("comboPreset"))->setCurrentIndex(0);
    wizard->button(QWizard::NextButton)->click();
    wizard->button(QWizard::FinishButton)->click();
}

// A keychain that takes its time, answering from a local event loop as
// the real one does.
class SlowCredentialStore final : public CredentialStore
{
public:
    Result read(const QString &) override { return wait(); }
    Result write(const QString &, const std::string &) override { return wait(); }
    Result remove(const QString &) override { return wait(); }

private:
    // qWait keeps the event loop running, so timers of the main window can fire in the middle of a
    // save. A plain sleep would block them and prove nothing about the wizard.
    static Result wait()
    {
        // Well past the first-run wizard's delay.
        QTest::qWait(5 * SignedInWindow::tenthPeriods().welcomeDelayMs);
        return Result();
    }
};

QByteArray readFile(const QString &path)
{
    // A file that is missing or cannot be opened reads as empty. Polls for some text can therefore
    // start before the first save, but a check that text is absent also passes when there is no
    // file.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// File -> Setup and the first-run wizard on a real main window: what an
// accepted dialog changes, and that it reaches settings.xml soon after
// without the program having to end.
class TestMainWindowSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot once before the first test. A slot ending in _data is not a test
    // itself: it supplies the rows for the slot with the same name without that ending.
    void initTestCase();
    void firstRun_acceptedWizardWatchesTheFolder();
    void firstRun_cancelledStoresTheShowAgainAnswer_data();
    void firstRun_cancelledStoresTheShowAgainAnswer();
    void firstRun_notShownWhileAFolderIsWatched();
    void firstRun_neverDuringTheExitSave();
    void setup_addedFoldersReachSettingsXmlAndRecordsStay();
    void setup_switchesCredentialsAndCodecApplied();
    void setup_cancelledChangesNothing();
    void setup_resetForgetsTheRememberedPassword();
    void keychain_refusalIsShownOnce();
    void setup_startAtLoginWritesAndRemovesTheAutostartEntry();

private:
    static QString settingsPath(const SignedInWindow &rig)
    {
        // The folder name is the same text as the application name set in initTestCase.
        return rig.config.path() + QStringLiteral("/Brivasto desktop/settings.xml");
    }
};

void TestMainWindowSetup::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brivasto desktop"));
    windowtest::useOwnTempFolder();
    // No pool thread lives on across the service's fork (ThreadSanitizer).
    QThreadPool::globalInstance()->setExpiryTimeout(0);
}

void TestMainWindowSetup::firstRun_acceptedWizardWatchesTheFolder()
{
    SignedInWindow rig;
    rig.firstRun = true;
    QVERIFY(QDir(rig.files.path()).mkdir(QStringLiteral("in")));
    const QString input = rig.file(QStringLiteral("in"));
    // The callback holds references to input and rig, so both are declared before the answerer and
    // outlive it.
    DialogAnswer answer([&](QDialog *dialog) { finishWizard(dialog, input, rig.files.path()); });
    QVERIFY2(rig.start(), qPrintable(rig.error));
    QTRY_COMPARE(answer.seen(), QStringList{"dlgAddNewFolderWizard"});

    // The folder is polled for because the wizard may still be closing when seen() already lists
    // it. A failed comparison leaves the test here, so front() below is not reached with an empty
    // list.
    QTRY_COMPARE(int(rig.settings->scanPathsCopy().size()), 1);
    const ScanPath folder = rig.settings->scanPathsCopy().front();
    // Paths are stored with the platform's separators, so the expected values are converted the
    // same way before comparing.
    QCOMPARE(folder.path, QDir::toNativeSeparators(input));
    QCOMPARE(folder.outputPath, QDir::toNativeSeparators(rig.files.path()));
    QCOMPARE(folder.preset, rig.queue->presets().front());
    // The placeholder is stored as it stands; the preset's name is not filled in at this point.
    QCOMPARE(folder.outputSuffix, QStringLiteral("-{presetName}"));
    QVERIFY(folder.enabled);
    // Saved soon, while the program runs on.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(settingsPath(rig)).contains(QDir::toNativeSeparators(input).toUtf8()), 15000);
}

void TestMainWindowSetup::firstRun_cancelledStoresTheShowAgainAnswer_data()
{
    // Each row runs the test once with a fresh rig, so the answer stored by the first row cannot
    // leak into the second.
    QTest::addColumn<bool>("dontShowAgain");
    QTest::newRow("don't show again") << true;
    QTest::newRow("show again") << false;
}

void TestMainWindowSetup::firstRun_cancelledStoresTheShowAgainAnswer()
{
    QFETCH(bool, dontShowAgain);
    SignedInWindow rig;
    rig.firstRun = true;
    // Filled in by the callback and compared after it. If the wait inside the callback fails, this
    // stays empty and the comparison below fails as well.
    QString status;
    DialogAnswer answer([&](QDialog *dialog) {
        // Not signed in: the presets never come, only Cancel is left.
        QVERIFY(QTest::qWaitFor([&] {
            // A lone dash is the label's text before the wizard has reported anything, so a change
            // from it means the status has been set.
            return dialog->findChild<QLabel *>(QStringLiteral("lblStatus"))->text() != QLatin1String("-");
        }, 5000));
        status = dialog->findChild<QLabel *>(QStringLiteral("lblStatus"))->text();
        auto *wizard = qobject_cast<QWizard *>(dialog);
        wizard->button(QWizard::NextButton)->click();
        // Without presets Next must have no effect: the wizard is still on page 0.
        QCOMPARE(wizard->currentId(), 0);
        dialog->findChild<QCheckBox *>(QStringLiteral("chkDontShowAgain"))->setChecked(dontShowAgain);
        wizard->button(QWizard::CancelButton)->click();
    });
    QVERIFY2(rig.start(false), qPrintable(rig.error));
    QTRY_COMPARE(answer.seen(), QStringList{"dlgAddNewFolderWizard"});
    QCOMPARE(status, QStringLiteral("Waiting for presets..."));
    // The checkbox and the setting have opposite senses: with the box ticked, dontShowAgain is
    // true and the setting must become false.
    QTRY_COMPARE(rig.settings->showFirstTime_AddWatchFolderDialog, !dontShowAgain);
    QVERIFY(rig.settings->scanPathsCopy().empty());
    const QByteArray stored = dontShowAgain
        ? QByteArray("<showFirstTime_AddWatchFolderDialog>false</showFirstTime_AddWatchFolderDialog>")
        : QByteArray("<showFirstTime_AddWatchFolderDialog>true</showFirstTime_AddWatchFolderDialog>");
    QTRY_VERIFY_WITH_TIMEOUT(readFile(settingsPath(rig)).contains(stored), 15000);

    // The next start follows the answer.
    Settings next;
    // A separate Settings object reads the file, so this checks what was written and can be read
    // back, not what the rig still holds in memory.
    QVERIFY(next.loadSettings(settingsPath(rig)));
    QCOMPARE(next.showFirstTime_AddWatchFolderDialog, !dontShowAgain);
}

void TestMainWindowSetup::firstRun_notShownWhileAFolderIsWatched()
{
    SignedInWindow rig;
    rig.firstRun = true;
    ScanPath watched;
    watched.path = rig.files.path();
    rig.watchedFolders.push_back(watched);
    // Should the wizard open after all, it is closed at once. The test then fails on the list of
    // seen dialogs instead of hanging in a modal loop.
    DialogAnswer answer([](QDialog *dialog) { dialog->reject(); });
    QVERIFY2(rig.start(false), qPrintable(rig.error));
    // An absence cannot be polled for, so three times the wizard's delay has to pass before the
    // empty list means something.
    QTest::qWait(3 * rig.periods.welcomeDelayMs);
    QCOMPARE(answer.seen(), QStringList());
    // The flag is still set, so it was the watched folder that held the wizard back, not an
    // earlier answer.
    QVERIFY(rig.settings->showFirstTime_AddWatchFolderDialog);
}

void TestMainWindowSetup::firstRun_neverDuringTheExitSave()
{
    SignedInWindow rig;
    rig.firstRun = true;
    DialogAnswer answer([](QDialog *dialog) { dialog->reject(); });
    QVERIFY2(rig.start(false), qPrintable(rig.error));
    // The store is swapped in after start(), so only later keychain calls are slow. The name and
    // the remember flag set next give the exit save a password entry to deal with.
    rig.settings->setCredentialStore(std::make_unique<SlowCredentialStore>());
    rig.settings->wUsername = "user@brivasto.test";
    rig.settings->rememberPassword = true;
    // Closed before the wizard is due; the exit save waits for the keychain
    // past that moment.
    rig.window.reset();
    QCOMPARE(answer.seen(), QStringList());
    // Shows that the exit save really ran; without it the empty list above could come from a
    // window that closed without saving.
    QVERIFY(QFile::exists(settingsPath(rig)));
}

void TestMainWindowSetup::setup_addedFoldersReachSettingsXmlAndRecordsStay()
{
    SignedInWindow rig;
    for (const char *name : {"stays", "new1", "new2"})
        QVERIFY(QDir(rig.files.path()).mkdir(QLatin1String(name)));
    ScanPath stays;
    stays.path = QDir::toNativeSeparators(rig.file(QStringLiteral("stays")));
    // One record to start with, so the counts of 1 further down tell a kept folder from one that
    // was rebuilt without its records.
    stays.addScannedFile(rig.file(QStringLiteral("stays/seen.wav")));
    // The file is there: the folder scanner keeps the records of files it finds.
    QFile seen(rig.file(QStringLiteral("stays/seen.wav")));
    QVERIFY(seen.open(QIODevice::WriteOnly));
    seen.close();
    rig.watchedFolders.push_back(stays);
    QVERIFY2(rig.start(), qPrintable(rig.error));
    // The stored folder's preset is one the service offers.
    {
        // This is the one place here that changes the folder list of a running window directly, so
        // it takes the settings mutex. The block releases it before the queue and the dialog are
        // used.
        std::lock_guard<std::mutex> lock(rig.settings->settingsMutex);
        rig.settings->scanPaths.front().preset = rig.queue->presets().front();
    }
    QFile source(rig.file(QStringLiteral("queued.wav")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.close();
    QueuedFile *queued = rig.queue->addFileToQueue(source.fileName(), 10, rig.file(QStringLiteral("out.wav")),
                                                   QString::fromStdString(rig.queue->presets().front()),
                                                   FileOptions());
    QVERIFY(queued);
    // The id is kept, not the pointer: looking it up afterwards works even if the entry has been
    // deleted, where the old pointer would dangle.
    const int queuedId = queued->fileId;

    int setupRuns = 0;
    int wizardRuns = 0;
    QStringList wizardFolders{rig.file(QStringLiteral("new1")), rig.file(QStringLiteral("new2"))};
    DialogAnswer answer([&](QDialog *dialog) {
        if (qobject_cast<dlgAddNewFolderWizard *>(dialog)) {
            // The counter picks the folder and then moves on: the first wizard gets new1, the
            // second new2. value() gives an empty string past the end, so an unexpected third
            // wizard does not crash here.
            const QString folder = wizardFolders.value(wizardRuns++);
            finishWizard(dialog, folder, folder);
            return;
        }
        auto *setup = qobject_cast<dlgSetupWindow *>(dialog);
        if (!setup || setupRuns++ > 0)
            return; // seen again once a wizard has closed
        later(setup, [setup] {
            auto *add = setup->findChild<QPushButton *>(QStringLiteral("btnAddNewPath"));
            // A click returns only when its modal wizard has closed. The two wizards therefore run
            // one after the other, and OK is pressed with both folders in the dialog.
            add->click();
            add->click();
            pressOk(setup);
        });
    });
    rig.window->findChild<QAction *>(QStringLiteral("actionSetup"))->trigger();
    QCOMPARE(setupRuns, 1);
    QCOMPARE(wizardRuns, 2);

    const std::vector<ScanPath> folders = rig.settings->scanPathsCopy();
    QCOMPARE(int(folders.size()), 3);
    QCOMPARE(folders.at(0).path, stays.path);
    QCOMPARE(int(folders.at(0).scannedFiles.size()), 1); // a folder that stays keeps its records
    QCOMPARE(folders.at(1).path, QDir::toNativeSeparators(wizardFolders.at(0)));
    // The first folder added in the dialog gets the base plus one as its id.
    QCOMPARE(folders.at(1).id, Settings::newFolderIdBase + 1);
    QCOMPARE(folders.at(2).path, QDir::toNativeSeparators(wizardFolders.at(1)));
    QVERIFY(rig.queue->findFile(queuedId)); // the queue is not touched

    // On disk soon after OK, the window still alive.
    const QString path = settingsPath(rig);
    // Waits for the folder added last, as an earlier save could hold the kept folder alone.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(path).contains(QDir::toNativeSeparators(wizardFolders.at(1)).toUtf8()), 15000);
    Settings reloaded;
    QVERIFY(reloaded.loadSettings(path));
    const std::vector<ScanPath> stored = reloaded.scanPathsCopy();
    QCOMPARE(int(stored.size()), 3);
    QCOMPARE(int(stored.at(0).scannedFiles.size()), 1);
    // The record has to survive both the writing and the loading, with its path in native form.
    QCOMPARE(stored.at(0).scannedFiles.front().filePath, QDir::toNativeSeparators(rig.file(QStringLiteral("stays/seen.wav"))));
    QCOMPARE(stored.at(2).preset, rig.queue->presets().front());
}

void TestMainWindowSetup::setup_switchesCredentialsAndCodecApplied()
{
    // Declared before the rig, so it records from the start of the window and is destroyed after
    // it.
    LogRecord log;
    SignedInWindow rig;
    QVERIFY2(rig.start(false), qPrintable(rig.error));
    rig.settings->wUsername = "old@brivasto.test";
    rig.settings->wPassword = "old-secret";
    // Switched off first, so that finding the queue enabled at the end can only come from the
    // codec check that accepting the dialog starts.
    rig.window->scheduler().videoQueue()->setEnabled(false);
    bool answered = false;
    DialogAnswer answer([&](QDialog *dialog) {
        auto *setup = qobject_cast<dlgSetupWindow *>(dialog);
        if (!setup || answered)
            return;
        // Set before the step is posted, so a repeated call for the same dialog does not fill it
        // in and press OK twice.
        answered = true;
        later(setup, [setup] {
            setup->findChild<QCheckBox *>(QStringLiteral("chkHideWhenClosed"))->setChecked(true);
            setup->findChild<QComboBox *>(QStringLiteral("comboParallelJobs"))->setCurrentText(QStringLiteral("3"));
            setup->findChild<QLineEdit *>(QStringLiteral("txtUsername"))->setText(QStringLiteral("new@brivasto.test"));
            setup->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("new-secret"));
            setup->findChild<QLineEdit *>(QStringLiteral("lineEdit"))->clear(); // ffmpeg from PATH
            pressOk(setup);
        });
    });
    rig.window->findChild<QAction *>(QStringLiteral("actionSetup"))->trigger();
    QVERIFY(answered);
    QVERIFY(rig.settings->hideWhenClosed);
    QCOMPARE(rig.settings->parallelJobs, 3);
    // The running queue must take the new number on OK, not just the stored setting.
    QCOMPARE(rig.queue->parallelJobs(), 3);
    QVERIFY(!rig.settings->resetOnExit);
    QCOMPARE(rig.settings->wUsername, std::string("new@brivasto.test"));
    QCOMPARE(rig.settings->wPassword, std::string("new-secret"));
    QCOMPARE(rig.settings->FFMPEGPath, std::string());
    // The ffmpeg check answers from a worker; then video is switched on.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("video enabled true")), 30000);
    QVERIFY(log.contains(QStringLiteral("codecValid true updated to")));
    QVERIFY(rig.window->scheduler().videoQueue()->enabled());

    const QString path = settingsPath(rig);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(path).contains("<hideWhenClosed>true</hideWhenClosed>"), 15000);
    // One reading serves the checks below, so they all look at the same saved state.
    const QByteArray xml = readFile(path);
    QVERIFY(xml.contains("<wUsername>new@brivasto.test</wUsername>"));
    QVERIFY(xml.contains("<parallelJobs>3</parallelJobs>"));
    QVERIFY(!xml.contains("new-secret")); // never in a file
    // The password must stay out of the log too; a failure prints the line that holds it.
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QLatin1String("new-secret")), qPrintable(line));
}

void TestMainWindowSetup::setup_cancelledChangesNothing()
{
    SignedInWindow rig;
    ScanPath watched;
    watched.path = rig.files.path();
    rig.watchedFolders.push_back(watched);
    QVERIFY2(rig.start(false), qPrintable(rig.error));
    rig.settings->wPassword = "secret";
    DialogAnswer answer([](QDialog *dialog) {
        // The single watched folder gives the dialog a row to delete, so front() has something to
        // return. These edits open no further dialog and can run straight from the callback.
        dialog->findChildren<scanPathWidget *>().front()->findChild<QPushButton *>(QStringLiteral("btnDelete"))->click();
        dialog->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->clear();
        dialog->reject();
    });
    rig.window->findChild<QAction *>(QStringLiteral("actionSetup"))->trigger();
    QCOMPARE(answer.seen(), QStringList{"dlgSetupWindow"});
    QCOMPARE(int(rig.settings->scanPathsCopy().size()), 1);
    QCOMPARE(rig.settings->wPassword, std::string("secret"));
    QTest::qWait(3 * rig.soonSaveMs); // longer than the save's delay: nothing was asked to be saved
    QVERIFY(!QFile::exists(settingsPath(rig)));
}

void TestMainWindowSetup::setup_resetForgetsTheRememberedPassword()
{
    SignedInWindow rig;
    QVERIFY2(rig.start(false), qPrintable(rig.error));
    auto owned = std::make_unique<MemoryCredentialStore>();
    // Ownership moves to the settings below. This plain pointer is only for looking into the store
    // and is valid while the settings keep it.
    MemoryCredentialStore *store = owned.get();
    QVERIFY(store->write(QStringLiteral("me@brivasto.test"), "remembered").ok());
    rig.settings->setCredentialStore(std::move(owned));
    rig.settings->wUsername = "me@brivasto.test";
    rig.settings->wPassword = "remembered";
    rig.settings->rememberPassword = true;
    DialogAnswer answer([](QDialog *dialog) {
        // The message box comes through the same callback as the setup dialog, so it is sorted out
        // first; it has no chkReset to tick.
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            box->accept(); // "Settings will be reset when the program is restarted"
            return;
        }
        later(dialog, [dialog] {
            dialog->findChild<QCheckBox *>(QStringLiteral("chkReset"))->setChecked(true);
            pressOk(dialog);
        });
    });
    rig.window->findChild<QAction *>(QStringLiteral("actionSetup"))->trigger();
    QVERIFY(rig.settings->resetOnExit);
    // The save soon after leaves an empty file and no password behind.
    QTRY_VERIFY_WITH_TIMEOUT(!store->contains(QStringLiteral("me@brivasto.test")), 15000);
    // Existence is checked before the size, because QFileInfo also reports 0 bytes for a file that
    // is not there.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settingsPath(rig)), 15000);
    QCOMPARE(QFileInfo(settingsPath(rig)).size(), 0);
}

void TestMainWindowSetup::keychain_refusalIsShownOnce()
{
    SignedInWindow rig;
    QVERIFY2(rig.start(false), qPrintable(rig.error));
    // As after a log-in at start with "Remember login details".
    auto failing = std::make_unique<MemoryCredentialStore>();
    failing->setFailing(true);
    rig.settings->setCredentialStore(std::move(failing));
    rig.settings->wUsername = "me@brivasto.test";
    rig.settings->wPassword = "typed";
    rig.settings->rememberPassword = true;
    // Searches the window's children by object name on each call, so a notice counts until it is
    // deleted, not just until it is hidden.
    const auto notices = [&rig] {
        return rig.window->findChildren<QMessageBox *>(QStringLiteral("keychainNotice"));
    };
    // Nothing here asks for a save: the window has to notice the changed log-in data by itself.
    // The qsizetype is needed because the macro compares values of the same type.
    QTRY_COMPARE_WITH_TIMEOUT(notices().size(), qsizetype(1), 5000);
    QMessageBox *notice = notices().front();
    QCOMPARE(notice->text(),
             QStringLiteral("The password could not be stored in the system keychain: No credential store available. "
                            "You will be asked for it at the next start."));
    QVERIFY(notice->isVisible());
    notice->accept();
    // The first notice must be gone before the second attempt, or the final count could not tell
    // an old notice from a new one.
    QTRY_COMPARE(notices().size(), qsizetype(0));

    // Refused again for a new password: the log has it, the window not.
    DialogAnswer answer([](QDialog *dialog) {
        later(dialog, [dialog] {
            dialog->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText(QStringLiteral("newer"));
            pressOk(dialog);
        });
    });
    rig.window->findChild<QAction *>(QStringLiteral("actionSetup"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settingsPath(rig)), 15000);
    // Gives a second notice time to show up before its absence is checked.
    QTest::qWait(200);
    QCOMPARE(notices().size(), qsizetype(0));
}

void TestMainWindowSetup::setup_startAtLoginWritesAndRemovesTheAutostartEntry()
{
    SignedInWindow rig;
    QVERIFY2(rig.start(false), qPrintable(rig.error));
    // XDG_CONFIG_HOME is the rig's configuration folder.
    const QString entry = rig.config.path() + QStringLiteral("/autostart/" BRIVASTO_APP_ID ".desktop");
    // Runs Setup once with the box set as asked and returns the state it had before. The answerer
    // lives for one run only, so the two runs do not answer each other's dialogs.
    const auto runSetup = [&rig](bool startAtLogin) {
        bool wasChecked = !startAtLogin;
        DialogAnswer answer([&](QDialog *dialog) {
            auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("chkStartAtLogin"));
            if (!box)
                return;
            wasChecked = box->isChecked();
            // The values are copied because this step runs after the callback has returned and its
            // local variables are gone.
            later(dialog, [dialog, box, startAtLogin] {
                box->setChecked(startAtLogin);
                pressOk(dialog);
            });
        });
        rig.window->findChild<QAction *>(QStringLiteral("actionSetup"))->trigger();
        return wasChecked;
    };

    QVERIFY(!runSetup(true)); // unchecked while there is no entry
    QVERIFY(QFile::exists(entry));
    const QByteArray text = readFile(entry);
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    // The quotes keep a program path with spaces together as one argument. The line breaks at both
    // ends make the comparison cover the whole line, so an extra option would fail it.
    QVERIFY2(text.contains("\nExec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\" --minimized\n"),
             text.constData());
    QVERIFY(text.contains("\nType=Application\n"));
    // The autostart entry itself holds the state; settings.xml keeps no copy that could disagree
    // with it.
    QVERIFY(!QFile::exists(settingsPath(rig)) || !readFile(settingsPath(rig)).contains("autostart"));

    // The dialog is opened anew, so the ticked box must come from finding the entry written by the
    // first run. Clearing it has to delete the file, not just change it.
    QVERIFY(runSetup(false)); // the entry shows as checked
    QVERIFY(!QFile::exists(entry));
}

// Creates the application object the widgets need and runs the slots. The moc file is included
// below because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TestMainWindowSetup)
#include "tst_ui_mainwindow_setup.moc"
