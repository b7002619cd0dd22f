#pragma once

#include "engine/filerow.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class ScanPath;

namespace Ui {
class DlgAddMultpleFiles;
}

// Lists several audio files with a check box and a preset choice each, plus
// one output folder and one name suffix for all of them. Manual mode is for
// files dropped on the main window (the caller runs it modally and reads
// it); otherwise it shows the new files of a watched folder, driven by a
// dlgAddMultipleFiles_Wrapper.
class DlgAddMultpleFiles : public QDialog
{
    Q_OBJECT

public:
    DlgAddMultpleFiles(QWidget *parent, bool manualMode);
    ~DlgAddMultpleFiles() override;

    // Entries offered in every preset box; set before rows are added.
    void setPresets(std::vector<std::string> presets);
    // Source folder text, output folder (outputPath, or the watched folder
    // when that is empty) and the name suffix of the folder.
    void setScanPath(const ScanPath &folder);
    // The row shows the file name of source and keeps the file name of
    // destination as the name to save as. The preset is selected when it is
    // one of the entries (exact text), otherwise the first entry.
    void addRow(const QString &source, const QString &destination, const QString &preset);

    // The checked rows that have a preset and a name, destinations joined
    // to the output folder with the suffix and the templates applied.
    std::vector<FileRow> getRows() const;
    QString suffixText() const;
    bool isShowDialogChecked() const;
    // State of "Save in original location" when the dialog was accepted.
    bool saveToOriginalLocation() const { return m_saveToOriginalLocation; }
    bool isManualMode() const { return m_manualMode; }
    QString destFolder() const { return m_destFolder; }

public Q_SLOTS:
    void accept() override;
    void validateInput();
    void on_btnDestBrowse_clicked();

protected:
    // The interactive parts, separate so that tests can answer them.
    // chooseFolder returns an empty text when the user cancelled.
    virtual QString chooseFolder(const QString &startFolder);
    virtual void showWarning(const QString &title, const QString &text);

private:
    // The widgets of each file row, rows and widgets in layout order.
    std::vector<QWidgetList> rowWidgets() const;

    bool m_saveToOriginalLocation = false;
    bool m_manualMode;
    int m_nextRowId = 0;
    std::vector<std::string> m_presets;
    QString m_destFolder;
    std::unique_ptr<Ui::DlgAddMultpleFiles> m_ui;
};
