#include "engine/resultaudiocheck.h"

#include "audio/audiodecoder.h"
#include "audio/audiolib.h"

#include <array>

bool resultIsAudio(const QString &path, QString &reason)
{
    audiolib::AudioDecoder decoder;
    if (!decoder.open(path.toStdString(), audiolib::StreamDecode)) {
        reason = QStringLiteral("the file is not audio the client can read (error %1)").arg(decoder.errorCode());
        return false;
    }
    // One frame is enough; the first pull also checks what the decoder
    // announced against what the file holds.
    std::array<char, 8192> buffer{};
    const std::int64_t got = decoder.read(buffer.data(), std::uint32_t(buffer.size()));
    if (got < 0) {
        reason = QStringLiteral("the audio cannot be decoded (error %1)").arg(decoder.errorCode());
        return false;
    }
    if (got == 0) {
        reason = QStringLiteral("the file holds no sound");
        return false;
    }
    return true;
}
