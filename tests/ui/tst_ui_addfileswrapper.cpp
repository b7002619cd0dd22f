/*
 * Drives the wrapper around the add-files dialog through its whole round: rows are collected, the
 * dialog opens without blocking, and its result is read after it closes. Rows added while no
 * dialog is open wait in the wrapper, and rows added during one go straight into it. Closing
 * raises a flag that has to be taken before the next dialog can open, so the order of calls
 * matters in these tests. The dialog is looked up below a parent window that init() makes anew for
 * each run. File names are only text here; no audio file is created.
 */
#include "ui/dlgaddmultiplefiles_wrapper.h"
#include "ui/dlgaddmultplefiles.h"
#include "app/scanpath.h"

#include <QCheckBox>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The ": " matters: in a destination name the colon turns into "_" and the space stays, so "2: B"
// shows up as "2_ B" in the expected names below.
const std::vector<std::string> presets{"1: A", "2: B", "3: C"};

QString nativeIn(const QTemporaryDir &dir, const QString &name)
{
    return QDir::toNativeSeparators(dir.filePath(name));
}

int rowCount(DlgAddMultpleFiles *dlg)
{
    return dlg->findChild<QVBoxLayout *>("filesLayout")->count();
}

} // namespace

class TestAddFilesWrapper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each test function and each of its data rows, so
    // no row sees the window or folder settings of the one before.
    void init();
    void cleanup();
    void identity_data();
    void identity();
    void cycle_collectShowClosedTake();
    void rejected_givesEmptyResult();
    void dialogOptions_showAgainAndSuffix();
    void restoreMinimized_data();
    void restoreMinimized();
    void destructor_closesOpenDialog();
    void dominantPreset_data();
    void dominantPreset();

private:
    // A closed dialog lingers until its deferred deletion; only the shown one counts.
    DlgAddMultpleFiles *openDialog() const
    {
        const QList<DlgAddMultpleFiles *> dialogs = m_parent->findChildren<DlgAddMultpleFiles *>();
        for (DlgAddMultpleFiles *dlg : dialogs) {
            if (dlg->isVisible())
                return dlg;
        }
        // Null means that no dialog is on screen, which the tests use to prove that showDialog()
        // opened nothing.
        return nullptr;
    }
    // Runs one dialog over rows with the given presets and finishes it.
    void runDialog(dlgAddMultipleFiles_Wrapper &wrapper, const QStringList &rowPresets,
                   const QString &uncheckMask, bool accept);

    QTemporaryDir m_dir;
    ScanPath m_folder;
    // Made by init() and deleted by cleanup(). A test that deletes it earlier has to set it to
    // null, so that the second delete does nothing.
    QWidget *m_parent = nullptr;
};

void TestAddFilesWrapper::init()
{
    // Starts from a default folder, so that a suffix set by one test does not change the
    // destination names in the next.
    m_folder = ScanPath();
    m_folder.path = QDir::toNativeSeparators(m_dir.path());
    m_folder.preset = "1: A";
    m_parent = new QWidget;
    m_parent->show();
}

void TestAddFilesWrapper::cleanup()
{
    delete m_parent;
    m_parent = nullptr;
}

// The closed flag is taken here but the rows are not: the caller reads the result, and can call
// this again on the same wrapper.
void TestAddFilesWrapper::runDialog(dlgAddMultipleFiles_Wrapper &wrapper, const QStringList &rowPresets,
                                    const QString &uncheckMask, bool accept)
{
    wrapper.setPresets(presets);
    for (int i = 0; i < rowPresets.size(); ++i) {
        const QString file = nativeIn(m_dir, QStringLiteral("f%1.wav").arg(i));
        wrapper.addRow(file, file, rowPresets[i].toStdString());
    }
    QVERIFY(wrapper.showDialog(m_parent, m_folder));
    DlgAddMultpleFiles *dlg = openDialog();
    QVERIFY(dlg);
    const QList<QCheckBox *> boxes = dlg->findChildren<QCheckBox *>();
    for (QCheckBox *box : boxes) {
        // The dialog also has check boxes that belong to no row, such as chkShowDialog. A box
        // without an "ID" gets -1 and is left alone. For the rest the ID is the index into the
        // mask: "11011" unchecks only row 2, and an empty mask unchecks nothing.
        const int id = box->property("ID").isValid() ? box->property("ID").toInt() : -1;
        if (id >= 0 && id < uncheckMask.size() && uncheckMask[id] == '0')
            box->setChecked(false);
    }
    if (accept)
        dlg->accept();
    else
        dlg->reject();
    // Without taking the flag, a later showDialog() on this wrapper would refuse to open.
    QVERIFY(wrapper.takeClosedFlag());
}

void TestAddFilesWrapper::identity_data()
{
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QStringList>("parsed"); // path, outputPath, preset
    // Keys hold native separators; parsing turns them back into "/".
    QTest::newRow("three parts") << QDir::toNativeSeparators("/in/a") + "\n" + QDir::toNativeSeparators("/out/b")
                                        + "\n1: A"
                                 << QStringList({"/in/a", "/out/b", "1: A"});
    // An empty output path still counts as a part: the two line breaks in a row give three parts,
    // the middle one empty.
    QTest::newRow("empty parts kept") << "/in\n\n1: A" << QStringList({"/in", "", "1: A"});
    // With any number of parts other than three nothing is kept, not even the parts that could be
    // read.
    QTest::newRow("two parts") << "/in\n/out" << QStringList({"", "", ""});
    QTest::newRow("four parts") << "/in\n/out\n1: A\nx" << QStringList({"", "", ""});
    QTest::newRow("unset") << "noID" << QStringList({"", "", ""});
}

void TestAddFilesWrapper::identity()
{
    QFETCH(QString, identity);
    QFETCH(QStringList, parsed);
    // The old values show that a key which cannot be parsed clears all three outputs and does not
    // just leave them alone.
    QString path = "old", outputPath = "old", preset = "old";
    dlgAddMultipleFiles_Wrapper::parseIdentity(identity, path, outputPath, preset);
    QCOMPARE(QStringList({path, outputPath, preset}), parsed);

    dlgAddMultipleFiles_Wrapper wrapper;
    // The value before any setIdentity(), which the "unset" row above parses to three empty
    // strings.
    QCOMPARE(wrapper.identity(), QStringLiteral("noID"));
    ScanPath folder;
    folder.path = "/w/in";
    folder.outputPath = "";
    folder.preset = "2: B";
    wrapper.setIdentity(folder);
    QCOMPARE(wrapper.identity(), QDir::toNativeSeparators("/w/in") + "\n\n2: B");
    QCOMPARE(dlgAddMultipleFiles_Wrapper::identityOf(folder), wrapper.identity());
}

// Follows one wrapper through collecting, open, closed and taken, checking at each stage what
// showDialog(), addRow() and the flag do.
void TestAddFilesWrapper::cycle_collectShowClosedTake()
{
    dlgAddMultipleFiles_Wrapper wrapper;
    wrapper.setPresets(presets);
    QVERIFY(!wrapper.showDialog(m_parent, m_folder)); // nothing pending
    QVERIFY(!openDialog());

    // Collecting: rows wait; a preset no longer offered falls back to the first.
    wrapper.addRow(nativeIn(m_dir, "a.wav"), nativeIn(m_dir, "a.wav"), "2: B");
    wrapper.addRow(nativeIn(m_dir, "b.wav"), nativeIn(m_dir, "b.wav"), "9: Removed");
    QCOMPARE(wrapper.pendingRowCount(), std::size_t(2));

    // Open: shown without blocking, modal, rows moved into it.
    QVERIFY(wrapper.showDialog(m_parent, m_folder));
    // A QPointer turns null when the dialog is destroyed, which the wait for its release further
    // down relies on.
    QPointer<DlgAddMultpleFiles> dlg = openDialog();
    QVERIFY(dlg);
    QVERIFY(dlg->isVisible() && dlg->isModal() && !dlg->isManualMode());
    QVERIFY(wrapper.isDialogOpen());
    QCOMPARE(wrapper.pendingRowCount(), std::size_t(0));
    QCOMPARE(rowCount(dlg), 2);
    wrapper.addRow(nativeIn(m_dir, "c.wav"), nativeIn(m_dir, "c.wav"), "3: C"); // straight in
    QCOMPARE(rowCount(dlg), 3);
    QCOMPARE(wrapper.pendingRowCount(), std::size_t(0));
    QVERIFY(!wrapper.showDialog(m_parent, m_folder));
    QVERIFY(!wrapper.takeClosedFlag());

    // Closed, result not taken: new rows pile up but no dialog opens.
    dlg->accept();
    QVERIFY(!wrapper.isDialogOpen());
    QTRY_VERIFY(dlg.isNull()); // released after its signal
    wrapper.addRow(nativeIn(m_dir, "d.wav"), nativeIn(m_dir, "d.wav"), "1: A");
    QVERIFY(!wrapper.showDialog(m_parent, m_folder));
    QCOMPARE(wrapper.pendingRowCount(), std::size_t(1));
    // Taking the flag also clears it, so the second call returns false.
    QVERIFY(wrapper.takeClosedFlag());
    QVERIFY(!wrapper.takeClosedFlag());
    QVERIFY(wrapper.isAccepted());

    const std::vector<FileRow> rows = wrapper.takeRows();
    QCOMPARE(rows.size(), std::size_t(3));
    // With no suffix set, "-" and the row's preset go before the extension. The second row came in
    // with "9: Removed" and so carries "1: A", and the third is the one added while the dialog was
    // open.
    const QStringList expected{"a-2_ B.wav", "b-1_ A.wav", "c-3_ C.wav"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rows[i].destination, nativeIn(m_dir, expected[i]));
        QVERIFY(rows[i].checked);
    }
    QCOMPARE(rows[1].preset, QStringLiteral("1: A"));

    // Taken: the next dialog opens with the row that waited.
    QVERIFY(wrapper.showDialog(m_parent, m_folder));
    QVERIFY(!wrapper.isAccepted()); // reset for the new dialog
    QCOMPARE(rowCount(openDialog()), 1);
}

// The accepted round comes first, so that the rejected one has an earlier acceptance to wipe out.
// After the rejection there are no rows, and dominantPreset() returns false without touching its
// output.
void TestAddFilesWrapper::rejected_givesEmptyResult()
{
    dlgAddMultipleFiles_Wrapper wrapper;
    runDialog(wrapper, {"1: A", "1: A"}, "", true);
    QCOMPARE(wrapper.takeRows().size(), std::size_t(2));
    runDialog(wrapper, {"1: A"}, "", false);
    QVERIFY(!wrapper.isAccepted());
    QVERIFY(wrapper.takeRows().empty());
    std::string out = "kept";
    QVERIFY(!wrapper.dominantPreset(out));
    QCOMPARE(out, std::string("kept"));
}

void TestAddFilesWrapper::dialogOptions_showAgainAndSuffix()
{
    dlgAddMultipleFiles_Wrapper wrapper;
    QVERIFY(wrapper.showAgain());
    m_folder.outputSuffix = "_{presetName}";
    wrapper.setPresets(presets);
    wrapper.addRow(nativeIn(m_dir, "a.wav"), nativeIn(m_dir, "a.wav"), "1: A");
    QVERIFY(wrapper.showDialog(m_parent, m_folder));
    // Ticking this box means not showing the dialog again, so showAgain() turns from true to false
    // once the dialog is accepted.
    openDialog()->findChild<QCheckBox *>("chkShowDialog")->setChecked(true);
    openDialog()->accept();
    QVERIFY(!wrapper.showAgain());
    QCOMPARE(wrapper.suffix(), QStringLiteral("_{presetName}"));
    // The suffix replaces the default "-" form: "_" followed by "1: A" with its colon changed
    // gives "_1_ A".
    QCOMPARE(wrapper.takeRows().at(0).destination, nativeIn(m_dir, "a_1_ A.wav"));
}

void TestAddFilesWrapper::restoreMinimized_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("minimise again") << true;
    QTest::newRow("leave as it is") << false;
}

void TestAddFilesWrapper::restoreMinimized()
{
    QFETCH(bool, restore);
    dlgAddMultipleFiles_Wrapper wrapper;
    // Has to be set before the dialog closes, since closing it is what minimises the parent.
    // Rejecting is enough; the dialog need not be accepted.
    wrapper.restoreMinimized = restore;
    runDialog(wrapper, {"1: A"}, "", false);
    QCOMPARE(bool(m_parent->windowState() & Qt::WindowMinimized), restore);
}

void TestAddFilesWrapper::destructor_closesOpenDialog()
{
    QPointer<DlgAddMultpleFiles> dlg;
    {
        dlgAddMultipleFiles_Wrapper wrapper;
        wrapper.setPresets(presets);
        wrapper.addRow(nativeIn(m_dir, "a.wav"), nativeIn(m_dir, "a.wav"), "1: A");
        QVERIFY(wrapper.showDialog(m_parent, m_folder));
        dlg = openDialog();
        QVERIFY(dlg);
    }
    // Checked without running the event loop: the dialog must be gone as soon as the wrapper's
    // destructor returns.
    QVERIFY(dlg.isNull());

    // And a dialog that went with its parent window leaves no dangling pointer.
    dlgAddMultipleFiles_Wrapper wrapper;
    wrapper.setPresets(presets);
    wrapper.addRow(nativeIn(m_dir, "b.wav"), nativeIn(m_dir, "b.wav"), "1: A");
    QVERIFY(wrapper.showDialog(m_parent, m_folder));
    // The dialog is a child of this window and is destroyed with it, taking the row for b.wav
    // along. The wrapper has to notice, so the next row waits as pending, giving a count of 1.
    delete m_parent;
    m_parent = nullptr;
    wrapper.addRow(nativeIn(m_dir, "c.wav"), nativeIn(m_dir, "c.wav"), "1: A");
    QCOMPARE(wrapper.pendingRowCount(), std::size_t(1));
}

// A preset dominates only when more than 80 % of the checked rows use it: 4 of 5 is not enough,
// while 5 of 6, about 83 %, is.
void TestAddFilesWrapper::dominantPreset_data()
{
    QTest::addColumn<QStringList>("rowPresets");
    QTest::addColumn<QString>("uncheckMask"); // '0' unchecks the row
    QTest::addColumn<QString>("expected");    // empty = none
    QTest::newRow("4 of 5 is exactly 80 %") << QStringList({"2: B", "2: B", "1: A", "2: B", "2: B"}) << "" << "";
    QTest::newRow("5 of 5") << QStringList({"2: B", "2: B", "2: B", "2: B", "2: B"}) << "" << "2: B";
    QTest::newRow("5 of 6, just above") << QStringList({"2: B", "2: B", "2: B", "1: A", "2: B", "2: B"}) << ""
                                        << "2: B";
    QTest::newRow("8 of 10 is exactly 80 %")
        << QStringList({"3: C", "3: C", "3: C", "3: C", "1: A", "3: C", "3: C", "3: C", "2: B", "3: C"}) << "" << "";
    QTest::newRow("9 of 10") << QStringList({"3: C", "3: C", "3: C", "3: C", "1: A", "3: C", "3: C", "3: C", "3: C", "3: C"})
                             << "" << "3: C";
    // The mask drops the "1: A" row, leaving 4 of 4 for "2: B"; the same rows all checked give no
    // preset in the first case.
    QTest::newRow("unchecked rows do not count") << QStringList({"2: B", "2: B", "1: A", "2: B", "2: B"}) << "11011"
                                                 << "2: B";
    QTest::newRow("single row") << QStringList({"1: A"}) << "" << "1: A";
    QTest::newRow("nothing checked") << QStringList({"1: A", "1: A"}) << "00" << "";
}

void TestAddFilesWrapper::dominantPreset()
{
    QFETCH(QStringList, rowPresets);
    QFETCH(QString, uncheckMask);
    QFETCH(QString, expected);
    dlgAddMultipleFiles_Wrapper wrapper;
    runDialog(wrapper, rowPresets, uncheckMask, true);
    // A text that no row uses as a preset, so that an output written despite a false return would
    // be noticed.
    std::string out = "unchanged";
    QCOMPARE(wrapper.dominantPreset(out), !expected.isEmpty());
    QCOMPARE(QString::fromStdString(out), expected.isEmpty() ? QStringLiteral("unchanged") : expected);
}

QTEST_MAIN(TestAddFilesWrapper)
#include "tst_ui_addfileswrapper.moc"
