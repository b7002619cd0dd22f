#pragma once

#include "audio/audiolib.h"

#include <cstdint>
#include <vector>

namespace audiolib {

class AudioEncoder;

// A source of interleaved samples that can be pulled and that a writer can be
// attached to: a file decoder or a push stream.
class AudioChannel
{
public:
    virtual ~AudioChannel();
    AudioChannel(const AudioChannel &) = delete;
    AudioChannel &operator=(const AudioChannel &) = delete;

    virtual bool isOpen() const = 0;
    virtual ChannelInfo info() const = 0;

    // Pulls up to `bytes` bytes of samples into `buffer`: whole frames only
    // (the count is rounded down to a multiple of info().bytesPerFrame()).
    // Returns the bytes delivered, 0 at the end of the data (or, for a push
    // stream, while nothing is queued), -1 on error (the code in errorCode()).
    // A request smaller than one frame is an ArgumentError. The gain is
    // applied, then an attached writer receives exactly the delivered bytes;
    // a writer that fails makes the pull fail with its code.
    std::int64_t read(void *buffer, std::uint32_t bytes);

    // Linear gain applied to every sample pulled from now on (1.0 = none).
    // 16-bit deliveries are scaled before rounding and clipped to the range.
    void setGain(float gain);
    float gain() const { return m_gain; }

    // With `on`, NaN and infinite samples of the source are delivered as 0
    // (before the gain), so that one broken sample cannot poison a filter or
    // a sum; nonFiniteSamples() counts those replaced so far. Off by default.
    void setNonFiniteAsSilence(bool on) { m_nonFiniteAsSilence = on; }
    std::uint64_t nonFiniteSamples() const { return m_nonFinite; }

    // The attached writer, or null.
    AudioEncoder *encoder() const { return m_encoder; }

    int errorCode() const { return m_error; }

protected:
    AudioChannel() = default;

    // Reads up to `frames` whole frames, as float or as 16-bit, into buffer.
    // Returns the frames read, 0 at the end, -1 on error (after fail()).
    virtual std::int64_t readFrames(void *buffer, std::int64_t frames, bool asFloat) = 0;

    bool fail(int code);
    void clearError() { m_error = NoError; }
    void detachEncoder();

private:
    friend class AudioEncoder;

    float m_gain = 1.0f;
    bool m_nonFiniteAsSilence = false;
    std::uint64_t m_nonFinite = 0;
    int m_error = NoError;
    AudioEncoder *m_encoder = nullptr;
    std::vector<float> m_scratch;
};

} // namespace audiolib
