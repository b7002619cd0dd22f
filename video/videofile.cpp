#include "video/videofile.h"

#include "video/videolog.h"

#include <QFile>

videoFile::~videoFile()
{
    if (tempAudioPath.isEmpty() || !QFile::exists(tempAudioPath))
        return;
    QFile file(tempAudioPath);
    if (file.remove())
        qCDebug(lcVideo) << "~videoFile: File removed successfully";
    else
        qCDebug(lcVideo).noquote() << QStringLiteral("~videoFile: Failed to remove file: ") + file.errorString();
}

QString videoFile::stateText() const
{
    switch (state) {
    case WaitingToExtract: return QStringLiteral("waitingA");
    case Extracting: return QStringLiteral("extractingAudio - ") + statusText;
    case ExtractedAudioReady: return QStringLiteral("extractedAudioReady");
    case WaitingForProcessedAudio: return QStringLiteral("waitingForProcessedAudio");
    case WaitingToEncode: return QStringLiteral("waitingB");
    case Encoding: return QStringLiteral("reencodingVideo - ") + statusText;
    case Finished: return QStringLiteral("finished");
    case Cancelled: return QStringLiteral("cancelled");
    case Error: return QStringLiteral("error");
    case ErrorExtracting: return QStringLiteral("errorExtracting");
    case ErrorEncoding: return QStringLiteral("errorEncoding");
    default: return QStringLiteral("unknown");
    }
}
