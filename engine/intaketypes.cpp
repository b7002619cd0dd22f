#include "engine/intaketypes.h"

#include "video/videosupport.h"
#include "service/webapirequests.h"

#include <QStringList>

namespace intaketypes {

QString refusalOf(const QString &path, bool videosTaken)
{
    if (videoSupport::isVideoFile(path))
        return videosTaken ? QString() : QStringLiteral("videos need ffmpeg, which was not found (File -> Setup)");
    if (!webapirequests::contentTypeFor(webapirequests::extensionOf(path)).isEmpty())
        return QString();
    return QStringLiteral("only WAV and MP3 files (and videos) can be submitted");
}

bool isMediaName(const QString &path)
{
    static const QStringList soundExtensions{
        QStringLiteral("wav"),  QStringLiteral("mp3"), QStringLiteral("flac"), QStringLiteral("ogg"),
        QStringLiteral("oga"),  QStringLiteral("opus"), QStringLiteral("m4a"), QStringLiteral("aac"),
        QStringLiteral("aif"),  QStringLiteral("aiff"), QStringLiteral("aifc"), QStringLiteral("wma"),
        QStringLiteral("alac"), QStringLiteral("ape"), QStringLiteral("wv"),   QStringLiteral("mka"),
        QStringLiteral("mp2"),  QStringLiteral("ac3"), QStringLiteral("amr"),  QStringLiteral("au"),
        QStringLiteral("caf"),  QStringLiteral("w64"), QStringLiteral("rf64"), QStringLiteral("dsf")};
    return videoSupport::isVideoFile(path) || soundExtensions.contains(webapirequests::extensionOf(path));
}

} // namespace intaketypes
