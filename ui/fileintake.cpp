#include "ui/fileintake.h"

#include "ui/dlgaddfile.h"
#include "ui/dlgaddmultplefiles.h"
#include "app/fileoptions.h"
#include "engine/intaketypes.h"
#include "queue/queuemanager.h"
#include "engine/queuescheduler.h"
#include "queue/queuestates.h"
#include "app/scanpath.h"
#include "ui/uilog.h"
#include "video/videofile.h"
#include "video/videosupport.h"
#include "ui/videotasktree.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QPointer>

FileIntake::FileIntake(QWidget *window, QueueScheduler &scheduler, VideoTaskTree &videoRows)
    : m_window(window)
    , m_scheduler(scheduler)
    , m_videoRows(videoRows)
{
}

bool FileIntake::addSingleFile(const QString &source, const QString &destination)
{
    if (!m_queue)
        return false;
    const std::vector<std::string> presets = m_queue->presets();
    if (presets.empty()) {
        // Without the preset list nothing can be submitted; say why rather
        // than do nothing.
        QString reason = QString::fromStdString(m_queue->statusText());
        if (reason.isEmpty())
            reason = QString::fromUtf8(m_queue->stateName());
        QMessageBox::warning(m_window, tr("Error"),
                             tr("The service is not ready: ") + reason);
        return false;
    }

    QueueManager *queue = m_queue;
    QPointer<dlgAddFile> dialog = new dlgAddFile(m_window);
    dialog->setModal(true);
    dialog->setup(source, destination, presets, queue->lastPreset());
    bool queued = false;
    if (source.isEmpty() && !dialog->browseSource(true)) {
        delete dialog;
        return false;
    }
    // The window (and the dialog with it) may go while the dialog runs.
    if (dialog->exec() == QDialog::Accepted && dialog) {
        const QString preset = dialog->preset();
        const QString target = ywutil::expandTemplatesInFileName(dialog->destination(), preset);
        if (queue->addFileToQueue(dialog->source(), 10, QDir::toNativeSeparators(target), preset, FileOptions()))
            queued = true;
        else
            qCWarning(lcUi).noquote() << "File not queued:" << dialog->source()
                                      << QString::fromStdString(queue->lastError());
    }
    delete dialog;
    return queued;
}

bool FileIntake::addDroppedFiles(const QList<QUrl> &urls, const QStringList &namingPaths)
{
    const bool presetsKnown = m_queue && !m_queue->presets().empty();
    const bool fromVideos = !namingPaths.isEmpty();

    QStringList audio;
    QStringList audioNaming; // parallel to audio when the audio came from videos
    QStringList videos;
    QStringList refused;
    QStringList refusedForLog;
    const videoSupport *videoQueue = m_scheduler.videoQueue();
    const bool videosTaken = videoQueue && videoQueue->enabled();
    for (int i = 0; i < urls.size(); ++i) {
        const QString path = QDir::toNativeSeparators(urls.at(i).toLocalFile());
        // Folders and remote addresses are nothing the service can process.
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            qCDebug(lcUi).noquote() << "Dropped item skipped, not a file:" << urls.at(i).toString();
            continue;
        }
        const QString refusal = fromVideos ? QString() : intaketypes::refusalOf(path, videosTaken);
        if (!refusal.isEmpty()) {
            refused.append(QFileInfo(path).fileName() + QStringLiteral(": ") + intaketypes::shownRefusal(refusal));
            refusedForLog.append(QFileInfo(path).fileName() + QStringLiteral(": ") + refusal);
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

    showRefused(refused, refusedForLog);

    if (!presetsKnown) {
        // Nobody is signed in: nothing is queued, but the drop is on record.
        for (const QString &path : audio + videos)
            qCDebug(lcUi).noquote() << "Dropped file:" << path;
        return false;
    }

    m_videoRows.show(m_scheduler.addDroppedVideos(videos));

    bool queued = false;
    if (audio.size() == 1)
        queued = addSingleFile(audio.constFirst(), droppedDestination(audio.constFirst(), audioNaming.value(0)));
    else if (audio.size() > 1)
        queued = addDroppedSet(audio, audioNaming);

    for (const QString &path : audio)
        qCDebug(lcUi).noquote() << "Dropped file:" << path;
    return queued;
}

void FileIntake::showRefused(const QStringList &refused, const QStringList &refusedForLog)
{
    if (refused.isEmpty())
        return;
    // A long list is cut: the box must fit on the screen.
    constexpr int shownAtMost = 10;
    QStringList lines = refused.mid(0, shownAtMost);
    if (refused.size() > shownAtMost)
        lines.append(tr("... and %1 more").arg(refused.size() - shownAtMost));
    qCWarning(lcUi).noquote() << "Files not added:" << refusedForLog.join(QStringLiteral("; "));
    QMessageBox::warning(m_window, tr("Files not added"),
                         tr("These files were not added:\n") + lines.join(QLatin1Char('\n')));
}

// Builds the suggested name next to the naming file: "/clips/talk.mp4" as naming path gives
// "/clips/talk - {presetName}.wav". Without one the file names itself, split at its first dot, so
// "take.v2.wav" becomes "take - {presetName}.v2.wav".
QString FileIntake::droppedDestination(const QString &file, const QString &namingPath)
{
    // Audio from a video is named after the video and is always WAV.
    const QFileInfo naming(namingPath.isEmpty() ? file : namingPath);
    const QString extension = namingPath.isEmpty() ? QFileInfo(file).completeSuffix() : QStringLiteral("wav");
    return QDir::toNativeSeparators(naming.absolutePath() + QLatin1Char('/') + naming.baseName()
                                    + QStringLiteral(" - {presetName}.") + extension);
}

bool FileIntake::addDroppedSet(const QStringList &files, const QStringList &namingPaths)
{
    // The dialog works with a single folder, so the first file, or the first video, decides it for
    // the whole set.
    const QString first = namingPaths.isEmpty() ? files.constFirst() : namingPaths.constFirst();
    ScanPath folder;
    folder.path = QDir::toNativeSeparators(QFileInfo(first).absolutePath());
    folder.outputPath = folder.path;
    folder.outputSuffix = QStringLiteral("-{presetName}");
    FileOptions options;
    // These options come from the made-up folder above and are passed along with every file of the
    // set.
    folder.toFileOptions(options);

    QueueManager *queue = m_queue;
    QPointer<DlgAddMultpleFiles> dialog = new DlgAddMultpleFiles(m_window, true);
    dialog->setModal(true);
    dialog->setPresets(queue->presets());
    dialog->setScanPath(folder);
    const QString lastPreset = QString::fromStdString(queue->lastPreset());
    // "Save in original location" means next to the dropped file, or next
    // to the video for audio extracted from one.
    QHash<QString, QString> originalFolder;
    for (int i = 0; i < files.size(); ++i) {
        // Empty when the audio did not come from videos; the file then stands for itself.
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
    // The window (and the dialog with it) may go while the dialog runs.
    if (!dialog)
        return false;
    const bool accepted = result == QDialog::Accepted;
    if (accepted) {
        for (const FileRow &row : dialog->getRows()) {
            QString destination = row.destination;
            // Only the folder is replaced, the file name in the row is kept:
            // "/out/a-{presetName}.wav" for a source dropped from "/in" becomes
            // "/in/a-{presetName}.wav". A source not in the table falls back to its own folder.
            if (dialog->saveToOriginalLocation())
                destination = originalFolder.value(row.source, QFileInfo(row.source).absolutePath())
                    + QLatin1Char('/') + ywutil::fileNameOf(destination);
            destination = QDir::toNativeSeparators(ywutil::expandTemplatesInFileName(destination, row.preset));
            // A refused file is logged and the loop goes on, so the remaining files still get
            // their chance.
            if (!queue->addFileToQueue(row.source, 10, destination, row.preset, options))
                qCWarning(lcUi).noquote() << "File not queued:" << row.source
                                          << QString::fromStdString(queue->lastError());
        }
    }
    delete dialog;
    return accepted;
}

void FileIntake::submitWithAnotherPreset(int fileID)
{
    QueuedFile *file = m_queue ? m_queue->findFile(fileID) : nullptr;
    if (!file || file->state() != FileState::Done)
        return;
    // The file as first submitted: the source may since have been replaced
    // by a pre-processing work file.
    QString source = QString::fromStdString(file->originalSource());
    if (source.isEmpty())
        source = QString::fromStdString(file->source());
    // If the source was extracted from a video, the new result is again named after that video.
    // Without a video queue or a matching task, the name comes from the source itself.
    const videoSupport *videos = m_scheduler.videoQueue();
    const videoFile *task = videos ? videos->findByExtractedAudio(source) : nullptr;
    const QString destination = droppedDestination(source, task ? task->sourcePath : QString());
    // Gone since: let the user pick the file again.
    if (!QFileInfo(source).isFile()) {
        // The empty source makes addSingleFile() open the file browser first.
        addSingleFile(QString(), QString());
        return;
    }
    addSingleFile(source, destination);
}
