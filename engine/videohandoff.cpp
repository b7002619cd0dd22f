#include "engine/videohandoff.h"

#include "engine/deleterequests.h"
#include "engine/ownoutputs.h"
#include "queue/queuedfile.h"
#include "queue/queuelog.h"
#include "video/videofile.h"
#include "video/videosupport.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// The normalisation post-processing reported for the extra output at index;
// not usable when it reported none.
ProcessingSteps::Normalization targetOf(const QueuedFile &file, std::size_t index)
{
    return index < file.additionalOutputTargets.size() ? file.additionalOutputTargets[index]
                                                       : ProcessingSteps::Normalization();
}

} // namespace

VideoHandOff::VideoHandOff(videoSupport &videos, const OwnOutputs &ownOutputs, DeleteRequests &deleteRequests)
    : m_videos(videos)
    , m_ownOutputs(ownOutputs)
    , m_deleteRequests(deleteRequests)
{
}

void VideoHandOff::videoHandOff(videoFile *task, QueuedFile *file)
{
    if (!task || !file)
        return;
    const QString nameTemplate = QStringLiteral(" - {presetName} {time}");
    const QString presetName = QString::fromStdString(file->preset);
    const QString extractedAudio = QString::fromStdString(file->originalSource());
    const FileOptions &options = file->options;

    QStringList outputs{QString::fromStdString(file->destination())};
    for (const std::string &extra : file->additionalOutputs)
        outputs.append(QString::fromStdString(extra));

    // Whether the waiting task itself got audio. Post-processing leaves its
    // results as extra outputs only (the destination emptied); the first of
    // them then goes to the task, so the task does not wait for ever.
    bool taskServed = false;
    for (int i = 0; i < outputs.size(); ++i) {
        const QString &output = outputs.at(i);
        if (output.isEmpty())
            continue;
        file->handedToVideo = true;
        if (i == 0) {
            const QString result =
                videoResultPath(task->sourcePath, output, nameTemplate, presetName, false, QString());
            qCDebug(lcQueue).noquote() << "Re encode" << result;
            if (!result.isEmpty() && m_videos.setProcessedAudio(extractedAudio, output, result))
                taskServed = true;
            continue;
        }

        // With settings of its own for the video, only outputs made for it
        // go; otherwise the outputs of every file's own targets.
        const ProcessingSteps::Normalization made = targetOf(*file, std::size_t(i - 1));
        const bool madeForThis = made.isUsable() && made.videoOnly == options.videoNormCustomSettings;
        if (options.videoNormCustomSettings && !madeForThis)
            continue;
        const QString folderTag = options.dedicatedVideoFolder && madeForThis ? made.folderTag() : QString();
        const QString result = videoResultPath(task->sourcePath, output, nameTemplate, presetName, true, folderTag);
        qCDebug(lcQueue).noquote() << QStringLiteral("Re encode 2: ") + result;
        if (result.isEmpty())
            continue;
        if (!taskServed && task->state == videoFile::WaitingForProcessedAudio) {
            task->processedAudioPath = output;
            task->outputVideoPath = result;
            task->state = videoFile::WaitingToEncode;
            taskServed = true;
        } else {
            m_videos.addMuxCopy(extractedAudio, output, result, *task);
        }
        if (made.videoOnly) {
            // Made for the video only: it goes once the video is written.
            m_deleteRequests.add(output);
            qCDebug(lcQueue).noquote() << QStringLiteral("Delete Request added: ") + output;
        }
    }
    if (!taskServed && task->state == videoFile::WaitingForProcessedAudio) {
        qCWarning(lcQueue).noquote() << "No processed audio for the video:" << task->sourcePath;
        task->state = videoFile::Error;
    }
}

QString VideoHandOff::videoResultPath(const QString &videoPath, const QString &audioPath,
                                      const QString &nameTemplate, const QString &presetName, bool takeSuffix,
                                      const QString &folderTag) const
{
    const QFileInfo audio(audioPath);
    QString folder = audio.absolutePath();
    if (!folderTag.isEmpty()) {
        const QString dedicated = folder + QStringLiteral("/Video ") + folderTag;
        if (QDir().mkpath(dedicated))
            folder = dedicated;
        else
            qCWarning(lcQueue).noquote() << "Failed to create dedicated folder:" << dedicated;
    }

    const QFileInfo video(videoPath);
    QString extra;
    if (takeSuffix) {
        // The distinguishing end of an extra output's name ("-19 lufs").
        const QString audioBase = audio.completeBaseName();
        const int dash = audioBase.lastIndexOf(QLatin1Char('-'));
        if (dash > 0)
            extra = audioBase.mid(dash);
    }
    const QString stem = video.completeBaseName() + ywutil::expandSuffixTemplate(nameTemplate, presetName);
    return reserveVideoResult(folder, stem, stem + extra + QLatin1Char('.') + video.suffix(), video.suffix());
}

QString VideoHandOff::reserveVideoResult(const QString &folder, const QString &stem, const QString &firstName,
                                         const QString &extension) const
{
    // Only a name that did not exist is ever created. It keeps the
    // permissions the user's umask gives: a video that anyone on the machine
    // may rewrite is nothing a user asked for, and ffmpeg needs only the
    // owner's write right.
    QString path;
    for (int n = firstName.isEmpty() ? 1 : 0; n < 100000; ++n) {
        path = QDir::toNativeSeparators(
            folder + QLatin1Char('/')
            + (n == 0 ? firstName : stem + QStringLiteral(" - ") + QString::number(n) + QLatin1Char('.') + extension));
        if (QFileInfo::exists(path))
            continue;
        m_ownOutputs.registerOwnOutput(path);
        QFile reserved(path);
        if (reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            reserved.close();
            return path;
        }
        if (QFileInfo::exists(path))
            continue; // taken between the check and the creation
        // ffmpeg will report the folder it cannot write to.
        qCWarning(lcQueue).noquote() << "An error occurred while creating the file or setting its permissions."
                                     << path << reserved.errorString();
        return path;
    }
    qCWarning(lcQueue).noquote() << "No free name for a processed video in" << folder;
    return QString();
}
