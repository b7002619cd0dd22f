#include "audiodecoder.h"

#include "audioerror.h"
#include "mpegscan.h"
#include "samplefmt.h"

#include <sndfile.h>

#include <cstdio>
#include <new>
#include <vector>

namespace audiolib {

struct AudioDecoder::Source {
    SNDFILE *file = nullptr;
    bool readShorts = false; // integer source of 16 bits or less: libsndfile gives exact values
    std::vector<float> floats;
    ~Source()
    {
        if (file)
            sf_close(file);
    }
};

namespace {

std::uint32_t sourceBitsOf(int format, bool &isFloat)
{
    isFloat = false;
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    case SF_FORMAT_FLOAT:
        isFloat = true;
        return 32;
    case SF_FORMAT_DOUBLE:
        isFloat = true;
        return 64;
    default:
        return 0; // compressed: Vorbis, Opus, MPEG, ADPCM, ...
    }
}

bool isMpeg(int format)
{
    return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
}

} // namespace

AudioDecoder::AudioDecoder() = default;

AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::open(const std::string &path, std::uint32_t flags)
{
    close();
    clearError();
    if (flags & ~std::uint32_t(StreamDecode | StreamFloat | StreamPrescan))
        return fail(ArgumentError);

    // Tell "cannot read the file" apart from "not audio" without relying on
    // libsndfile's process-wide error of failed opens.
    if (std::FILE *probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        return fail(FileOpenError);
    }

    std::unique_ptr<Source> source;
    try {
        source = std::make_unique<Source>();
    } catch (const std::bad_alloc &) {
        return fail(MemoryError);
    }
    SF_INFO sfinfo{};
    source->file = sf_open(path.c_str(), SFM_READ, &sfinfo);
    if (!source->file)
        return fail(FileFormatError);
    if (sfinfo.channels <= 0 || sfinfo.samplerate <= 0)
        return fail(FileFormatError);

    ChannelInfo ci;
    ci.sampleRate = std::uint32_t(sfinfo.samplerate);
    ci.channels = std::uint32_t(sfinfo.channels);
    ci.floatSamples = (flags & StreamFloat) != 0;
    ci.sourceBits = sourceBitsOf(sfinfo.format, ci.sourceIsFloat);
    source->readShorts = !ci.sourceIsFloat && ci.sourceBits > 0 && ci.sourceBits <= 16;

    std::int64_t frames = sfinfo.frames;
    // Without a LAME/Xing header an MP3's length is only estimated from its
    // size; count its frames when the caller needs the exact length.
    if (isMpeg(sfinfo.format) && (flags & StreamPrescan)) {
        const std::int64_t counted = mpegscan::decodedFrames(path);
        if (counted >= 0)
            frames = counted;
    }
    if (frames < 0 || frames == SF_COUNT_MAX)
        frames = -1;

    m_source = std::move(source);
    m_path = path;
    m_info = ci;
    m_frames = frames;
    m_position = 0;
    return true;
}

void AudioDecoder::close()
{
    detachEncoder();
    m_source.reset();
    m_path.clear();
    m_info = ChannelInfo();
    m_frames = 0;
    m_position = 0;
}

bool AudioDecoder::isOpen() const
{
    return m_source != nullptr;
}

ChannelInfo AudioDecoder::info() const
{
    return m_info;
}

std::int64_t AudioDecoder::lengthBytes() const
{
    if (!m_source) {
        setLastError(HandleError);
        return -1;
    }
    if (m_frames < 0) {
        setLastError(NotAvailableError);
        return -1;
    }
    return m_frames * m_info.bytesPerFrame();
}

std::int64_t AudioDecoder::positionBytes() const
{
    if (!m_source) {
        setLastError(HandleError);
        return -1;
    }
    return m_position * m_info.bytesPerFrame();
}

std::int64_t AudioDecoder::readFrames(void *buffer, std::int64_t frames, bool asFloat)
{
    SNDFILE *file = m_source->file;
    sf_count_t got = 0;
    if (asFloat) {
        got = sf_readf_float(file, static_cast<float *>(buffer), frames);
    } else if (m_source->readShorts) {
        got = sf_readf_short(file, static_cast<short *>(buffer), frames);
    } else {
        // Our own rounding and clipping: libsndfile's float-to-short path
        // truncates or wraps depending on the format.
        const std::size_t samples = std::size_t(frames) * m_info.channels;
        try {
            if (m_source->floats.size() < samples)
                m_source->floats.resize(samples);
        } catch (const std::bad_alloc &) {
            fail(MemoryError);
            return -1;
        }
        got = sf_readf_float(file, m_source->floats.data(), frames);
        if (got > 0)
            samplefmt::floatToInt16(m_source->floats.data(), static_cast<std::int16_t *>(buffer),
                                    std::size_t(got) * m_info.channels);
    }
    if (got < 0 || (got == 0 && sf_error(file) != SF_ERR_NO_ERROR)) {
        fail(DecodeError);
        return -1;
    }
    m_position += got;
    return got;
}

} // namespace audiolib
