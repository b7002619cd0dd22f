#pragma once

#include <QByteArray>
#include <QString>

// What a downloaded result holds, so that it is saved under the extension of
// its content and not only of its source: the service may answer an MP3
// upload with WAV, and WAV bytes under a ".mp3" name play nowhere.
namespace resultformat {

// "wav", "mp3", "flac" or "ogg" from the file's first bytes; empty when
// they say none of these.
QString fromHead(const QByteArray &head);
// The same from a Content-Type ("audio/wav; ...", "audio/mpeg"); empty for
// anything else.
QString fromContentType(const QByteArray &contentType);

// The name the result is to have: target with the content's extension when
// target names another audio format (".mp3" holding WAV becomes ".wav").
// Targets with another extension (".tmp" work files of the local stages)
// and results of unknown content keep their name.
QString targetFor(const QString &target, const QString &content);

} // namespace resultformat
