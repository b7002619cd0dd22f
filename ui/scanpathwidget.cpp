/*
 * Moves the settings of one watched folder between a ScanPath and the controls of the form.
 * loadScanPath fills the controls and keeps in members what they cannot show reliably: the id, the
 * stored preset and whether an output folder was chosen at all. saveScanPath reads controls and
 * members back, composing the processing texts anew from the checked buttons. setPresets has to
 * run before loadScanPath, because refilling the preset combo drops the selection that loading
 * made. The browse slots change only the panel; a ScanPath sees the new folders at the next save.
 */
#include "ui/scanpathwidget.h"

#include "ui/customnoisereduction.h"
#include "app/processingsteps.h"
#include "app/scanpath.h"
#include "ui_scanpathwidget.h"
#include "ui/uilog.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFileDialog>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const char *const argProperty = "arg";

// Letter case counts: /data/In is not /data/in here.
bool isSameFolder(const QString &a, const QString &b)
{
    // Compares cleaned text only, without asking the file system: "/data/in/" and "/data//in" both
    // become "/data/in" and match, while a symbolic link and its target do not. An empty first
    // path matches nothing, not even another empty one.
    return !a.isEmpty() && QDir::cleanPath(QDir::fromNativeSeparators(a)) == QDir::cleanPath(QDir::fromNativeSeparators(b));
}

// A button without the property gives an empty string, because property() then returns an invalid
// QVariant.
QString argOf(const QAbstractButton *button)
{
    return button->property(argProperty).toString();
}

} // namespace

scanPathWidget::scanPathWidget(QWidget *parent)
    : QWidget(parent), m_form(std::make_unique<Ui::scanPathWidget>())
{
    // Creates the controls, so it has to come before anything that reads them through m_form.
    m_form->setupUi(this);
    const Ui::scanPathWidget &f = *m_form;
    m_postNormaliseBoxes = {f.chkNorm19Lufs, f.chkNorm18Lufs, f.chkNorm16Lufs, f.chkNorm14Lufs,
                            f.chkNorm23Dbrms, f.chkNorm20Dbrms, f.chkNorm18Dbrms};
    m_videoNormaliseBoxes = {f.chkVnrm19Lufs, f.chkVnrm18Lufs, f.chkVnrm16Lufs, f.chkVnrm14Lufs,
                             f.chkVnrm23Dbrms, f.chkVnrm20Dbrms, f.chkVnrm18Dbrms};
    // loadPreProcessing tries these in this order and takes the first match.
    m_noiseReductionRadios = {f.radioNrNone, f.radioNrSpeechWithMusic, f.radioNrAlwaysOn, f.radioNrCustom};
    // toggled is emitted only on a change, so the initial enabled states are set by hand here and
    // in the next line.
    onVideoNormRadioToggled(f.radioVideoNormCustom->isChecked());
    handleCreateWSuffixToggled(f.radioCreateNrSuffix->isChecked());
    connect(f.chkTruePeakCeiling, &QCheckBox::toggled, f.spinTruePeakCeiling, &QWidget::setEnabled);
}

// Defined here, where Ui::scanPathWidget is a complete type; the unique_ptr in the header could
// not delete the forward-declared one.
scanPathWidget::~scanPathWidget() = default;

void scanPathWidget::setPresets(const std::vector<std::string> &presets)
{
    // The copy lets loadScanPath tell an empty preset list from a filled one.
    m_presets = presets;
    m_form->comboPreset->clear();
    for (const std::string &entry : presets)
        m_form->comboPreset->addItem(QString::fromStdString(entry));
}

void scanPathWidget::loadScanPath(const ScanPath &scanPath)
{
    Ui::scanPathWidget &f = *m_form;
    f.chkEnabled->setText(scanPath.path);
    f.chkEnabled->setChecked(scanPath.enabled);
    f.lblPath->setText(scanPath.path);

    // Kept because the combo cannot hold a preset that is not in its list; saveScanPath falls back
    // to this when nothing is selected.
    m_storedPreset = scanPath.preset;
    const QString preset = QString::fromStdString(scanPath.preset);
    if (m_presets.empty()) {
        // Not signed in: keep the stored preset rather than show nothing.
        qCDebug(lcUi).noquote() << QStringLiteral("Create item for: ") + preset;
        // Clearing first leaves a single entry however often a folder is loaded; the search below
        // then finds it.
        f.comboPreset->clear();
        f.comboPreset->addItem(preset);
    }
    // A preset the service no longer offers selects nothing, so OK refuses
    // it instead of silently taking another one.
    f.comboPreset->setCurrentIndex(f.comboPreset->findText(preset, Qt::MatchExactly | Qt::MatchCaseSensitive));

    // Earlier versions stored the watched folder itself for "none" (what the
    // label showed): the same place, until the folder moves.
    m_outputFolder = isSameFolder(scanPath.outputPath, scanPath.path) ? QString() : scanPath.outputPath;
    // Reads both lblPath and m_outputFolder, so it has to follow their assignments.
    showOutputFolder();
    f.txtSuffix->setText(scanPath.outputSuffix);
    f.txtMp3Suffix->setText(scanPath.encodeToMP3_suffix);
    f.chkShowDialog->setChecked(scanPath.showDialog);
    f.chkConvertToMp3->setChecked(scanPath.encodeToMP3);
    f.chkDeleteWav->setChecked(scanPath.deleteWAVafterMP3Encoding);
    f.chkMonoToStereo->setChecked(scanPath.monoProcessing_ConvertToDualStereo);
    f.chkKeepStereo->setChecked(scanPath.monoProcessing_KeepConverted);
    f.chkDedicatedVideoFolder->setChecked(scanPath.dedicatedVideoFolder);
    const int bitRate = f.comboBitrate->findText(scanPath.encodeToMP3_bitRate, Qt::MatchFixedString);
    // A bit rate the combo does not list leaves its current choice standing, and that choice is
    // what the next save stores.
    if (bitRate >= 0)
        f.comboBitrate->setCurrentIndex(bitRate);

    loadPostProcessing(scanPath.postProcessing_Arguments);
    loadPreProcessing(scanPath.preProcessing_Arguments);
    // No ceiling keeps the spin box at the usual -1 for when it is turned on.
    const bool ceiling = std::isfinite(scanPath.postProcessing_TruePeakCeiling);
    // NaN and infinity both count as no ceiling. The spin box is enabled explicitly below, since
    // setChecked emits toggled only when the state changes and an already unchecked box would stay
    // silent.
    f.chkTruePeakCeiling->setChecked(ceiling);
    f.spinTruePeakCeiling->setEnabled(ceiling);
    f.spinTruePeakCeiling->setValue(ceiling ? scanPath.postProcessing_TruePeakCeiling : -1.0);

    if (scanPath.videoNormCustomSettings)
        f.radioVideoNormCustom->setChecked(true);
    else
        f.radioVideoNormPost->setChecked(true);

    // Three values are written by saveScanPath: 0 replaces the original, 2 creates the suffixed
    // file, 6 also deletes after submission. 6 & 2 is 2, so 6 takes this branch and ticks the box;
    // 2 takes it without the tick; 0 goes to the other branch.
    if (scanPath.preProcessing_Result & 2) {
        f.radioCreateNrSuffix->setChecked(true);
        f.chkDeleteAfterSubmission->setChecked(scanPath.preProcessing_Result == 6);
    } else {
        f.radioReplaceOriginal->setChecked(true);
        f.chkDeleteAfterSubmission->setChecked(false);
    }
    spcID = scanPath.id;
}

void scanPathWidget::loadPostProcessing(const QString &text)
{
    const ProcessingSteps steps = ProcessingSteps::fromPostProcessingArguments(text);
    // Each box is set either way, so no tick survives from a folder shown before. The video boxes
    // are filled even when custom settings are off; postProcessingText decides whether they count.
    for (const auto *boxes : {&m_postNormaliseBoxes, &m_videoNormaliseBoxes})
        for (QAbstractButton *box : *boxes)
            box->setChecked(steps.holdsPostProcessingLine(argOf(box)));
}

void scanPathWidget::loadPreProcessing(const QString &text)
{
    const ProcessingSteps steps = ProcessingSteps::fromPreProcessingArguments(text);
    for (QAbstractButton *radio : m_noiseReductionRadios) {
        if (steps.holdsPreProcessingLine(argOf(radio))) {
            radio->setChecked(true);
            return;
        }
    }
    // A custom line carries its own switch lengths.
    ProcessingSteps::SwitchLengths lengths;
    const ProcessingSteps::Operation noiseReduction = steps.noiseReduction();
    // Both tests must pass before the lengths are used. An operation of another kind, or a
    // parameter that yields no lengths, falls through to "none" and leaves the two text fields as
    // they were.
    if (noiseReduction.kind == ProcessingSteps::Operation::Kind::NoiseReduction
        && ProcessingSteps::switchLengthsOf(noiseReduction.parameter, lengths)) {
        m_form->txtStm->setText(lengths.speechToMusic);
        m_form->txtMts->setText(lengths.musicToSpeech);
        m_form->radioNrCustom->setChecked(true);
        return;
    }
    m_form->radioNrNone->setChecked(true);
}

// The mirror of loadScanPath: a setting has to be handled in both, or editing a folder would lose
// it or never show it.
void scanPathWidget::saveScanPath(ScanPath &scanPath) const
{
    const Ui::scanPathWidget &f = *m_form;
    scanPath.enabled = f.chkEnabled->isChecked();
    scanPath.path = f.lblPath->text();
    // A preset the service no longer offers stays as it was, so that the
    // dialog can name it when it refuses the folder.
    scanPath.preset = f.comboPreset->currentIndex() >= 0 ? f.comboPreset->currentText().toStdString() : m_storedPreset;
    // The label shows the watched folder when there is no output folder;
    // only a folder the user chose is stored.
    scanPath.outputPath = m_outputFolder;
    scanPath.outputSuffix = f.txtSuffix->text();
    scanPath.showDialog = f.chkShowDialog->isChecked();
    scanPath.encodeToMP3 = f.chkConvertToMp3->isChecked();
    scanPath.encodeToMP3_bitRate = f.comboBitrate->currentText();
    scanPath.encodeToMP3_suffix = f.txtMp3Suffix->text();
    scanPath.videoNormCustomSettings = f.radioVideoNormCustom->isChecked();
    scanPath.postProcessing_Arguments = postProcessingText();
    // NAN is the stored form of "no ceiling"; the isfinite test in loadScanPath turns it back into
    // an unticked box. The number left in the spin box is then not saved.
    scanPath.postProcessing_TruePeakCeiling =
        f.chkTruePeakCeiling->isChecked() ? f.spinTruePeakCeiling->value() : NAN;
    scanPath.preProcessing_Arguments = noiseReductionLine();
    if (f.radioReplaceOriginal->isChecked())
        scanPath.preProcessing_Result = 0;
    else
        scanPath.preProcessing_Result = f.chkDeleteAfterSubmission->isChecked() ? 6 : 2;
    scanPath.dedicatedVideoFolder = f.chkDedicatedVideoFolder->isChecked();
    scanPath.monoProcessing_ConvertToDualStereo = f.chkMonoToStereo->isChecked();
    scanPath.monoProcessing_KeepConverted = f.chkKeepStereo->isChecked();
    scanPath.id = spcID;
    scanPath.deleteWAVafterMP3Encoding = f.chkDeleteWav->isChecked();
}

// One argument line per ticked box, the post-processing boxes before the video ones, with no
// newline at the end; no ticked box gives an empty text. Disabled video boxes may still be ticked,
// hence the test of the radio button.
QString scanPathWidget::postProcessingText() const
{
    QStringList lines;
    for (const QAbstractButton *box : m_postNormaliseBoxes)
        if (box->isChecked())
            lines << argOf(box);
    if (m_form->radioVideoNormCustom->isChecked())
        for (const QAbstractButton *box : m_videoNormaliseBoxes)
            if (box->isChecked())
                lines << argOf(box);
    return lines.join(QLatin1Char('\n'));
}

QString scanPathWidget::noiseReductionLine() const
{
    const auto checked = std::find_if(m_noiseReductionRadios.begin(), m_noiseReductionRadios.end(),
                                      [](const QAbstractButton *radio) { return radio->isChecked(); });
    // With no radio checked, the result is the same line as for "none", so the caller needs no
    // special case.
    if (checked == m_noiseReductionRadios.end())
        return argOf(m_form->radioNrNone);
    // "Custom:" stores a line of its own with the two switch lengths.
    if (*checked != m_form->radioNrCustom)
        return argOf(*checked);
    // The prefix and the options together form the line from which loadPreProcessing reads the two
    // lengths back.
    return ProcessingSteps::opNoiseReduction + QStringLiteral(": ")
           + customnoisereduction::options(m_form->txtStm->text(), m_form->txtMts->text());
}

void scanPathWidget::browseWatchedFolder_clicked()
{
    const QString chosen =
        chooseFolder(tr("Select Watched Folder"), ywutil::startFolderFor(m_form->lblPath->text()));
    if (chosen.isEmpty())
        return;
    // The label is where the panel keeps the watched path: saveScanPath reads it from there, so it
    // must hold the plain path and nothing else.
    m_form->lblPath->setText(QDir::toNativeSeparators(chosen));
    m_form->chkEnabled->setText(m_form->lblPath->text());
    // Without an output folder the results follow the folder.
    showOutputFolder();
}

void scanPathWidget::browseOutput_clicked()
{
    // With no output folder set, the label shows the watched folder, so the chooser starts from
    // there.
    const QString chosen =
        chooseFolder(tr("Select Output Folder"), ywutil::startFolderFor(m_form->lblOutputPath->text()));
    if (chosen.isEmpty())
        return;
    // The watched folder itself means "next to the source": a folder moved
    // later takes its results along.
    m_outputFolder = isSameFolder(chosen, m_form->lblPath->text()) ? QString() : QDir::toNativeSeparators(chosen);
    showOutputFolder();
}

void scanPathWidget::showOutputFolder()
{
    // For display only. The label's text cannot tell a chosen folder from the fallback; an empty
    // m_outputFolder can.
    m_form->lblOutputPath->setText(m_outputFolder.isEmpty() ? m_form->lblPath->text() : m_outputFolder);
}

QString scanPathWidget::chooseFolder(const QString &title, const QString &startFolder)
{
    // DontResolveSymlinks keeps a folder picked through a link under the link's path.
    return QFileDialog::getExistingDirectory(this, title, startFolder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void scanPathWidget::btnDelete_clicked()
{
    // Only reports the request; the panel neither hides nor deletes itself.
    Q_EMIT delete_clicked(this, widgetID, spcID);
}

void scanPathWidget::onVideoNormRadioToggled(bool)
{
    // Asks the radio button instead of using the argument, so the constructor can call this as
    // well. The boxes are only disabled and keep their ticks for when custom settings return.
    const bool custom = m_form->radioVideoNormCustom->isChecked();
    for (QAbstractButton *box : m_videoNormaliseBoxes)
        box->setEnabled(custom);
}

void scanPathWidget::handleCreateWSuffixToggled(bool)
{
    // The tick itself stays; saveScanPath ignores it while "replace original" is selected.
    m_form->chkDeleteAfterSubmission->setEnabled(m_form->radioCreateNrSuffix->isChecked());
}

void scanPathWidget::paintEvent(QPaintEvent *)
{
    const QColor window = palette().color(QPalette::Window);
    m_red = window.red();
    m_green = window.green();
    m_blue = window.blue();
    // The clamp keeps light themes in range: a channel of 240 becomes 255, not 260, which QColor
    // would reject as invalid.
    const auto lighter = [](int channel) { return std::clamp(channel + 20, 0, 255); };

    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(lighter(m_red), lighter(m_green), lighter(m_blue)));
    gradient.setColorAt(1.0, QColor(m_red, m_green, m_blue));
    painter.fillRect(rect(), gradient);
    painter.setPen(QPen(QBrush(Qt::darkGray), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // A one-pixel outline reaches one pixel beyond the given width and height, so without the -1
    // the right and bottom edges would fall outside the widget.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}
