#include "audio/audiodecoder.h"

#include "audio/audioerror.h"
#include "audio/mpegfile.h"
#include "audio/samplefmt.h"

#include <sndfile.h>

#include <cstdio>
#include <new>
#include <vector>

namespace audiolib {

// MPEG audio is decoded by libmpg123, everything else by libsndfile, whose
// own MPEG reading stops at a length estimated from the file size when a VBR
// file has no Xing/LAME header.
struct AudioDecoder::Source {
    SNDFILE *file = nullptr;
    std::unique_ptr<MpegFile> mpeg;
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
    ci.floatSamples = (flags & StreamFloat) != 0;
    std::int64_t frames = sfinfo.frames;
    if (isMpeg(sfinfo.format)) {
        sf_close(source->file);
        source->file = nullptr;
        source->mpeg = std::make_unique<MpegFile>();
        if (const int error = source->mpeg->open(path))
            return fail(error);
        ci.sampleRate = source->mpeg->sampleRate();
        ci.channels = source->mpeg->channels();
        frames = UnknownFrames; // scanned on first use, off the caller's thread
    } else {
        ci.sampleRate = std::uint32_t(sfinfo.samplerate);
        ci.channels = std::uint32_t(sfinfo.channels);
        ci.sourceBits = sourceBitsOf(sfinfo.format, ci.sourceIsFloat);
        source->readShorts = !ci.sourceIsFloat && ci.sourceBits > 0 && ci.sourceBits <= 16;
        if (frames < 0 || frames == SF_COUNT_MAX)
            frames = -1;
    }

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
    const std::int64_t frames = totalFrames();
    if (frames < 0) {
        setLastError(NotAvailableError);
        return -1;
    }
    return frames * m_info.bytesPerFrame();
}

std::int64_t AudioDecoder::totalFrames() const
{
    if (m_frames == UnknownFrames)
        m_frames = m_source->mpeg->frames();
    return m_frames;
}

std::int64_t AudioDecoder::positionBytes() const
{
    if (!m_source) {
        setLastError(HandleError);
        return -1;
    }
    return m_position * m_info.bytesPerFrame();
}

bool AudioDecoder::seekFrame(std::int64_t frame)
{
    if (!m_source || !m_source->file || m_source->mpeg || frame < 0)
        return false;
    const std::int64_t total = totalFrames();
    if (total >= 0 && frame > total)
        return false;
    if (sf_seek(m_source->file, sf_count_t(frame), SEEK_SET) != sf_count_t(frame))
        return false;
    m_position = frame;
    return true;
}

std::int64_t AudioDecoder::readFrames(void *buffer, std::int64_t frames, bool asFloat)
{
    // The length comes first: the end of the data is checked against it.
    const std::int64_t total = totalFrames();
    std::int64_t got = 0;
    if (asFloat) {
        got = readFloats(static_cast<float *>(buffer), frames);
    } else if (m_source->readShorts) {
        got = sf_readf_short(m_source->file, static_cast<short *>(buffer), frames);
        if (got == 0 && sf_error(m_source->file) != SF_ERR_NO_ERROR)
            got = -1;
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
        got = readFloats(m_source->floats.data(), frames);
        if (got > 0)
            samplefmt::floatToInt16(m_source->floats.data(), static_cast<std::int16_t *>(buffer),
                                    std::size_t(got) * m_info.channels);
    }
    // Data that ends before the announced length is a damaged or cut file:
    // every caller would otherwise take the part it got for the whole.
    if (got < 0 || (got == 0 && total >= 0 && m_position < total)) {
        fail(DecodeError);
        return -1;
    }
    m_position += got;
    return got;
}

std::int64_t AudioDecoder::readFloats(float *out, std::int64_t frames)
{
    if (m_source->mpeg)
        return m_source->mpeg->read(out, frames);
    const sf_count_t got = sf_readf_float(m_source->file, out, frames);
    if (got == 0 && sf_error(m_source->file) != SF_ERR_NO_ERROR)
        return -1;
    return got;
}

} // namespace audiolib
