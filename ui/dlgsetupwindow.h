#pragma once

#include "video/codecprobe.h"
#include "app/scanpath.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QueueManager;
class Settings;
class dlgAddNewFolderWizard;
class scanPathWidget;

namespace Ui {
class dlgSetupWindow;
}

// The "Setup" dialog of the File menu: the global switches, the ffmpeg
// folder, the account and the watched folders, one scanPathWidget panel per
// folder. Everything is validated on OK and handed back to the caller, which
// stores it; the dialog itself changes the settings and the queue manager
// only by renumbering the stored folders when it opens (so that the entries
// it returns can be matched with them) and through "Log out", which takes
// effect at once, even if the dialog is then cancelled.
//
// The stored password is never shown: "Show Password" empties the field
// before it shows what is typed there.
class dlgSetupWindow : public QDialog
{
    Q_OBJECT

public:
    explicit dlgSetupWindow(QWidget *parent = nullptr);
    ~dlgSetupWindow() override;

    // Once, before running. Neither pointer is owned; presets is the
    // service's list ("<id>: <name>") the panels offer.
    void prepare(Settings *settings, const std::vector<std::string> &presets, QueueManager *queueManager);

    // Valid after acceptance.
    const std::vector<ScanPath> &scanPaths() const { return m_scanPaths; }
    bool hideWhenClosed() const { return m_hideWhenClosed; }
    // 1 to 4.
    int parallelJobs() const { return m_parallelJobs; }
    // "Start at login", prepared from whether the autostart entry exists.
    bool startAtLogin() const { return m_startAtLogin; }
    bool resetSettings() const { return m_reset; }
    QString ffmpegFolder() const { return m_ffmpegFolder; }
    std::string userName() const { return m_userName; }
    std::string password() const { return m_password; }

public Q_SLOTS:
    void accept() override;
    void on_btnAddNewPath_clicked();
    void on_btnLogOut_clicked();
    void on_btnBrowseCodec_clicked();
    void on_chkShowPassword_stateChanged(int state);
    void btnDelete_clicked(scanPathWidget *sender, int widgetID, int spcID);

protected:
    // The interactive parts, separate so that tests can answer them.
    // An empty text means the user cancelled.
    virtual QString chooseFfmpegExecutable(const QString &startPath);
    virtual bool askYesNo(const QString &title, const QString &text);
    virtual void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text);
    // Runs the wizard of "Add new folder" modally; its dialog code.
    virtual int execWizard(dlgAddNewFolderWizard &wizard);

private:
    // After the panels above it (or "Add new folder"), before OK and Cancel.
    void placeInTabOrder(QWidget *panel);
    static QWidget *lastInChain(QWidget *panel);
    void addPanel(const ScanPath &folder);
    // ffmpeg answers on a worker thread; the label follows when it has.
    void startCodecCheck();
    void showCodecStatus(bool found);
    // The first reason the folder cannot be stored; empty when it can.
    QString folderError(const ScanPath &folder) const;
    // Paths watched by more than one entry where one replaces the original.
    QStringList sharedReplacedFolders() const;
    // Paths of entries that start without records (added, or moved there)
    // on a folder whose stored entry is dropped: its files count as new.
    QStringList readdedFolders() const;

    std::unique_ptr<Ui::dlgSetupWindow> m_form;
    Settings *m_settings = nullptr;
    QueueManager *m_queueManager = nullptr;
    std::vector<std::string> m_presets;
    std::vector<scanPathWidget *> m_panels;
    std::vector<ScanPath> m_addedFolders;
    int m_newFolderCounter = 1;
    bool m_passwordRevealAllowed = false;
    CodecProbe m_codecCheck;

    std::vector<ScanPath> m_scanPaths;
    bool m_hideWhenClosed = false;
    int m_parallelJobs = 4;
    bool m_startAtLogin = false;
    bool m_reset = false;
    QString m_ffmpegFolder;
    std::string m_userName;
    std::string m_password;
};
