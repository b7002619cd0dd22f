/*
 * Identifies audio files and renders a gain into a new WAV through libsndfile. Both entry points
 * open files through openFile, whose smart pointer closes the handle on every early return.
 * applyGain streams the input block by block instead of loading it whole, and a false return can
 * leave a partial output file for the caller to deal with.
 */
#include "audiofile.h"

#include <QFile>

#include <sndfile.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct SndfileCloser
{
    // unique_ptr skips its deleter for null, so a failed sf_open never reaches sf_close.
    void operator()(SNDFILE *file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

SndfilePtr openFile(const QString &path, int mode, SF_INFO &info)
{
    return SndfilePtr(sf_open(QFile::encodeName(path).constData(), mode, &info));
}

// WAV keeps the source's sample format when it is one WAV can store;
// everything else becomes 16-bit PCM.
int outputFormat(const SF_INFO &in)
{
    // The mask drops the container and byte order: a 24-bit FLAC becomes a 24-bit WAV, an MP3 a
    // 16-bit one.
    const int subtype = in.format & SF_FORMAT_SUBMASK;
    switch (subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return SF_FORMAT_WAV | subtype;
    default:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    }
}

} // namespace

AudioProbe AudioFile::probe(const QString &path)
{
    AudioProbe result;
    // libsndfile expects a zeroed format field when opening for reading.
    SF_INFO info{};
    SndfilePtr file = openFile(path, SFM_READ, info);
    if (!file) {
        // With no handle to ask, a null argument fetches the error of the failed open.
        result.error = QString::fromUtf8(sf_strerror(nullptr));
        return result;
    }
    // This also protects the division below from a zero sample rate.
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames <= 0) {
        result.error = QStringLiteral("no audio frames");
        return result;
    }
    result.ok = true;
    result.durationSeconds = double(info.frames) / info.samplerate;
    // The type follows the container libsndfile found, not the file name. A readable file of
    // another kind still counts as ok.
    switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
        result.contentType = "audio/wav";
        break;
    case SF_FORMAT_MPEG:
        result.contentType = "audio/mpeg";
        break;
    case SF_FORMAT_FLAC:
        result.contentType = "audio/flac";
        break;
    case SF_FORMAT_OGG:
        result.contentType = "audio/ogg";
        break;
    default:
        result.contentType = "application/octet-stream";
    }
    return result;
}

bool AudioFile::applyGain(const QString &input, const QString &output, double gainDb,
                          const std::atomic_bool &cancel, QString &error)
{
    SF_INFO inInfo{};
    SndfilePtr in = openFile(input, SFM_READ, inInfo);
    if (!in) {
        error = QStringLiteral("cannot read upload: %1").arg(QString::fromUtf8(sf_strerror(nullptr)));
        return false;
    }
    SF_INFO outInfo{};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = inInfo.channels;
    outInfo.format = outputFormat(inInfo);
    SndfilePtr out = openFile(output, SFM_WRITE, outInfo);
    if (!out) {
        error = QStringLiteral("cannot write result: %1").arg(QString::fromUtf8(sf_strerror(nullptr)));
        return false;
    }
    // Without clipping, a boosted sample beyond full scale could wrap around when converted to
    // integers.
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    // Decibels to amplitude: 20 dB gives 10, 0 dB gives 1, -6 dB about 0.5.
    const double factor = std::pow(10.0, gainDb / 20.0);
    constexpr sf_count_t blockFrames = 8192;
    // A frame holds one sample per channel, so stereo needs 16384 doubles.
    std::vector<double> block(size_t(blockFrames) * size_t(inInfo.channels));
    for (;;) {
        if (cancel.load()) {
            error = QStringLiteral("cancelled");
            return false;
        }
        const sf_count_t frames = sf_readf_double(in.get(), block.data(), blockFrames);
        // Zero frames can mean the end or a read error; sf_error after the loop tells them apart.
        if (frames <= 0)
            break;
        const size_t samples = size_t(frames) * size_t(inInfo.channels);
        for (size_t i = 0; i < samples; ++i)
            block[i] *= factor;
        if (sf_writef_double(out.get(), block.data(), frames) != frames) {
            error = QStringLiteral("cannot write result: %1").arg(QString::fromUtf8(sf_strerror(out.get())));
            return false;
        }
    }
    if (sf_error(in.get()) != SF_ERR_NO_ERROR) {
        error = QStringLiteral("cannot read upload: %1").arg(QString::fromUtf8(sf_strerror(in.get())));
        return false;
    }
    // Closing writes the header sizes; a failure there is a broken file too.
    if (sf_close(out.release()) != 0) {
        error = QStringLiteral("cannot finish result file");
        return false;
    }
    return true;
}
