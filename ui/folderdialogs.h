#pragma once

#include "engine/folderscanner.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

class QWidget;
class Settings;
class dlgAddMultipleFiles_Wrapper;

// The new-files dialogs of the watched folders that ask for a preset per
// file: one dlgAddMultipleFiles_Wrapper per folder identity key (letter case
// ignored), made at the folder's first scan and kept for the window's whole
// life. The scanner's tick is told which dialogs closed and says which rows
// to add; the window then opens at most one dialog per tick.
class FolderDialogs final
{
public:
    FolderDialogs();
    ~FolderDialogs();
    FolderDialogs(const FolderDialogs &) = delete;
    FolderDialogs &operator=(const FolderDialogs &) = delete;

    // The dialogs closed since the last call, with their results taken.
    std::vector<ClosedFolderDialog> takeClosed();
    // Makes the wrapper of each folder that has none and adds the rows.
    void addRows(const std::vector<ScannedFolder> &folders);
    // Gives every wrapper the preset list and opens the dialog of the first
    // one with rows pending whose folder still asks for a dialog. That
    // wrapper, or null when none opened.
    dlgAddMultipleFiles_Wrapper *showNext(QWidget *parent, const std::vector<std::string> &presets,
                                          Settings &settings);

    std::size_t count() const { return m_wrappers.size(); }
    dlgAddMultipleFiles_Wrapper *find(const QString &identity) const;

private:
    std::vector<std::unique_ptr<dlgAddMultipleFiles_Wrapper>> m_wrappers;
};
