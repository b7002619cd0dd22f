#include "audio/mpegfile.h"

#include "audio/audiolib.h"

#include <mpg123.h>

#include <mutex>

namespace audiolib {

namespace {

// Needed once per process by libmpg123 before 1.27; harmless after that.
bool initLibrary()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = mpg123_init() == MPG123_OK; });
    return ok;
}

} // namespace

MpegFile::MpegFile() = default;

MpegFile::~MpegFile()
{
    if (m_handle) {
        mpg123_close(m_handle);
        mpg123_delete(m_handle);
    }
}

int MpegFile::open(const std::string &path)
{
    if (!initLibrary())
        return UnknownError;
    int error = MPG123_OK;
    m_handle = mpg123_new(nullptr, &error);
    if (!m_handle)
        return error == MPG123_OUT_OF_MEM ? MemoryError : UnknownError;
    // Gapless: the encoder delay and padding a LAME header tells are not
    // audio. Quiet: a damaged frame is our caller's to report, not stderr's.
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);

    // Every rate the library knows, always as 32-bit float: the format the
    // file has, never a resampled or narrowed one.
    mpg123_format_none(m_handle);
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_open(m_handle, path.c_str()) != MPG123_OK)
        return FileFormatError;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0
        || encoding != MPG123_ENC_FLOAT_32)
        return FileFormatError;
    m_rate = std::uint32_t(rate);
    m_channels = std::uint32_t(channels);
    return NoError;
}

std::int64_t MpegFile::frames()
{
    if (m_frames == -2) {
        // The scan walks every frame and seeks back to where decoding stands.
        const off_t length = mpg123_scan(m_handle) == MPG123_OK ? mpg123_length(m_handle) : -1;
        m_frames = length >= 0 ? std::int64_t(length) : -1;
    }
    return m_frames;
}

std::int64_t MpegFile::read(float *out, std::int64_t frames)
{
    if (m_ended)
        return 0;
    const std::size_t frameBytes = sizeof(float) * m_channels;
    auto *bytes = reinterpret_cast<unsigned char *>(out);
    const std::size_t wanted = std::size_t(frames) * frameBytes;
    std::size_t filled = 0;
    while (filled < wanted) {
        size_t done = 0;
        const int result = mpg123_read(m_handle, bytes + filled, wanted - filled, &done);
        filled += done;
        if (result == MPG123_DONE) {
            m_ended = true;
            break;
        }
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(m_handle, &rate, &channels, &encoding);
            // A stream that changes its rate or channels part-way (joined
            // files) cannot go on in one delivery format.
            if (rate != long(m_rate) || channels != int(m_channels))
                return -1;
            continue;
        }
        if (result != MPG123_OK)
            return -1;
        if (done == 0)
            break;
    }
    return std::int64_t(filled / frameBytes);
}

} // namespace audiolib
