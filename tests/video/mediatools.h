#pragma once

// Small media fixtures for the video tests: clips made by ffmpeg itself and
// stream facts read back with ffprobe.

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mediatools {

inline QByteArray run(const QString &tool, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(tool), arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

inline bool ffmpeg(const QStringList &arguments)
{
    int code = -1;
    run(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-nostdin", "-y"} + arguments, &code);
    return code == 0;
}

// Two seconds of test picture (mpeg4) and a 440 Hz tone (aac, 44100 Hz, mono).
inline bool makeClip(const QString &path)
{
    return ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "mpeg4", "-c:a", "aac",
                   path});
}

// A tone as 16-bit WAV with the given rate and channel count.
inline bool makeTone(const QString &path, int frequency, int sampleRate, int channels)
{
    return ffmpeg({"-f", "lavfi", "-i",
                   QStringLiteral("sine=frequency=%1:sample_rate=%2").arg(frequency).arg(sampleRate), "-t", "2",
                   "-ac", QString::number(channels), "-c:a", "pcm_s16le", path});
}

inline QJsonArray streams(const QString &path)
{
    const QByteArray json = run(QStringLiteral("ffprobe"),
                                {"-v", "error", "-show_streams", "-of", "json", path});
    return QJsonDocument::fromJson(json).object().value("streams").toArray();
}

inline QJsonObject firstStream(const QString &path, const QString &type)
{
    for (const auto &value : streams(path)) {
        if (value.toObject().value("codec_type").toString() == type)
            return value.toObject();
    }
    return QJsonObject();
}

// MD5 of the video stream's packets: equal for a stream copied unchanged.
inline QByteArray videoStreamDigest(const QString &path)
{
    return run(QStringLiteral("ffmpeg"),
               {"-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-c", "copy", "-f", "md5", "-"})
        .trimmed();
}

// Largest sample magnitude of a 16-bit PCM WAV file, -1 when unreadable.
inline int wavPeak(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = file.readAll();
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        return -1;
    qsizetype at = 12;
    while (at + 8 <= data.size()) {
        quint32 size = 0;
        std::memcpy(&size, data.constData() + at + 4, 4);
        if (data.mid(at, 4) == "data") {
            int peak = 0;
            const qsizetype end = std::min<qsizetype>(data.size(), at + 8 + size);
            for (qsizetype i = at + 8; i + 1 < end; i += 2) {
                qint16 sample = 0;
                std::memcpy(&sample, data.constData() + i, 2);
                peak = std::max(peak, std::abs(int(sample)));
            }
            return peak;
        }
        at += 8 + size + (size & 1);
    }
    return -1;
}

} // namespace mediatools
