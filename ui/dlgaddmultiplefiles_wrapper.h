#pragma once

#include "engine/filerow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <mutex>
#include <string>
#include <vector>

class DlgAddMultpleFiles;
class QWidget;
class ScanPath;

// The new-files dialog of one watched folder, across scanner ticks. New
// files pile up while no dialog is open; the scanner asks for a dialog,
// which is shown without blocking; its result waits here until the scanner
// takes it, and no new dialog opens before that. Rows added while the
// dialog is open go straight into it.
class dlgAddMultipleFiles_Wrapper final : public QObject
{
    Q_OBJECT

public:
    explicit dlgAddMultipleFiles_Wrapper(QObject *parent = nullptr);
    ~dlgAddMultipleFiles_Wrapper() override;
    dlgAddMultipleFiles_Wrapper(const dlgAddMultipleFiles_Wrapper &) = delete;
    dlgAddMultipleFiles_Wrapper &operator=(const dlgAddMultipleFiles_Wrapper &) = delete;

    // native(path) + "\n" + native(outputPath) + "\n" + preset.
    static QString identityOf(const ScanPath &folder);
    void setIdentity(const ScanPath &folder);
    QString identity() const { return m_identity; }
    // Splits an identity key; anything but three lines gives three empty texts.
    static void parseIdentity(const QString &identity, QString &path, QString &outputPath, QString &preset);

    void setPresets(std::vector<std::string> presets);
    void addRow(const QString &source, const QString &destination, const std::string &preset);
    // Opens a dialog for the pending rows unless one is open, the last
    // result has not been taken or nothing is pending. True when opened.
    bool showDialog(QWidget *parent, const ScanPath &folder);

    // True once after a dialog closed.
    bool takeClosedFlag();
    // The last result (empty when cancelled); a new dialog may open after this.
    std::vector<FileRow> takeRows();
    bool isAccepted() const;
    bool showAgain() const;
    QString suffix() const;
    bool isDialogOpen() const;
    std::size_t pendingRowCount() const;

    // The preset of more than 80 % of the checked rows of the last result.
    bool dominantPreset(std::string &out) const;

    // Minimise the parent again when the dialog closes.
    bool restoreMinimized = false;

public Q_SLOTS:
    void dialog_closed(int result);

private:
    void releaseDialog();

    QPointer<QWidget> m_parentWindow;
    QString m_identity = QStringLiteral("noID");
    std::vector<std::string> m_presets;
    std::vector<FileRow> m_rows;
    std::vector<FileRow> m_pendingRows;
    bool m_accepted = false;
    bool m_dialogOpen = false;
    bool m_closed = false;
    bool m_rowsTaken = true;
    bool m_showAgain = true;
    QString m_suffix;
    mutable std::mutex m_pendingMutex;
    mutable std::mutex m_stateMutex; // always taken before m_pendingMutex
    QPointer<DlgAddMultpleFiles> m_dialog;
};
