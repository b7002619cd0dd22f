#pragma once

// Small generated audio files for the audio tests, written with libsndfile
// directly so that the code under test does not produce its own fixtures
// (except MP3, which only our writer or the lame program can make).

#include "audio/audiodecoder.h"
#include "audio/mp3writer.h"
#include "audio/pushstream.h"

#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

namespace fixtures {

// Interleaved test signal: channel c is a sine of 440 * (c + 1) Hz with
// amplitude 0.5 / (c + 1), so every channel differs from the others.
inline std::vector<float> signal(int channels, int rate, int frames, float scale = 1.0f)
{
    std::vector<float> s(std::size_t(channels) * frames);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const double w = 2.0 * M_PI * 440.0 * (c + 1) * f / rate;
            s[std::size_t(f) * channels + c] = float(scale * 0.5 / (c + 1) * std::sin(w));
        }
    }
    return s;
}

// Appends `seconds` of a sine with the given peak level (dBFS) per channel
// (the levels repeat over the channels); a level of NaN leaves that channel
// silent.
inline void appendSine(std::vector<float> &out, int channels, int rate, double freq, double seconds,
                       const std::vector<double> &levels, double phaseDegrees = 0.0)
{
    const std::size_t start = out.size() / std::size_t(channels);
    const auto frames = std::size_t(std::llround(seconds * rate));
    out.resize(out.size() + frames * std::size_t(channels));
    for (std::size_t n = 0; n < frames; ++n) {
        const double v = std::sin(2.0 * M_PI * freq * double(start + n) / rate + phaseDegrees * M_PI / 180.0);
        for (int c = 0; c < channels; ++c) {
            const double level = levels[std::size_t(c) % levels.size()];
            out[(start + n) * std::size_t(channels) + std::size_t(c)] =
                std::isnan(level) ? 0.0f : float(std::pow(10.0, level / 20.0) * v);
        }
    }
}

inline bool writeFloats(const std::string &path, int format, int channels, int rate, const std::vector<float> &data)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    // Integer formats: clip values beyond full scale instead of wrapping.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t frames = sf_count_t(data.size() / channels);
    const bool ok = sf_writef_float(f, data.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

inline bool writeShorts(const std::string &path, int channels, int rate, const std::vector<short> &data)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    const sf_count_t frames = sf_count_t(data.size() / channels);
    const bool ok = sf_writef_short(f, data.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

// Whole file as floats through libsndfile; info filled in.
inline std::vector<float> readFloats(const std::string &path, SF_INFO &info)
{
    info = SF_INFO{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return {};
    std::vector<float> out(std::size_t(info.frames) * info.channels);
    out.resize(std::size_t(sf_readf_float(f, out.data(), info.frames)) * info.channels);
    sf_close(f);
    return out;
}

inline std::vector<short> readShorts(const std::string &path, SF_INFO &info)
{
    info = SF_INFO{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return {};
    std::vector<short> out(std::size_t(info.frames) * info.channels);
    out.resize(std::size_t(sf_readf_short(f, out.data(), info.frames)) * info.channels);
    sf_close(f);
    return out;
}

// MP3 made by our writer from a float signal fed through a push stream.
inline bool writeMp3(const std::string &path, int channels, int rate, const std::vector<float> &data)
{
    audiolib::PushStream push;
    if (!push.open(std::uint32_t(rate), std::uint32_t(channels), audiolib::StreamDecode | audiolib::StreamFloat))
        return false;
    audiolib::Mp3Writer mp3;
    if (!mp3.start(push, "-b160", path))
        return false;
    const std::size_t chunk = 4096 * std::size_t(channels);
    std::vector<float> back(chunk);
    for (std::size_t i = 0; i < data.size(); i += chunk) {
        const std::size_t n = std::min(chunk, data.size() - i);
        const auto bytes = std::uint32_t(n * sizeof(float));
        if (!push.put(data.data() + i, bytes) || push.read(back.data(), bytes) != bytes)
            return false;
    }
    return mp3.stop();
}

// Everything a decoder delivers, pulled in 20000-byte chunks like the callers do.
template <typename T>
std::vector<T> pullAll(audiolib::AudioChannel &channel)
{
    std::vector<T> out;
    std::vector<unsigned char> buf(20000);
    for (;;) {
        const std::int64_t got = channel.read(buf.data(), std::uint32_t(buf.size()));
        if (got < 1)
            break;
        const auto *p = reinterpret_cast<const T *>(buf.data());
        out.insert(out.end(), p, p + got / std::int64_t(sizeof(T)));
    }
    return out;
}

} // namespace fixtures
