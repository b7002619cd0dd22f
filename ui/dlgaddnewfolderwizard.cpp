/*
 * Walks the user through choosing a folder to watch, a folder for results and a preset. A timer
 * polls the preset source from construction on, and the first page stays closed until a non-empty
 * list has arrived, so a source must be set for the wizard to get anywhere. On both folder pages
 * the tree, the typed path and the New folder button meet in the path field, which selectedFolder
 * reads first. validateCurrentPage stores each answer as its page is left, and leaving the preset
 * page also writes the closing summary from the three stored answers.
 */
#include "ui/dlgaddnewfolderwizard.h"

#include "queue/queuemanager.h"
#include "ui_dlgaddnewfolderwizard.h"
#include "ui/uilog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace {

// validateCurrentPage and initializePage compare these with the wizard's current page id, so the
// order must match the ids of the form's pages.
enum PageId { WelcomePage = 0, InputPage, OutputPage, PresetPage, FinishedPage };

// Translated as it is, placeholders and all.
const char *const summaryTemplate = QT_TRANSLATE_NOOP(
    "dlgAddNewFolderWizard",
    "The folder \"{f1}\" will be watched by the application.\n\nFiles detected will be submitted to Brivasto "
    "using preset \"{preset}\"\n\nThe processed file from Brivasto will be stored at \"{f2}\"   \n\nYou will "
    "be able to modify these settings using the File->Setup menu");

// In one pass, so that a folder or preset whose name holds a placeholder
// ("{f2}") is shown as it is.
QString fillSummary(const QString &input, const QString &output, const QString &preset)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{(f1|f2|preset)\\}"));
    QString summary;
    qsizetype done = 0;
    const QString text = QCoreApplication::translate("dlgAddNewFolderWizard", summaryTemplate);
    // done is the end of the last placeholder copied. In "x {f1} y" the match spans 2 to 6: "x "
    // is copied, the folder follows, done becomes 6, and the tail " y" is added after the loop.
    for (const QRegularExpressionMatch &match : placeholder.globalMatch(text)) {
        summary += QStringView(text).mid(done, match.capturedStart() - done);
        const QStringView name = match.capturedView(1);
        // The pattern lets only three names through, so what is neither f1 nor f2 is the preset.
        summary += name == u"f1" ? input : name == u"f2" ? output : preset;
        done = match.capturedEnd();
    }
    summary += QStringView(text).mid(done);
    return summary;
}

} // namespace

dlgAddNewFolderWizard::dlgAddNewFolderWizard(bool firstTimeMode, QWidget *parent)
    : QWizard(parent), m_form(std::make_unique<Ui::dlgAddNewFolderWizard>()), m_firstTimeMode(firstTimeMode)
{
    m_form->setupUi(this);
    // The setup mode reuses the welcome page with other words and without the greeting and its
    // check box.
    if (!m_firstTimeMode) {
        m_form->wizardPageWelcome->setTitle(tr("Watch folder"));
        m_form->wizardPageWelcome->setSubTitle(
            tr("This window will help you set up a folder that will be watched by the application."));
        m_form->chkDontShowAgain->hide();
        m_form->lblWelcome->hide();
    }
    setPixmap(QWizard::WatermarkPixmap, QPixmap(QStringLiteral(":/images/watchfolder.png"))
                                            .scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    // Folders and drives only, over the whole file system.
    m_folders = new QFileSystemModel(this);
    m_folders->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    m_folders->setRootPath(QString());
    showFolderTree(m_form->treeInput, m_form->txtInputFolder, m_form->btnNewInputFolder);
    showFolderTree(m_form->treeOutput, m_form->txtOutputFolder, m_form->btnNewOutputFolder);

    connect(&m_presetTimer, &QTimer::timeout, this, &dlgAddNewFolderWizard::pollPresets);
    // Ticks that come before a preset source is set do nothing, so the source may be given after
    // construction.
    m_presetTimer.start(100);
}

// Defined here because destroying m_form needs the complete form class, which the header only
// declares.
dlgAddNewFolderWizard::~dlgAddNewFolderWizard() = default;

void dlgAddNewFolderWizard::showFolderTree(QTreeView *tree, QLineEdit *field, QAbstractButton *newFolder)
{
    // Both trees share one model. The selection model connected below is created by this call, so
    // the connections must come after it.
    tree->setModel(m_folders);
    for (int column = 1; column < m_folders->columnCount(); ++column)
        tree->hideColumn(column);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Open at the home folder, nothing selected yet.
    QModelIndex home = m_folders->index(QDir::homePath());
    if (home.isValid())
        tree->scrollTo(home);
    // Expands the home folder and each folder above it: for /home/user that is user, then home,
    // then the root.
    for (QModelIndex folder = home; folder.isValid(); folder = folder.parent())
        tree->expand(folder);

    // setText does not emit textEdited, which comes from the user's typing alone. A pick in the
    // tree therefore fills the field without being sent back to the tree.
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, field,
            [this, field](const QModelIndex &current) {
                if (current.isValid())
                    field->setText(QDir::toNativeSeparators(m_folders->filePath(current)));
            });
    connect(field, &QLineEdit::textEdited, tree, [this, tree](const QString &text) { selectInTree(tree, text); });
    connect(newFolder, &QAbstractButton::clicked, this, [this, tree, field] { makeFolder(tree, field); });
}

// Makes the tree follow a typed path. Half-typed, relative or unknown paths leave the tree's pick
// as it was. Were the selection to report back, typing "/home/" would at once be rewritten as
// "/home" under the user's hands.
void dlgAddNewFolderWizard::selectInTree(QTreeView *tree, const QString &path)
{
    const QFileInfo info(QDir::fromNativeSeparators(path.trimmed()));
    if (path.trimmed().isEmpty() || !info.isAbsolute() || !info.isDir())
        return;
    const QModelIndex index = m_folders->index(info.absoluteFilePath());
    if (!index.isValid())
        return;
    // Without moving the field's text, which the user is typing.
    const QSignalBlocker quiet(tree->selectionModel());
    tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->scrollTo(index);
}

void dlgAddNewFolderWizard::makeFolder(QTreeView *tree, QLineEdit *field)
{
    QString parent = selectedFolder(tree, field);
    // Reached when nothing is chosen, and also when the field holds text that names no folder.
    if (parent.isEmpty())
        parent = QDir::toNativeSeparators(QDir::homePath());
    const QString name = askFolderName(parent).trimmed();
    // A cancelled question and a blank name both end here without a warning.
    if (name.isEmpty())
        return;
    // Keeps the new folder directly inside parent: "a/b", "." and ".." would name some other
    // place.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        showWarning(tr("A folder name cannot contain \"/\"."));
        return;
    }
    QDir folder(QDir::fromNativeSeparators(parent));
    // mkdir also fails when the folder is already there. That case is accepted, and the existing
    // folder is picked as if it were new.
    if (!folder.mkdir(name) && !QFileInfo(folder.filePath(name)).isDir()) {
        showWarning(tr("The folder \"%1\" could not be made in %2.").arg(name, parent));
        return;
    }
    const QString made = QDir::toNativeSeparators(folder.filePath(name));
    field->setText(made);
    // Setting the field by code does not reach the tree, so the tree is told separately.
    selectInTree(tree, made);
}

QString dlgAddNewFolderWizard::askFolderName(const QString &parent)
{
    return QInputDialog::getText(this, tr("New folder"),
                                 tr("Name of the new folder in %1:").arg(parent));
}

void dlgAddNewFolderWizard::setQueueManager(QueueManager *queueManager)
{
    // The source keeps the bare pointer and reads it on later ticks, so the manager must outlive
    // the polling. A null manager removes the source, and polling idles again.
    m_queueManager = queueManager;
    if (queueManager)
        m_presetSource = [queueManager] { return queueManager->presets(); };
    else
        m_presetSource = nullptr;
}

bool dlgAddNewFolderWizard::showAgain() const
{
    return !(m_firstTimeMode && m_form->chkDontShowAgain->isChecked());
}

void dlgAddNewFolderWizard::pollPresets()
{
    if (m_presetsLoaded || !m_presetSource)
        return;
    const std::vector<std::string> presets = m_presetSource();
    // An empty list counts as not arrived yet, so the timer keeps asking.
    if (presets.empty()) {
        m_form->lblStatus->setText(tr("Waiting for presets..."));
        return;
    }
    for (const std::string &entry : presets)
        m_form->comboPreset->addItem(QString::fromStdString(entry));
    m_form->lblStatus->setText(tr("Click next to continue."));
    // Opens the first page, and keeps a later tick from adding the entries twice. Presets that
    // appear afterwards are not picked up.
    m_presetsLoaded = true;
    m_presetTimer.stop();
}

QString dlgAddNewFolderWizard::selectedFolder(const QTreeView *tree, const QLineEdit *field) const
{
    // What the field says, when it names a folder; the tree's pick follows
    // the field otherwise.
    const QString typed = field->text().trimmed();
    // Text that is no absolute path of an existing folder gives an empty result instead of falling
    // back to the tree; otherwise a folder other than the one shown would be used. "music/in" is
    // refused even when the tree has a selection.
    if (!typed.isEmpty()) {
        const QFileInfo info(QDir::fromNativeSeparators(typed));
        return info.isAbsolute() && info.isDir() ? QDir::toNativeSeparators(info.absoluteFilePath()) : QString();
    }
    const QModelIndexList selected = tree->selectionModel()->selectedRows(0);
    if (selected.isEmpty())
        return QString();
    return QDir::toNativeSeparators(m_folders->filePath(selected.first()));
}

void dlgAddNewFolderWizard::initializePage(int id)
{
    QWizard::initializePage(id);
    // The focus is set from the event loop, after the wizard has finished switching pages, so that
    // the switch does not take it away again.
    if (id == InputPage)
        QTimer::singleShot(0, m_form->txtInputFolder, qOverload<>(&QWidget::setFocus));
    else if (id == OutputPage)
        QTimer::singleShot(0, m_form->txtOutputFolder, qOverload<>(&QWidget::setFocus));
}

bool dlgAddNewFolderWizard::validateCurrentPage()
{
    switch (currentId()) {
    case WelcomePage:
        // Refuses without a box, since the status label already says that presets are awaited.
        return m_presetsLoaded;
    case InputPage:
    case OutputPage: {
        const bool input = currentId() == InputPage;
        const QString folder = input ? selectedFolder(m_form->treeInput, m_form->txtInputFolder)
                                     : selectedFolder(m_form->treeOutput, m_form->txtOutputFolder);
        if (folder.isEmpty()) {
            showWarning(tr("Please select a folder"));
            return false;
        }
        (input ? m_inputFolder : m_outputFolder) = folder;
        return true;
    }
    case PresetPage: {
        if (m_form->comboPreset->currentIndex() < 0) {
            showWarning(tr("Please select a preset"));
            return false;
        }
        // Stored before the summary is built from it. Both folders were stored when their pages
        // were left, and going back to change one passes through here again, so the summary stays
        // current.
        m_preset = m_form->comboPreset->currentText();
        // In the page, where it wraps: a subtitle shows its first line only.
        m_form->wizardPageFinished->setSubTitle(tr("Press Finish to start watching the folder."));
        m_form->lblSummary->setText(fillSummary(m_inputFolder, m_outputFolder, m_preset));
        qCDebug(lcUi).noquote() << QStringLiteral("New watched folder: ") + m_inputFolder;
        return true;
    }
    default:
        return true;
    }
}

void dlgAddNewFolderWizard::showWarning(const QString &text)
{
    QMessageBox::warning(this, QString(), text);
}
