/*
 * Decides from a path whether a file can be submitted and, if not, why. The reason stays in
 * English until it is shown, because that text is also the key to its translation.
 */
#include "engine/intaketypes.h"

#include "video/videosupport.h"
#include "service/webapirequests.h"

#include <QCoreApplication>
#include <QStringList>

namespace intaketypes {

QString refusalOf(const QString &path, bool videosTaken)
{
    // Videos are settled before the content type is looked up, so without videosTaken the answer
    // is the ffmpeg reason, not the WAV and MP3 one.
    if (videoSupport::isVideoFile(path))
        return videosTaken ? QString()
                           : QStringLiteral(QT_TRANSLATE_NOOP("IntakeTypes",
                                                              "videos need ffmpeg, which was not found (File -> Setup)"));
    if (!webapirequests::contentTypeFor(webapirequests::extensionOf(path)).isEmpty())
        return QString();
    return QStringLiteral(QT_TRANSLATE_NOOP("IntakeTypes", "only WAV and MP3 files (and videos) can be submitted"));
}

QString shownRefusal(const QString &refusal)
{
    // Context and text must match those marked in refusalOf; a text with no translation comes back
    // in English.
    return QCoreApplication::translate("IntakeTypes", refusal.toUtf8().constData());
}

bool isMediaName(const QString &path)
{
    // An extension added here does not make its files submittable: refusalOf never consults this
    // list.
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
