/*
 * Checks the dialog that adds a single audio file: the preset it selects, the destination it
 * derives from a chosen source, where its file choosers start, and what it refuses on accept. Most
 * tests use a subclass that answers the choosers from a script and collects error texts, so
 * nothing blocks. A test calls setup(), clicks a button or calls a slot, and then reads the
 * labels, the result and the getters. The files are real but empty, and the temporary folder lasts
 * for the whole run. A name meant to be missing must therefore not be created by another test.
 */
#include "ui/dlgaddfile.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Answers the file choosers from a script and records the error boxes.
class ScriptedAddFile : public dlgAddFile
{
public:
    using dlgAddFile::dlgAddFile;

    // The answer of the next source chooser. Left empty it stands for a cancelled one, as does
    // nextDestination for the other chooser.
    QString nextSource;
    QString nextDestination;
    // Start folders of both choosers, in the order they were asked for.
    QStringList startFolders;
    QStringList errors;

protected:
    QString chooseSourceFile(const QString &startFolder) override
    {
        startFolders << startFolder;
        return nextSource;
    }
    QString chooseDestinationFile(const QString &startFolder) override
    {
        startFolders << startFolder;
        return nextDestination;
    }
    // Only records the text, so accept() returns at once. The real message box is covered by
    // errorBox_titleTextAndButton(), which uses dlgAddFile itself.
    void showError(const QString &text) override { errors << text; }
};

// An empty file is enough, because the dialog goes by existence and extension. Opening for writing
// also empties a file that is already there, so calling this again for the same name does no harm.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

const std::vector<std::string> presets{"3: Speech", "7: Music", "9: Podcast"};

} // namespace

class TestDlgAddFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void form_titleAndPlaceholders();
    void setup_presetSelection_data();
    void setup_presetSelection();
    void browseSource_destinationFromName_data();
    void browseSource_destinationFromName();
    void browseSource_startFolder();
    void browseSource_cancelledOnEmptySourceRejects();
    void browseDestination_data();
    void browseDestination();
    void accept_data();
    void accept();
    void accept_emptyPresetListGivesEmptyPreset();
    void errorBox_titleTextAndButton();

private:
    static QLabel *label(dlgAddFile &dlg, const char *name) { return dlg.findChild<QLabel *>(name); }
    static QComboBox *combo(dlgAddFile &dlg) { return dlg.findChild<QComboBox *>("comboPreset"); }

    // Shared by all tests and rows of this class and removed with the object, so files made by one
    // row are still there for the next.
    QTemporaryDir m_dir;
};

void TestDlgAddFile::form_titleAndPlaceholders()
{
    dlgAddFile dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Add audio file"));
    // "-" is what the labels show while no file is set. Other tests pass it to setup() as a
    // destination that was never chosen.
    QCOMPARE(label(dlg, "lblSrcFile")->text(), QStringLiteral("-"));
    QCOMPARE(label(dlg, "lblDestFile")->text(), QStringLiteral("-"));
    QCOMPARE(dlg.findChild<QToolButton *>("btnBrowseSrc")->text(), QStringLiteral("..."));
    // A file name is never taken for markup.
    QCOMPARE(label(dlg, "lblSrcFile")->textFormat(), Qt::PlainText);
}

// The default preset has to match an entry exactly, including case; otherwise the first entry is
// selected.
void TestDlgAddFile::setup_presetSelection_data()
{
    QTest::addColumn<QString>("defaultPreset");
    QTest::addColumn<QString>("expected");
    QTest::newRow("named") << "7: Music" << "7: Music";
    QTest::newRow("empty takes first") << "" << "3: Speech";
    QTest::newRow("unknown takes first") << "5: Gone" << "3: Speech";
    QTest::newRow("case differs takes first") << "7: music" << "3: Speech";
}

void TestDlgAddFile::setup_presetSelection()
{
    QFETCH(QString, defaultPreset);
    QFETCH(QString, expected);
    dlgAddFile dlg;
    // Leaves one entry in the combo box. If the second setup() only added to it, the count would
    // be 4 and not 3.
    dlg.setup("/a/in.wav", "/a/out.wav", {"old"}, "");
    dlg.setup("/a/in.wav", "/a/out.wav", presets, defaultPreset.toStdString());
    QCOMPARE(label(dlg, "lblSrcFile")->text(), QStringLiteral("/a/in.wav"));
    QCOMPARE(label(dlg, "lblDestFile")->text(), QStringLiteral("/a/out.wav"));
    QCOMPARE(combo(dlg)->count(), 3); // cleared before filling
    QCOMPARE(combo(dlg)->itemText(2), QStringLiteral("9: Podcast"));
    QCOMPARE(combo(dlg)->currentText(), expected);
}

void TestDlgAddFile::browseSource_destinationFromName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("destinationBefore"); // "@dir" = an existing folder
    QTest::addColumn<QString>("expectedName");      // empty = destination unchanged
    // The preset part goes in before the first dot, not the last: "take.1.wav" becomes "take", " -
    // {presetName}" and ".1.wav". The placeholder itself stays unresolved in the dialog.
    QTest::newRow("two dots, no destination") << "take.1.wav" << "" << "take - {presetName}.1.wav";
    QTest::newRow("placeholder") << "song.mp3" << "-" << "song - {presetName}.mp3";
    // "@file" stands for the source's own path, a destination that exists but is not a folder, so
    // it is overwritten. Only an existing folder is kept.
    QTest::newRow("existing file is replaced") << "b.wav" << "@file" << "b - {presetName}.wav";
    QTest::newRow("existing folder kept") << "c.wav" << "@dir" << "";
}

void TestDlgAddFile::browseSource_destinationFromName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, destinationBefore);
    QFETCH(QString, expectedName);
    const QString source = m_dir.filePath(fileName);
    touch(source);
    if (destinationBefore == QLatin1String("@dir"))
        destinationBefore = native(m_dir.path());
    else if (destinationBefore == QLatin1String("@file"))
        destinationBefore = native(source);

    ScriptedAddFile dlg;
    dlg.setup("", destinationBefore, presets, "");
    dlg.nextSource = source;
    dlg.findChild<QToolButton *>("btnBrowseSrc")->click(); // connected by name
    QCOMPARE(label(dlg, "lblSrcFile")->text(), native(source));
    const QString expected = expectedName.isEmpty() ? destinationBefore : native(m_dir.filePath(expectedName));
    QCOMPARE(label(dlg, "lblDestFile")->text(), expected);
}

// Asks three times, with an empty, an existing and a missing source. Only the existing file makes
// the chooser start in its folder; the missing one falls back to home even though its folder
// exists.
void TestDlgAddFile::browseSource_startFolder()
{
    const QString source = m_dir.filePath("start.wav");
    touch(source);
    ScriptedAddFile dlg;
    dlg.setup("", "", presets, "");
    dlg.on_btnBrowseSrc_clicked(); // cancelled: nothing changes
    QCOMPARE(label(dlg, "lblSrcFile")->text(), QString());
    dlg.setup(native(source), "", presets, "");
    dlg.on_btnBrowseSrc_clicked();
    dlg.setup(m_dir.filePath("missing.wav"), "", presets, "");
    dlg.on_btnBrowseSrc_clicked();
    QCOMPARE(dlg.startFolders, QStringList({QDir::homePath(), m_dir.path(), QDir::homePath()}));
}

void TestDlgAddFile::browseSource_cancelledOnEmptySourceRejects()
{
    ScriptedAddFile dlg;
    dlg.setup("", "", presets, "");
    // -1 is neither Accepted nor Rejected, so the checks can tell whether browseSource() rejected
    // the dialog or left its result alone.
    dlg.setResult(-1);
    QVERIFY(dlg.browseSource(false)); // nothing asked of the source
    QCOMPARE(dlg.result(), -1);
    // With true, a source that is still empty after the chooser was cancelled rejects the dialog
    // and returns false. Once a file is chosen, the same call returns true and leaves the result
    // as it was.
    QVERIFY(!dlg.browseSource(true));
    QCOMPARE(dlg.result(), int(QDialog::Rejected));

    const QString source = m_dir.filePath("chosen.wav");
    touch(source);
    dlg.nextSource = source;
    dlg.setResult(-1);
    QVERIFY(dlg.browseSource(true));
    QCOMPARE(dlg.result(), -1);
}

void TestDlgAddFile::browseDestination_data()
{
    QTest::addColumn<QString>("destination"); // relative names are made absolute in m_dir
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("startsInDir"); // else the home folder
    QTest::newRow("existing file") << "exists.wav" << "new.wav" << true;
    // Unlike for the source, the file itself need not exist: its folder is enough to start there.
    QTest::newRow("missing file in existing folder") << "later.wav" << "new.wav" << true;
    QTest::newRow("missing folder") << "nofolder/x.wav" << "new.wav" << false;
    QTest::newRow("placeholder") << "-" << "new.wav" << false;
    QTest::newRow("cancelled keeps") << "exists.wav" << "" << true;
}

void TestDlgAddFile::browseDestination()
{
    QFETCH(QString, destination);
    QFETCH(QString, chosen);
    QFETCH(bool, startsInDir);
    touch(m_dir.filePath("exists.wav"));
    // "-" must reach the dialog as it is; joined to the folder it would look like a missing file
    // in an existing folder and start there.
    if (destination != QLatin1String("-"))
        destination = native(m_dir.filePath(destination));
    ScriptedAddFile dlg;
    dlg.setup("", destination, presets, "");
    dlg.nextDestination = chosen.isEmpty() ? QString() : m_dir.filePath(chosen);
    dlg.findChild<QToolButton *>("btnBrowseDest")->click();
    QCOMPARE(dlg.startFolders, QStringList(startsInDir ? m_dir.path() : QDir::homePath()));
    QCOMPARE(label(dlg, "lblDestFile")->text(), chosen.isEmpty() ? destination : native(m_dir.filePath(chosen)));
}

void TestDlgAddFile::accept_data()
{
    QTest::addColumn<QString>("source");      // relative to m_dir; "in.wav" exists
    QTest::addColumn<QString>("destination"); // relative to m_dir, "-" kept as is
    QTest::addColumn<QString>("error");       // empty = accepted
    // Only the destination's folder has to exist, so a name with an unresolved placeholder passes.
    QTest::newRow("valid") << "in.wav" << "out - {presetName}.wav" << "";
    QTest::newRow("missing source") << "gone.wav" << "out.wav" << "The source file does not exist.";
    // "." resolves to the temporary folder itself: a path that exists but is not a file counts as
    // missing.
    QTest::newRow("source is a folder") << "." << "out.wav" << "The source file does not exist.";
    QTest::newRow("missing destination folder") << "in.wav" << "nofolder/out.wav"
                                                << "The destination folder does not exist.";
    QTest::newRow("destination never set") << "in.wav" << "-" << "The destination folder does not exist.";
    // in.m4a is created below, so this row gets past the existence check and fails on its
    // extension. The upper-case row shows that the extension is compared without regard to case.
    QTest::newRow("a type the service does not take") << "in.m4a" << "out.wav"
                                                      << "Only WAV and MP3 files can be submitted.";
    QTest::newRow("upper-case MP3") << "IN.MP3" << "out.mp3" << "";
}

void TestDlgAddFile::accept()
{
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(QString, error);
    for (const char *name : {"in.wav", "in.m4a", "IN.MP3"})
        touch(m_dir.filePath(QLatin1String(name)));
    source = native(m_dir.filePath(source));
    if (destination != QLatin1String("-"))
        destination = native(m_dir.filePath(destination));
    ScriptedAddFile dlg;
    dlg.setup(source, destination, presets, "9: Podcast");
    // Shown so that isVisible() can tell a dialog that stayed open after an error from one that
    // closed.
    dlg.show();
    dlg.findChild<QDialogButtonBox *>("btnBox")->button(QDialogButtonBox::Ok)->click();
    if (!error.isEmpty()) {
        QCOMPARE(dlg.errors, QStringList(error));
        QVERIFY(dlg.isVisible());
        // The getters are filled only by a successful accept, so the source passed to setup() does
        // not appear here.
        QCOMPARE(dlg.source(), QString());
        return;
    }
    QVERIFY(dlg.errors.isEmpty());
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.source(), source);
    QCOMPARE(dlg.destination(), destination);
    QCOMPARE(dlg.preset(), QStringLiteral("9: Podcast"));
}

// With no presets to offer, the default "3: Speech" is not added to the list. The dialog can still
// be accepted and hands back an empty preset.
void TestDlgAddFile::accept_emptyPresetListGivesEmptyPreset()
{
    touch(m_dir.filePath("in.wav"));
    ScriptedAddFile dlg;
    dlg.setup(native(m_dir.filePath("in.wav")), native(m_dir.filePath("o.wav")), {}, "3: Speech");
    QCOMPARE(combo(dlg)->count(), 0);
    dlg.accept();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.preset(), QString());
}

void TestDlgAddFile::errorBox_titleTextAndButton()
{
    dlgAddFile dlg;
    dlg.setup("", "", presets, "");
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Has to be queued before accept(), which blocks inside the message box until it is closed.
    // The timer fires in the box's own event loop, copies what it shows while it still exists, and
    // clicks OK so that accept() can return.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        box->button(QMessageBox::Ok)->click();
    });
    dlg.accept();
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("The source file does not exist."));
    QCOMPARE(icon, QMessageBox::Warning);
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDlgAddFile)
#include "tst_ui_dlgaddfile.moc"
