// Files taken into the queue by hand: the add-file dialog, and files
// dropped on the window (videos to the video tasks, audio to the add-file
// or the new-files dialog).
#include "mainwindow.h"

#include "dlgaddfile.h"
#include "dlgaddmultplefiles.h"
#include "fileoptions.h"
#include "queuemanager.h"
#include "queuestates.h"
#include "scanpath.h"
#include "uilog.h"
#include "videofile.h"
#include "videosupport.h"
#include "ywutil.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QPointer>

void MainWindow::on_btnAddSingleFile_clicked()
{
    addSingleFile(QString(), QString());
}

void MainWindow::on_actionAdd_file_to_queue_triggered()
{
    addSingleFile(QString(), QString());
}

bool MainWindow::addSingleFile(const QString &source, const QString &destination)
{
    if (!queueManager)
        return false;
    const std::vector<std::string> presets = queueManager->presets();
    if (presets.empty())
        return false;

    QPointer<dlgAddFile> dialog = new dlgAddFile(this);
    dialog->setModal(true);
    dialog->setup(source, destination, presets, queueManager->lastPreset());
    bool queued = false;
    if (source.isEmpty() && !dialog->browseSource(true)) {
        delete dialog;
        return false;
    }
    // The window (and the dialog with it) may go while the dialog runs.
    if (dialog->exec() == QDialog::Accepted && dialog) {
        const QString preset = dialog->preset();
        const QString target = ywutil::expandTemplatesInFileName(dialog->destination(), preset);
        if (queueManager->addFileToQueue(dialog->source(), 10, QDir::toNativeSeparators(target), preset,
                                         FileOptions()))
            queued = true;
        else
            qCWarning(lcUi).noquote() << "File not queued:" << dialog->source()
                                      << QString::fromStdString(queueManager->lastError());
    }
    delete dialog;
    return queued;
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The dialogs are modal; run inside the drop handler they would keep the
    // drag source (a file manager) blocked until they close.
    QMetaObject::invokeMethod(
        this, [this, urls] { addDroppedFiles(urls); }, Qt::QueuedConnection);
}

bool MainWindow::addDroppedFiles(const QList<QUrl> &urls, const QStringList &namingPaths)
{
    const bool presetsKnown = queueManager && !queueManager->presets().empty();
    const bool fromVideos = !namingPaths.isEmpty();

    QStringList audio;
    QStringList audioNaming; // parallel to audio when the audio came from videos
    QStringList videos;
    for (int i = 0; i < urls.size(); ++i) {
        const QString path = QDir::toNativeSeparators(urls.at(i).toLocalFile());
        // Folders and remote addresses are nothing the service can process.
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            qCDebug(lcUi).noquote() << "Dropped item skipped, not a file:" << urls.at(i).toString();
            continue;
        }
        if (!fromVideos && videoSupport::isVideoFile(path)) {
            videos.append(path);
            continue;
        }
        audio.append(path);
        if (fromVideos)
            audioNaming.append(namingPaths.value(i, namingPaths.constFirst()));
    }

    if (!presetsKnown) {
        // Nobody is signed in: nothing is queued, but the drop is on record.
        for (const QString &path : audio + videos)
            qCDebug(lcUi).noquote() << "Dropped file:" << path;
        return false;
    }

    if (!videos.isEmpty() && m_videoSupport->enabled()) {
        // One group per drop: its audio is offered in one dialog once every
        // video of the drop has been extracted.
        const qint32 groupId = m_videoSupport->nextGroupId();
        for (const QString &video : videos) {
            const QString target = QDir::toNativeSeparators(m_videoSupport->tempFolder() + QStringLiteral("/audioFrom-")
                                                            + QFileInfo(video).completeBaseName()
                                                            + QStringLiteral(".wav"));
            if (videoFile *task = m_videoSupport->addFile(video, target, 0, groupId))
                updateVideoRow(*task);
        }
    }

    bool queued = false;
    if (audio.size() == 1)
        queued = addSingleFile(audio.constFirst(),
                               droppedDestination(audio.constFirst(), audioNaming.value(0)));
    else if (audio.size() > 1)
        queued = addDroppedSet(audio, audioNaming);

    for (const QString &path : audio)
        qCDebug(lcUi).noquote() << "Dropped file:" << path;
    return queued;
}

QString MainWindow::droppedDestination(const QString &file, const QString &namingPath) const
{
    // Audio from a video is named after the video and is always WAV.
    const QFileInfo naming(namingPath.isEmpty() ? file : namingPath);
    const QString extension = namingPath.isEmpty() ? QFileInfo(file).completeSuffix() : QStringLiteral("wav");
    return QDir::toNativeSeparators(naming.absolutePath() + QLatin1Char('/') + naming.baseName()
                                    + QStringLiteral(" - {presetName}.") + extension);
}

bool MainWindow::addDroppedSet(const QStringList &files, const QStringList &namingPaths)
{
    const QString first = namingPaths.isEmpty() ? files.constFirst() : namingPaths.constFirst();
    ScanPath folder;
    folder.path = QDir::toNativeSeparators(QFileInfo(first).absolutePath());
    folder.outputPath = folder.path;
    folder.outputSuffix = QStringLiteral("-{presetName}");
    FileOptions options;
    folder.toFileOptions(options);

    QPointer<DlgAddMultpleFiles> dialog = new DlgAddMultpleFiles(this, true);
    dialog->setModal(true);
    dialog->setPresets(queueManager->presets());
    dialog->setScanPath(folder);
    const QString lastPreset = QString::fromStdString(queueManager->lastPreset());
    // "Save in original location" means next to the dropped file, or next
    // to the video for audio extracted from one.
    QHash<QString, QString> originalFolder;
    for (int i = 0; i < files.size(); ++i) {
        const QString naming = namingPaths.value(i);
        const QFileInfo origin(naming.isEmpty() ? files.at(i) : naming);
        const QString destination = naming.isEmpty()
            ? files.at(i)
            : QDir::toNativeSeparators(origin.absolutePath() + QLatin1Char('/') + origin.completeBaseName()
                                       + QStringLiteral(".wav"));
        dialog->addRow(files.at(i), destination, lastPreset);
        originalFolder.insert(files.at(i), origin.absolutePath());
    }
    dialog->show();
    const int result = dialog->exec();
    if (!dialog)
        return false;
    const bool accepted = result == QDialog::Accepted;
    if (accepted) {
        for (const FileRow &row : dialog->getRows()) {
            QString destination = row.destination;
            if (dialog->saveToOriginalLocation())
                destination = originalFolder.value(row.source, QFileInfo(row.source).absolutePath())
                    + QLatin1Char('/') + ywutil::fileNameOf(destination);
            destination = QDir::toNativeSeparators(ywutil::expandTemplatesInFileName(destination, row.preset));
            if (!queueManager->addFileToQueue(row.source, 10, destination, row.preset, options))
                qCWarning(lcUi).noquote() << "File not queued:" << row.source
                                          << QString::fromStdString(queueManager->lastError());
        }
    }
    delete dialog;
    return accepted;
}

void MainWindow::submitWithAnotherPreset(int fileID)
{
    QueuedFile *file = queueManager ? queueManager->findFile(fileID) : nullptr;
    if (!file || file->state() != FileState::Done)
        return;
    // The file as first submitted: the source may since have been replaced
    // by a pre-processing work file.
    QString source = QString::fromStdString(file->originalSource());
    if (source.isEmpty())
        source = QString::fromStdString(file->source());
    QString destination;
    if (const videoFile *task = m_videoSupport->findByExtractedAudio(source))
        destination = droppedDestination(source, task->sourcePath);
    else
        destination = droppedDestination(source, QString());
    // Gone since: let the user pick the file again.
    if (!QFileInfo(source).isFile()) {
        source.clear();
        destination.clear();
    }
    addSingleFile(source, destination);
}
