/*
 * Drives the dialog that collects files, presets and save-as names for a watched folder, and
 * compares the rows and warnings it yields. A test builds a dialog in manual or folder mode, hands
 * it presets and a folder record, adds rows, then reads widgets, getRows() or the dialog result.
 * Presets go in before the rows wherever both are used, and a dialog left without presets plays
 * the refused case. A scripted subclass stands in for the folder chooser and the warning box, so
 * those tests run without a modal window; the last test lets the real box open.
 */
#include "ui/dlgaddmultplefiles.h"
#include "app/scanpath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Answers the folder chooser from a script and records the warnings.
class ScriptedFiles : public DlgAddMultpleFiles
{
public:
    using DlgAddMultpleFiles::DlgAddMultpleFiles;

    // Stays null until a test sets it, which plays a chooser that the user cancelled.
    QString nextFolder;
    // One entry per call, so a test can check how often the chooser was asked as well as where it
    // began.
    QStringList startFolders;
    QStringList warnings; // "title|text"

protected:
    QString chooseFolder(const QString &startFolder) override
    {
        startFolders << startFolder;
        return nextFolder;
    }
    // Title and text share one string, so a single comparison covers both. Returning at once also
    // means validation carries on without waiting for a click.
    void showWarning(const QString &title, const QString &text) override { warnings << title + '|' + text; }
};

// Builds the record that setScanPath() takes, with both paths in native separators as the expected
// values have them. An empty outputPath stays empty, which is how tests ask for the fallback to
// the source folder. With the default suffix, b.wav under preset "7: Music" becomes "b-7_
// Music.wav".
ScanPath folderRecord(const QString &path, const QString &outputPath, const QString &suffix = "-{presetName}")
{
    ScanPath folder;
    folder.path = QDir::toNativeSeparators(path);
    folder.outputPath = QDir::toNativeSeparators(outputPath);
    folder.outputSuffix = suffix;
    return folder;
}

// Finds a row's widget by the ID and NAME properties it carries, since the rows repeat the same
// names. An unset property converts to 0, so the isValid() test keeps widgets without an ID from
// passing as row 0. Gives null when nothing matches.
QWidget *rowWidget(QDialog &dlg, int rowId, const char *name)
{
    const QList<QWidget *> all = dlg.findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (w->property("ID").isValid() && w->property("ID").toInt() == rowId
            && w->property("NAME").toString() == QLatin1String(name))
            return w;
    }
    return nullptr;
}

// The colon in these names matters: it is kept in the preset text but turns into an underscore in
// a file name.
const std::vector<std::string> presets{"3: Speech", "7: Music"};

} // namespace

// Qt Test runs the private slots in the order declared and calls a slot ending in _data first to
// fill the table for its namesake. Dialogs are local to each run, so m_dir is the one thing the
// tests share.
class TestDlgAddMultipleFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void form_modesHideTheirWidgets();
    void setScanPath_labelsAndFolders();
    void addRow_widgetsInOrderWithProperties_data();
    void addRow_widgetsInOrderWithProperties();
    void getRows_data();
    void getRows();
    void getRows_sourcesFromSeveralFoldersKeepTheirFolder();
    void validateInput_data();
    void validateInput();
    void okButton_validatesAndRecordsOriginalLocation();
    void destBrowse_startsInDestFolderAndSetsIt();
    void warningBox_titleTextAndButton();

private:
    // Lives as long as the test object and is deleted with it. No test creates "missing" inside
    // it, so that path can serve as the folder that doesn't exist.
    QTemporaryDir m_dir;
};

// Checks isHidden() and not isVisible(), because these dialogs are never shown and isVisible()
// would be false for every child.
void TestDlgAddMultipleFiles::form_modesHideTheirWidgets()
{
    DlgAddMultpleFiles manual(nullptr, true);
    QCOMPARE(manual.windowTitle(), QStringLiteral("Add file"));
    QVERIFY(manual.isManualMode());
    QVERIFY(manual.findChild<QLabel *>("lblInfo")->isHidden());
    QVERIFY(manual.findChild<QCheckBox *>("chkShowDialog")->isHidden());
    QVERIFY(!manual.findChild<QCheckBox *>("chkSaveToOriginalLocation")->isHidden());

    DlgAddMultpleFiles folder(nullptr, false);
    auto *original = folder.findChild<QCheckBox *>("chkSaveToOriginalLocation");
    QVERIFY(original->isHidden());
    // An index of -1 means the box has been taken out of the layout as well as hidden.
    QCOMPARE(folder.findChild<QHBoxLayout *>("originalLocationLayout")->indexOf(original), -1);
    QVERIFY(!folder.findChild<QLabel *>("lblInfo")->isHidden());
    QVERIFY(!folder.findChild<QCheckBox *>("chkShowDialog")->isHidden());
    QCOMPARE(folder.findChild<QCheckBox *>("chkShowDialog")->text(), QStringLiteral("Don't show this window again"));
}

void TestDlgAddMultipleFiles::setScanPath_labelsAndFolders()
{
    DlgAddMultpleFiles dlg(nullptr, false);
    dlg.setScanPath(folderRecord("/w/in", "/w/out", "-x"));
    // Converting the whole label text works because the words before the path hold no slash.
    QCOMPARE(dlg.findChild<QLabel *>("lblInfo")->text(), QDir::toNativeSeparators("Source folder: /w/in"));
    QCOMPARE(dlg.findChild<QLabel *>("lblDestFolder")->text(), QDir::toNativeSeparators("Save to: /w/out"));
    QCOMPARE(dlg.suffixText(), QStringLiteral("-x"));
    QCOMPARE(dlg.destFolder(), QDir::toNativeSeparators("/w/out"));

    // A second call on the same dialog must replace everything from the first: the suffix goes
    // from "-x" back to the template, and the empty output path must not leave "/w/out" behind.
    dlg.setScanPath(folderRecord("/w/in", ""));
    QCOMPARE(dlg.destFolder(), QDir::toNativeSeparators("/w/in")); // results go into the watched folder
    QCOMPARE(dlg.suffixText(), QStringLiteral("-{presetName}"));
}

// A row's preset is matched with case respected. A name that isn't in the list leaves the first
// preset selected, as "7: MUSIC" and "5: Gone" both show.
void TestDlgAddMultipleFiles::addRow_widgetsInOrderWithProperties_data()
{
    QTest::addColumn<QString>("rowPreset");
    QTest::addColumn<QString>("selected");
    QTest::newRow("exact") << "7: Music" << "7: Music";
    QTest::newRow("case differs") << "7: MUSIC" << "3: Speech";
    QTest::newRow("no longer offered") << "5: Gone" << "3: Speech";
}

void TestDlgAddMultipleFiles::addRow_widgetsInOrderWithProperties()
{
    QFETCH(QString, rowPreset);
    QFETCH(QString, selected);
    DlgAddMultpleFiles dlg(nullptr, false);
    dlg.setPresets(presets);
    // This row comes first so that the row under test gets ID 1. With a single row the expected ID
    // would be 0, which a missing property also converts to.
    dlg.addRow("/w/in/first.wav", "/w/in/first.wav", "3: Speech");
    dlg.addRow("/w/in/take.1.wav", "/elsewhere/result.wav", rowPreset);

    auto *rows = dlg.findChild<QVBoxLayout *>("filesLayout");
    QCOMPARE(rows->count(), 2);
    // Each row is a layout nested in filesLayout, so its widgets are reached through the layout
    // item.
    QLayout *row = rows->itemAt(1)->layout();
    QStringList names;
    for (int i = 0; i < row->count(); ++i) {
        QWidget *w = row->itemAt(i)->widget();
        QCOMPARE(w->property("ID").toInt(), 1);
        names << w->property("NAME").toString();
    }
    QCOMPARE(names, QStringList({"chkFilename", "comboPreset", "lblSaveAs", "txtSaveAs"}));

    // The static casts here and below rely on the name check above: QCOMPARE leaves the function
    // on a mismatch, so they run only when the order is right.
    auto *check = static_cast<QCheckBox *>(row->itemAt(0)->widget());
    QCOMPARE(check->text(), QStringLiteral("take.1.wav"));
    QVERIFY(check->isChecked());
    auto *combo = static_cast<QComboBox *>(row->itemAt(1)->widget());
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentText(), selected);
    auto *saveAsLabel = static_cast<QLabel *>(row->itemAt(2)->widget());
    QCOMPARE(saveAsLabel->text(), QStringLiteral("save as: "));
    QVERIFY(saveAsLabel->isHidden());
    auto *saveAs = static_cast<QLineEdit *>(row->itemAt(3)->widget());
    // Of the destination path "/elsewhere/result.wav" the field keeps just the file name; its
    // folder is dropped.
    QCOMPARE(saveAs->text(), QStringLiteral("result.wav"));
    QVERIFY(saveAs->isHidden());
}

void TestDlgAddMultipleFiles::getRows_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("expectedName"); // empty = no row
    QTest::newRow("template with preset") << "a.wav" << "-{presetName}" << "7: Music" << true << "a-7_ Music.wav";
    QTest::newRow("several dots") << "take.1.wav" << "_x" << "3: Speech" << true << "take.1_x.wav";
    QTest::newRow("no suffix") << "b.mp3" << "" << "3: Speech" << true << "b.mp3";
    QTest::newRow("separators in suffix stay in the folder") << "c.wav" << "/../{presetName}" << "3: Speech" << true
                                                             << "c_.._3_ Speech.wav";
    QTest::newRow("unchecked") << "d.wav" << "-s" << "3: Speech" << false << "";
}

void TestDlgAddMultipleFiles::getRows()
{
    QFETCH(QString, fileName);
    QFETCH(QString, suffix);
    QFETCH(QString, preset);
    QFETCH(bool, checked);
    QFETCH(QString, expectedName);
    const QString in = m_dir.filePath("in");
    const QString out = m_dir.filePath("out");
    DlgAddMultpleFiles dlg(nullptr, false);
    dlg.setPresets(presets);
    dlg.setScanPath(folderRecord(in, out, suffix));
    // The destination passed here lies in the input folder, yet the result is expected in the
    // output folder: getRows() takes the folder from setScanPath() and just the name from the row.
    dlg.addRow(QDir::toNativeSeparators(in + '/' + fileName), QDir::toNativeSeparators(in + '/' + fileName), preset);
    static_cast<QCheckBox *>(rowWidget(dlg, 0, "chkFilename"))->setChecked(checked);

    const std::vector<FileRow> rows = dlg.getRows();
    // An unchecked row is left out of the result altogether, so there is no rows[0] to look at.
    if (expectedName.isEmpty()) {
        QVERIFY(rows.empty());
        return;
    }
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].source, QDir::toNativeSeparators(in + '/' + fileName));
    QCOMPARE(rows[0].destination, QDir::toNativeSeparators(out + '/' + expectedName));
    QCOMPARE(rows[0].preset, preset);
    // The test sets no priority, so 100 is the value a row gets by itself.
    QCOMPARE(rows[0].priority, 100);
    QVERIFY(rows[0].checked);
}

void TestDlgAddMultipleFiles::getRows_sourcesFromSeveralFoldersKeepTheirFolder()
{
    // A drop may gather files from several folders; each keeps its own path.
    DlgAddMultpleFiles dlg(nullptr, true);
    dlg.setPresets(presets);
    // Source and output are both "/one", so the second row is the one from a foreign folder. Its
    // source must stay "/two/b.wav" while its result still goes to "/one".
    dlg.setScanPath(folderRecord("/one", "/one"));
    dlg.addRow(QDir::toNativeSeparators("/one/a.wav"), QDir::toNativeSeparators("/one/a.wav"), "3: Speech");
    dlg.addRow(QDir::toNativeSeparators("/two/b.wav"), QDir::toNativeSeparators("/two/b.wav"), "7: Music");
    const std::vector<FileRow> rows = dlg.getRows();
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[1].source, QDir::toNativeSeparators("/two/b.wav"));
    QCOMPARE(rows[1].destination, QDir::toNativeSeparators("/one/b-7_ Music.wav"));
    QCOMPARE(rows[1].preset, QStringLiteral("7: Music"));
}

// The folder is checked first and stops the validation, so faulty fields go unreported while it is
// missing. Saving to the original location in manual mode skips that check. Field errors are
// gathered over the rows into one message: with two rows, no presets and an empty second name it
// lists the preset twice, then the file name.
void TestDlgAddMultipleFiles::validateInput_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("originalLocation");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<bool>("withPresets");
    QTest::addColumn<bool>("emptyName"); // second row has no file name
    QTest::addColumn<QString>("warning"); // empty = accepted; "@" = the invalid-path text
    const QString fill = "Validation Error|Please fill in all required fields:\n";
    QTest::newRow("valid") << false << false << true << true << false << "";
    QTest::newRow("missing folder") << false << false << false << true << false << "@";
    QTest::newRow("manual, missing folder") << true << false << false << true << false << "@";
    QTest::newRow("manual, original location, missing folder") << true << true << false << true << false << "";
    QTest::newRow("folder checked before fields") << false << false << false << false << true << "@";
    QTest::newRow("no presets: once per row") << false << false << true << false << false
                                              << fill + "Preset combobox\nPreset combobox\n";
    QTest::newRow("empty file name") << false << false << true << true << true << fill + "File name\n";
    QTest::newRow("both, row by row") << false << false << true << false << true
                                      << fill + "Preset combobox\nPreset combobox\nFile name\n";
}

void TestDlgAddMultipleFiles::validateInput()
{
    QFETCH(bool, manual);
    QFETCH(bool, originalLocation);
    QFETCH(bool, folderExists);
    QFETCH(bool, withPresets);
    QFETCH(bool, emptyName);
    QFETCH(QString, warning);
    const QString dest = QDir::toNativeSeparators(folderExists ? m_dir.path() : m_dir.filePath("missing"));
    // The "@" is replaced here because the full text needs the destination path worked out above.
    if (warning == QLatin1String("@"))
        warning = "Invalid path|Folder doesn't exist: " + dest;

    ScriptedFiles dlg(nullptr, manual);
    if (withPresets)
        dlg.setPresets(presets);
    dlg.setScanPath(folderRecord(m_dir.path(), dest));
    dlg.addRow("/w/a.wav", "/w/a.wav", "3: Speech");
    // "/w/" has nothing after its last slash, so the save-as field of the second row starts empty.
    dlg.addRow("/w/b.wav", emptyName ? "/w/" : "/w/b.wav", "3: Speech");
    dlg.findChild<QCheckBox *>("chkSaveToOriginalLocation")->setChecked(originalLocation);
    // Neither Accepted (1) nor Rejected (0), so finding -1 afterwards proves that validation left
    // the dialog open.
    dlg.setResult(-1);
    dlg.validateInput();
    if (warning.isEmpty()) {
        QVERIFY2(dlg.warnings.isEmpty(), qPrintable(dlg.warnings.join(';')));
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.saveToOriginalLocation(), originalLocation);
    } else {
        // Comparing with a one-item list also proves that a single warning came up, however many
        // fields were wrong.
        QCOMPARE(dlg.warnings, QStringList(warning));
        QCOMPARE(dlg.result(), -1);
    }
}

void TestDlgAddMultipleFiles::okButton_validatesAndRecordsOriginalLocation()
{
    ScriptedFiles dlg(nullptr, true);
    dlg.setScanPath(folderRecord(m_dir.path(), m_dir.path()));
    dlg.addRow("/w/a.wav", "/w/a.wav", "3: Speech"); // no presets: refused
    // The dialog has to be shown, or the later isVisible() check could not tell a refused OK from
    // an accepted one.
    dlg.show();
    QPushButton *ok = dlg.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok);
    ok->click();
    QCOMPARE(dlg.warnings.size(), 1);
    QVERIFY(dlg.isVisible());

    ScriptedFiles good(nullptr, true);
    good.setPresets(presets);
    good.setScanPath(folderRecord(m_dir.path(), m_dir.path()));
    good.addRow("/w/a.wav", "/w/a.wav", "3: Speech");
    // Set before the click, since saveToOriginalLocation() is read after the dialog has closed.
    good.findChild<QCheckBox *>("chkSaveToOriginalLocation")->setChecked(true);
    good.show();
    good.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    QVERIFY(!good.isVisible());
    QCOMPARE(good.result(), int(QDialog::Accepted));
    QVERIFY(good.saveToOriginalLocation());
}

void TestDlgAddMultipleFiles::destBrowse_startsInDestFolderAndSetsIt()
{
    const QString in = QDir::toNativeSeparators(m_dir.filePath("in"));
    QVERIFY(QDir().mkpath(in));
    const QString chosen = m_dir.filePath("chosen");
    ScriptedFiles dlg(nullptr, false);
    dlg.setPresets(presets);
    // With no output path the destination starts as the input folder, so that is where the chooser
    // should open.
    dlg.setScanPath(folderRecord(in, ""));
    dlg.addRow(in + QDir::separator() + "a.wav", in + QDir::separator() + "a.wav", "3: Speech");

    auto *browse = dlg.findChild<QPushButton *>("btnDestBrowse");
    browse->click(); // cancelled
    QCOMPARE(dlg.destFolder(), in);
    dlg.nextFolder = chosen;
    browse->click();
    // Both calls started in the input folder, so the cancelled one changed nothing.
    QCOMPARE(dlg.startFolders, QStringList({in, in}));
    QCOMPARE(dlg.destFolder(), QDir::toNativeSeparators(chosen));
    QCOMPARE(dlg.findChild<QLabel *>("lblDestFolder")->text(), "Save to: " + QDir::toNativeSeparators(chosen));
    // The row was added before the folder changed, yet its destination follows: getRows() builds
    // the path when it is called.
    QCOMPARE(dlg.getRows().at(0).destination, QDir::toNativeSeparators(chosen + "/a-3_ Speech.wav"));
}

void TestDlgAddMultipleFiles::warningBox_titleTextAndButton()
{
    DlgAddMultpleFiles dlg(nullptr, false);
    dlg.setScanPath(folderRecord("/w", QDir::toNativeSeparators(m_dir.filePath("missing"))));
    QString title, text;
    // Queued before accept(), because the warning box runs its own event loop and accept() doesn't
    // return until it closes. The timer fires inside that loop, reads the box and clicks OK to end
    // it.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        QCOMPARE(box->icon(), QMessageBox::Warning);
        box->button(QMessageBox::Ok)->click();
    });
    // No rows or presets are needed, as the missing folder is reported before the fields are
    // looked at.
    dlg.accept();
    QCOMPARE(title, QStringLiteral("Invalid path"));
    QCOMPARE(text, "Folder doesn't exist: " + QDir::toNativeSeparators(m_dir.filePath("missing")));
}

// Supplies main() with the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDlgAddMultipleFiles)
#include "tst_ui_dlgaddmultiplefiles.moc"
