#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class dlgAddFile;
}

// Asks for one audio file to queue: its source, where the result goes and
// the preset. Source and destination are shown read-only and change only
// through the two browse buttons (or setup), so the dialog never holds a
// half-typed path. The caller reads the three values after acceptance.
class dlgAddFile : public QDialog
{
    Q_OBJECT

public:
    explicit dlgAddFile(QWidget *parent = nullptr);
    ~dlgAddFile() override;

    // Fills both labels and the preset box (entries "<id>: <name>", UTF-8,
    // in their order); defaultPreset is selected when it is one of them,
    // otherwise the first entry.
    void setup(const QString &source, const QString &destination,
               const std::vector<std::string> &presets, const std::string &defaultPreset);

    // Runs the source browser. With rejectIfMissing set and no existing
    // source file afterwards, the dialog is rejected and false returned.
    bool browseSource(bool rejectIfMissing);

    // Valid after acceptance.
    QString preset() const { return m_preset; }
    QString source() const { return m_source; }
    QString destination() const { return m_destination; }

public Q_SLOTS:
    void accept() override;
    void on_btnBrowseSrc_clicked();
    void on_btnBrowseDest_clicked();

protected:
    // The interactive parts, separate so that tests can answer them. Each
    // returns an empty text when the user cancelled.
    virtual QString chooseSourceFile(const QString &startFolder);
    virtual QString chooseDestinationFile(const QString &startFolder);
    virtual void showError(const QString &text);

private:
    QString m_preset;
    QString m_source;
    QString m_destination;
    std::unique_ptr<Ui::dlgAddFile> m_form;
};
