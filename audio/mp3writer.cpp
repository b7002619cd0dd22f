/*
 * Compresses a channel's PCM blocks into an MP3 file with LAME. start() checks the options and
 * format, attaches, configures LAME and creates the file; every failure after a successful
 * attach() detaches again. encode() then turns each block into MP3 bytes in a reused buffer, and
 * finish() drains LAME, completes the header frame and closes the file. Outside start(), m_lame is
 * set only while an output is open, and encode() and finish() refuse to work without it.
 */
#include "audio/mp3writer.h"

#include "audio/audiochannel.h"
#include "audio/samplefmt.h"

#include <lame/lame.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace audiolib {

// Either member may still be null, so resetting m_lame also cleans up a start() that got only part
// of the way.
struct Mp3Writer::Lame {
    lame_global_flags *gfp = nullptr;
    std::FILE *file = nullptr;
    ~Lame()
    {
        if (gfp)
            lame_close(gfp);
        if (file)
            std::fclose(file);
    }
};

namespace {

// "-bN" (or nothing) to a bitrate in kbit/s; 0 when the text is not that.
int bitrateFromOptions(const std::string &options)
{
    if (options.empty())
        return 128;
    // Three to five characters leave one to three digits, so value stays below 1000 and cannot
    // overflow; "-b160" builds 1, 16, 160.
    if (options.size() < 3 || options.size() > 5 || options.compare(0, 2, "-b") != 0)
        return 0;
    int value = 0;
    for (std::size_t i = 2; i < options.size(); ++i) {
        if (options[i] < '0' || options[i] > '9')
            return 0;
        value = value * 10 + (options[i] - '0');
    }
    static const int allowed[] = { 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320 };
    for (int b : allowed) {
        if (b == value)
            return value;
    }
    return 0;
}

} // namespace

Mp3Writer::Mp3Writer() = default;

Mp3Writer::~Mp3Writer()
{
    // Has to happen here: once the base destructor runs, this class's overrides and m_lame are
    // gone.
    if (isActive())
        stop();
}

std::uint32_t Mp3Writer::version()
{
    return mp3EncoderVersion();
}

bool Mp3Writer::start(AudioChannel &channel, const std::string &options, const std::string &path)
{
    const int bitrate = bitrateFromOptions(options);
    if (bitrate == 0)
        return fail(ArgumentError);
    if (!channel.isOpen())
        return fail(HandleError);
    const ChannelInfo ci = channel.info();
    if (ci.channels < 1 || ci.channels > 2)
        return fail(ArgumentError);
    if (!attach(channel, path))
        return false;
    m_floatIn = ci.floatSamples;
    m_channels = ci.channels;

    try {
        m_lame = std::make_unique<Lame>();
    } catch (const std::bad_alloc &) {
        detach();
        return fail(MemoryError);
    }
    m_lame->gfp = lame_init();
    if (!m_lame->gfp) {
        m_lame.reset();
        detach();
        return fail(EncoderError);
    }
    lame_global_flags *gfp = m_lame->gfp;
    lame_set_in_samplerate(gfp, int(ci.sampleRate));
    lame_set_num_channels(gfp, int(ci.channels));
    lame_set_brate(gfp, bitrate);
    // Mono in, mono out; stereo uses LAME's default joint stereo. Quality,
    // resampling and the output rate stay at LAME's defaults, as with the
    // command line's -b option alone.
    if (ci.channels == 1)
        lame_set_mode(gfp, MONO);
    lame_set_bWriteVbrTag(gfp, 1);
    if (lame_init_params(gfp) < 0) {
        m_lame.reset();
        detach();
        return fail(EncoderError);
    }
    errno = 0;
    // Opened last, because this truncates an existing file, which a failed LAME setup must leave
    // alone. The + gives the read access that lame_mp3_tags_fid needs.
    m_lame->file = std::fopen(path.c_str(), "wb+");
    if (!m_lame->file) {
        m_lame.reset();
        detach();
        return fail(CreateError);
    }
    setOpen(true);
    return true;
}

bool Mp3Writer::writeAll(const unsigned char *data, std::size_t size)
{
    errno = 0;
    if (size && std::fwrite(data, 1, size, m_lame->file) != size)
        return fail(WriteError);
    return true;
}

bool Mp3Writer::encode(const void *data, std::uint32_t bytes)
{
    if (!m_lame)
        return fail(HandleError);
    // LAME counts samples per channel: 4608 bytes of 16-bit stereo are 2304 samples or 1152
    // frames, which need 1440 + 7200 = 8640 bytes of output space.
    const std::size_t samples = bytes / (m_floatIn ? 4u : 2u);
    const int frames = int(samples / m_channels);
    // Worst case from lame.h: 1.25 x samples + 7200 bytes.
    const std::size_t need = std::size_t(frames) * 5 / 4 + 7200;
    try {
        if (m_mp3.size() < need)
            m_mp3.resize(need);
    } catch (const std::bad_alloc &) {
        return fail(MemoryError);
    }
    lame_global_flags *gfp = m_lame->gfp;
    unsigned char *out = m_mp3.data();
    const int outSize = int(m_mp3.size());
    int rc = 0;
    if (m_floatIn) {
        const auto *f = static_cast<const float *>(data);
        rc = m_channels == 2 ? lame_encode_buffer_interleaved_ieee_float(gfp, f, frames, out, outSize)
                             : lame_encode_buffer_ieee_float(gfp, f, nullptr, frames, out, outSize);
    } else {
        auto *s = const_cast<short *>(static_cast<const short *>(data)); // LAME does not write it
        rc = m_channels == 2 ? lame_encode_buffer_interleaved(gfp, s, frames, out, outSize)
                             : lame_encode_buffer(gfp, s, nullptr, frames, out, outSize);
    }
    // A count of 0 is normal: LAME holds samples back until it can complete a frame.
    if (rc < 0)
        return fail(EncoderError);
    return writeAll(out, std::size_t(rc));
}

bool Mp3Writer::finish()
{
    if (!m_lame)
        return false;
    bool ok = true;
    try {
        // The buffer is still empty when no block was encoded, and a flush can need this much
        // room.
        if (m_mp3.size() < 7200)
            m_mp3.resize(7200);
    } catch (const std::bad_alloc &) {
        ok = fail(MemoryError);
    }
    if (ok) {
        const int rc = lame_encode_flush(m_lame->gfp, m_mp3.data(), int(m_mp3.size()));
        ok = rc >= 0 ? writeAll(m_mp3.data(), std::size_t(rc)) : fail(EncoderError);
    }
    if (ok) {
        // Rewrites the first frame with the LAME header (length, delay, padding).
        errno = 0;
        lame_mp3_tags_fid(m_lame->gfp, m_lame->file);
        if (std::fflush(m_lame->file) != 0 || std::ferror(m_lame->file))
            ok = fail(WriteError);
    }
    std::FILE *file = m_lame->file;
    // Taken out of Lame so that its destructor does not close the file a second time. fclose runs
    // even after an earlier error, but its own failure is reported only if nothing failed before.
    m_lame->file = nullptr;
    errno = 0;
    if (std::fclose(file) != 0 && ok)
        ok = fail(WriteError);
    m_lame.reset();
    return ok;
}

void Mp3Writer::closeOutput()
{
    // Closes the file without flushing LAME or completing the header frame; does nothing after
    // finish().
    m_lame.reset();
}

} // namespace audiolib
