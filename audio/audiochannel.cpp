#include "audio/audiochannel.h"

#include "audio/audioencoder.h"
#include "audio/audioerror.h"
#include "audio/samplefmt.h"

#include <new>

namespace audiolib {

AudioChannel::~AudioChannel()
{
    // A writer must not keep a pointer to a channel that is gone; the writer
    // itself still completes its file on stop() or destruction.
    detachEncoder();
}

void AudioChannel::detachEncoder()
{
    if (m_encoder)
        m_encoder->detach();
}

bool AudioChannel::fail(int code)
{
    m_error = code;
    setLastError(code);
    return false;
}

void AudioChannel::setGain(float gain)
{
    m_gain = gain;
}

std::int64_t AudioChannel::read(void *buffer, std::uint32_t bytes)
{
    if (!isOpen()) {
        fail(HandleError);
        return -1;
    }
    if (bytes == 0)
        return 0;
    const ChannelInfo ci = info();
    const std::uint32_t frameBytes = ci.bytesPerFrame();
    const std::int64_t frames = bytes / frameBytes;
    if (!buffer || frames == 0) {
        fail(ArgumentError);
        return -1;
    }

    // Integer sources hold no NaN or infinity, so only float data is checked.
    const bool sanitise = m_nonFiniteAsSilence && (ci.sourceIsFloat || ci.sourceBits == 0);
    std::int64_t got = 0;
    if (m_gain == 1.0f && (ci.floatSamples || !sanitise)) {
        got = readFrames(buffer, frames, ci.floatSamples);
        if (got > 0 && sanitise)
            m_nonFinite += samplefmt::zeroNonFinite(static_cast<float *>(buffer), std::size_t(got) * ci.channels);
    } else if (ci.floatSamples) {
        got = readFrames(buffer, frames, true);
        auto *f = static_cast<float *>(buffer);
        if (got > 0 && sanitise)
            m_nonFinite += samplefmt::zeroNonFinite(f, std::size_t(got) * ci.channels);
        for (std::int64_t i = 0, n = got * ci.channels; i < n; ++i)
            f[i] *= m_gain;
    } else {
        // Scale before rounding so a 24-bit or float source keeps its detail.
        const std::size_t samples = std::size_t(frames) * ci.channels;
        try {
            if (m_scratch.size() < samples)
                m_scratch.resize(samples);
        } catch (const std::bad_alloc &) {
            fail(MemoryError);
            return -1;
        }
        got = readFrames(m_scratch.data(), frames, true);
        if (got > 0 && sanitise)
            m_nonFinite += samplefmt::zeroNonFinite(m_scratch.data(), std::size_t(got) * ci.channels);
        if (got > 0)
            samplefmt::floatToInt16(m_scratch.data(), static_cast<std::int16_t *>(buffer),
                                    std::size_t(got) * ci.channels, m_gain);
    }
    if (got < 0)
        return -1;

    const std::int64_t delivered = got * frameBytes;
    if (delivered > 0 && m_encoder && !m_encoder->encode(buffer, std::uint32_t(delivered))) {
        fail(m_encoder->errorCode());
        return -1;
    }
    return delivered;
}

} // namespace audiolib
