#include "engine/localstages.h"

#include "engine/cardprogress.h"
#include "engine/ownoutputs.h"
#include "audio/postprocessing.h"
#include "audio/preprocessing.h"
#include "queue/queuedfile.h"
#include "queue/queuelog.h"
#include "queue/queuestates.h"
#include "app/wakeupcall.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

bool onSameFileSystem(const QString &a, const QString &b)
{
#ifdef Q_OS_UNIX
    struct stat first;
    struct stat second;
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
           && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev;
#else
    Q_UNUSED(a);
    Q_UNUSED(b);
    return false;
#endif
}

// The work file of a pre-processing run: in the client's private temporary
// folder, so that nothing of it appears in a watched folder, when that
// folder is on the source's file system (the result is put in place by a
// rename). Elsewhere a move would copy the whole file on this thread, so
// the work file goes next to the source.
QString workFileFor(const QString &source)
{
    const QFileInfo info(source);
    const QString temp = ywutil::tempFolder();
    const QString folder = !temp.isEmpty() && onSameFileSystem(temp, info.absolutePath()) ? temp : info.absolutePath();
    return ywutil::uniqueFileName(folder + QLatin1Char('/') + info.fileName() + QStringLiteral(".temp"), true);
}

// An empty workFile means that none was reserved. preDone is left to the callers.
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
    // Without a free name for the original nothing has been moved yet, so the caller finds both
    // files where they were.
    const QString aside = ywutil::uniqueFileName(original + QStringLiteral(".orig"));
    if (aside.isEmpty() || !QFile::rename(original, aside))
        return false;
    // QFile::rename() does not overwrite an existing file, so this works only because the original
    // has been moved away. If it fails, the original is moved back.
    if (!QFile::rename(workFile, original)) {
        QFile::rename(aside, original);
        return false;
    }
    QFile::remove(aside);
    return true;
}

} // namespace

LocalStages::LocalStages(const OwnOutputs &ownOutputs)
    : m_ownOutputs(ownOutputs)
{
}

// The state is read again after a step, because the step may have changed it. Stages are released
// only in states other than the two processing ones, so a finished stage whose result is still
// wanted is taken by its own step first.
int LocalStages::step(QueuedFile &file)
{
    int state = file.state();
    if (state == FileState::PostProcessing) {
        postProcessingStep(file);
        state = file.state();
    }
    if (state == FileState::PreProcessing) {
        preProcessingStep(file);
        state = file.state();
    } else if (state != FileState::PostProcessing) {
        releaseFinishedStages(file);
    }
    return state;
}

void LocalStages::preProcessingStep(QueuedFile &file)
{
    if (file.preDone)
        return;
    if (!file.preProcessor) {
        startPreProcessing(file);
        return;
    }

    PreProcessing &pre = *file.preProcessor;
    if (!pre.isFinished()) {
        const QString status = pre.currentStatus();
        file.setDetails(status.toStdString());
        file.setProgress(cardprogress::denoiserProgress(status));
        return;
    }

    if (!pre.succeeded()) {
        failPreProcessing(file, pre.lastError(), pre.outputFile);
    } else if (takePreProcessingResult(file, pre)) {
        file.preOperationsDone = pre.operationsDone();
        if (file.needsWavConversion || file.steps.hasPostProcessingLines()) {
            // The download is then an intermediate file that post-processing
            // turns into the final ones.
            const QString destination = ywutil::changeExtension(QString::fromStdString(file.destination()),
                                                                QStringLiteral("tmp"));
            m_ownOutputs.registerOwnOutput(destination);
            file.setDestination(destination.toStdString());
        }
        file.monoConverted = pre.monoConversions() > 0;
        // A file that failed here once and was submitted again goes on now.
        file.preProcessingStatus = 0;
    }
    file.preProcessor.reset();
    file.preDone = true;
}

void LocalStages::startPreProcessing(QueuedFile &file)
{
    const FileOptions &options = file.options;
    qCDebug(lcQueue) << "Pre processing starting at tmr_queue_tick";
    auto pre = std::make_unique<PreProcessing>();
    if (!m_denoiserExe.isEmpty())
        pre->denoiserExe = m_denoiserExe;
    // The folder's lines, and what this file needs besides.
    ProcessingSteps steps = file.steps;
    if (options.monoProcessing_ConvertToDualStereo)
        steps = steps.withPreOperation(ProcessingSteps::opMonoToStereo);
    if (file.needsWavConversion)
        steps = steps.withPreOperation(ProcessingSteps::opToWav);
    const QString source = QString::fromStdString(file.source());
    m_workFileSweeper.sweepOnce(QFileInfo(source).absolutePath());
    // Reserved on disk, so that no other writer can take the name.
    const QString workFile = workFileFor(source);
    if (workFile.isEmpty()) {
        failPreProcessing(file, QStringLiteral("cannot create a work file for ") + source, QString());
        file.preDone = true;
        return;
    }
    m_workFileSweeper.sweepOnce(QFileInfo(workFile).absolutePath());
    m_ownOutputs.registerOwnOutput(workFile);
    pre->inputFile = source;
    pre->outputFile = workFile;
    pre->steps = steps;
    if (m_wakeup)
        pre->setFinishedNotice([wakeup = m_wakeup] { wakeup->call(); });
    pre->start();
    file.preProcessor = adoptStage(std::move(pre));
    file.setDetails("Pre processing started");
}

// Returns false only after failPreProcessing() has recorded the reason. True can also mean that
// there was no result to take and that source and destination are unchanged.
bool LocalStages::takePreProcessingResult(QueuedFile &file, const PreProcessing &pre)
{
    const QString workFile = pre.outputFile;
    const QFileInfo work(workFile);
    if (!work.exists())
        return true;
    // The work file was reserved empty, so a size of 0 shows that nothing was written to it.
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
    // Tests a single bit: 2 and 6 ask for a separate file, 4 does not. With the suffix "_x",
    // "take.one.mp3" becomes "take.one_x.wav", as completeBaseName() cuts only the last extension.
    if ((options.preProcessing_Result & 2) || uploadCopyOnly) {
        newSource = input.absolutePath() + QLatin1Char('/') + input.completeBaseName() + suffix
                    + QStringLiteral(".wav");
        file.deleteSourceWhenDone = options.preProcessing_Result == 6;
    } else if (file.needsWavConversion) {
        // The extension is added, not exchanged, so "song.mp3" gives "song.mp3.wav" beside the
        // original.
        newSource = pre.inputFile + QStringLiteral(".wav");
    }

    if (newSource.isEmpty()) {
        // "Replace original file".
        newSource = QDir::toNativeSeparators(pre.inputFile);
        m_ownOutputs.registerOwnOutput(newSource);
        if (!replaceWithWorkFile(workFile, newSource)) {
            failPreProcessing(file, QStringLiteral("cannot replace ") + newSource, workFile);
            return false;
        }
    } else {
        // A free name is needed because the rename below fails on an existing file.
        newSource = ywutil::uniqueFileName(QDir::toNativeSeparators(newSource));
        if (!newSource.isEmpty())
            m_ownOutputs.registerOwnOutput(newSource);
        if (newSource.isEmpty() || !QFile::rename(workFile, newSource)) {
            failPreProcessing(file, QStringLiteral("cannot rename the work file ") + workFile, workFile);
            return false;
        }
    }
    file.setSource(newSource.toStdString());

    const QString destination = ywutil::uniqueFileName(
        QDir::toNativeSeparators(ywutil::pathWithSuffix(QString::fromStdString(file.destination()), suffix)));
    // Without a free name the old destination stays, and the result still counts as taken, since
    // the source has already been switched.
    if (!destination.isEmpty()) {
        file.setDestination(destination.toStdString());
        m_ownOutputs.registerOwnOutput(destination);
    }
    return true;
}

void LocalStages::postProcessingStep(QueuedFile &file)
{
    if (file.postDone)
        return;
    if (!file.postProcessor) {
        startPostProcessing(file);
        return;
    }

    PostProcessing &post = *file.postProcessor;
    const QString status = post.currentStatus();
    file.setDetails(status.toStdString());
    const PassProgress::Figures figures = post.progress();
    StepProgress progress;
    progress.step = StepProgress::PostProcessing;
    progress.done = figures.done;
    progress.total = figures.total;
    file.setProgress(progress);
    if (!post.isFinished())
        return;
    takePostProcessingResult(file);
    // A result that could not be written (a full disk) fails the file with
    // the reason; what was downloaded and written stays. Failed before it
    // is marked done, so that the pass never takes it for a finished file.
    const QStringList writeErrors = post.writeErrors();
    if (!writeErrors.isEmpty())
        file.fail("Error post processing: " + writeErrors.constFirst().toStdString(), true);
    file.postProcessor.reset();
    file.postDone = true;
}

void LocalStages::startPostProcessing(QueuedFile &file)
{
    const FileOptions &options = file.options;
    qCDebug(lcQueue) << "Post processing starting at tmr_queue_tick";
    auto post = std::make_unique<PostProcessing>();
    post->inputFile = QString::fromStdString(file.destination());
    post->steps = file.steps;
    post->isVideo = options.videoNormCustomSettings;
    post->truePeakCeiling = options.postProcessing_TruePeakCeiling;
    if (file.monoConverted) {
        post->convertToMono = true;
        post->keepStereo = options.monoProcessing_KeepConverted;
    }
    if (m_wakeup)
        post->setFinishedNotice([wakeup = m_wakeup] { wakeup->call(); });
    post->start();
    file.postProcessor = adoptStage(std::move(post));
    file.setDetails("Post processing started");
}

void LocalStages::takePostProcessingResult(QueuedFile &file)
{
    const PostProcessing &post = *file.postProcessor;
    // Every result gets its final ".wav" name; one whose rename fails is
    // left where it is and never deleted below.
    file.additionalOutputs.clear();
    file.additionalOutputFigures.clear();
    file.additionalOutputTargets.clear();
    const auto figuresOf = [&post](const QString &output) {
        for (const PostProcessing::Result &result : post.results())
            if (result.output == output)
                return PostProcessing::describe(result).toStdString();
        return std::string();
    };
    QStringList kept;
    for (const PostProcessing::Output &made : post.outputs()) {
        const QString &output = made.file;
        const QString name = ywutil::uniqueFileName(output.left(output.size() - 3) + QStringLiteral("wav"));
        if (!name.isEmpty()) {
            m_ownOutputs.registerOwnOutput(name);
            if (QFile::rename(output, name)) {
                file.additionalOutputs.push_back(name.toStdString());
                file.additionalOutputFigures.push_back(figuresOf(output));
                file.additionalOutputTargets.push_back(made.step);
                continue;
            }
        }
        qCWarning(lcQueue) << "Cannot rename the post-processing result" << output;
        kept.append(output);
    }
    const auto isKept = [&kept](const QString &path) {
        return std::any_of(kept.begin(), kept.end(), [&path](const QString &k) { return ywutil::isSamePath(k, path); });
    };
    const QString destination = QString::fromStdString(file.destination());
    if (!file.additionalOutputs.empty() && !isKept(destination)) {
        QFile::remove(destination);
        file.setDestination(std::string());
    } else if (file.additionalOutputs.empty() && kept.isEmpty() && !post.converted() && post.writeErrors().isEmpty()) {
        keepDownloadAsResult(file);
    }
    if (post.converted() && !isKept(post.convertedFile()))
        QFile::remove(post.convertedFile());
}

void LocalStages::keepDownloadAsResult(QueuedFile &file)
{
    // Nothing was normalised (every target refused, or only the WAV
    // conversion asked for post-processing) and nothing failed to be
    // written: the download is the result, and gets the final name its
    // intermediate one stood in for.
    const QString download = QString::fromStdString(file.destination());
    if (!download.endsWith(QLatin1String(".tmp")) || !QFileInfo::exists(download))
        return;
    const QString name = ywutil::uniqueFileName(ywutil::changeExtension(download, QStringLiteral("wav")));
    if (name.isEmpty())
        return;
    m_ownOutputs.registerOwnOutput(name);
    if (QFile::rename(download, name))
        file.setDestination(name.toStdString());
    else
        qCWarning(lcQueue) << "Cannot rename the downloaded result" << download;
}

// A stage still running is left alone; a later call releases it once it has finished.
void LocalStages::releaseFinishedStages(QueuedFile &file)
{
    if (file.preProcessor && file.preProcessor->isFinished()) {
        // Its result is not wanted any more; the reserved work file goes.
        QFile::remove(file.preProcessor->outputFile);
        file.preProcessor.reset();
    }
    if (file.postProcessor && file.postProcessor->isFinished())
        file.postProcessor.reset();
}
