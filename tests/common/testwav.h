#pragma once

#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>

// Small 16-bit PCM WAV files the tests make themselves: a quiet 440 Hz tone
// in every channel, which the development service accepts as audio.
namespace testwav {

inline bool write(const QString &path, double seconds, int channels = 2, int rate = 44100)
{
    const quint32 frames = quint32(seconds * rate);
    const quint32 dataBytes = frames * quint32(channels) * 2;
    QByteArray bytes;
    bytes.reserve(qsizetype(44 + dataBytes));
    const auto u32 = [&bytes](quint32 v) { char b[4]; qToLittleEndian(v, b); bytes.append(b, 4); };
    const auto u16 = [&bytes](quint16 v) { char b[2]; qToLittleEndian(v, b); bytes.append(b, 2); };
    bytes.append("RIFF");
    u32(36 + dataBytes);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    bytes.append("data");
    u32(dataBytes);
    for (quint32 f = 0; f < frames; ++f) {
        const auto v = qint16(8000.0 * std::sin(2.0 * M_PI * 440.0 * f / rate));
        for (int c = 0; c < channels; ++c)
            u16(quint16(v));
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace testwav
