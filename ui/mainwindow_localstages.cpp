// The local work on a queued file, polled by the queue tick: pre-processing
// before the upload, post-processing after the download, and the MP3 copies
// of a finished file. The stages run on threads of their own; a step only
// starts one, copies its status, or takes its result once it has finished.
// The queue manager's pass waits for preDone and postDone and sets the
// states; nothing here does.
//
// A stage belongs to its file from the tick that starts it to the tick that
// sees it finished, and is never released while its worker runs.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "encoderlistview.h"
#include "mp3encoder.h"
#include "postprocessing.h"
#include "preprocessing.h"
#include "queuedfile.h"
#include "uilog.h"
#include "ywutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

bool hasPostProcessingLines(const QString &arguments)
{
    const QStringList lines = arguments.split(QLatin1Char('\n'));
    return std::any_of(lines.begin(), lines.end(), [](const QString &line) { return !line.isEmpty(); });
}

void failPreProcessing(QueuedFile &file, const QString &reason, const QString &workFile)
{
    // The submitted file stays as it was; what the run left in the work
    // file is of no use.
    if (!workFile.isEmpty())
        QFile::remove(workFile);
    file.preProcessingStatus = 3;
    file.setErrorMessage("Error pre processing: " + reason.toStdString());
}

// Puts the processed work file where the submitted one was. The original
// is moved aside first and only dropped once the new file is in place, so a
// failed rename never loses it.
bool replaceWithWorkFile(const QString &workFile, const QString &original)
{
    const QString aside = ywutil::uniqueFileName(original + QStringLiteral(".orig"));
    if (aside.isEmpty() || !QFile::rename(original, aside))
        return false;
    if (!QFile::rename(workFile, original)) {
        QFile::rename(aside, original);
        return false;
    }
    QFile::remove(aside);
    return true;
}

} // namespace

void MainWindow::preProcessingStep(QueuedFile *file)
{
    if (file->preDone)
        return;
    const FileOptions &options = file->options;

    if (!file->preProcessor) {
        qCDebug(lcUi) << "Pre processing starting at tmr_queue_tick";
        auto pre = std::make_unique<PreProcessing>();
        if (!denoiserExe.isEmpty())
            pre->denoiserExe = denoiserExe;
        QString arguments = options.preProcessing_Arguments;
        if (options.monoProcessing_ConvertToDualStereo)
            arguments += QLatin1Char('\n') + PreProcessing::opMonoToStereo;
        if (file->needsWavConversion)
            arguments += QLatin1Char('\n') + PreProcessing::opToWav;
        const QString source = QString::fromStdString(file->source());
        // Reserved on disk, so that no other writer can take the name.
        const QString workFile = ywutil::uniqueFileName(source + QStringLiteral(".temp"), true);
        if (workFile.isEmpty()) {
            failPreProcessing(*file, QStringLiteral("cannot create a work file next to ") + source, QString());
            file->preDone = true;
            return;
        }
        registerOwnOutput(workFile);
        pre->inputFile = source;
        pre->outputFile = workFile;
        pre->arguments = arguments;
        pre->start();
        file->preProcessor = adoptStage(std::move(pre));
        file->setDetails("Pre processing started");
        return;
    }

    PreProcessing &pre = *file->preProcessor;
    if (!pre.isFinished()) {
        file->setDetails(pre.currentStatus().toStdString());
        return;
    }

    if (!pre.succeeded()) {
        failPreProcessing(*file, pre.lastError(), pre.outputFile);
    } else if (takePreProcessingResult(*file, pre)) {
        file->preOperationsDone = pre.operationsDone();
        if (file->needsWavConversion || hasPostProcessingLines(options.postProcessing_Arguments)) {
            // The download is then an intermediate file that post-processing
            // turns into the final ones.
            const QString destination = ywutil::changeExtension(QString::fromStdString(file->destination()),
                                                                QStringLiteral("tmp"));
            registerOwnOutput(destination);
            file->setDestination(destination.toStdString());
        }
        file->monoConverted = pre.monoConversions() > 0;
        // A file that failed here once and was submitted again goes on now.
        file->preProcessingStatus = 0;
    }
    file->preProcessor.reset();
    file->preDone = true;
}

bool MainWindow::takePreProcessingResult(QueuedFile &file, const PreProcessing &pre)
{
    const QString workFile = pre.outputFile;
    const QFileInfo work(workFile);
    if (!work.exists())
        return true;
    if (work.size() < 1) {
        // Nothing was changed: the file goes up as it is.
        QFile::remove(workFile);
        return true;
    }

    const FileOptions &options = file.options;
    const QFileInfo input(pre.inputFile);
    const QString suffix = pre.outputSuffix();
    // A copy turned into two channels only for the upload never replaces
    // the user's file; it gets a name of its own and goes at Done.
    const bool uploadCopyOnly = pre.monoConversions() > 0 && pre.operationsDone() == 1;
    QString newSource;
    if ((options.preProcessing_Result & 2) || uploadCopyOnly) {
        newSource = input.absolutePath() + QLatin1Char('/') + input.completeBaseName() + suffix
                    + QStringLiteral(".wav");
        file.deleteSourceWhenDone = options.preProcessing_Result == 6;
    } else if (file.needsWavConversion) {
        newSource = pre.inputFile + QStringLiteral(".wav");
    }

    if (newSource.isEmpty()) {
        // "Replace original file".
        newSource = QDir::toNativeSeparators(pre.inputFile);
        registerOwnOutput(newSource);
        if (!replaceWithWorkFile(workFile, newSource)) {
            failPreProcessing(file, QStringLiteral("cannot replace ") + newSource, workFile);
            return false;
        }
    } else {
        newSource = ywutil::uniqueFileName(QDir::toNativeSeparators(newSource));
        if (!newSource.isEmpty())
            registerOwnOutput(newSource);
        if (newSource.isEmpty() || !QFile::rename(workFile, newSource)) {
            failPreProcessing(file, QStringLiteral("cannot rename the work file ") + workFile, workFile);
            return false;
        }
    }
    file.setSource(newSource.toStdString());

    const QString destination = ywutil::uniqueFileName(
        QDir::toNativeSeparators(ywutil::pathWithSuffix(QString::fromStdString(file.destination()), suffix)));
    if (!destination.isEmpty()) {
        file.setDestination(destination.toStdString());
        registerOwnOutput(destination);
    }
    return true;
}

void MainWindow::postProcessingStep(QueuedFile *file)
{
    if (file->postDone)
        return;
    const FileOptions &options = file->options;

    if (!file->postProcessor) {
        qCDebug(lcUi) << "Post processing starting at tmr_queue_tick";
        auto post = std::make_unique<PostProcessing>();
        post->inputFile = QString::fromStdString(file->destination());
        post->arguments = options.postProcessing_Arguments;
        post->isVideo = options.videoNormCustomSettings;
        if (file->monoConverted) {
            post->convertToMono = true;
            post->keepStereo = options.monoProcessing_KeepConverted;
        }
        post->start();
        file->postProcessor = adoptStage(std::move(post));
        file->setDetails("Post processing started");
        return;
    }

    PostProcessing &post = *file->postProcessor;
    const QString status = post.currentStatus();
    file->setDetails(status.toStdString());
    if (!post.isFinished())
        return;

    // Every result gets its final ".wav" name; one whose rename fails is
    // left where it is and never deleted below.
    file->additionalOutputs.clear();
    QStringList kept;
    for (const QString &output : post.outputFiles()) {
        const QString name = ywutil::uniqueFileName(output.left(output.size() - 3) + QStringLiteral("wav"));
        if (!name.isEmpty()) {
            registerOwnOutput(name);
            if (QFile::rename(output, name)) {
                file->additionalOutputs.push_back(name.toStdString());
                continue;
            }
        }
        qCWarning(lcUi) << "Cannot rename the post-processing result" << output;
        kept.append(output);
    }
    const auto isKept = [&kept](const QString &path) {
        return std::any_of(kept.begin(), kept.end(), [&path](const QString &k) { return ywutil::isSamePath(k, path); });
    };
    const QString destination = QString::fromStdString(file->destination());
    if (!file->additionalOutputs.empty() && !isKept(destination)) {
        QFile::remove(destination);
        file->setDestination(std::string());
    }
    if (post.converted() && !isKept(post.convertedFile()))
        QFile::remove(post.convertedFile());

    file->postProcessor.reset();
    file->postDone = true;
}

void MainWindow::releaseFinishedStages(QueuedFile &file)
{
    if (file.preProcessor && file.preProcessor->isFinished()) {
        // Its result is not wanted any more; the reserved work file goes.
        QFile::remove(file.preProcessor->outputFile);
        file.preProcessor.reset();
    }
    if (file.postProcessor && file.postProcessor->isFinished())
        file.postProcessor.reset();
}

void MainWindow::encoderHandOff(QueuedFile *file)
{
    const FileOptions &options = file->options;
    if (!((options.fromWatchedFolder && options.encodeToMP3) || file->needsWavConversion))
        return;

    QStringList inputs;
    const QString destination = QString::fromStdString(file->destination());
    if (!destination.isEmpty())
        inputs.append(destination);
    for (const std::string &output : file->additionalOutputs)
        inputs.append(QString::fromStdString(output));

    const QString presetName = QString::fromStdString(file->preset);
    for (const QString &input : std::as_const(inputs)) {
        qCDebug(lcUi) << "To encoder" << input << options.folderPath;
        const QFileInfo info(input);
        const QString templated = ywutil::expandTemplatesInFileName(
            info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + options.encodeToMP3_suffix
                + QStringLiteral(".mp3"),
            presetName);
        // An MP3 of the same name from an earlier run, or the user's own,
        // stays untouched: the copy takes the next free name.
        const QString mp3Name = ywutil::uniqueFileName(QDir::toNativeSeparators(templated));
        if (mp3Name.isEmpty()) {
            qCWarning(lcUi) << "No free name for the MP3 copy of" << input;
            continue;
        }
        registerOwnOutput(mp3Name);

        auto *encoder = new mp3Encoder();
        encoder->deleteInputWhenDone = options.deleteWAVafterMP3Encoding || file->needsWavConversion;
        encoder->deleteRequests = &deleteRequests;
        encoder->setInput(input);
        encoder->setOutput(mp3Name);
        ui->encoderList->addEncoder(encoder); // the list owns it from here
        encoder->setSettings(QStringLiteral("-b") + options.encodeToMP3_bitRate);
        if (!encoder->start())
            qCWarning(lcUi) << "The MP3 encoding did not start for" << input;
    }
}
