/*
 * Lets the user pick one audio file, its destination and a preset, and gives out the three values
 * only once they have passed the checks. The two labels and the preset box hold the working state:
 * setup() fills them and the browse slots rewrite the labels. accept() checks the labels and
 * copies everything into the members that the getters return. A refused accept() leaves those
 * members as they were and the dialog open.
 */
#include "ui/dlgaddfile.h"

#include "ui_dlgaddfile.h"
#include "ui/uilog.h"
#include "service/webapirequests.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>

namespace {

// Name filters are matched case-sensitively by some platform file dialogs
// (GTK among them), so TAKE.WAV would be hidden there without the
// upper-case patterns.
QString audioFileFilter()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return QCoreApplication::translate("dlgAddFile", "Audio files (*.wav *.mp3)");
#else
    return QCoreApplication::translate("dlgAddFile", "Audio files (*.wav *.mp3 *.WAV *.MP3)");
#endif
}

// The labels show "-" until a path is set; only an absolute path names
// anything, so the placeholder never passes for a file in the working folder.
bool namesPath(const QString &text)
{
    return !text.isEmpty() && QFileInfo(text).isAbsolute();
}

bool isExistingFile(const QString &text)
{
    return namesPath(text) && QFileInfo(text).isFile();
}

} // namespace

dlgAddFile::dlgAddFile(QWidget *parent)
    : QDialog(parent)
    , m_form(std::make_unique<Ui::dlgAddFile>())
{
    m_form->setupUi(this);
}

// Defaulted here and not in the header, because the unique_ptr needs the complete Ui::dlgAddFile
// to delete it and the header only forward-declares that type.
dlgAddFile::~dlgAddFile() = default;

void dlgAddFile::setup(const QString &source, const QString &destination,
                       const std::vector<std::string> &presets, const std::string &defaultPreset)
{
    m_form->lblSrcFile->setText(source);
    m_form->lblDestFile->setText(destination);
    QComboBox *combo = m_form->comboPreset;
    combo->clear();
    for (const std::string &entry : presets)
        combo->addItem(QString::fromStdString(entry));
    if (combo->count() == 0)
        return;
    // findText gives -1 for a preset that is not in the list; max turns that into 0, the first
    // entry.
    int index = 0;
    if (!defaultPreset.empty())
        index = std::max(0, combo->findText(QString::fromStdString(defaultPreset), Qt::MatchExactly | Qt::MatchCaseSensitive));
    combo->setCurrentIndex(index);
}

bool dlgAddFile::browseSource(bool rejectIfMissing)
{
    // Cancelling the browser leaves the label alone, so a source that was set earlier and still
    // exists counts as success here even if nothing new was picked.
    on_btnBrowseSrc_clicked();
    if (rejectIfMissing && !isExistingFile(m_form->lblSrcFile->text())) {
        reject();
        return false;
    }
    return true;
}

void dlgAddFile::on_btnBrowseSrc_clicked()
{
    const QString current = m_form->lblSrcFile->text();
    const QString startFolder = isExistingFile(current) ? QFileInfo(current).absolutePath() : QDir::homePath();
    const QString chosen = chooseSourceFile(startFolder);
    if (chosen.isEmpty())
        return;
    m_form->lblSrcFile->setText(QDir::toNativeSeparators(chosen));

    // A destination folder picked on purpose stays; otherwise the result
    // goes next to the source, the preset name filled in after acceptance.
    const QString dest = m_form->lblDestFile->text();
    if (namesPath(dest) && QFileInfo(dest).isDir())
        return;
    // baseName ends at the first dot and completeSuffix starts after it, so the preset name lands
    // before the first dot: /in/take.1.wav gives "/in/take - {presetName}.1.wav".
    const QFileInfo info(chosen);
    m_form->lblDestFile->setText(QDir::toNativeSeparators(
        info.absolutePath() + QLatin1Char('/') + info.baseName() + QStringLiteral(" - {presetName}.")
        + info.completeSuffix()));
}

void dlgAddFile::on_btnBrowseDest_clicked()
{
    const QString current = m_form->lblDestFile->text();
    QString startFolder = QDir::homePath();
    if (namesPath(current)) {
        // The file itself need not exist yet, as its folder is enough: /out/new.wav starts in /out
        // when that folder is there, otherwise in the home folder.
        const QFileInfo info(current);
        if (info.exists() || info.absoluteDir().exists())
            startFolder = info.absolutePath();
    }
    const QString chosen = chooseDestinationFile(startFolder);
    if (!chosen.isEmpty())
        m_form->lblDestFile->setText(QDir::toNativeSeparators(chosen));
}

void dlgAddFile::accept()
{
    const QString source = m_form->lblSrcFile->text();
    const QString destination = m_form->lblDestFile->text();
    // Each failed check shows one message and returns without calling QDialog::accept(), so the
    // user can correct the entry and try again.
    if (!isExistingFile(source)) {
        showError(tr("The source file does not exist."));
        return;
    }
    // Refused here, not after queueing: the service takes these two only.
    if (webapirequests::contentTypeFor(webapirequests::extensionOf(source)).isEmpty()) {
        showError(tr("Only WAV and MP3 files can be submitted."));
        return;
    }
    // Only the folder part has to exist. The destination may be a file still to be created, or a
    // folder picked on purpose, which passes through its parent.
    if (!namesPath(destination) || !QFileInfo(destination).absoluteDir().exists()) {
        showError(tr("The destination folder does not exist."));
        return;
    }
    m_source = source;
    m_destination = destination;
    m_preset = m_form->comboPreset->currentText();
    qCDebug(lcUi) << "Add file accepted:" << m_source << "->" << m_destination << m_preset;
    QDialog::accept();
}

QString dlgAddFile::chooseSourceFile(const QString &startFolder)
{
    return QFileDialog::getOpenFileName(this, tr("Browse File..."), startFolder, audioFileFilter());
}

QString dlgAddFile::chooseDestinationFile(const QString &startFolder)
{
    return QFileDialog::getSaveFileName(this, tr("Save as..."), startFolder, audioFileFilter());
}

void dlgAddFile::showError(const QString &text)
{
    QMessageBox::warning(this, tr("Error"), text, QMessageBox::Ok);
}
