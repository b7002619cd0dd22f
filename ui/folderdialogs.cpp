#include "ui/folderdialogs.h"

#include "ui/dlgaddmultiplefiles_wrapper.h"
#include "app/scanpath.h"
#include "app/settings.h"

#include <mutex>

FolderDialogs::FolderDialogs() = default;

FolderDialogs::~FolderDialogs() = default;

dlgAddMultipleFiles_Wrapper *FolderDialogs::find(const QString &identity) const
{
    for (const auto &wrapper : m_wrappers) {
        // Identities that differ only in letter case share one wrapper.
        if (wrapper->identity().compare(identity, Qt::CaseInsensitive) == 0)
            return wrapper.get();
    }
    return nullptr;
}

std::vector<ClosedFolderDialog> FolderDialogs::takeClosed()
{
    std::vector<ClosedFolderDialog> closed;
    for (const auto &wrapper : m_wrappers) {
        // A wrapper whose dialog has not closed since the last call is passed over.
        if (!wrapper->takeClosedFlag())
            continue;
        ClosedFolderDialog result;
        QString outputPath;
        QString preset;
        dlgAddMultipleFiles_Wrapper::parseIdentity(wrapper->identity(), result.folderPath, outputPath, preset);
        result.rows = wrapper->takeRows();
        result.accepted = wrapper->isAccepted();
        result.showAgain = wrapper->showAgain();
        std::string dominant;
        // Left unset in the result when the wrapper reports no dominant preset.
        if (wrapper->dominantPreset(dominant))
            result.dominantPreset = dominant;
        closed.push_back(std::move(result));
    }
    return closed;
}

void FolderDialogs::addRows(const std::vector<ScannedFolder> &folders)
{
    for (const ScannedFolder &folder : folders) {
        dlgAddMultipleFiles_Wrapper *wrapper = find(folder.identity);
        if (!wrapper) {
            auto made = std::make_unique<dlgAddMultipleFiles_Wrapper>();
            QString path;
            QString outputPath;
            QString preset;
            dlgAddMultipleFiles_Wrapper::parseIdentity(folder.identity, path, outputPath, preset);
            ScanPath keyed;
            keyed.path = path;
            keyed.outputPath = outputPath;
            keyed.preset = preset.toStdString();
            made->setIdentity(keyed);
            // Taken before the move; the address stays valid as the vector grows, because the
            // vector holds pointers, not wrappers.
            wrapper = made.get();
            m_wrappers.push_back(std::move(made));
        }
        for (const FileRow &row : folder.rows)
            wrapper->addRow(row.source, row.destination, row.preset.toStdString());
    }
}

dlgAddMultipleFiles_Wrapper *FolderDialogs::showNext(QWidget *parent, const std::vector<std::string> &presets,
                                                     Settings &settings)
{
    for (const auto &wrapper : m_wrappers) {
        wrapper->setPresets(presets);
        if (wrapper->pendingRowCount() == 0)
            continue; // nothing to show
        QString path;
        QString outputPath;
        QString preset;
        dlgAddMultipleFiles_Wrapper::parseIdentity(wrapper->identity(), path, outputPath, preset);
        const ScanPath *live = settings.findDialogScanPath(path);
        // The folder is no longer found in the settings; its rows are left in the wrapper.
        if (!live)
            continue;
        // What the dialog shows of the folder; its records stay where they are.
        ScanPath folder;
        {
            // Held only while the fields are copied, so the settings are not locked while the
            // dialog is being opened.
            std::lock_guard<std::mutex> lock(settings.settingsMutex);
            folder.path = live->path;
            folder.outputPath = live->outputPath;
            folder.outputSuffix = live->outputSuffix;
            folder.preset = live->preset;
            folder.showDialog = live->showDialog;
        }
        // At most one dialog is opened per call; if this one does not open, the next wrapper is
        // tried.
        if (wrapper->showDialog(parent, folder))
            return wrapper.get();
    }
    return nullptr;
}
