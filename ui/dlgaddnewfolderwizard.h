#pragma once

#include <QString>
#include <QTimer>
#include <QWizard>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QFileSystemModel;
class QLineEdit;
class QTreeView;
class QueueManager;
class Settings;

namespace Ui {
class dlgAddNewFolderWizard;
}

// Asks for the three things a new watched folder needs: the folder to
// watch, the folder for results and the preset. The first-time mode greets
// a new user at start (and offers "Don't show this again"); the setup mode
// is started by the setup dialog's "Add new folder". The wizard only
// collects the answers; its caller builds the watched folder from them.
//
// The preset list arrives once the account is signed in, so the wizard
// polls it every 100 ms and refuses to leave its first page until it has
// one.
class dlgAddNewFolderWizard : public QWizard
{
    Q_OBJECT

public:
    using PresetSource = std::function<std::vector<std::string>()>;

    explicit dlgAddNewFolderWizard(bool firstTimeMode, QWidget *parent = nullptr);
    ~dlgAddNewFolderWizard() override;

    // The presets come from the queue manager's list. Neither is owned.
    void setQueueManager(QueueManager *queueManager);
    void setSettings(Settings *settings) { m_settings = settings; }
    // Where the preset list is read from instead (tests).
    void setPresetSource(PresetSource source) { m_presetSource = std::move(source); }

    // Valid after acceptance; folders in native separators.
    QString inputFolder() const { return m_inputFolder; }
    QString outputFolder() const { return m_outputFolder; }
    QString preset() const { return m_preset; }
    // False only when "Don't show this again" was checked (first-time mode).
    bool showAgain() const;

    bool validateCurrentPage() override;
    // A folder page opens with its path field in focus: a path can be typed
    // (or pasted) at once.
    void initializePage(int id) override;

protected:
    // The warning boxes, separate so that tests can answer them.
    virtual void showWarning(const QString &text);
    // The name of a new folder in parent; empty: none made.
    virtual QString askFolderName(const QString &parent);

private:
    void pollPresets();
    QString selectedFolder(const QTreeView *tree, const QLineEdit *field) const;
    // The tree, its path field and its New folder button work together: a
    // folder picked in the tree shows in the field, a path typed there is
    // picked in the tree.
    void showFolderTree(QTreeView *tree, QLineEdit *field, QAbstractButton *newFolder);
    void selectInTree(QTreeView *tree, const QString &path);
    void makeFolder(QTreeView *tree, QLineEdit *field);

    std::unique_ptr<Ui::dlgAddNewFolderWizard> m_form;
    const bool m_firstTimeMode;
    QFileSystemModel *m_folders = nullptr;
    QTimer m_presetTimer;
    PresetSource m_presetSource;
    QueueManager *m_queueManager = nullptr;
    Settings *m_settings = nullptr;
    bool m_presetsLoaded = false;
    QString m_inputFolder;
    QString m_outputFolder;
    QString m_preset;
};
