/*
 * Runs a setup dialog that edits copies of the settings and hands the choices back only when OK
 * passes its checks. prepare() fills the form and must run before the user can act, since the
 * slots use the settings and queue pointers it stores. Each folder gets a panel in a scrolling
 * layout; deleting hides the panel, and accept() rebuilds the folder list from the panels still
 * showing. Codec checks run beside this: a probe is started with the folder in the field, and its
 * finished signal updates the status label. Logging out is the exception to the OK rule, as it
 * changes settings and queue at once.
 */
#include "ui/dlgsetupwindow.h"
#include "app/scanpathcheck.h"

#include "app/autostartentry.h"
#include "ui/dlgaddnewfolderwizard.h"
#include "queue/queuemanager.h"
#include "ui/scanpathwidget.h"
#include "app/settings.h"
#include "ui_dlgsetupwindow.h"
#include "ui/uilog.h"
#include "video/videocodec.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

dlgSetupWindow::dlgSetupWindow(QWidget *parent)
    : QDialog(parent), m_form(std::make_unique<Ui::dlgSetupWindow>())
{
    m_form->setupUi(this);
    // Connected once here, so each check started later reports through the same path; the probed
    // folder in the signal is ignored.
    connect(&m_codecCheck, &CodecProbe::finished, this,
            [this](const QString &, bool found) { showCodecStatus(found); });
}

// Defined here rather than in the class because the unique_ptr needs the complete generated form
// type to delete it.
dlgSetupWindow::~dlgSetupWindow() = default;

// Meant to run once per dialog: panels are appended, so a second call would show the folders
// twice. The settings and queue pointers are kept, not owned, and must stay valid while the dialog
// is in use.
void dlgSetupWindow::prepare(Settings *settings, const std::vector<std::string> &presets,
                             QueueManager *queueManager)
{
    m_settings = settings;
    m_queueManager = queueManager;
    // Has to be set before the first addPanel(), which passes this list to the panel.
    m_presets = presets;
    // The entries handed back on OK find their stored records by these ids.
    settings->renumberScanPaths();
    for (const ScanPath &folder : settings->scanPathsCopy())
        addPanel(folder);

    m_form->txtUsername->setText(QString::fromStdString(settings->wUsername));
    m_form->txtPassword->setText(QString::fromStdString(settings->wPassword));
    m_form->chkHideWhenClosed->setChecked(settings->hideWhenClosed);
    // Index 0 stands for the minimum number of jobs, and a stored value out of range is clamped so
    // that the index stays valid. If the minimum were 1, a stored 3 would select index 2, and
    // accept() would add the 1 again.
    m_form->comboParallelJobs->setCurrentIndex(
        std::clamp(settings->parallelJobs, Settings::minParallelJobs, Settings::maxParallelJobs)
        - Settings::minParallelJobs);
    m_form->chkStartAtLogin->setChecked(AutostartEntry().isEnabled());
    m_reset = settings->resetOnExit;
    m_form->chkReset->setChecked(settings->resetOnExit);
    m_form->lineEdit->setText(QString::fromStdString(settings->FFMPEGPath));
    startCodecCheck();
    // The field now holds the stored password, so showing it has to pass the question in
    // on_chkShowPassword_stateChanged() first.
    m_passwordRevealAllowed = false;
}

void dlgSetupWindow::addPanel(const ScanPath &folder)
{
    auto *panel = new scanPathWidget(m_form->scrollAreaWidgetContents);
    // Equals the panel's index in m_panels; this holds because deleted panels are hidden and stay
    // in the vector.
    panel->widgetID = int(m_panels.size());
    panel->setPresets(m_presets);
    panel->loadScanPath(folder);
    m_form->foldersLayout->addWidget(panel);
    // Runs before push_back so that the search for the preceding panel cannot find the new panel
    // itself.
    placeInTabOrder(panel);
    m_panels.push_back(panel);
    connect(panel, &scanPathWidget::delete_clicked, this, &dlgSetupWindow::btnDelete_clicked);
}

void dlgSetupWindow::placeInTabOrder(QWidget *panel)
{
    // A panel made now joins the focus chain at its end, after OK and
    // Cancel; Tab must reach it where it is shown: after the panels above
    // (or the list itself), before "Add new folder" below them.
    QWidget *previous = m_form->scrollArea;
    // Searches backwards for the nearest panel that has a control Tab can reach. Hidden panels
    // count too, as they keep their place in the chain.
    for (auto it = m_panels.rbegin(); it != m_panels.rend(); ++it) {
        if (QWidget *last = lastInChain(*it)) {
            previous = last;
            break;
        }
    }
    // The panel's own widgets in the order of its form, wherever they are
    // in the window's chain.
    QList<QWidget *> controls;
    // The focus chain is a ring, so the walk ends on coming back to the panel. The controls are
    // collected first because setTabOrder() below changes the chain being walked.
    for (QWidget *w = panel->nextInFocusChain(); w != panel; w = w->nextInFocusChain()) {
        if (panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
            controls.append(w);
    }
    for (QWidget *control : std::as_const(controls)) {
        // Each control is placed right after the one before it. With a2 the last control above and
        // b1, b2 in the new panel, the calls (a2, b1) and (b1, b2) give a2, b1, b2, then whatever
        // followed a2.
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

// Returns the panel's last control that accepts Tab focus, in chain order, or null when it has
// none; the caller then tries the panel above.
QWidget *dlgSetupWindow::lastInChain(QWidget *panel)
{
    QWidget *last = nullptr;
    for (QWidget *w = panel->nextInFocusChain(); w != panel; w = w->nextInFocusChain()) {
        if (panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
            last = w;
    }
    return last;
}

void dlgSetupWindow::startCodecCheck()
{
    // A later check replaces an earlier one still running: only the folder
    // now in the field is reported.
    m_codecCheck.start(m_form->lineEdit->text());
}

void dlgSetupWindow::showCodecStatus(bool found)
{
    if (found) {
        m_form->lblPathCodecStatus->setText(tr("Codec Found"));
        m_form->lblPathCodecStatus->setStyleSheet(QStringLiteral("QLabel { color : green; }"));
    } else {
        m_form->lblPathCodecStatus->setText(tr("Codec Not found - Video processing will be disabled"));
        m_form->lblPathCodecStatus->setStyleSheet(QStringLiteral("QLabel { color : red; }"));
    }
}

void dlgSetupWindow::on_btnBrowseCodec_clicked()
{
    const QString current = m_form->lineEdit->text();
    // An empty field or a folder that no longer exists falls back to the home folder.
    const QString folder = !current.isEmpty() && QFileInfo(current).isDir() ? current : QDir::homePath();
#ifdef Q_OS_WIN
    const QString startPath = QDir(folder).filePath(QStringLiteral("ffmpeg.exe"));
#else
    const QString startPath = QDir(folder).filePath(QStringLiteral("ffmpeg"));
#endif
    const QString chosen = chooseFfmpegExecutable(startPath);
    // Cancelling the file dialog leaves both the field and the shown status as they were.
    if (chosen.isEmpty())
        return;
    // The setting names the folder that holds the executable.
    m_form->lineEdit->setText(QDir::toNativeSeparators(QFileInfo(chosen).absolutePath()));
    startCodecCheck();
}

QString dlgSetupWindow::chooseFfmpegExecutable(const QString &startPath)
{
#ifdef Q_OS_WIN
    const QString filter = tr("Executable Files (*.exe)");
#else
    // Executables carry no extension here.
    const QString filter;
#endif
    return QFileDialog::getOpenFileName(this, tr("Open ffmpeg"), startPath, filter);
}

void dlgSetupWindow::on_btnLogOut_clicked()
{
    // Clearing the field matters as well: accept() reads it, and would otherwise hand the old
    // password back on OK. Cancelling the dialog does not undo the logout.
    m_form->txtPassword->clear();
    m_queueManager->setCredentials(m_settings->wUsername, std::string());
    m_settings->wPassword.clear();
    m_queueManager->logOut();
}

void dlgSetupWindow::on_chkShowPassword_stateChanged(int state)
{
    const bool show = state == Qt::Checked;
    if (show && !m_passwordRevealAllowed) {
        // What is shown is only ever what was typed in this dialog: the
        // stored password goes first.
        if (!m_form->txtPassword->text().isEmpty()
            && !askYesNo(tr("Show password"),
                         tr("The current password will be erased, and the user logged out when the "
                                        "\nprogram is closed. Continue ?"))) {
            // The box is unticked from the event loop, after this change of state has been fully
            // handled. That calls this slot again with the unchecked state; the field stays masked
            // meanwhile because the echo mode has not been touched.
            QTimer::singleShot(0, this, [this] { m_form->chkShowPassword->setChecked(false); });
            return;
        }
        // Cleared before the echo mode changes, so the stored password is never visible. From here
        // on the box toggles freely, without asking again.
        m_form->txtPassword->clear();
        m_passwordRevealAllowed = true;
    }
    m_form->txtPassword->setEchoMode(show ? QLineEdit::Normal : QLineEdit::PasswordEchoOnEdit);
}

void dlgSetupWindow::btnDelete_clicked(scanPathWidget *sender, int widgetID, int spcID)
{
    qCDebug(lcUi).noquote() << QStringLiteral("Delete clicked: ") << widgetID << spcID;
    // Hidden panels are left out on OK, which drops their folders.
    m_form->foldersLayout->removeWidget(sender);
    sender->hide();
}

void dlgSetupWindow::on_btnAddNewPath_clicked()
{
    dlgAddNewFolderWizard wizard(false, this);
    wizard.setQueueManager(m_queueManager);
    wizard.setSettings(m_settings);
    if (execWizard(wizard) != QDialog::Accepted || wizard.inputFolder().isEmpty())
        return;
    ScanPath folder;
    // The counter gives each folder added in this dialog its own id; accept() and readdedFolders()
    // tell entries apart by it.
    folder.id = Settings::newFolderIdBase + m_newFolderCounter++;
    folder.path = QDir::toNativeSeparators(wizard.inputFolder());
    folder.outputPath = wizard.outputFolder();
    folder.preset = wizard.preset().toStdString();
    m_addedFolders.push_back(folder);
    addPanel(folder);
    m_form->scrollArea->ensureWidgetVisible(m_panels.back());
}

int dlgSetupWindow::execWizard(dlgAddNewFolderWizard &wizard)
{
    return wizard.exec();
}

QString dlgSetupWindow::folderError(const ScanPath &folder) const
{
    return scanPathError(folder, m_presets);
}

// Lists folders used by two or more entries of which at least one has result mode 0, the "replace
// original" choice. Three entries on one folder with modes 0, 1 and 1 match in two pairs, yet the
// folder is listed once; modes 1 and 1 alone give nothing.
QStringList dlgSetupWindow::sharedReplacedFolders() const
{
    QStringList folders;
    for (std::size_t i = 0; i < m_scanPaths.size(); ++i) {
        for (std::size_t j = i + 1; j < m_scanPaths.size(); ++j) {
            const ScanPath &a = m_scanPaths[i];
            const ScanPath &b = m_scanPaths[j];
            if (!ywutil::isSamePath(a.path, b.path) || (a.preProcessing_Result != 0 && b.preProcessing_Result != 0))
                continue;
            const bool listed = std::any_of(folders.cbegin(), folders.cend(),
                                            [&](const QString &path) { return ywutil::isSamePath(path, a.path); });
            if (!listed)
                folders << a.path;
        }
    }
    return folders;
}

// An entry keeps its stored records only if both id and path still match. A stored folder with id
// 3, deleted and added again under a new id, is listed. If the entry with id 3 stays and a second
// one is added on the same folder, nothing is listed, because the first still keeps the records.
// Without settings the result is empty.
QStringList dlgSetupWindow::readdedFolders() const
{
    const std::vector<ScanPath> stored = m_settings ? m_settings->scanPathsCopy() : std::vector<ScanPath>();
    // The stored entry whose records the dialog's entry keeps, if any.
    const auto keeps = [](const ScanPath &entry, const ScanPath &record) {
        return entry.id == record.id && ywutil::isSamePath(entry.path, record.path);
    };
    QStringList folders;
    for (const ScanPath &entry : m_scanPaths) {
        if (std::any_of(stored.begin(), stored.end(), [&](const ScanPath &record) { return keeps(entry, record); }))
            continue;
        // A new (or moved) entry on a folder whose stored entry goes.
        const bool dropped = std::any_of(stored.begin(), stored.end(), [&](const ScanPath &record) {
            return ywutil::isSamePath(record.path, entry.path)
                && std::none_of(m_scanPaths.begin(), m_scanPaths.end(),
                                [&](const ScanPath &other) { return keeps(other, record); });
        });
        const bool listed = std::any_of(folders.cbegin(), folders.cend(),
                                        [&](const QString &path) { return ywutil::isSamePath(path, entry.path); });
        if (dropped && !listed)
            folders << entry.path;
    }
    return folders;
}

void dlgSetupWindow::accept()
{
    // An earlier OK that was refused may have left entries here.
    m_scanPaths.clear();
    for (int i = 0; i < m_form->foldersLayout->count(); ++i) {
        auto *panel = qobject_cast<scanPathWidget *>(m_form->foldersLayout->itemAt(i)->widget());
        // Layout items that are not folder panels give null, and hidden panels are the deleted
        // ones.
        if (!panel || panel->isHidden())
            continue;
        ScanPath folder;
        panel->saveScanPath(folder);
        const QString error = folderError(folder);
        if (!error.isEmpty()) {
            showMessage(QMessageBox::Warning, tr("Validation Error"), error);
            return;
        }
        m_scanPaths.push_back(folder);
    }

    for (const ScanPath &a : m_scanPaths) {
        for (const ScanPath &b : m_scanPaths) {
            // Comparing ids keeps an entry from being reported as a duplicate of itself, so this
            // check depends on ids being unique.
            if (a.id != b.id && a.isSameEntry(b)) {
                showMessage(QMessageBox::Warning, tr("Validation Error"),
                            tr("Found duplicate: \n%1\n...and...\n%2").arg(a.identityKey(), b.identityKey()));
                return;
            }
        }
    }
    // Both lists are computed from m_scanPaths, so they need the complete list built above.
    // Readded folders can still stop the OK; replaced ones only lead to a warning further down.
    const QStringList replaced = sharedReplacedFolders();
    const QStringList readded = readdedFolders();
    if (!readded.isEmpty()) {
        QString text = tr("These folders were deleted and added again. Their records of the files "
                                      "already seen go with the deleted entry, so every file in them will be "
                                      "submitted again:\n\n");
        for (const QString &path : readded)
            text += path + QLatin1Char('\n');
        text += tr("\nContinue?");
        if (!askYesNo(tr("Folder added again"), text))
            return;
    }

    // Reached only after the last point where OK can be refused, so these values change only when
    // the dialog really closes as accepted.
    m_userName = m_form->txtUsername->text().toStdString();
    m_password = m_form->txtPassword->text().toStdString();
    m_ffmpegFolder = m_form->lineEdit->text();
    m_hideWhenClosed = m_form->chkHideWhenClosed->isChecked();
    m_parallelJobs = m_form->comboParallelJobs->currentIndex() + Settings::minParallelJobs;
    m_startAtLogin = m_form->chkStartAtLogin->isChecked();
    m_reset = m_form->chkReset->isChecked();
    if (m_reset)
        showMessage(QMessageBox::Information, tr("Setup"),
                    tr("Settings will be reset when the program is restarted"));

    if (!replaced.isEmpty()) {
        QString text = tr("'Replace original file' was set for the following folder(s) that have more "
                                      "than one instance. \nThis could result in noise reduction being applied "
                                      "multiple times to the same file.\n\n\n");
        for (const QString &path : replaced)
            text += path + QLatin1Char('\n');
        showMessage(QMessageBox::Warning, tr("Pre-process setting warning"), text);
    }
    QDialog::accept();
}

bool dlgSetupWindow::askYesNo(const QString &title, const QString &text)
{
    // Closing the box or pressing Escape counts as no.
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void dlgSetupWindow::showMessage(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    // Blocks until the box is closed, so accept() shows its messages one after another.
    box.exec();
}
