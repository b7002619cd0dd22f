#include "audio/wavwriter.h"

#include "audio/audiochannel.h"
#include "audio/samplefmt.h"

#include <sndfile.h>

#include <cerrno>
#include <new>

namespace audiolib {

struct WavWriter::Output {
    SNDFILE *file = nullptr;
    std::uint32_t channels = 0;
    ~Output()
    {
        if (file)
            sf_close(file);
    }
};

WavWriter::WavWriter() = default;

WavWriter::~WavWriter()
{
    // Like closing a stream: what was pulled so far becomes a complete file.
    if (isActive())
        stop();
}

bool WavWriter::start(AudioChannel &channel, const std::string &path, std::uint32_t flags)
{
    if (flags != WavNative && flags != WavInt16 && flags != WavAsSource)
        return fail(ArgumentError);
    if (!attach(channel, path))
        return false;
    const ChannelInfo ci = channel.info();
    m_floatIn = ci.floatSamples;
    int subtype = SF_FORMAT_PCM_16;
    if (m_floatIn && flags == WavNative) {
        subtype = SF_FORMAT_FLOAT;
    } else if (m_floatIn && flags == WavAsSource) {
        const ChannelInfo source = m_haveSource ? m_source : ci;
        if (source.sourceIsFloat)
            subtype = source.sourceBits > 32 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT;
        else if (source.sourceBits == 8)
            subtype = SF_FORMAT_PCM_U8;
        else if (source.sourceBits == 24)
            subtype = SF_FORMAT_PCM_24;
        else if (source.sourceBits == 32)
            subtype = SF_FORMAT_PCM_32;
    }
    // 16-bit output goes through our own rounding (samplefmt), the others
    // through libsndfile's, which clips instead of wrapping around.
    m_floatOut = m_floatIn && subtype != SF_FORMAT_PCM_16;

    SF_INFO sfinfo{};
    sfinfo.samplerate = int(ci.sampleRate);
    sfinfo.channels = int(ci.channels);
    // More than two channels need the extensible header for their layout.
    sfinfo.format = (ci.channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | subtype;
    try {
        m_out = std::make_unique<Output>();
    } catch (const std::bad_alloc &) {
        detach();
        return fail(MemoryError);
    }
    m_out->channels = ci.channels;
    errno = 0;
    m_out->file = sf_open(path.c_str(), SFM_WRITE, &sfinfo);
    if (!m_out->file) {
        m_out.reset();
        detach();
        return fail(CreateError);
    }
    // No PEAK chunk: it would need a second pass over the data at the end.
    sf_command(m_out->file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE)
        sf_command(m_out->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    setOpen(true);
    return true;
}

bool WavWriter::encode(const void *data, std::uint32_t bytes)
{
    if (!m_out || !m_out->file)
        return fail(HandleError);
    const std::size_t samples = bytes / (m_floatIn ? 4u : 2u);
    const sf_count_t frames = sf_count_t(samples / m_out->channels);
    sf_count_t written = 0;
    errno = 0;
    if (m_floatOut) {
        written = sf_writef_float(m_out->file, static_cast<const float *>(data), frames);
    } else if (!m_floatIn) {
        written = sf_writef_short(m_out->file, static_cast<const short *>(data), frames);
    } else {
        try {
            if (m_conv.size() < samples)
                m_conv.resize(samples);
        } catch (const std::bad_alloc &) {
            return fail(MemoryError);
        }
        samplefmt::floatToInt16(static_cast<const float *>(data), m_conv.data(), samples);
        written = sf_writef_short(m_out->file, m_conv.data(), frames);
    }
    if (written != frames)
        return fail(WriteError);
    return true;
}

bool WavWriter::finish()
{
    if (!m_out)
        return false;
    // sf_close rewrites the header sizes; a failure there is a broken file.
    errno = 0;
    const int rc = sf_close(m_out->file);
    m_out->file = nullptr;
    m_out.reset();
    if (rc != 0)
        return fail(WriteError);
    return true;
}

void WavWriter::closeOutput()
{
    // Does nothing after finish(), which has already emptied m_out.
    m_out.reset();
}

} // namespace audiolib
