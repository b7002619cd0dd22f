/*
 * Walks the watched-folder wizard from the wait for presets to the finished summary, and checks
 * its texts, folder trees and answers. Presets come from a callback that the wizard reads after it
 * is shown, so tests wait for the status label before they press Next. Pages 1 to 3 ask for an
 * input folder, an output folder and a preset, and a refused Next leaves the current page in
 * place. A scripted subclass collects the warnings and answers the folder-name question, which
 * keeps modal boxes out of the run.
 */
#include "ui/dlgaddnewfolderwizard.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

// Records the warning boxes instead of showing them.
class ScriptedWizard : public dlgAddNewFolderWizard
{
public:
    using dlgAddNewFolderWizard::dlgAddNewFolderWizard;
    // Grows by one with each refusal, so tests compare its size to show that a later step added
    // none.
    QStringList warnings;
    QString newFolderName;
    // The parent folders passed to askFolderName(), which show where a new folder was about to be
    // made.
    QStringList askedIn;

protected:
    void showWarning(const QString &text) override { warnings << text; }
    // Plays the name prompt: notes the parent it was asked for and answers with whatever
    // newFolderName holds at that moment.
    QString askFolderName(const QString &parent) override
    {
        askedIn << parent;
        return newFolderName;
    }
};

const std::vector<std::string> presets{"101: Voice: clean", "102: Music master"};

} // namespace

// The new watched-folder wizard in both modes, pressed through as a user
// would: wait for presets, pick two folders and a preset, finish.
class TestAddNewFolderWizard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pages_titlesAndSubtitles_data();
    void pages_titlesAndSubtitles();
    void folderTrees_foldersOfTheWholeFileSystem();
    void firstPage_nextRefusedUntilPresetsArrive();
    void pages_validatedThenSummaryAndAnswers();
    void showAgain_data();
    void showAgain();
    void folderPage_pathFieldAndNewFolder();

private:
    static QLabel *status(QWizard &wizard) { return wizard.findChild<QLabel *>(QStringLiteral("lblStatus")); }
    // Clicks the real button, so the page's own validation decides whether the wizard moves on. A
    // disabled button ignores click(), which also leaves the page as it is.
    static void next(QWizard &wizard) { wizard.button(QWizard::NextButton)->click(); }
    // Picks a folder through the tree's own model, because an index from another model would not
    // be valid in this view. Making it the current index is what a user's click on the folder
    // would do.
    static void select(QWizard &wizard, const char *treeName, const QString &folder)
    {
        auto *tree = wizard.findChild<QTreeView *>(QLatin1String(treeName));
        auto *model = qobject_cast<QFileSystemModel *>(tree->model());
        tree->setCurrentIndex(model->index(folder));
    }
};

// Page 0 has its own title in each mode, while pages 1 to 4 must read the same in both. The loop
// therefore adds four rows per mode, ten in all with the two above it.
void TestAddNewFolderWizard::pages_titlesAndSubtitles_data()
{
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subTitle");
    QTest::newRow("welcome") << true << 0 << "Welcome"
                             << "This window will help you set up a folder that will be watched by the application.";
    QTest::newRow("watch folder") << false << 0 << "Watch folder"
                                  << "This window will help you set up a folder that will be watched by the "
                                     "application.";
    for (bool firstTime : {true, false}) {
        const char *mode = firstTime ? "first time " : "setup ";
        // The mode is part of the row name to keep the names distinct; newRow() copies the text,
        // so the temporary string may go.
        QTest::newRow(qPrintable(mode + QStringLiteral("input"))) << firstTime << 1 << "Select the input folder"
            << "Please select the folder that will be monitored for new files";
        QTest::newRow(qPrintable(mode + QStringLiteral("output"))) << firstTime << 2 << "Select the output folder"
            << "Please select the folder where the processed files from Brivasto will be stored";
        QTest::newRow(qPrintable(mode + QStringLiteral("preset"))) << firstTime << 3 << "Preset"
            << "Select the preset that will be used by default for new files detected at this watched folder.";
        QTest::newRow(qPrintable(mode + QStringLiteral("finished"))) << firstTime << 4 << "Finished" << ".";
    }
}

void TestAddNewFolderWizard::pages_titlesAndSubtitles()
{
    QFETCH(bool, firstTime);
    QFETCH(int, page);
    QFETCH(QString, title);
    QFETCH(QString, subTitle);
    dlgAddNewFolderWizard wizard(firstTime);
    // The ids must run from 0 to 4 in this order, as the tests use them as page numbers.
    QCOMPARE(wizard.pageIds(), (QList<int>{0, 1, 2, 3, 4}));
    QCOMPARE(wizard.page(page)->title(), title);
    QCOMPARE(wizard.page(page)->subTitle(), subTitle);
    // The first run's second paragraph in a label of the page, which wraps.
    auto *welcome = wizard.findChild<QLabel *>(QStringLiteral("lblWelcome"));
    QVERIFY(welcome && welcome->wordWrap());
    QCOMPARE(welcome->text(), QStringLiteral("Files saved to this folder, will be automatically submitted to "
                                             "Brivasto, and the processed audio saved back to this computer."));
    // The label exists in both modes and is merely hidden in setup mode. The wizard isn't shown
    // here, so isHidden() is the check that can tell them apart.
    QCOMPARE(welcome->isHidden(), !firstTime);
    QCOMPARE(status(wizard)->text(), QStringLiteral("-"));
    QCOMPARE(wizard.findChild<QCheckBox *>(QStringLiteral("chkDontShowAgain"))->text(),
             QStringLiteral("Don't show this again"));
    QVERIFY(!wizard.pixmap(QWizard::WatermarkPixmap).isNull());
    // Keeps the side picture narrow, at 100 pixels or less, so that it leaves room for the page.
    QVERIFY(wizard.pixmap(QWizard::WatermarkPixmap).width() <= 100);
}

void TestAddNewFolderWizard::folderTrees_foldersOfTheWholeFileSystem()
{
    dlgAddNewFolderWizard wizard(true);
    for (const char *name : {"treeInput", "treeOutput"}) {
        auto *tree = wizard.findChild<QTreeView *>(QLatin1String(name));
        QVERIFY2(tree, name);
        auto *model = qobject_cast<QFileSystemModel *>(tree->model());
        QVERIFY(model);
        // An empty root path means the model isn't tied to one folder.
        QCOMPARE(model->rootPath(), QString());
        QVERIFY(model->filter() & QDir::AllDirs);
        QVERIFY(model->filter() & QDir::NoDotAndDotDot);
        QVERIFY(!(model->filter() & QDir::Files));
        QVERIFY(!tree->isColumnHidden(0));
        // Column 0 holds the name; the others, such as size and date, must be hidden whatever
        // their number.
        for (int column = 1; column < model->columnCount(); ++column)
            QVERIFY(tree->isColumnHidden(column));
        // Nothing is preselected, so a user can't pass a folder page without making a choice.
        QVERIFY(!tree->selectionModel()->hasSelection());
    }
}

void TestAddNewFolderWizard::firstPage_nextRefusedUntilPresetsArrive()
{
    // Captured by reference, so the test can change what the source returns while the wizard runs.
    // It is declared before the wizard and so outlives it.
    std::vector<std::string> offered;
    dlgAddNewFolderWizard wizard(true);
    wizard.setPresetSource([&offered] { return offered; });
    wizard.show();
    // QTRY_COMPARE keeps the event loop running until the text matches or time runs out, which
    // gives the wizard the chance to ask the source.
    QTRY_COMPARE(status(wizard)->text(), QStringLiteral("Waiting for presets..."));
    next(wizard);
    QCOMPARE(wizard.currentId(), 0);

    offered = presets;
    QTRY_COMPARE(status(wizard)->text(), QStringLiteral("Click next to continue."));
    auto *combo = wizard.findChild<QComboBox *>(QStringLiteral("comboPreset"));
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(1), QStringLiteral("102: Music master"));
    offered.clear(); // read once: a later change does not matter
    // Lets events run for a while, so that a further read of the now empty source would show up as
    // an emptied combo box.
    QTest::qWait(250);
    QCOMPARE(combo->count(), 2);
    next(wizard);
    QCOMPARE(wizard.currentId(), 1);
}

// Tries each page first without an answer and then with one. The three refusals, for input, output
// and preset, leave three warnings, and that count must still hold after Finish.
void TestAddNewFolderWizard::pages_validatedThenSummaryAndAnswers()
{
    QTemporaryDir in;
    QTemporaryDir out;
    ScriptedWizard wizard(false);
    wizard.setPresetSource([] { return presets; });
    wizard.show();
    QTRY_COMPARE(status(wizard)->text(), QStringLiteral("Click next to continue."));
    next(wizard);

    next(wizard); // no folder selected
    QCOMPARE(wizard.currentId(), 1);
    QCOMPARE(wizard.warnings, QStringList{"Please select a folder"});
    // A folder name that holds placeholders is shown as it is.
    const QString inFolder = in.filePath(QStringLiteral("take {f2} {preset}"));
    // The folder has to exist before it is selected, as the model has no index for a missing path.
    // Filling the summary one placeholder after another would swap the {f2} in this name for the
    // output folder.
    QVERIFY(QDir().mkdir(inFolder));
    select(wizard, "treeInput", inFolder);
    next(wizard);
    QCOMPARE(wizard.currentId(), 2);

    // Refused, as the input choice does not carry over to the output tree.
    next(wizard);
    QCOMPARE(wizard.currentId(), 2);
    select(wizard, "treeOutput", out.path());
    next(wizard);
    QCOMPARE(wizard.currentId(), 3);

    auto *combo = wizard.findChild<QComboBox *>(QStringLiteral("comboPreset"));
    // A combo box selects its first item by itself when it is filled, so the choice must be
    // cleared to reach the refused case.
    combo->setCurrentIndex(-1);
    next(wizard);
    QCOMPARE(wizard.currentId(), 3);
    QCOMPARE(wizard.warnings.last(), QStringLiteral("Please select a preset"));
    QCOMPARE(wizard.warnings.size(), 3);
    // The subtitle stays a bare dot; the summary goes into lblSummary.
    QCOMPARE(wizard.page(4)->subTitle(), QStringLiteral("."));
    combo->setCurrentIndex(1);
    next(wizard);
    QCOMPARE(wizard.currentId(), 4);

    const QString f1 = QDir::toNativeSeparators(inFolder);
    const QString f2 = QDir::toNativeSeparators(out.path());
    auto *summary = wizard.findChild<QLabel *>(QStringLiteral("lblSummary"));
    QVERIFY(summary && summary->wordWrap());
    // The wizard is shown and on its last page, so isVisible() holds here only if the label really
    // is on that page.
    QVERIFY(summary->isVisible());
    QCOMPARE(summary->text(),
             "The folder \"" + f1 + "\" will be watched by the application.\n\nFiles detected will be submitted to "
             "Brivasto using preset \"102: Music master\"\n\nThe processed file from Brivasto will be stored at \""
                 + f2 + "\"   \n\nYou will be able to modify these settings using the File->Setup menu");
    wizard.button(QWizard::FinishButton)->click();
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    // The answers come back in native separators, the same form that the summary shows.
    QCOMPARE(wizard.inputFolder(), f1);
    QCOMPARE(wizard.outputFolder(), f2);
    QCOMPARE(wizard.preset(), QStringLiteral("102: Music master"));
    QCOMPARE(wizard.warnings.size(), 3);
}

// The box counts only in first-time mode. In setup mode it is out of sight, and even when checked
// the answer stays true.
void TestAddNewFolderWizard::showAgain_data()
{
    QTest::addColumn<bool>("firstTime");
    QTest::addColumn<bool>("dontShowChecked");
    QTest::addColumn<bool>("showAgain");
    QTest::newRow("first time, unchecked") << true << false << true;
    QTest::newRow("first time, checked") << true << true << false;
    QTest::newRow("setup mode") << false << true << true;
}

void TestAddNewFolderWizard::showAgain()
{
    QFETCH(bool, firstTime);
    QFETCH(bool, dontShowChecked);
    QFETCH(bool, showAgain);
    dlgAddNewFolderWizard wizard(firstTime);
    wizard.show();
    auto *box = wizard.findChild<QCheckBox *>(QStringLiteral("chkDontShowAgain"));
    QCOMPARE(box->isVisible(), firstTime);
    box->setChecked(dontShowChecked);
    // Leaves by cancelling, so the choice must be kept without the wizard being finished.
    wizard.reject();
    QCOMPARE(wizard.showAgain(), showAgain);
}

void TestAddNewFolderWizard::folderPage_pathFieldAndNewFolder()
{
    QTemporaryDir base;
    ScriptedWizard wizard(false);
    wizard.setPresetSource([] { return presets; });
    wizard.show();
    QTRY_COMPARE(status(wizard)->text(), QStringLiteral("Click next to continue."));
    next(wizard);
    QCOMPARE(wizard.currentId(), 1);
    auto *field = wizard.findChild<QLineEdit *>(QStringLiteral("txtInputFolder"));
    auto *tree = wizard.findChild<QTreeView *>(QStringLiteral("treeInput"));
    auto *model = qobject_cast<QFileSystemModel *>(tree->model());

    // A path that names no folder is not taken.
    QTest::keyClicks(field, base.filePath(QStringLiteral("missing")));
    // The typed path doesn't exist, so it counts as no choice and gets the same warning as an
    // empty page.
    next(wizard);
    QCOMPARE(wizard.currentId(), 1);
    QCOMPARE(wizard.warnings, QStringList{QStringLiteral("Please select a folder")});

    // A typed folder is picked in the tree too.
    field->clear();
    QTest::keyClicks(field, QDir::toNativeSeparators(base.path()));
    // The tree follows the typing without a press of Next. The model reports paths with forward
    // slashes, so base.path() is compared unconverted.
    QCOMPARE(model->filePath(tree->currentIndex()), base.path());

    // New folder: made in the folder picked, and picked itself.
    wizard.newFolderName = QStringLiteral("Sessions 2027");
    // The new folder's parent is the one just typed, and on success the field moves on to the
    // folder made.
    wizard.findChild<QPushButton *>(QStringLiteral("btnNewInputFolder"))->click();
    QCOMPARE(wizard.askedIn, QStringList{QDir::toNativeSeparators(base.path())});
    const QString made = QDir::toNativeSeparators(base.filePath(QStringLiteral("Sessions 2027")));
    QVERIFY(QFileInfo(made).isDir());
    QCOMPARE(field->text(), made);
    // The picked folder is now "Sessions 2027", so "../escape" would land directly in base, which
    // is the place checked below. The name must be refused with a warning and nothing created.
    wizard.newFolderName = QStringLiteral("../escape");
    wizard.findChild<QPushButton *>(QStringLiteral("btnNewInputFolder"))->click();
    QCOMPARE(wizard.warnings.size(), 2);
    QVERIFY(!QFileInfo::exists(base.filePath(QStringLiteral("escape"))));

    // Passes without a new choice, so the refused name left the earlier pick in place.
    next(wizard);
    QCOMPARE(wizard.currentId(), 2);
    // The output page starts empty; the input folder isn't offered as its default.
    QCOMPARE(wizard.findChild<QLineEdit *>(QStringLiteral("txtOutputFolder"))->text(), QString());
}

QTEST_MAIN(TestAddNewFolderWizard)
#include "tst_ui_dlgaddnewfolderwizard.moc"
