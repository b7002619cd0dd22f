/*
 * Exercises the watched-folder panel by loading a ScanPath record into it, working its child
 * controls by object name, and comparing what saveScanPath writes back. Each test builds its own
 * panel, so no state passes from one to the next and their order is free. Most checks come in
 * pairs, with a table of rows and a test that runs once per row. Where a browse button is clicked,
 * a subclass of the panel supplies the folder, so no dialog opens.
 */
#include "app/scanpath.h"
#include "ui/scanpathwidget.h"
#include "namedchild.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>

namespace {

// Answers the folder choosers from a script.
class ScriptedPanel : public scanPathWidget
{
public:
    using scanPathWidget::scanPathWidget;

    // Returned by each chooser call until a test changes it; an empty string plays the part of a
    // cancelled dialog.
    QString nextFolder;
    QStringList asked; // "title|start folder"

protected:
    // Replaces the panel's virtual chooser, so a click on a browse button runs to its end inside
    // click() instead of waiting in a modal dialog. Cancelled calls are logged too, which matters
    // when a test counts the entries.
    QString chooseFolder(const QString &title, const QString &startFolder) override
    {
        // The + operators bind tighter than <<, so one joined string is appended per call, not
        // three.
        asked << title + QLatin1Char('|') + startFolder;
        return nextFolder;
    }
};

// Offered in this order: the preset test expects the first entry at combo index 0 and a count of
// 3. The first entry has a second colon in its name, so splitting at the last colon would break
// it.
const std::vector<std::string> presets{"101: Voice: clean", "102: Music master", "103: Unchanged"};

} // namespace

// The watched-folder panel as the setup dialog uses it: load a record, work
// the controls, save it back.
class TestScanPathWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus _data: it fills the table first,
    // then runs the test once per row. Renaming one without the other leaves the test with no rows
    // to fetch from.
    void form_optionTextsAndArgs_data();
    void form_optionTextsAndArgs();
    void form_initialChoices();
    void noiseReduction_loadAndSaveUnchanged_data();
    void noiseReduction_loadAndSaveUnchanged();
    void noiseReduction_customFields_data();
    void noiseReduction_customFields();
    void normalise_displayOrderAndVideoOnlyUnderCustom();
    void preProcessResult_data();
    void preProcessResult();
    void fields_loadAndSave();
    void truePeakCeiling_data();
    void truePeakCeiling();
    void preset_data();
    void preset();
    void browse_foldersIntoLabels();
    void outputFolder_noneStaysNoneWhenTheFolderMoves_data();
    void outputFolder_noneStaysNoneWhenTheFolderMoves();
    void delete_reportsPanelAndFolder();
    void paint_gradientAndFrame();

private:
    // Saves into a default-constructed record, so nothing from the loaded record can reach the
    // result except through the panel. Tests with a local variable called saved must write
    // this->saved to get here.
    static ScanPath saved(const scanPathWidget &panel)
    {
        ScanPath out;
        panel.saveScanPath(out);
        return out;
    }
};

// Pins the object names, captions and argument lines the form is built from. Saved argument lines
// use the same text as the arg values, so a changed value here also changes what is stored in
// records.
void TestScanPathWidget::form_optionTextsAndArgs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("arg");
    const char *const levels[][2] = {{"19Lufs", "-19 LUFS"},   {"18Lufs", "-18 LUFS"},   {"16Lufs", "-16 LUFS"},
                                     {"14Lufs", "-14 LUFS"},   {"23Dbrms", "-23 dBrms"}, {"20Dbrms", "-20 dBrms"},
                                     {"18Dbrms", "-18 dBrms"}};
    // Each level gives two rows: {"19Lufs", "-19 LUFS"} becomes chkNorm19Lufs with "normOp00: -19
    // LUFS" and chkVnrm19Lufs with "vnrmOp00: -19 LUFS". Seven levels therefore make 14 rows.
    for (const auto &level : levels) {
        const QString text = QString::fromLatin1(level[1]);
        // The norm and video prefixes keep the row tags distinct, since both rows of a level share
        // the same caption.
        QTest::newRow(qPrintable(QStringLiteral("norm ") + text))
            << QStringLiteral("chkNorm") + QLatin1String(level[0]) << text << QStringLiteral("normOp00: ") + text;
        QTest::newRow(qPrintable(QStringLiteral("video ") + text))
            << QStringLiteral("chkVnrm") + QLatin1String(level[0]) << text << QStringLiteral("vnrmOp00: ") + text;
    }
    QTest::newRow("none") << "radioNrNone" << "None" << "nredOp00: SKIP";
    QTest::newRow("speech") << "radioNrSpeechWithMusic" << "Speech with music"
                            << "nredOp00: -stmlength 0.5 -mtslength 2.0";
    QTest::newRow("always") << "radioNrAlwaysOn" << "Always on" << "nredOp00: --alwayson";
    // CUSTOM is only a marker on the radio button. What gets saved for this choice is built from
    // the two length fields, as the noise reduction tests show.
    QTest::newRow("custom") << "radioNrCustom" << "Custom:" << "nredOp00: CUSTOM";
    // Controls without an argument line.
    QTest::newRow("delete") << "btnDelete" << "Delete" << "";
    QTest::newRow("browse") << "btnBrowseWatched" << "Browse" << "";
    QTest::newRow("browse output") << "btnBrowseOutput" << "..." << "";
    QTest::newRow("show dialog") << "chkShowDialog" << "Show Dialog" << "";
    QTest::newRow("mp3") << "chkConvertToMp3" << "Convert to mp3" << "";
    QTest::newRow("delete wav") << "chkDeleteWav" << "Delete processed WAVE files after encoding" << "";
    QTest::newRow("mono") << "chkMonoToStereo" << "Convert mono files to stereo before submitting" << "";
    QTest::newRow("keep") << "chkKeepStereo" << "Keep stereo files from Brivasto" << "";
    QTest::newRow("video folder") << "chkDedicatedVideoFolder" << "Separate Folder for video normalised audio" << "";
    QTest::newRow("video post") << "radioVideoNormPost" << "Use Post-Normalise settings" << "";
    QTest::newRow("video custom") << "radioVideoNormCustom" << "Custom settings" << "";
    QTest::newRow("replace") << "radioReplaceOriginal" << "Replace original file" << "";
    QTest::newRow("suffix") << "radioCreateNrSuffix" << "Create a file with NR suffix" << "";
    QTest::newRow("delete after") << "chkDeleteAfterSubmission" << "Delete file after submission" << "";
    QTest::newRow("watched") << "lblWatchedCaption" << "Watched: " << "";
    QTest::newRow("save to") << "lblOutputCaption" << "Save to: " << "";
    QTest::newRow("hint") << "lblShowDialogHint"
                          << "   If set, will show a dialog asking the preset for each new file detected" << "";
    QTest::newRow("preset") << "lblPresetCaption" << "Preset" << "";
    QTest::newRow("suffix caption") << "lblSuffixCaption" << "Suffix: " << "";
    QTest::newRow("bitrate") << "lblBitrateCaption" << "Bitrate:" << "";
    QTest::newRow("mp3 suffix") << "lblMp3SuffixCaption" << "Optional MP3 Suffix: " << "";
    QTest::newRow("mono caption") << "lblMonoCaption" << "Mono audio processing: " << "";
    QTest::newRow("post caption") << "lblPostNormaliseCaption" << "Post-Normalise: " << "";
    QTest::newRow("video caption") << "lblVideoNormaliseCaption" << "Video-Normalise:" << "";
    QTest::newRow("noise caption") << "lblNoiseReductionCaption" << "Noise reduction pre-process: " << "";
    QTest::newRow("s->m") << "lblStmCaption" << "S->M" << "";
    QTest::newRow("m->s") << "lblMtsCaption" << "M->S" << "";
    QTest::newRow("result caption") << "lblPreResultCaption" << "Pre-process result:" << "";
}

void TestScanPathWidget::form_optionTextsAndArgs()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, arg);
    scanPathWidget panel;
    // Looked up as a plain QObject because the rows mix labels, push buttons, tool buttons, check
    // boxes and radio buttons; the caption is then read through the text property they share.
    QObject *control = panel.findChild<QObject *>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->property("text").toString(), text);
    // A control with no arg property yields an invalid QVariant, whose toString() is a null
    // string. That compares equal to the "" in the rows without an argument line.
    QCOMPARE(control->property("arg").toString(), arg);
}

// Looks at a panel that has had no record loaded, so these are the form's own starting values.
void TestScanPathWidget::form_initialChoices()
{
    scanPathWidget panel;
    QCOMPARE(namedChild<QLineEdit>(panel, "txtStm")->text(), QStringLiteral("0.5"));
    // The starting M->S text is 1.0, not the 2.0 used by "Speech with music". The load tests rely
    // on this: they expect 1.0 whenever the fields are left alone.
    QCOMPARE(namedChild<QLineEdit>(panel, "txtMts")->text(), QStringLiteral("1.0"));
    QVERIFY(namedChild<QRadioButton>(panel, "radioCreateNrSuffix")->isChecked());
    QVERIFY(namedChild<QCheckBox>(panel, "chkDeleteAfterSubmission")->isEnabled());
    QVERIFY(namedChild<QRadioButton>(panel, "radioVideoNormPost")->isChecked());
    QVERIFY(!namedChild<QCheckBox>(panel, "chkVnrm19Lufs")->isEnabled());
    QStringList bitRates;
    auto *combo = namedChild<QComboBox>(panel, "comboBitrate");
    for (int i = 0; i < combo->count(); ++i)
        bitRates << combo->itemText(i);
    // Compares order as well as content, since the list is built by combo index.
    QCOMPARE(bitRates, (QStringList{"96", "128", "160", "192", "256", "320"}));

    // The three groups of choices are independent of each other.
    namedChild<QRadioButton>(panel, "radioNrAlwaysOn")->click();
    namedChild<QRadioButton>(panel, "radioVideoNormCustom")->click();
    namedChild<QRadioButton>(panel, "radioReplaceOriginal")->click();
    // Qt makes radio buttons under one parent exclusive by default. Without separate grouping, the
    // last click would have unchecked the two before it.
    QVERIFY(namedChild<QRadioButton>(panel, "radioNrAlwaysOn")->isChecked());
    QVERIFY(namedChild<QRadioButton>(panel, "radioVideoNormCustom")->isChecked());
    QVERIFY(namedChild<QRadioButton>(panel, "radioReplaceOriginal")->isChecked());
    // Enabling follows the radio buttons at once: custom video settings open the video level
    // boxes, and replacing the original closes the delete box.
    QVERIFY(namedChild<QCheckBox>(panel, "chkVnrm19Lufs")->isEnabled());
    QVERIFY(!namedChild<QCheckBox>(panel, "chkDeleteAfterSubmission")->isEnabled());
}

// Columns run from the stored text, through the radio button and field texts it should lead to, to
// the text saved with no edits. The saved text is the panel's own spelling, so it can differ from
// the stored one while meaning the same.
void TestScanPathWidget::noiseReduction_loadAndSaveUnchanged_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("checkedRadio");
    QTest::addColumn<QString>("stm");
    QTest::addColumn<QString>("mts");
    QTest::addColumn<QString>("saved");
    QTest::newRow("custom 0.7/1.5") << "nredOp00: -stmlength 0.7 -mtslength 1.5" << "radioNrCustom" << "0.7" << "1.5"
                                    << "nredOp00: -stmlength 0.7 -mtslength 1.5";
    // Extra spaces and swapped options are accepted. The fields show the numbers as stored, "1.0"
    // and "2.00", while saving writes them in shortest form and fixed order, 1 and 2.
    QTest::newRow("custom, shortest form") << "nredOp00:   -mtslength 2.00  -stmlength 1.0" << "radioNrCustom" << "1.0"
                                           << "2.00" << "nredOp00: -stmlength 1 -mtslength 2";
    // The pair 0.5 and 2.0 belongs to the fixed choice, so it selects that radio button instead of
    // Custom. The fields are not filled from it: M->S stays at 1.0.
    QTest::newRow("speech with music") << "nredOp00: -stmlength 0.5 -mtslength 2.0" << "radioNrSpeechWithMusic"
                                       << "0.5" << "1.0" << "nredOp00: -stmlength 0.5 -mtslength 2.0";
    QTest::newRow("always on, any case") << "NREDOP00: --ALWAYSON" << "radioNrAlwaysOn" << "0.5" << "1.0"
                                         << "nredOp00: --alwayson";
    // The nredOp00 line is found wherever it stands, and only that line is written back; the
    // mstOp00 line is absent from the saved text.
    QTest::newRow("skip on a later line") << "mstOp00: x\nnredOp00: SKIP" << "radioNrNone" << "0.5" << "1.0"
                                          << "nredOp00: SKIP";
    // From here on nothing usable is stored, and the panel falls back to None. Saving then writes
    // an explicit SKIP line, not an empty string.
    QTest::newRow("empty") << "" << "radioNrNone" << "0.5" << "1.0" << "nredOp00: SKIP";
    QTest::newRow("null") << QString() << "radioNrNone" << "0.5" << "1.0" << "nredOp00: SKIP";
    QTest::newRow("unrecognised") << "nredOp00: louder" << "radioNrNone" << "0.5" << "1.0" << "nredOp00: SKIP";
    // Custom needs both lengths. With only -stmlength 0.7 present, the 0.7 is dropped and the
    // field keeps 0.5.
    QTest::newRow("one length only") << "nredOp00: -stmlength 0.7" << "radioNrNone" << "0.5" << "1.0"
                                     << "nredOp00: SKIP";
}

void TestScanPathWidget::noiseReduction_loadAndSaveUnchanged()
{
    QFETCH(QString, stored);
    QFETCH(QString, checkedRadio);
    QFETCH(QString, stm);
    QFETCH(QString, mts);
    QFETCH(QString, saved);
    ScanPath folder;
    folder.preProcessing_Arguments = stored;
    scanPathWidget panel;
    namedChild<QRadioButton>(panel, "radioNrAlwaysOn")->setChecked(true); // loading decides, not the previous choice
    panel.loadScanPath(folder);
    QVERIFY(namedChild<QRadioButton>(panel, qPrintable(checkedRadio))->isChecked());
    QCOMPARE(namedChild<QLineEdit>(panel, "txtStm")->text(), stm);
    QCOMPARE(namedChild<QLineEdit>(panel, "txtMts")->text(), mts);
    // The fetched column called saved hides the helper of that name, hence this->.
    QCOMPARE(this->saved(panel).preProcessing_Arguments, saved);
}

// Covers what is typed into the two length fields while Custom is selected, and the argument line
// that saving makes of it.
void TestScanPathWidget::noiseReduction_customFields_data()
{
    QTest::addColumn<QString>("stm");
    QTest::addColumn<QString>("mts");
    QTest::addColumn<QString>("saved");
    // Finite numbers out of range are pulled to the nearest limit: 9 becomes 4 and 0.1 becomes
    // 0.25.
    QTest::newRow("clamped both ways") << "9" << "0.1" << "nredOp00: -stmlength 4 -mtslength 0.25";
    // Numbers are written with at most six significant digits, and blanks around them are ignored,
    // so " 1.0 " is saved as 1.
    QTest::newRow("six digits") << "0.3333333333" << " 1.0 " << "nredOp00: -stmlength 0.333333 -mtslength 1";
    // One unusable field discards both. With "abc" and 1.5 the 1.5 is not kept; the saved line is
    // that of "Speech with music", 0.5 and 2.0, and not the form's starting 0.5 and 1.0.
    QTest::newRow("letters") << "abc" << "1.5" << "nredOp00: -stmlength 0.5 -mtslength 2.0";
    QTest::newRow("empty") << "0.7" << "" << "nredOp00: -stmlength 0.5 -mtslength 2.0";
    QTest::newRow("not a number") << "nan" << "1.5" << "nredOp00: -stmlength 0.5 -mtslength 2.0";
    QTest::newRow("infinite") << "0.7" << "inf" << "nredOp00: -stmlength 0.5 -mtslength 2.0";
}

void TestScanPathWidget::noiseReduction_customFields()
{
    QFETCH(QString, stm);
    QFETCH(QString, mts);
    QFETCH(QString, saved);
    scanPathWidget panel;
    panel.loadScanPath(ScanPath());
    namedChild<QRadioButton>(panel, "radioNrCustom")->click();
    // QLineEdit::setText does not run a validator, so text a user might be kept from typing still
    // reaches the save.
    namedChild<QLineEdit>(panel, "txtStm")->setText(stm);
    namedChild<QLineEdit>(panel, "txtMts")->setText(mts);
    QCOMPARE(this->saved(panel).preProcessing_Arguments, saved);
}

void TestScanPathWidget::normalise_displayOrderAndVideoOnlyUnderCustom()
{
    ScanPath folder;
    // The lines are stored out of display order and in mixed case. Loading matches them ignoring
    // case, and saving puts -19 LUFS ahead of -18 dBrms with the form's spelling.
    folder.postProcessing_Arguments = QStringLiteral("normOp00: -18 dbrms\nvnrmOp00: -14 LUFS\nnormop00: -19 LUFS");
    scanPathWidget panel;
    panel.loadScanPath(folder);
    QVERIFY(namedChild<QCheckBox>(panel, "chkNorm19Lufs")->isChecked());
    QVERIFY(namedChild<QCheckBox>(panel, "chkNorm18Dbrms")->isChecked());
    QVERIFY(!namedChild<QCheckBox>(panel, "chkNorm14Lufs")->isChecked());
    auto *video14 = namedChild<QCheckBox>(panel, "chkVnrm14Lufs");
    QVERIFY(video14->isChecked());
    // The record leaves custom video settings off, so the box is checked but disabled. The check
    // has to survive, because switching to custom below brings the stored level back into use.
    QVERIFY(!video14->isEnabled());

    // "Use Post-Normalise settings": the video boxes are not stored.
    ScanPath out = saved(panel);
    // The radio button decides what is saved, not the state of the video boxes: chkVnrm14Lufs is
    // still checked here.
    QVERIFY(!out.videoNormCustomSettings);
    QCOMPARE(out.postProcessing_Arguments, QStringLiteral("normOp00: -19 LUFS\nnormOp00: -18 dBrms"));

    namedChild<QRadioButton>(panel, "radioVideoNormCustom")->click();
    QVERIFY(video14->isEnabled());
    // Adds a second video level. The normOp00 lines come first and the vnrmOp00 lines follow, each
    // group in form order, so -14 LUFS precedes -23 dBrms.
    namedChild<QCheckBox>(panel, "chkVnrm23Dbrms")->click();
    out = saved(panel);
    QVERIFY(out.videoNormCustomSettings);
    QCOMPARE(out.postProcessing_Arguments,
             QStringLiteral("normOp00: -19 LUFS\nnormOp00: -18 dBrms\nvnrmOp00: -14 LUFS\nvnrmOp00: -23 dBrms"));

    // Loaded back with custom settings on, and nothing checked gives nothing.
    scanPathWidget again;
    again.loadScanPath(out);
    QVERIFY(namedChild<QRadioButton>(again, "radioVideoNormCustom")->isChecked());
    QVERIFY(namedChild<QCheckBox>(again, "chkVnrm23Dbrms")->isEnabled());
    QCOMPARE(saved(again).postProcessing_Arguments, out.postProcessing_Arguments);
    // The arg property tells the level boxes apart from check boxes that make no argument line.
    // The noise reduction choices are radio buttons and are not touched.
    for (QCheckBox *box : again.findChildren<QCheckBox *>())
        if (box->property("arg").isValid())
            box->setChecked(false);
    // No level checked saves an empty string, even with custom video settings on. This differs
    // from noise reduction, where None has a SKIP line of its own.
    QCOMPARE(saved(again).postProcessing_Arguments, QString());
}

// The stored number is a sum of flags: 2 means create the suffix file and 4 means delete it after
// submission, so 6 is both. Without the 2 the original is replaced.
void TestScanPathWidget::preProcessResult_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("checkedRadio");
    QTest::addColumn<bool>("deleteChecked");
    QTest::addColumn<int>("saved");
    QTest::newRow("replace") << 0 << "radioReplaceOriginal" << false << 0;
    QTest::newRow("suffix") << 2 << "radioCreateNrSuffix" << false << 2;
    QTest::newRow("suffix and delete") << 6 << "radioCreateNrSuffix" << true << 6;
    // 3 is 2 + 1. The 2 selects the suffix choice, and the 1 is not carried over, so 2 is saved.
    QTest::newRow("bit 2 set") << 3 << "radioCreateNrSuffix" << false << 2;
    // 4 asks for deletion without the suffix file. The delete box then loads unchecked, and 0 is
    // saved.
    QTest::newRow("bit 2 clear") << 4 << "radioReplaceOriginal" << false << 0;
}

// Checks the loaded state first, then repeats the same clicks for each row, so the outcome is
// shown not to depend on the record the panel started from.
void TestScanPathWidget::preProcessResult()
{
    QFETCH(int, stored);
    QFETCH(QString, checkedRadio);
    QFETCH(bool, deleteChecked);
    QFETCH(int, saved);
    ScanPath folder;
    folder.preProcessing_Result = stored;
    scanPathWidget panel;
    panel.loadScanPath(folder);
    auto *deleteBox = namedChild<QCheckBox>(panel, "chkDeleteAfterSubmission");
    QVERIFY(namedChild<QRadioButton>(panel, qPrintable(checkedRadio))->isChecked());
    QCOMPARE(deleteBox->isChecked(), deleteChecked);
    // The delete box is usable only while the suffix choice is selected, whatever its own check
    // says.
    QCOMPARE(deleteBox->isEnabled(), checkedRadio == QLatin1String("radioCreateNrSuffix"));
    QCOMPARE(this->saved(panel).preProcessing_Result, saved);

    // A checked delete box no longer counts once the original is replaced.
    namedChild<QRadioButton>(panel, "radioCreateNrSuffix")->click();
    deleteBox->setChecked(true);
    QCOMPARE(this->saved(panel).preProcessing_Result, 6);
    namedChild<QRadioButton>(panel, "radioReplaceOriginal")->click();
    QCOMPARE(this->saved(panel).preProcessing_Result, 0);
}

void TestScanPathWidget::truePeakCeiling_data()
{
    QTest::addColumn<double>("stored"); // NaN: none
    QTest::addColumn<bool>("checked");
    QTest::addColumn<double>("shown");
    QTest::newRow("a new folder: -1") << -1.0 << true << -1.0;
    QTest::newRow("-2.5") << -2.5 << true << -2.5;
    // The cast matters: NAN is a float, and the column is declared as double, so the types would
    // not match without it. The spin box still shows -1 in this row, but disabled.
    QTest::newRow("none (a folder from before)") << double(NAN) << false << -1.0;
}

void TestScanPathWidget::truePeakCeiling()
{
    QFETCH(double, stored);
    QFETCH(bool, checked);
    QFETCH(double, shown);
    ScanPath folder;
    folder.postProcessing_TruePeakCeiling = stored;
    scanPathWidget panel;
    panel.loadScanPath(folder);
    auto *box = namedChild<QCheckBox>(panel, "chkTruePeakCeiling");
    auto *spin = namedChild<QDoubleSpinBox>(panel, "spinTruePeakCeiling");
    QCOMPARE(box->isChecked(), checked);
    QCOMPARE(spin->isEnabled(), checked);
    QCOMPARE(spin->value(), shown);
    // Saved as loaded, and as changed.
    const double unchanged = saved(panel).postProcessing_TruePeakCeiling;
    // NaN is unequal to itself, so a plain == would fail for the row with no ceiling.
    QVERIFY(std::isnan(stored) ? std::isnan(unchanged) : unchanged == stored);
    box->setChecked(true);
    spin->setValue(-3.0);
    QCOMPARE(saved(panel).postProcessing_TruePeakCeiling, -3.0);
    // Unchecking saves NaN even though the spin box still holds -3, so the check box alone says
    // whether there is a ceiling.
    box->setChecked(false);
    QVERIFY(std::isnan(saved(panel).postProcessing_TruePeakCeiling));
}

// Takes one record through load and save field by field, then loads it again with changes to see
// what a reused panel keeps and what it replaces.
void TestScanPathWidget::fields_loadAndSave()
{
    ScanPath folder;
    folder.id = 7;
    folder.path = QStringLiteral("/data/in");
    folder.enabled = false;
    folder.showDialog = true;
    folder.outputSuffix = QStringLiteral("-{presetName} {date}");
    folder.encodeToMP3 = true;
    folder.encodeToMP3_bitRate = QStringLiteral("320");
    folder.encodeToMP3_suffix = QStringLiteral("-web");
    folder.deleteWAVafterMP3Encoding = true;
    folder.monoProcessing_ConvertToDualStereo = true;
    folder.monoProcessing_KeepConverted = true;
    folder.dedicatedVideoFolder = true;
    folder.preset = presets.at(1);
    folder.scannedFiles.resize(2);

    scanPathWidget panel;
    // The presets go in before the record, so that the load can select the stored one among them.
    panel.setPresets(presets);
    panel.loadScanPath(folder);
    QCOMPARE(panel.spcID, 7);
    auto *enabled = namedChild<QCheckBox>(panel, "chkEnabled");
    // The watched path appears twice, as the caption of the enabled box and in its own label; both
    // must follow the record.
    QCOMPARE(enabled->text(), folder.path);
    QVERIFY(!enabled->isChecked());
    QCOMPARE(namedChild<QLabel>(panel, "lblPath")->text(), folder.path);
    // No output folder: the label shows where results go.
    QCOMPARE(namedChild<QLabel>(panel, "lblOutputPath")->text(), folder.path);
    QCOMPARE(namedChild<QComboBox>(panel, "comboBitrate")->currentText(), QStringLiteral("320"));

    ScanPath out;
    // The loaded record had 2 scanned files and the target has 5. Still finding 5 afterwards shows
    // that saving over a live record does not reset its list.
    out.scannedFiles.resize(5);
    panel.saveScanPath(out);
    QCOMPARE(out.id, 7);
    QVERIFY(!out.enabled); // a disabled folder stays disabled
    QCOMPARE(out.path, folder.path);
    QCOMPARE(out.outputPath, QString()); // still none: shown, not chosen
    QCOMPARE(out.preset, folder.preset);
    QCOMPARE(out.outputSuffix, folder.outputSuffix);
    QVERIFY(out.showDialog && out.encodeToMP3 && out.deleteWAVafterMP3Encoding);
    QCOMPARE(out.encodeToMP3_bitRate, QStringLiteral("320"));
    QCOMPARE(out.encodeToMP3_suffix, QStringLiteral("-web"));
    QVERIFY(out.monoProcessing_ConvertToDualStereo && out.monoProcessing_KeepConverted && out.dedicatedVideoFolder);
    QCOMPARE(out.scannedFiles.size(), std::size_t(5)); // never the panel's business

    // The bit rate matches ignoring case; an unknown one leaves the choice.
    folder.encodeToMP3_bitRate = QStringLiteral("999");
    folder.outputPath = QStringLiteral("/data/out");
    folder.enabled = true;
    panel.loadScanPath(folder);
    // "999" is not in the list, so the combo keeps the 320 from the first load.
    QCOMPARE(namedChild<QComboBox>(panel, "comboBitrate")->currentText(), QStringLiteral("320"));
    QCOMPARE(namedChild<QLabel>(panel, "lblOutputPath")->text(), folder.outputPath);
    QVERIFY(enabled->isChecked());
    scanPathWidget fresh;
    fresh.loadScanPath(folder);
    // Here no earlier load has set a bit rate, so the same unknown "999" leaves the form's
    // starting choice, which is 160. An unknown stored rate is therefore not written back.
    QCOMPARE(saved(fresh).encodeToMP3_bitRate, QStringLiteral("160"));
}

// The items column is the expected number of combo entries. With presets offered it stays 3, so a
// missing preset is not added to the list; with none offered, the stored one becomes the single
// entry.
void TestScanPathWidget::preset_data()
{
    QTest::addColumn<bool>("withEntries");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("selected");
    QTest::newRow("offered") << true << "103: Unchanged" << 3 << "103: Unchanged";
    QTest::newRow("no longer offered selects nothing") << true << "104: Gone" << 3 << "";
    // Presets are matched exactly, unlike bit rates, where case is ignored.
    QTest::newRow("case differs") << true << "103: unchanged" << 3 << "";
    QTest::newRow("not signed in keeps the stored one") << false << "104: Gone" << 1 << "104: Gone";
}

void TestScanPathWidget::preset()
{
    QFETCH(bool, withEntries);
    QFETCH(QString, stored);
    QFETCH(int, items);
    QFETCH(QString, selected);
    ScanPath folder;
    folder.preset = stored.toStdString();
    scanPathWidget panel;
    if (withEntries)
        panel.setPresets(presets);
    panel.loadScanPath(folder);
    auto *combo = namedChild<QComboBox>(panel, "comboPreset");
    QCOMPARE(combo->count(), items);
    // An empty currentText here means that no entry is selected.
    QCOMPARE(combo->currentText(), selected);
    // One no longer offered is saved as it was: the dialog names it.
    QCOMPARE(QString::fromStdString(saved(panel).preset), selected.isEmpty() ? stored : selected);
    if (withEntries)
        QCOMPARE(combo->itemText(0), QStringLiteral("101: Voice: clean"));
}

void TestScanPathWidget::browse_foldersIntoLabels()
{
    ScanPath folder;
    folder.path = QStringLiteral("/data/in");
    ScriptedPanel panel;
    panel.loadScanPath(folder);

    panel.nextFolder = QString(); // cancelled
    namedChild<QPushButton>(panel, "btnBrowseWatched")->click();
    // The empty answer must leave the label alone instead of clearing the path.
    QCOMPARE(namedChild<QLabel>(panel, "lblPath")->text(), QStringLiteral("/data/in"));

    panel.nextFolder = QStringLiteral("/data/other");
    namedChild<QPushButton>(panel, "btnBrowseWatched")->click();
    QCOMPARE(namedChild<QLabel>(panel, "lblPath")->text(), QStringLiteral("/data/other"));
    QCOMPARE(namedChild<QCheckBox>(panel, "chkEnabled")->text(), QStringLiteral("/data/other"));

    panel.nextFolder = QStringLiteral("/data/results");
    namedChild<QToolButton>(panel, "btnBrowseOutput")->click();
    QCOMPARE(namedChild<QLabel>(panel, "lblOutputPath")->text(), QStringLiteral("/data/results"));
    // The choosers open at the folder shown, or at home where that is
    // not a folder of this machine.
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    // Three entries for three clicks, the cancelled one included. The expected home folder depends
    // on /data/in and /data/other not existing on the machine that runs the test.
    QCOMPARE(panel.asked, (QStringList{"Select Watched Folder|" + home, "Select Watched Folder|" + home,
                                       "Select Output Folder|" + home}));
    const ScanPath out = saved(panel);
    QCOMPARE(out.path, QStringLiteral("/data/other"));
    QCOMPARE(out.outputPath, QStringLiteral("/data/results"));

    // A folder that does exist, removed again when this object goes out of scope.
    QTemporaryDir real;
    const QString in = QDir::toNativeSeparators(real.path());
    panel.nextFolder = in;
    namedChild<QPushButton>(panel, "btnBrowseWatched")->click();
    // The first click put the real folder in the label; this second, cancelled click is there to
    // show where the chooser opens, so only the last logged entry is compared.
    panel.nextFolder = QString();
    namedChild<QPushButton>(panel, "btnBrowseWatched")->click();
    QCOMPARE(panel.asked.last(), "Select Watched Folder|" + in);
}

// An empty outputPath means that results go to the watched folder, and the label then shows that
// folder. The rows check that this "none" is kept as a state of its own and is not turned into a
// fixed path.
void TestScanPathWidget::outputFolder_noneStaysNoneWhenTheFolderMoves_data()
{
    QTest::addColumn<QString>("stored");   // outputPath as stored
    QTest::addColumn<QString>("watched");  // chosen with Browse; empty: not moved
    QTest::addColumn<QString>("output");   // chosen with "..."; empty: not chosen
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("saved");
    QTest::newRow("none, unchanged") << "" << "" << "" << "/data/in" << "";
    QTest::newRow("none, folder moved") << "" << "/data/moved" << "" << "/data/moved" << "";
    QTest::newRow("chosen, folder moved") << "/data/results" << "/data/moved" << "" << "/data/results"
                                          << "/data/results";
    QTest::newRow("none, one chosen") << "" << "" << "/data/results" << "/data/results" << "/data/results";
    // Choosing the watched folder as output replaces the stored /data/results with an empty path,
    // so a later move of the watched folder would take the output along.
    QTest::newRow("the watched folder chosen is none") << "/data/results" << "" << "/data/in" << "/data/in" << "";
    // The trailing slash does not make it a different folder: "/data/in/" counts as /data/in,
    // hence as none, and the label follows the move to /data/moved.
    QTest::newRow("the watched folder stored is none") << "/data/in/" << "/data/moved" << "" << "/data/moved" << "";
    // "/data/In" is not "/data/in", so it is a chosen folder and stays put when the watched one
    // moves.
    QTest::newRow("letter case counts") << "/data/In" << "/data/moved" << "" << "/data/In" << "/data/In";
}

void TestScanPathWidget::outputFolder_noneStaysNoneWhenTheFolderMoves()
{
    QFETCH(QString, stored);
    QFETCH(QString, watched);
    QFETCH(QString, output);
    QFETCH(QString, label);
    QFETCH(QString, saved);
    ScanPath folder;
    folder.path = QStringLiteral("/data/in");
    folder.outputPath = stored;
    ScriptedPanel panel;
    panel.loadScanPath(folder);
    // An empty column skips the click altogether. When both are given, the watched folder moves
    // before the output is chosen.
    if (!watched.isEmpty()) {
        panel.nextFolder = watched;
        namedChild<QPushButton>(panel, "btnBrowseWatched")->click();
    }
    if (!output.isEmpty()) {
        panel.nextFolder = output;
        namedChild<QToolButton>(panel, "btnBrowseOutput")->click();
    }
    QCOMPARE(namedChild<QLabel>(panel, "lblOutputPath")->text(), label);
    const ScanPath out = this->saved(panel);
    QCOMPARE(out.outputPath, saved);
    // Results go where the label says.
    QCOMPARE(out.displayedOutputFolder(), label);
}

void TestScanPathWidget::delete_reportsPanelAndFolder()
{
    ScanPath folder;
    // Above 32767, so an id passed through a signed 16-bit value would not come out the same.
    folder.id = 32769;
    scanPathWidget panel;
    panel.loadScanPath(folder);
    // The owner of the panel assigns this number; the signal hands it back unchanged beside the
    // folder id.
    panel.widgetID = 3;
    // The spy records only what is emitted after it is connected, so it has to exist before the
    // click.
    QSignalSpy spy(&panel, &scanPathWidget::delete_clicked);
    namedChild<QPushButton>(panel, "btnDelete")->click();
    QCOMPARE(spy.count(), 1);
    // The signal carries the panel itself first, then widgetID, then the id of the loaded folder.
    QCOMPARE(spy.at(0).at(0).value<scanPathWidget *>(), &panel);
    QCOMPARE(spy.at(0).at(1).toInt(), 3);
    QCOMPARE(spy.at(0).at(2).toInt(), 32769);
}

// Renders the panel off screen and samples single pixels, so it depends on the sample points
// missing the child controls.
void TestScanPathWidget::paint_gradientAndFrame()
{
    scanPathWidget panel;
    QPalette palette = panel.palette();
    // Lightening by 20 gives 50, 140 and 265; the last exceeds 255 and is cut to it, so this
    // colour also covers the clamp.
    palette.setColor(QPalette::Window, QColor(30, 120, 245));
    panel.setPalette(palette);
    panel.resize(900, 400);
    const QImage image = panel.grab().toImage();
    // Measured on the image, not taken from the 900 by 400 above, because a grab is in device
    // pixels and grows with the screen's scale factor.
    const int w = image.width();
    const int h = image.height();
    // Allows 3 steps per channel, since the sampled rows lie one pixel inside the ends of the
    // gradient and are slightly blended.
    auto near = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
    };
    // Left margin, clear of the controls: 20 lighter at the top (blue
    // clamped), the window colour at the bottom.
    const QColor top = image.pixelColor(3, 1);
    QVERIFY2(near(top, QColor(50, 140, 255)), qPrintable(top.name()));
    // Row h - 1 belongs to the frame, so the lowest gradient row is h - 2.
    const QColor bottom = image.pixelColor(3, h - 2);
    QVERIFY2(near(bottom, QColor(30, 120, 245)), qPrintable(bottom.name()));
    // The midpoints of the top, bottom, left and right edges. The frame is a solid colour, so
    // these are compared exactly.
    for (const QPoint p : {QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(0, h / 2), QPoint(w - 1, h / 2)})
        QCOMPARE(image.pixelColor(p), QColor(Qt::darkGray));
}

// Supplies main() with the application object that widgets need before they can be created. The
// .moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestScanPathWidget)
#include "tst_ui_scanpathwidget.moc"
