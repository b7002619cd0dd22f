/*
 * Lists several files, each with a check box and a preset choice, and turns the checked ones into
 * FileRow values with their final destination. The rows exist only as widgets: addRow() tags each
 * widget with properties, rowWidgets() walks the layout to find them again, and getRows() and
 * validateInput() recognise them by tag. setPresets() must come before addRow(), because each row
 * fills its own preset box once, from the list held at that moment. Destinations are worked out in
 * getRows(), so a later change of folder or suffix applies to rows already listed.
 */
#include "ui/dlgaddmultplefiles.h"

#include "app/scanpath.h"
#include "ui_dlgaddmultplefiles.h"
#include "ui/uilog.h"
#include "app/ywutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

namespace {

// Dynamic property names that mark a row's widgets. ID is the same for all widgets of one row,
// NAME tells which part of the row a widget is.
const char *const idProperty = "ID";
const char *const nameProperty = "NAME";
// The full path of the row's file. Dropped files may come from several
// folders, so the source is never rebuilt from one folder and the name.
const char *const sourceProperty = "SOURCE";

QString rowWidgetName(const QWidget *widget)
{
    return widget->property(nameProperty).toString();
}

// Returns the widget with its own type, so that a new widget can be tagged and assigned in one
// expression.
template <typename W>
W *tagged(W *widget, int rowId, const char *name)
{
    widget->setProperty(idProperty, rowId);
    widget->setProperty(nameProperty, QString::fromLatin1(name));
    return widget;
}

} // namespace

DlgAddMultpleFiles::DlgAddMultpleFiles(QWidget *parent, bool manualMode)
    : QDialog(parent)
    , m_manualMode(manualMode)
    , m_ui(std::make_unique<Ui::DlgAddMultpleFiles>())
{
    m_ui->setupUi(this);
    if (m_manualMode) {
        m_ui->lblInfo->hide();
        m_ui->chkShowDialog->hide();
    } else {
        // removeWidget only takes the box out of the layout; it remains a child of the dialog and
        // would still be drawn, so it is hidden as well.
        m_ui->originalLocationLayout->removeWidget(m_ui->chkSaveToOriginalLocation);
        m_ui->chkSaveToOriginalLocation->hide();
    }
}

DlgAddMultpleFiles::~DlgAddMultpleFiles() = default;

void DlgAddMultpleFiles::setPresets(std::vector<std::string> presets)
{
    m_presets = std::move(presets);
}

void DlgAddMultpleFiles::setScanPath(const ScanPath &folder)
{
    // Without an output folder the results go into the watched folder itself: path /in with an
    // empty outputPath gives /in.
    m_destFolder = folder.outputPath.isEmpty() ? folder.path : folder.outputPath;
    m_ui->lblInfo->setText(tr("Source folder: ") + folder.path);
    m_ui->lblDestFolder->setText(tr("Save to: ") + m_destFolder);
    m_ui->txtSuffix->setText(folder.outputSuffix);
}

void DlgAddMultpleFiles::addRow(const QString &source, const QString &destination, const QString &preset)
{
    QWidget *contents = m_ui->scrollAreaWidgetContents;
    const int rowId = m_nextRowId++;

    auto *check = tagged(new QCheckBox(ywutil::fileNameOf(source), contents), rowId, "chkFilename");
    check->setChecked(true);
    check->setProperty(sourceProperty, QDir::toNativeSeparators(source));

    auto *combo = tagged(new QComboBox(contents), rowId, "comboPreset");
    for (const std::string &entry : m_presets)
        combo->addItem(QString::fromStdString(entry));
    // An unknown preset falls back to the first entry. With no presets at all the index stays at
    // -1, which validateInput() reports as a missing preset.
    const int match = combo->findText(preset, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (combo->count() > 0)
        combo->setCurrentIndex(match >= 0 ? match : 0);

    // The label and the name field are never shown by this method, but they are needed: getRows()
    // takes the result's file name from the field. Only the name part of destination is kept, as
    // the folder comes from m_destFolder.
    auto *saveAsLabel = tagged(new QLabel(tr("save as: "), contents), rowId, "lblSaveAs");
    saveAsLabel->hide();
    auto *saveAs = tagged(new QLineEdit(ywutil::fileNameOf(destination), contents), rowId, "txtSaveAs");
    saveAs->hide();

    auto *row = new QHBoxLayout;
    row->addWidget(check);
    row->addWidget(combo);
    row->addWidget(saveAsLabel);
    row->addWidget(saveAs);
    // The files layout takes ownership of the row layout; the widgets belong to the scroll area's
    // contents. The order of adding is the order in which rowWidgets() returns the rows.
    m_ui->filesLayout->addLayout(row);
}

// Gives one widget list per row, from top to bottom. Items of the files layout that are not
// layouts themselves, such as spacers or single widgets, are skipped.
std::vector<QWidgetList> DlgAddMultpleFiles::rowWidgets() const
{
    std::vector<QWidgetList> rows;
    QVBoxLayout *files = m_ui->filesLayout;
    for (int i = 0; i < files->count(); ++i) {
        QLayout *row = files->itemAt(i)->layout();
        if (!row)
            continue;
        QWidgetList widgets;
        for (int j = 0; j < row->count(); ++j) {
            if (QWidget *widget = row->itemAt(j)->widget())
                widgets.append(widget);
        }
        rows.push_back(widgets);
    }
    return rows;
}

std::vector<FileRow> DlgAddMultpleFiles::getRows() const
{
    const QString suffix = m_ui->txtSuffix->text();
    std::vector<FileRow> rows;
    for (const QWidgetList &row : rowWidgets()) {
        QString source;
        QString preset;
        QString saveAsName;
        for (QWidget *widget : row) {
            const QString name = rowWidgetName(widget);
            if (name == QLatin1String("chkFilename")) {
                // The static casts rely on the tags alone: addRow() gives each NAME to one widget
                // class. A new kind of widget needs a name of its own, or it would be cast to the
                // wrong type.
                const auto *check = static_cast<QCheckBox *>(widget);
                if (check->isChecked())
                    source = check->property(sourceProperty).toString();
            } else if (name == QLatin1String("comboPreset")) {
                preset = static_cast<QComboBox *>(widget)->currentText();
            } else if (name == QLatin1String("txtSaveAs")) {
                const QString text = static_cast<QLineEdit *>(widget)->text();
                if (!text.isEmpty())
                    saveAsName = ywutil::nameWithSuffix(text, suffix);
            }
        }
        // An unchecked row has left source empty, so this test drops it together with rows that
        // lack a preset or a file name.
        if (source.isEmpty() || preset.isEmpty() || saveAsName.isEmpty())
            continue;
        // The expansion also turns path separators into "_", so neither the
        // suffix nor the preset can move the result out of the folder.
        const QString fileName = ywutil::expandSuffixTemplate(saveAsName, preset);
        FileRow fileRow;
        fileRow.source = source;
        // QDir::filePath returns an absolute name unchanged instead of joining it to the folder,
        // so the name must already be free of path separators here.
        fileRow.destination = QDir::toNativeSeparators(QDir(m_destFolder).filePath(fileName));
        fileRow.preset = preset;
        rows.push_back(fileRow);
    }
    return rows;
}

QString DlgAddMultpleFiles::suffixText() const
{
    return m_ui->txtSuffix->text();
}

bool DlgAddMultpleFiles::isShowDialogChecked() const
{
    return m_ui->chkShowDialog->isChecked();
}

void DlgAddMultpleFiles::accept()
{
    // The dialog closes as accepted only through validateInput(), which calls QDialog::accept() by
    // its qualified name; a plain accept() there would come back here without end.
    validateInput();
}

void DlgAddMultpleFiles::validateInput()
{
    // The target folder must exist unless a manual dialog saves next to each source, in which case
    // m_destFolder is not checked.
    const bool originalLocation = m_manualMode && m_ui->chkSaveToOriginalLocation->isChecked();
    if (!originalLocation && !QFileInfo(m_destFolder).isDir()) {
        showWarning(tr("Invalid path"), tr("Folder doesn't exist: ") + m_destFolder);
        return;
    }

    QString missing;
    // Unchecked rows are examined too. Each gap adds its own line, so two rows without a preset
    // list "Preset combobox" twice in a single message.
    for (const QWidgetList &row : rowWidgets()) {
        for (QWidget *widget : row) {
            const QString name = rowWidgetName(widget);
            if (name == QLatin1String("comboPreset") && static_cast<QComboBox *>(widget)->currentIndex() < 0)
                missing += tr("Preset combobox\n");
            else if (name == QLatin1String("txtSaveAs") && static_cast<QLineEdit *>(widget)->text().isEmpty())
                missing += tr("File name\n");
        }
    }
    if (!missing.isEmpty()) {
        showWarning(tr("Validation Error"),
                    tr("Please fill in all required fields:\n") + missing);
        return;
    }

    m_saveToOriginalLocation = m_ui->chkSaveToOriginalLocation->isChecked();
    QDialog::accept();
}

void DlgAddMultpleFiles::on_btnDestBrowse_clicked()
{
    const QString chosen = chooseFolder(ywutil::startFolderFor(m_destFolder));
    if (chosen.isEmpty())
        return;
    // Nothing needs updating in the rows, since getRows() joins their names to m_destFolder when
    // it is called.
    m_destFolder = QDir::toNativeSeparators(chosen);
    m_ui->lblDestFolder->setText(tr("Save to: ") + m_destFolder);
}

QString DlgAddMultpleFiles::chooseFolder(const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(this, tr("Select Directory"), startFolder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void DlgAddMultpleFiles::showWarning(const QString &title, const QString &text)
{
    QMessageBox::warning(this, title, text, QMessageBox::Ok);
}
