/*
 * Implements a byte queue that is read as an audio channel. open() fixes the format and empties
 * the queue, put() appends whole frames in that format, and readFrames() copies them out from
 * m_readPos, converting between 16-bit and float when the reader wants the other one. After the
 * end is marked, put() refuses data until open() succeeds again.
 */
#include "audio/pushstream.h"

#include "audio/samplefmt.h"

#include <cstring>
#include <new>

namespace audiolib {

bool PushStream::open(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t flags)
{
    detachEncoder();
    // Closed before the arguments are checked, so a refused open() leaves the stream closed even
    // if it was open before.
    m_open = false;
    clearError();
    if (sampleRate == 0 || sampleRate > 768000 || channels == 0 || channels > 32
        || (flags & ~std::uint32_t(StreamDecode | StreamFloat)))
        return fail(ArgumentError);
    m_info = ChannelInfo();
    m_info.sampleRate = sampleRate;
    m_info.channels = channels;
    m_info.floatSamples = (flags & StreamFloat) != 0;
    m_info.sourceIsFloat = m_info.floatSamples;
    m_info.sourceBits = m_info.floatSamples ? 32 : 16;
    m_queue.clear();
    m_readPos = 0;
    m_ended = false;
    m_open = true;
    return true;
}

bool PushStream::put(const void *data, std::uint32_t bytes)
{
    if (!m_open || m_ended)
        return fail(HandleError);
    // Zero bytes mark the end whatever the pointer is; a null pointer with a size is an error and
    // does not end the stream.
    if (!data || bytes == 0) {
        if (bytes != 0)
            return fail(ArgumentError);
        m_ended = true;
        return true;
    }
    if (bytes % m_info.bytesPerFrame() != 0)
        return fail(ArgumentError);
    // Drop what has been pulled already so the queue does not grow with the
    // whole run when the caller alternates put and read.
    if (m_readPos == m_queue.size()) {
        // A queue read only in part keeps its consumed bytes until a later put() finds it drained.
        m_queue.clear();
        m_readPos = 0;
    }
    try {
        const auto *p = static_cast<const unsigned char *>(data);
        m_queue.insert(m_queue.end(), p, p + bytes);
    } catch (const std::bad_alloc &) {
        return fail(MemoryError);
    }
    return true;
}

std::int64_t PushStream::readFrames(void *buffer, std::int64_t frames, bool asFloat)
{
    const std::uint32_t frameBytes = m_info.bytesPerFrame();
    const std::int64_t available = std::int64_t(m_queue.size() - m_readPos) / frameBytes;
    const std::int64_t n = frames < available ? frames : available;
    // Zero says that nothing is queued now, whether or not the end has been marked.
    if (n <= 0)
        return 0;
    // Whole frames go in and out, so m_readPos stays on a frame boundary and src is aligned for
    // the sample casts below.
    const unsigned char *src = m_queue.data() + m_readPos;
    const std::size_t samples = std::size_t(n) * m_info.channels;
    if (asFloat == m_info.floatSamples) {
        std::memcpy(buffer, src, std::size_t(n) * frameBytes);
    } else if (asFloat) {
        samplefmt::int16ToFloat(reinterpret_cast<const std::int16_t *>(src), static_cast<float *>(buffer), samples);
    } else {
        samplefmt::floatToInt16(reinterpret_cast<const float *>(src), static_cast<std::int16_t *>(buffer), samples);
    }
    m_readPos += std::size_t(n) * frameBytes;
    return n;
}

} // namespace audiolib
