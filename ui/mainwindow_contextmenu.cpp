// What a queue card offers: the double click and the context menu, whose
// items depend on the file's state.
#include "mainwindow.h"

#include "queuefilewidget.h"
#include "queuemanager.h"
#include "queuestates.h"
#include "uilog.h"

namespace {

// What the menu offers for a file in a state. The click handler asks again
// when an item is chosen: the menu stays open while the queue goes on, so
// the file may have moved on meanwhile.
struct MenuOffer
{
    bool pause = false;
    QString pauseText;
    bool output = false;
    bool submit = false;
    QString submitText;
    bool remove = false;
    QString removeText;
};

MenuOffer offerFor(const QueuedFile &file)
{
    MenuOffer offer;
    switch (file.state()) {
    case FileState::Waiting:
        offer.pause = true;
        offer.pauseText = QStringLiteral("Pause");
        offer.remove = true;
        offer.removeText = QStringLiteral("Cancel");
        break;
    case FileState::Paused:
        offer.pause = true;
        offer.pauseText = QStringLiteral("Resume");
        offer.remove = true;
        offer.removeText = QStringLiteral("Cancel");
        break;
    case FileState::Done:
        offer.output = true;
        offer.submit = true;
        offer.submitText = QStringLiteral("Submit with another preset");
        offer.remove = true;
        offer.removeText = QStringLiteral("Remove from list");
        break;
    case FileState::Error:
        offer.submit = file.resubmittable();
        offer.submitText = QStringLiteral("Submit again");
        offer.remove = true;
        offer.removeText = QStringLiteral("Remove from list");
        break;
    case FileState::Canceled:
        offer.submit = true;
        offer.submitText = QStringLiteral("Submit again");
        offer.remove = true;
        offer.removeText = QStringLiteral("Remove from list");
        break;
    default:
        // Running, and the local stages before upload and after download:
        // a stage or a transfer owns the file, so only its source is
        // offered.
        break;
    }
    return offer;
}

} // namespace

void MainWindow::queueFileClick(int fileID, int buttonN, bool doubleClick)
{
    if (buttonN != Qt::LeftButton || !doubleClick)
        return;
    QueuedFile *file = queueManager->findFile(fileID);
    if (!file)
        return;
    QString path;
    if (file->state() == FileState::Done) {
        path = QString::fromStdString(file->destination());
        if (path.isEmpty() && !file->additionalOutputs.empty())
            path = QString::fromStdString(file->additionalOutputs.back());
    } else {
        path = QString::fromStdString(file->source());
    }
    openExplorer(path);
}

void MainWindow::on_queueFileContextMenuShow(QueueFileWidget *sender, int fileID, bool &show)
{
    show = false;
    QueuedFile *file = queueManager->findFile(fileID);
    if (!file || !sender)
        return;
    const MenuOffer offer = offerFor(*file);
    sender->sourceItem.visible = true;
    sender->outputItem.visible = offer.output;
    sender->pauseItem.visible = offer.pause;
    if (offer.pause)
        sender->pauseItem.text = offer.pauseText;
    sender->submitItem.visible = offer.submit;
    if (offer.submit)
        sender->submitItem.text = offer.submitText;
    sender->removeItem.visible = offer.remove;
    if (offer.remove)
        sender->removeItem.text = offer.removeText;
    show = true;
}

void MainWindow::on_queueFileContextMenuClicked(QueueFileWidget *sender, int fileID, const QString &mnuName)
{
    qCDebug(lcUi).noquote() << QStringLiteral("clicked: ") + mnuName;
    QueuedFile *file = queueManager->findFile(fileID);
    if (!file)
        return;
    const MenuOffer offer = offerFor(*file);

    if (mnuName == QLatin1String("mnuRemove")) {
        if (!offer.remove)
            return;
        removeQueueWidget(sender ? sender : findQueueWidget(fileID));
        if (std::unique_ptr<QueuedFile> removed = queueManager->removeFile(fileID))
            removedFiles.push_back(std::move(removed));
        releaseRemovedFiles();
    } else if (mnuName == QLatin1String("mnuOpenOutput")) {
        QString path = QString::fromStdString(file->destination());
        if (path.isEmpty() && !file->additionalOutputs.empty())
            path = QString::fromStdString(file->additionalOutputs.front());
        openExplorer(path);
    } else if (mnuName == QLatin1String("mnuOpenInput")) {
        QString path = QString::fromStdString(file->originalSource());
        if (path.isEmpty())
            path = QString::fromStdString(file->source());
        openExplorer(path);
    } else if (mnuName == QLatin1String("mnuPause")) {
        // Holds a file back before a session takes it, and lets it go again.
        if (file->state() == FileState::Waiting)
            file->setState(FileState::Paused);
        else if (file->state() == FileState::Paused)
            file->setState(FileState::Waiting);
    } else if (mnuName == QLatin1String("mnuReSubmit")) {
        if (!offer.submit)
            return;
        if (file->state() == FileState::Done) {
            // The finished file stays as it is; its source is offered again
            // in the add-file dialog, outside the menu's own event handling.
            QMetaObject::invokeMethod(
                this, [this, fileID] { submitWithAnotherPreset(fileID); }, Qt::QueuedConnection);
            return;
        }
        file->postProcessor.reset();
        file->setState(FileState::Waiting);
        file->setErrorMessage(std::string());
        file->preProcessingStatus = 0;
    }
}
