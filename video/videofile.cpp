/*
 * Deletes a video task's temporary sound file when the task object is destroyed, and puts the
 * task's state into words. The object therefore owns whatever tempAudioPath names at that moment.
 * Both text functions take the name from stateName() and pass it through withProgress(); they
 * differ only in the translation.
 */
#include "video/videofile.h"

#include "video/videolog.h"

#include <QCoreApplication>
#include <QFile>

videoFile::~videoFile()
{
    // A file that is already gone is no failure and is not logged.
    if (tempAudioPath.isEmpty() || !QFile::exists(tempAudioPath))
        return;
    QFile file(tempAudioPath);
    if (file.remove())
        qCDebug(lcVideo) << "~videoFile: File removed successfully";
    else
        qCDebug(lcVideo).noquote() << QStringLiteral("~videoFile: Failed to remove file: ") + file.errorString();
}

namespace {

// The state names of the video list; English in the log and in
// brivasto-watch, translated where the window shows them.
const char *stateName(qint32 state)
{
    // QT_TRANSLATE_NOOP only marks a text for translation and yields it unchanged. Its context
    // must stay the same as in shownStateText(), or the lookup finds nothing and the English name
    // is shown.
    switch (state) {
    case videoFile::WaitingToExtract: return QT_TRANSLATE_NOOP("videoFile", "waitingA");
    case videoFile::Extracting: return QT_TRANSLATE_NOOP("videoFile", "extractingAudio");
    case videoFile::ExtractedAudioReady: return QT_TRANSLATE_NOOP("videoFile", "extractedAudioReady");
    case videoFile::WaitingForProcessedAudio: return QT_TRANSLATE_NOOP("videoFile", "waitingForProcessedAudio");
    case videoFile::WaitingToEncode: return QT_TRANSLATE_NOOP("videoFile", "waitingB");
    case videoFile::Encoding: return QT_TRANSLATE_NOOP("videoFile", "reencodingVideo");
    case videoFile::Finished: return QT_TRANSLATE_NOOP("videoFile", "finished");
    case videoFile::Cancelled: return QT_TRANSLATE_NOOP("videoFile", "cancelled");
    case videoFile::Error: return QT_TRANSLATE_NOOP("videoFile", "error");
    case videoFile::ErrorExtracting: return QT_TRANSLATE_NOOP("videoFile", "errorExtracting");
    case videoFile::ErrorEncoding: return QT_TRANSLATE_NOOP("videoFile", "errorEncoding");
    default: return QT_TRANSLATE_NOOP("videoFile", "unknown");
    }
}

} // namespace

QString videoFile::stateText() const
{
    return withProgress(QString::fromLatin1(stateName(state)));
}

QString videoFile::shownStateText() const
{
    return withProgress(QCoreApplication::translate("videoFile", stateName(state)));
}

QString videoFile::withProgress(const QString &name) const
{
    // ffmpeg's own progress words follow as they are.
    if (state == Extracting || state == Encoding)
        return name + QStringLiteral(" - ") + statusText;
    // Other states drop statusText, even when it is still set from an earlier step.
    return name;
}
