#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <vector>

// Small 16-bit PCM WAV files the tests make themselves: a quiet 440 Hz tone
// in every channel, which the development service accepts as audio, or
// samples of the test's own.
namespace testwav {

// Interleaved samples, full scale 1.0 (rounded, clipped to 16 bits).
inline bool writeSamples(const QString &path, const std::vector<float> &samples, int channels = 1, int rate = 48000)
{
    const quint32 dataBytes = quint32(samples.size()) * 2;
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
    for (float s : samples)
        u16(quint16(qint16(std::lround(std::fmax(-32768.0, std::fmin(32767.0, double(s) * 32768.0))))));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A sine of the frequency in every channel; amplitude full scale 1.0.
inline std::vector<float> sine(double seconds, double amplitude, int channels = 1, int rate = 48000,
                               double frequency = 997.0)
{
    const auto frames = std::size_t(seconds * rate);
    std::vector<float> s(frames * std::size_t(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            s[f * std::size_t(channels) + std::size_t(c)] = float(amplitude * std::sin(2.0 * M_PI * frequency * double(f) / rate));
    return s;
}

inline bool write(const QString &path, double seconds, int channels = 2, int rate = 44100)
{
    // 8000 of 32768, truncated towards zero as the tests always had it.
    const auto frames = quint32(seconds * rate);
    std::vector<float> s(std::size_t(frames) * std::size_t(channels));
    for (quint32 f = 0; f < frames; ++f) {
        const auto v = qint16(8000.0 * std::sin(2.0 * M_PI * 440.0 * f / rate));
        for (int c = 0; c < channels; ++c)
            s[std::size_t(f) * std::size_t(channels) + std::size_t(c)] = float(v) / 32768.0f;
    }
    return writeSamples(path, s, channels, rate);
}

// A recording finished a minute ago, moved into place from scratchFolder
// (on the same file system): a folder scan takes it at the first look,
// without the quiet period of a file still being written.
inline bool arrive(const QString &path, double seconds, const QString &scratchFolder)
{
    const QString made = QDir(scratchFolder).filePath(QFileInfo(path).fileName());
    if (!write(made, seconds))
        return false;
    QFile file(made);
    const bool backdated = file.open(QIODevice::ReadWrite)
                           && file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    file.close();
    return backdated && QFile::rename(made, path);
}

} // namespace testwav
