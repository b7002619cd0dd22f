/*
 * Collects new files for one watched folder and carries them through a non-blocking dialog and
 * back to the caller. addRow() queues rows until showDialog() moves them into a fresh dialog;
 * dialog_closed() then stores the outcome, which the caller collects with takeClosedFlag() and
 * takeRows(). Until takeRows() has run, showDialog() refuses to open another dialog, so a result
 * is not overwritten before it is read. m_stateMutex guards the dialog and its result,
 * m_pendingMutex the queue.
 */
#include "ui/dlgaddmultiplefiles_wrapper.h"

#include "ui/dlgaddmultplefiles.h"
#include "app/scanpath.h"
#include "ui/uilog.h"

#include <QDir>
#include <QStringList>
#include <QWidget>

#include <map>

dlgAddMultipleFiles_Wrapper::dlgAddMultipleFiles_Wrapper(QObject *parent)
    : QObject(parent)
{
}

dlgAddMultipleFiles_Wrapper::~dlgAddMultipleFiles_Wrapper()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_dialog) {
        // Disconnected first, so that nothing emitted during the deletion can reach
        // dialog_closed(), which would lock m_stateMutex again while it is held here.
        disconnect(m_dialog, nullptr, this, nullptr);
        delete m_dialog;
    }
}

QString dlgAddMultipleFiles_Wrapper::identityOf(const ScanPath &folder)
{
    return QDir::toNativeSeparators(folder.path) + QLatin1Char('\n') + QDir::toNativeSeparators(folder.outputPath)
           + QLatin1Char('\n') + QString::fromStdString(folder.preset);
}

void dlgAddMultipleFiles_Wrapper::setIdentity(const ScanPath &folder)
{
    m_identity = identityOf(folder);
}

void dlgAddMultipleFiles_Wrapper::parseIdentity(const QString &identity, QString &path, QString &outputPath,
                                                QString &preset)
{
    // Empty parts must be kept: a folder without an output path gives "/in", an empty line and the
    // preset, which is still three parts. The initial "noID" has one part and gives three empty
    // texts.
    const QStringList parts = identity.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    if (parts.size() != 3) {
        path.clear();
        outputPath.clear();
        preset.clear();
        return;
    }
    path = QDir::fromNativeSeparators(parts[0]);
    outputPath = QDir::fromNativeSeparators(parts[1]);
    preset = parts[2];
}

void dlgAddMultipleFiles_Wrapper::setPresets(std::vector<std::string> presets)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_presets = std::move(presets);
}

void dlgAddMultipleFiles_Wrapper::addRow(const QString &source, const QString &destination, const std::string &preset)
{
    // The state lock is held for the whole call, so a dialog cannot open or close between the test
    // of m_dialog and the point where the row is stored.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const QString presetText = QString::fromStdString(preset);
    if (m_dialog) {
        m_dialog->addRow(source, destination, presetText);
        return;
    }
    std::lock_guard<std::mutex> pendingLock(m_pendingMutex);
    m_pendingRows.push_back(FileRow{source, destination, presetText, 100, true});
}

bool dlgAddMultipleFiles_Wrapper::showDialog(QWidget *parent, const ScanPath &folder)
{
    DlgAddMultpleFiles *dialog = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_dialogOpen || !m_rowsTaken)
            return false;
        std::lock_guard<std::mutex> pendingLock(m_pendingMutex);
        if (m_pendingRows.empty())
            return false;

        m_parentWindow = parent;
        dialog = new DlgAddMultpleFiles(parent, false);
        dialog->setModal(true);
        dialog->setPresets(m_presets);
        dialog->setScanPath(folder);
        // Reset at opening, because dialog_closed() only ever sets it to true; a cancelled dialog
        // therefore reads as not accepted.
        m_accepted = false;
        m_dialogOpen = true;
        connect(dialog, &QDialog::finished, this, &dlgAddMultipleFiles_Wrapper::dialog_closed);
        // The rows go to the dialog directly: this object's addRow() would lock m_stateMutex a
        // second time. Presets and folder are set before this, as each row copies the preset list
        // when it is created.
        for (const FileRow &row : m_pendingRows)
            dialog->addRow(row.source, row.destination, row.preset);
        m_pendingRows.clear();
        m_dialog = dialog;
    }
    // Outside the locks: showing delivers events, and a receiver may add rows.
    qCDebug(lcUi) << "New-files dialog shown for" << folder.path;
    dialog->show();
    return true;
}

void dlgAddMultipleFiles_Wrapper::dialog_closed(int result)
{
    QPointer<QWidget> parentWindow;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_dialogOpen = false;
        m_closed = true;
        m_rowsTaken = false;
        // Everything is read from the dialog before releaseDialog() clears the pointer. On cancel
        // the rows are emptied, while m_showAgain and m_suffix keep the values of the last
        // accepted dialog.
        if (result == QDialog::Accepted && m_dialog) {
            m_accepted = true;
            m_rows = m_dialog->getRows();
            m_showAgain = !m_dialog->isShowDialogChecked();
            m_suffix = m_dialog->suffixText();
        } else {
            m_rows.clear();
        }
        if (restoreMinimized)
            parentWindow = m_parentWindow;
        releaseDialog();
    }
    // Done after the lock is released, since changing the window state can deliver events that
    // call back into this object. The QPointer is null if the parent has been destroyed meanwhile.
    if (parentWindow)
        parentWindow->setWindowState(parentWindow->windowState() | Qt::WindowMinimized);
}

void dlgAddMultipleFiles_Wrapper::releaseDialog()
{
    if (!m_dialog)
        return;
    disconnect(m_dialog, nullptr, this, nullptr);
    // Called from the dialog's own finished signal, which is still being
    // delivered: deleting it here would pull it from under that emission.
    m_dialog->deleteLater();
    m_dialog = nullptr;
}

bool dlgAddMultipleFiles_Wrapper::takeClosedFlag()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    const bool closed = m_closed;
    m_closed = false;
    return closed;
}

std::vector<FileRow> dlgAddMultipleFiles_Wrapper::takeRows()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Frees showDialog() to open the next dialog. The rows are returned as a copy and stay in
    // m_rows, so dominantPreset() still works afterwards.
    m_rowsTaken = true;
    return m_rows;
}

bool dlgAddMultipleFiles_Wrapper::isAccepted() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_accepted;
}

bool dlgAddMultipleFiles_Wrapper::showAgain() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_showAgain;
}

QString dlgAddMultipleFiles_Wrapper::suffix() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_suffix;
}

bool dlgAddMultipleFiles_Wrapper::isDialogOpen() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_dialogOpen;
}

std::size_t dlgAddMultipleFiles_Wrapper::pendingRowCount() const
{
    std::lock_guard<std::mutex> pendingLock(m_pendingMutex);
    return m_pendingRows.size();
}

bool dlgAddMultipleFiles_Wrapper::dominantPreset(std::string &out) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    std::map<QString, int> counts;
    int checkedRows = 0;
    for (const FileRow &row : m_rows) {
        if (!row.checked)
            continue;
        ++checkedRows;
        ++counts[row.preset];
    }
    if (checkedRows == 0)
        return false;
    // At least one row was counted, so begin() is a valid entry. Presets that tie cannot matter,
    // as neither could hold more than half of the rows.
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it->second > best->second)
            best = it;
    }
    // Strictly more than 80 %: four of five is not enough.
    if (static_cast<float>(best->second) > 0.8f * static_cast<float>(checkedRows)) {
        out = best->first.toStdString();
        return true;
    }
    return false;
}
