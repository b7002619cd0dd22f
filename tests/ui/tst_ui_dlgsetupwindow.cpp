/*
 * Drives the setup dialog's controls as a user would and checks what it shows, asks, refuses and
 * hands back. ScriptedSetup overrides the modal steps (message boxes, ffmpeg chooser, folder
 * wizard) with scripted answers and records the prompts, so a test runs without anyone at the
 * screen. init() supplies a fresh temporary folder, settings and queue manager; a test then fills
 * the settings, calls prepare() to load them into the dialog, and only after that works the
 * controls. Results are read from the dialog's getters after OK, because the settings are left for
 * the caller to update; logging out is the exception and changes them at once.
 */
#include "ui/dlgaddnewfolderwizard.h"
#include "ui/dlgsetupwindow.h"
#include "queue/queuemanager.h"
#include "ui/scanpathwidget.h"
#include "app/settings.h"
#include "service/tokenmanager.h"
#include "namedchild.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <memory>

namespace {

// Tests choose presets by position, both through StoredFolder::preset and as the wizard's combo
// index. Reordering the list breaks expected texts: entry 0 is quoted in the "no presets" message
// and entry 1 in the duplicate key.
const std::vector<std::string> presets{"101: Voice: clean", "102: Music master", "103: Unchanged"};
// Outside the valid indexes of presets, so it cannot clash with a real entry; ok_validation()
// turns it into "104: Gone".
constexpr int gonePreset = -1; // a stored preset the service no longer offers

// Answers the dialog's boxes, its ffmpeg chooser and its wizard from a
// script, recording what was asked.
class ScriptedSetup : public dlgSetupWindow
{
public:
    using dlgSetupWindow::dlgSetupWindow;

    // Kept in the order shown, so comparing the whole list checks the wording, the number and the
    // order of the boxes at once.
    QStringList messages; // "title|text"
    QStringList questions;
    // Until a test sets this, every question is answered with No.
    bool answerYes = false;
    // Empty stands for a cancelled chooser.
    QString nextExecutable;
    // The path each chooser call was asked to open at, one entry per call, cancelled ones
    // included.
    QStringList chooserStarts;
    // Receives the live wizard and returns the code that running it would give. Left unset, the
    // wizard counts as cancelled.
    std::function<int(dlgAddNewFolderWizard &)> wizardAnswer;

protected:
    QString chooseFfmpegExecutable(const QString &startPath) override
    {
        chooserStarts << startPath;
        return nextExecutable;
    }
    bool askYesNo(const QString &title, const QString &text) override
    {
        questions << title + QLatin1Char('|') + text;
        return answerYes;
    }
    // The icon is left out of the record, so a change of severity alone goes unnoticed by these
    // tests.
    void showMessage(QMessageBox::Icon, const QString &title, const QString &text) override
    {
        messages << title + QLatin1Char('|') + text;
    }
    int execWizard(dlgAddNewFolderWizard &wizard) override
    {
        return wizardAnswer ? wizardAnswer(wizard) : int(QDialog::Rejected);
    }
};

// Walks the wizard through its pages as a user would.
int finishWizard(dlgAddNewFolderWizard &wizard, const QString &input, const QString &output, int presetIndex)
{
    // Gives the wizard the local list before it is shown, so the combo index used below refers to
    // the presets above.
    wizard.setPresetSource([] { return presets; });
    wizard.show();
    auto *status = wizard.findChild<QLabel *>(QStringLiteral("lblStatus"));
    // The first page becomes ready only while events are processed, so wait up to 5 seconds for
    // its status text. A timeout returns -1, which is neither Rejected (0) nor Accepted (1).
    if (!QTest::qWaitFor([&] { return status->text() == QLatin1String("Click next to continue."); }, 5000))
        return -1;
    wizard.button(QWizard::NextButton)->click();
    // Selects a folder through the tree's own model and moves to the next page. The folder must
    // exist, or index() gives an invalid index, and the tree must use a QFileSystemModel directly:
    // with a proxy in between, the cast would return null.
    const auto pick = [&wizard](const char *treeName, const QString &folder) {
        auto *tree = wizard.findChild<QTreeView *>(QLatin1String(treeName));
        tree->setCurrentIndex(qobject_cast<QFileSystemModel *>(tree->model())->index(folder));
        wizard.button(QWizard::NextButton)->click();
    };
    pick("treeInput", input);
    pick("treeOutput", output);
    wizard.findChild<QComboBox *>(QStringLiteral("comboPreset"))->setCurrentIndex(presetIndex);
    wizard.button(QWizard::NextButton)->click();
    wizard.button(QWizard::FinishButton)->click();
    // Finish ends in accept(), which sets the result without exec(). If a page refuses to go on,
    // the result stays at Rejected.
    return wizard.result();
}

// One stored folder of an ok_validation() row, written in short form and expanded into a ScanPath
// when the row runs.
struct StoredFolder
{
    const char *path; // inside the test folder; "!" = a folder that does not exist
    // "" leaves the output path unset; "!" means a folder that does not exist, as for path.
    const char *output;
    int preset; // index into presets
    // Copied unchanged into ScanPath::preProcessing_Result; 2 is what a folder added through the
    // wizard gets.
    int preProcessingResult;
};
using StoredFolders = QList<StoredFolder>;

} // namespace

// Lets addColumn and QFETCH carry the list in a QVariant. The macro has to stand at global scope,
// hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(StoredFolders)

// The setup dialog on a queue manager without sessions and a fixed preset
// list; the controls are set and OK pressed as a user would.
class TestDlgSetupWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void form_objectsAndTexts_data();
    void form_objectsAndTexts();
    void prepare_renumbersAndFillsAndChecksCodec();
    void browseCodec_folderOfTheChosenFile();
    void ok_validation_data();
    void ok_validation();
    void ok_resultsWithoutDeletedPanel();
    void showPassword_neverRevealsTheStoredPassword();
    void logOut_forgetsPasswordAtOnce();
    void addNewFolder_numberedFromBase();
    void addNewFolder_deletedAndAddedAgainWarns_data();
    void addNewFolder_deletedAndAddedAgainWarns();

private:
    // Only builds the path, in the platform's separators as the dialog shows it; nothing has to
    // exist there, which is how "missing" is used. Valid only between init() and cleanup(), since
    // it dereferences m_dir.
    QString dir(const char *name) const { return QDir::toNativeSeparators(m_dir->filePath(QLatin1String(name))); }
    QString fakeFfmpeg();
    // The dialog gets raw pointers to objects the fixture owns. Dialogs are therefore locals of
    // the test function, gone before cleanup() frees the settings and the queue.
    void prepare(ScriptedSetup &dialog, const std::vector<std::string> &offered = presets)
    {
        dialog.prepare(m_settings.get(), offered, m_queue.get());
    }
    // Clicks the real button, so the dialog's validation runs. When it refuses, the dialog's
    // result keeps the value it had before.
    static void pressOk(QDialog &dialog)
    {
        dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    }
    // findChildren() also returns hidden widgets, so a panel removed with its delete button is
    // still counted and still holds its index.
    static QList<scanPathWidget *> panels(QDialog &dialog) { return dialog.findChildren<scanPathWidget *>(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<QueueManager> m_queue;
};

// Qt Test runs this before each test function and each data row, so rows cannot affect one
// another. If a check here fails, the test function is not run.
void TestDlgSetupWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // "missing" must never be added here: the validation rows depend on that folder not existing.
    // "codec" is created only by fakeFfmpeg().
    for (const char *name : {"in", "in2", "out"})
        QVERIFY(QDir(m_dir->path()).mkdir(QLatin1String(name)));
    m_settings = std::make_unique<Settings>();
    m_queue = std::make_unique<QueueManager>();
}

void TestDlgSetupWindow::cleanup()
{
    // Released in the reverse order of creation, the temporary folder last.
    m_queue.reset();
    m_settings.reset();
    m_dir.reset();
}

QString TestDlgSetupWindow::fakeFfmpeg()
{
    QDir(m_dir->path()).mkdir(QStringLiteral("codec"));
    QFile script(m_dir->filePath(QStringLiteral("codec/ffmpeg")));
    if (!script.open(QIODevice::WriteOnly))
        return QString();
    script.write("#!/bin/sh\necho 'ffmpeg version 0.0-fake'\n");
    // Closed before anything may start it: Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    // Without the execute bit the script could not be started and the check would report no codec.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir("codec");
}

void TestDlgSetupWindow::form_objectsAndTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("hide") << "chkHideWhenClosed" << "Hide when close button is clicked";
    QTest::newRow("parallel jobs") << "lblParallelJobs" << "Parallel jobs";
    QTest::newRow("codec path") << "lblCodecPath" << "FFMpeg folder";
    // The text before any check has run. It differs from the failure text, "Codec Not found -
    // ...", and ok_resultsWithoutDeletedPanel() uses that to tell when the check is over.
    QTest::newRow("codec status") << "lblPathCodecStatus" << "Codec not found";
    QTest::newRow("browse") << "btnBrowseCodec" << "Browse...";
    QTest::newRow("reset") << "chkReset" << "Reset settings";
    QTest::newRow("user") << "lblUsername" << "Username";
    QTest::newRow("password") << "lblPassword" << "Password";
    QTest::newRow("show") << "chkShowPassword" << "Show Password";
    QTest::newRow("log out") << "btnLogOut" << "Log out";
    QTest::newRow("info") << "lblWatchInfo"
                          << "These folders will be watched by the software, and files saved to these folders will be "
                             "automatically submitted to Brivasto.";
    QTest::newRow("add") << "btnAddNewPath" << "Add new folder";
    QTest::newRow("ffmpeg folder") << "lineEdit" << "";
    QTest::newRow("user field") << "txtUsername" << "";
    QTest::newRow("password field") << "txtPassword" << "";
}

void TestDlgSetupWindow::form_objectsAndTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    // The plain dialog, without prepare(), so this checks the form's own starting state rather
    // than values loaded from settings.
    dlgSetupWindow dialog;
    QObject *object = dialog.findChild<QObject *>(name);
    QVERIFY2(object, qPrintable(name));
    // Reading "text" as a property lets one line cover labels, buttons, check boxes and line edits
    // without knowing the class of each.
    QCOMPARE(object->property("text").toString(), text);

    // From here on the checks do not depend on the data row and simply repeat for each one.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Setup"));
    QCOMPARE(dialog.size(), QSize(959, 687));
    QVERIFY(!dialog.windowIcon().isNull());
    auto *tabs = namedChild<QTabWidget>(dialog, "tabWidget");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Settings"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Account"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Watched Folders"));
    // Tabs count from 0, so the dialog opens on "Account".
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(namedChild<QLineEdit>(dialog, "txtPassword")->echoMode(), QLineEdit::Password);
}

void TestDlgSetupWindow::prepare_renumbersAndFillsAndChecksCodec()
{
    for (const char *name : {"in", "in2"}) {
        ScanPath folder;
        folder.path = dir(name);
        folder.preset = presets.at(2);
        m_settings->addScanPath(folder);
    }
    m_settings->wUsername = "user@brivasto.test";
    m_settings->wPassword = "secret";
    m_settings->hideWhenClosed = true;
    m_settings->parallelJobs = 2;
    m_settings->resetOnExit = true;
    m_settings->FFMPEGPath = fakeFfmpeg().toStdString();

    ScriptedSetup dialog;
    prepare(dialog);
    // Read back from the settings, not the dialog: prepare() numbers the stored folders from 1 in
    // the settings themselves, and the panels must carry the same numbers.
    const std::vector<ScanPath> stored = m_settings->scanPathsCopy();
    QCOMPARE(stored.at(0).id, 1);
    QCOMPARE(stored.at(1).id, 2);
    const QList<scanPathWidget *> shown = panels(dialog);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0)->spcID, 1);
    QCOMPARE(shown.at(1)->spcID, 2);
    QCOMPARE(namedChild<QCheckBox>(*shown.at(1), "chkEnabled")->text(), dir("in2"));
    QCOMPARE(namedChild<QComboBox>(*shown.at(1), "comboPreset")->count(), 3);

    QCOMPARE(namedChild<QLineEdit>(dialog, "txtUsername")->text(), QStringLiteral("user@brivasto.test"));
    QCOMPARE(namedChild<QLineEdit>(dialog, "txtPassword")->text(), QStringLiteral("secret"));
    QVERIFY(namedChild<QCheckBox>(dialog, "chkHideWhenClosed")->isChecked());
    auto *jobs = namedChild<QComboBox>(dialog, "comboParallelJobs");
    // The choices start at 1, so index 0 means one job and the stored value 2 is shown as "2".
    QCOMPARE(jobs->count(), 4);
    QCOMPARE(jobs->currentText(), QStringLiteral("2"));
    QVERIFY(namedChild<QCheckBox>(dialog, "chkReset")->isChecked());
    QCOMPARE(namedChild<QLineEdit>(dialog, "lineEdit")->text(), dir("codec"));
    auto *status = namedChild<QLabel>(dialog, "lblPathCodecStatus");
    // The codec check reports later, through the event loop, so the text is polled. The colour is
    // compared straight afterwards and must therefore change together with the text.
    QTRY_COMPARE(status->text(), QStringLiteral("Codec Found"));
    QCOMPARE(status->styleSheet(), QStringLiteral("QLabel { color : green; }"));
}

void TestDlgSetupWindow::browseCodec_folderOfTheChosenFile()
{
    m_settings->FFMPEGPath = fakeFfmpeg().toStdString();
    ScriptedSetup dialog;
    prepare(dialog);
    auto *status = namedChild<QLabel>(dialog, "lblPathCodecStatus");
    // Let the check started by prepare() finish first, so its late result cannot be taken for that
    // of a later browse.
    QTRY_COMPARE(status->text(), QStringLiteral("Codec Found"));

    auto *browse = namedChild<QPushButton>(dialog, "btnBrowseCodec");
    browse->click(); // cancelled: nothing changes
    QCOMPARE(namedChild<QLineEdit>(dialog, "lineEdit")->text(), dir("codec"));

    // A file in a folder without ffmpeg: the folder goes in, the check fails.
    dialog.nextExecutable = m_dir->filePath(QStringLiteral("out/ffmpeg"));
    browse->click();
    QCOMPARE(namedChild<QLineEdit>(dialog, "lineEdit")->text(), dir("out"));
    QTRY_COMPARE(status->text(), QStringLiteral("Codec Not found - Video processing will be disabled"));
    QCOMPARE(status->styleSheet(), QStringLiteral("QLabel { color : red; }"));
    // Both calls start at codec/ffmpeg: the first was cancelled and left the field alone, and the
    // second read the field before replacing it. Compared before the third click, which adds
    // another entry.
    QCOMPARE(dialog.chooserStarts,
             (QStringList{dir("codec") + QStringLiteral("/ffmpeg"), dir("codec") + QStringLiteral("/ffmpeg")}));

    dialog.nextExecutable = m_dir->filePath(QStringLiteral("codec/ffmpeg"));
    browse->click();
    QTRY_COMPARE(status->text(), QStringLiteral("Codec Found"));
}

// Runs before init(), when there is no temporary folder yet. Paths are therefore placeholders such
// as "@in", and ok_validation() fills in the real ones.
void TestDlgSetupWindow::ok_validation_data()
{
    QTest::addColumn<StoredFolders>("folders");
    // Empty leaves the panel's suffix as loaded.
    QTest::addColumn<QString>("suffix"); // typed into the first panel
    QTest::addColumn<bool>("replaceFirst"); // "Replace original file" clicked on the first panel
    QTest::addColumn<bool>("withPresets");
    QTest::addColumn<QStringList>("messages"); // "title|text"; "@in" = the folder in, "@out" = out
    QTest::addColumn<bool>("accepted");

    const QString invalid = QStringLiteral("Validation Error|");
    // Input, output and preset together identify a folder; two entries are duplicates only if all
    // three match.
    const QString key = QStringLiteral("@in\n@out\n102: Music master");
    const QString warning = QStringLiteral("Pre-process setting warning|'Replace original file' was set for the "
                                           "following folder(s) that have more than one instance. \nThis could "
                                           "result in noise reduction being applied multiple times to the same "
                                           "file.\n\n\n@in\n");
    // The suffix check is case-sensitive: "-LUFS" passes while "-lufs" in the next row does not.
    QTest::newRow("upper-case LUFS accepted") << StoredFolders{{"in", "", 0, 2}} << "-LUFS" << false << true
                                              << QStringList() << true;
    QTest::newRow("lufs refused") << StoredFolders{{"in", "", 0, 2}} << "-lufs" << false << true
                                  << QStringList{invalid + "lufs/dbrms (lowercase) not allowed in suffix"} << false;
    // The word is found anywhere in the suffix, not only at its start.
    QTest::newRow("dbrms refused") << StoredFolders{{"in", "", 0, 2}} << "x dbrms" << false << true
                                   << QStringList{invalid + "lufs/dbrms (lowercase) not allowed in suffix"} << false;
    // The first folder is valid, so validation has to reach beyond the first panel.
    QTest::newRow("missing path") << StoredFolders{{"in", "", 0, 2}, {"!", "", 0, 2}} << "" << false << true
                                  << QStringList{invalid + "The path @missing does not exist."} << false;
    QTest::newRow("missing output") << StoredFolders{{"in", "!", 0, 2}} << "" << false << true
                                    << QStringList{invalid + "The output path @missing does not exist."} << false;
    // Without a preset list, a stored preset can be neither confirmed nor rejected, so OK is
    // refused instead of letting it through.
    QTest::newRow("no presets") << StoredFolders{{"in", "", 0, 2}} << "" << false << false
                                << QStringList{invalid + "The preset \"101: Voice: clean\" of @in cannot be checked "
                                                         "before the service's presets have arrived. Sign in first."}
                                << false;
    QTest::newRow("preset no longer offered")
        << StoredFolders{{"in", "", 1, 2}, {"in2", "", gonePreset, 2}} << "" << false << true
        << QStringList{invalid + "The preset \"104: Gone\" of @in2 is no longer offered by the service. "
                                 "Choose another one."}
        << false;
    // Both the path and the preset list are at fault here, yet only the path is reported:
    // validation stops at the first problem, and paths come first.
    QTest::newRow("path checked before preset") << StoredFolders{{"!", "", 0, 2}} << "" << false << false
                                                << QStringList{invalid + "The path @missing does not exist."} << false;
    // Entries one and three match, with a different folder between them, so comparing neighbours
    // only would not find the pair.
    QTest::newRow("duplicate") << StoredFolders{{"in", "out", 1, 2}, {"in2", "", 1, 2}, {"in", "out", 1, 2}} << ""
                               << false << true
                               << QStringList{invalid + "Found duplicate: \n" + key + "\n...and...\n" + key} << false;
    // Same input and output but presets 1 and 2, so the keys differ and nothing is refused.
    QTest::newRow("two presets accepted") << StoredFolders{{"in", "out", 1, 2}, {"in", "out", 2, 6}} << "" << false
                                          << true << QStringList() << true;
    // Folder "in" appears three times with presets 1, 2 and 0, so no two keys match. The first one
    // is switched to replacing the original, which brings up the warning. The path is listed once
    // despite its three entries, and OK still succeeds because this is a warning, not an error.
    QTest::newRow("two presets, one replaces: listed once")
        << StoredFolders{{"in", "out", 1, 2}, {"in", "out", 2, 2}, {"in", "", 0, 2}} << "" << true << true
        << QStringList{warning} << true;
    // Each path occurs once, so there is no second instance to process the same file again and no
    // warning.
    QTest::newRow("one replacing folder alone") << StoredFolders{{"in", "", 1, 0}, {"in2", "", 1, 0}} << "" << false
                                                << true << QStringList() << true;
}

void TestDlgSetupWindow::ok_validation()
{
    QFETCH(StoredFolders, folders);
    QFETCH(QString, suffix);
    QFETCH(bool, replaceFirst);
    QFETCH(bool, withPresets);
    QFETCH(QStringList, messages);
    QFETCH(bool, accepted);
    for (const StoredFolder &row : folders) {
        ScanPath folder;
        folder.path = dir(row.path[0] == '!' ? "missing" : row.path);
        if (*row.output)
            folder.outputPath = dir(row.output[0] == '!' ? "missing" : row.output);
        // gonePreset has to be handled before the cast, which would turn -1 into a huge index and
        // make at() throw.
        folder.preset = row.preset == gonePreset ? "104: Gone" : presets.at(std::size_t(row.preset));
        folder.preProcessing_Result = row.preProcessingResult;
        m_settings->addScanPath(folder);
    }
    ScriptedSetup dialog;
    prepare(dialog, withPresets ? presets : std::vector<std::string>());
    // Panels follow the order of the stored folders, so this one belongs to the row's first entry.
    scanPathWidget *first = panels(dialog).at(0);
    if (!suffix.isEmpty())
        namedChild<QLineEdit>(*first, "txtSuffix")->setText(suffix);
    if (replaceFirst)
        namedChild<QRadioButton>(*first, "radioReplaceOriginal")->click();
    // A fresh dialog's result is 0, the same as Rejected. Starting from -1 shows that a refused OK
    // left the dialog open instead of closing it.
    dialog.setResult(-1);
    pressOk(dialog);

    // replace() changes every occurrence, which the duplicate row needs: its message holds "@in"
    // and "@out" twice.
    for (QString &message : messages)
        message.replace("@missing", dir("missing")).replace("@in2", dir("in2")).replace("@in", dir("in")).replace("@out", dir("out"));
    QCOMPARE(dialog.messages, messages);
    QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : -1);
    // An accepted OK returns all the folders, including those named in a warning.
    if (accepted)
        QCOMPARE(int(dialog.scanPaths().size()), int(folders.size()));
}

void TestDlgSetupWindow::ok_resultsWithoutDeletedPanel()
{
    for (const char *name : {"in", "in2"}) {
        ScanPath folder;
        folder.path = dir(name);
        folder.preset = presets.at(0);
        folder.enabled = false;
        m_settings->addScanPath(folder);
    }
    m_settings->wUsername = "old@brivasto.test";
    ScriptedSetup dialog;
    prepare(dialog);
    // Waits only for the check to end. Which result it gives does not matter here.
    QTRY_VERIFY(namedChild<QLabel>(dialog, "lblPathCodecStatus")->text() != QLatin1String("Codec not found"));

    namedChild<QPushButton>(*panels(dialog).at(0), "btnDelete")->click();
    QVERIFY(panels(dialog).at(0)->isHidden());
    namedChild<QLineEdit>(dialog, "txtUsername")->setText(QStringLiteral("new@brivasto.test"));
    // This folder was never created, and OK still accepts it: a wrong ffmpeg folder does not block
    // the dialog.
    namedChild<QLineEdit>(dialog, "lineEdit")->setText(dir("codec"));
    namedChild<QCheckBox>(dialog, "chkHideWhenClosed")->setChecked(true);
    namedChild<QComboBox>(dialog, "comboParallelJobs")->setCurrentIndex(0);
    namedChild<QCheckBox>(dialog, "chkReset")->setChecked(true);
    pressOk(dialog);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The reset notice is only information; OK goes on to accept.
    QCOMPARE(dialog.messages, QStringList{"Setup|Settings will be reset when the program is restarted"});
    QCOMPARE(int(dialog.scanPaths().size()), 1);
    const ScanPath &kept = dialog.scanPaths().front();
    // Deleting the first folder does not renumber the rest, so the caller can still match the
    // entry to its stored one by id.
    QCOMPARE(kept.id, 2);
    QCOMPARE(kept.path, dir("in2"));
    QVERIFY(!kept.enabled); // a disabled folder stays disabled
    QCOMPARE(dialog.userName(), std::string("new@brivasto.test"));
    QCOMPARE(dialog.password(), std::string());
    QCOMPARE(dialog.ffmpegFolder(), dir("codec"));
    QVERIFY(dialog.hideWhenClosed());
    QCOMPARE(dialog.parallelJobs(), 1);
    QVERIFY(dialog.resetSettings());
    // The dialog leaves storing to its caller.
    QCOMPARE(int(m_settings->scanPathsCopy().size()), 2);
    QCOMPARE(m_settings->wUsername, std::string("old@brivasto.test"));
    QVERIFY(!m_settings->resetOnExit);
}

void TestDlgSetupWindow::showPassword_neverRevealsTheStoredPassword()
{
    m_settings->wPassword = "secret";
    ScriptedSetup dialog;
    prepare(dialog);
    // Focus and typed keys need a visible field, so this test really shows the dialog.
    dialog.show();
    auto *field = namedChild<QLineEdit>(dialog, "txtPassword");
    auto *show = namedChild<QCheckBox>(dialog, "chkShowPassword");
    const QString question = QStringLiteral("Show password|The current password will be erased, and the user "
                                            "logged out when the \nprogram is closed. Continue ?");

    // No: the box unchecks itself and the password stays hidden.
    show->click();
    QCOMPARE(dialog.questions, QStringList{question});
    // The box may be unchecked only after the click has been handled, so poll for it.
    QTRY_VERIFY(!show->isChecked());
    QCOMPARE(field->text(), QStringLiteral("secret"));
    // displayText() is what is drawn on screen, while text() is the content OK would hand back.
    // The content must survive a No, but must not be drawn.
    QVERIFY(field->echoMode() != QLineEdit::Normal);
    QVERIFY(!field->displayText().contains(QLatin1String("secret")));
    // Typing replaces the hidden password instead of showing it.
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("x"));
    QVERIFY(!field->displayText().contains(QLatin1String("secret")));
    QVERIFY(!field->text().contains(QLatin1String("secret")));

    // Yes: emptied first, then shown.
    dialog.answerYes = true;
    show->click();
    // One question from the refused attempt and one from this.
    QCOMPARE(dialog.questions.size(), 2);
    QVERIFY(show->isChecked());
    // The "x" typed above is erased too, not just the stored password.
    QCOMPARE(field->text(), QString());
    QCOMPARE(field->echoMode(), QLineEdit::Normal);
    QTest::keyClicks(field, QStringLiteral("typed"));
    QCOMPARE(field->displayText(), QStringLiteral("typed"));

    // Once emptied, showing again asks nothing and shows what was typed.
    show->click();
    // Unchecking does not return to the form's initial Password mode: in PasswordEchoOnEdit
    // characters are readable while being typed and masked afterwards.
    QCOMPARE(field->echoMode(), QLineEdit::PasswordEchoOnEdit);
    show->click();
    QCOMPARE(dialog.questions.size(), 2);
    QCOMPARE(field->displayText(), QStringLiteral("typed"));
    pressOk(dialog);
    QCOMPARE(dialog.password(), std::string("typed"));
    QCOMPARE(m_settings->wPassword, std::string("secret")); // stored by the caller, if at all

    // Without a password the field is simply shown.
    m_settings->wPassword.clear();
    // A new dialog is needed, since the first one has already been through its erase question and
    // would not ask again anyway.
    ScriptedSetup empty;
    prepare(empty);
    namedChild<QCheckBox>(empty, "chkShowPassword")->click();
    QVERIFY(empty.questions.isEmpty());
    QCOMPARE(namedChild<QLineEdit>(empty, "txtPassword")->echoMode(), QLineEdit::Normal);
}

void TestDlgSetupWindow::logOut_forgetsPasswordAtOnce()
{
    m_settings->wUsername = "user@brivasto.test";
    m_settings->wPassword = "secret";
    // Switched on first, so the check below proves that logging out turned it off.
    m_queue->tokens().loginEnabled = true;
    ScriptedSetup dialog;
    prepare(dialog);
    namedChild<QPushButton>(dialog, "btnLogOut")->click();
    QCOMPARE(namedChild<QLineEdit>(dialog, "txtPassword")->text(), QString());
    // Already cleared in the settings although OK was never pressed, unlike the dialog's other
    // edits.
    QCOMPARE(m_settings->wPassword, std::string());
    QVERIFY(!m_queue->tokens().loginEnabled);
    dialog.reject(); // a cancelled dialog does not undo it
    QCOMPARE(m_settings->wPassword, std::string());
    QCOMPARE(m_settings->wUsername, std::string("user@brivasto.test"));
}

void TestDlgSetupWindow::addNewFolder_numberedFromBase()
{
    ScanPath stored;
    stored.path = dir("in");
    stored.preset = presets.at(0);
    m_settings->addScanPath(stored);
    ScriptedSetup dialog;
    prepare(dialog);
    auto *add = namedChild<QPushButton>(dialog, "btnAddNewPath");

    add->click(); // the wizard cancelled: nothing added
    QCOMPARE(panels(dialog).size(), 1);

    // Runs inside add->click(), because execWizard() calls it directly, so replacing it between
    // clicks gives each wizard its own answers.
    dialog.wizardAnswer = [this](dlgAddNewFolderWizard &wizard) {
        return finishWizard(wizard, m_dir->filePath(QStringLiteral("in2")), m_dir->filePath(QStringLiteral("out")), 1);
    };
    add->click();
    // Same input as before but another output and preset, so the two new folders are not
    // duplicates and OK can accept both.
    dialog.wizardAnswer = [this](dlgAddNewFolderWizard &wizard) {
        return finishWizard(wizard, m_dir->filePath(QStringLiteral("in2")), m_dir->filePath(QStringLiteral("in2")), 2);
    };
    add->click();
    QCOMPARE(panels(dialog).size(), 3);
    // New folders are numbered in a range of their own, apart from the stored ids that start at 1.
    // The cancelled wizard used up no number: the first folder really added gets base + 1.
    QCOMPARE(panels(dialog).at(1)->spcID, Settings::newFolderIdBase + 1);
    QCOMPARE(panels(dialog).at(2)->spcID, Settings::newFolderIdBase + 2);

    pressOk(dialog);
    QCOMPARE(dialog.messages, QStringList());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const std::vector<ScanPath> &result = dialog.scanPaths();
    QCOMPARE(int(result.size()), 3);
    QCOMPARE(result.at(0).id, 1);
    QCOMPARE(result.at(1).id, Settings::newFolderIdBase + 1);
    QCOMPARE(result.at(1).path, dir("in2"));
    QCOMPARE(result.at(1).outputPath, dir("out"));
    QCOMPARE(result.at(1).preset, presets.at(1));
    QCOMPARE(result.at(2).outputPath, QString()); // the folder itself: next to the source
    QCOMPARE(result.at(2).preset, presets.at(2));
    // Everything else at the defaults of a new folder.
    QCOMPARE(result.at(1).outputSuffix, QStringLiteral("-{presetName}"));
    QCOMPARE(result.at(1).preProcessing_Result, 2);
    QCOMPARE(result.at(1).preProcessing_Arguments, QStringLiteral("nredOp00: SKIP"));
}

void TestDlgSetupWindow::addNewFolder_deletedAndAddedAgainWarns_data()
{
    QTest::addColumn<bool>("deleteStored");
    QTest::addColumn<QString>("added");  // folder given to the wizard
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("deleted and added again, continued") << true << "in" << true << true << true;
    QTest::newRow("deleted and added again, not continued") << true << "in" << false << true << false;
    // The same path is now present twice, with presets 0 and 1. The stored entry and its records
    // remain, so there is nothing to ask.
    QTest::newRow("kept and added with another preset") << false << "in" << false << false << true;
    // "in" is deleted for good and "in2" was not stored before, so no deleted path comes back.
    QTest::newRow("deleted, another folder added") << true << "in2" << false << false << true;
}

void TestDlgSetupWindow::addNewFolder_deletedAndAddedAgainWarns()
{
    QFETCH(bool, deleteStored);
    QFETCH(QString, added);
    QFETCH(bool, answerYes);
    QFETCH(bool, warned);
    QFETCH(bool, accepted);
    ScanPath stored;
    stored.path = dir("in");
    stored.preset = presets.at(0);
    // Gives the stored folder three file records, the kind of data the question warns will be lost
    // with the deleted entry.
    stored.scannedFiles.resize(3);
    m_settings->addScanPath(stored);
    ScriptedSetup dialog;
    prepare(dialog);
    dialog.answerYes = answerYes;
    if (deleteStored)
        namedChild<QPushButton>(*panels(dialog).at(0), "btnDelete")->click();
    // Captures by reference, which is fine because the click below runs it while these locals
    // still exist.
    dialog.wizardAnswer = [&](dlgAddNewFolderWizard &wizard) {
        return finishWizard(wizard, m_dir->filePath(added), m_dir->filePath(QStringLiteral("out")), 1);
    };
    namedChild<QPushButton>(dialog, "btnAddNewPath")->click();
    dialog.setResult(-1);
    pressOk(dialog);

    const QStringList expected{QStringLiteral("Folder added again|These folders were deleted and added again. Their "
                                              "records of the files already seen go with the deleted entry, so every "
                                              "file in them will be submitted again:\n\n")
                               + dir("in") + QStringLiteral("\n\nContinue?")};
    // Answering No leaves the result at -1: the dialog stays open and the user can still change
    // the folders.
    QCOMPARE(dialog.questions, warned ? expected : QStringList());
    QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : -1);
}

QTEST_MAIN(TestDlgSetupWindow)
#include "tst_ui_dlgsetupwindow.moc"
