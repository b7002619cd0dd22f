/*
 * Recognises the audio format of a result from its first bytes or its content type, and fits a
 * file name to it. The functions share lower-case extensions as format names, with an empty string
 * for "not recognised", which targetFor() answers by leaving the name alone.
 */
#include "service/resultformat.h"

#include <QFileInfo>
#include <QStringList>

namespace resultformat {

QString fromHead(const QByteArray &head)
{
    // Bytes 4 to 7 hold the chunk size, so the WAVE mark is looked for at offset 8.
    if (head.size() >= 12 && (head.startsWith("RIFF") || head.startsWith("RF64") || head.startsWith("BW64"))
        && head.mid(8, 4) == "WAVE")
        return QStringLiteral("wav");
    if (head.startsWith("ID3"))
        return QStringLiteral("mp3");
    // An MPEG audio frame: eleven set sync bits, a layer that is not 0.
    if (head.size() >= 2 && quint8(head.at(0)) == 0xFF && (quint8(head.at(1)) & 0xE0) == 0xE0
        && (quint8(head.at(1)) & 0x06) != 0)
        return QStringLiteral("mp3");
    if (head.startsWith("fLaC"))
        return QStringLiteral("flac");
    if (head.startsWith("OggS"))
        return QStringLiteral("ogg");
    return QString();
}

QString fromContentType(const QByteArray &contentType)
{
    // Parameters and letter case are dropped: "Audio/MPEG; x=1" becomes "audio/mpeg". An empty
    // header still splits into one empty part, so constFirst() has an element.
    const QByteArray type = contentType.split(';').constFirst().trimmed().toLower();
    if (type == "audio/wav" || type == "audio/x-wav" || type == "audio/wave" || type == "audio/vnd.wave")
        return QStringLiteral("wav");
    if (type == "audio/mpeg" || type == "audio/mp3")
        return QStringLiteral("mp3");
    if (type == "audio/flac" || type == "audio/x-flac")
        return QStringLiteral("flac");
    if (type == "audio/ogg")
        return QStringLiteral("ogg");
    return QString();
}

QString targetFor(const QString &target, const QString &content)
{
    static const QStringList audio{QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("flac"),
                                   QStringLiteral("ogg")};
    const QString named = QFileInfo(target).suffix().toLower();
    // Only a known audio extension is replaced; "take.v2" stays as it is.
    if (content.isEmpty() || !audio.contains(named) || named == content)
        return target;
    // "take.WAV" with content "mp3" loses its last three characters and becomes "take.mp3".
    return target.left(target.size() - named.size()) + content;
}

} // namespace resultformat
