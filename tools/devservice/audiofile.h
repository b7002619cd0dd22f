#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

// What the service needs to know about an uploaded file.
struct AudioProbe
{
    bool ok = false;
    double durationSeconds = 0;
    QByteArray contentType; // of the upload, as the service serves it back unchanged
    QString error;
};

// Audio work through libsndfile: recognising an upload and rendering a gain.
class AudioFile
{
public:
    static AudioProbe probe(const QString &path);
    // Writes `input` with `gainDb` applied to `output` as WAV (the sample
    // format kept where WAV can hold it). Stops early when `cancel` is set.
    static bool applyGain(const QString &input, const QString &output, double gainDb,
                          const std::atomic_bool &cancel, QString &error);
};
