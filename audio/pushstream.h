#pragma once

#include "audio/audiochannel.h"

#include <cstdint>
#include <vector>

namespace audiolib {

// A channel fed by the caller: data put in comes out of the next pulls, in
// order. Used to attach a writer to samples the caller computes itself.
class PushStream final : public AudioChannel
{
public:
    PushStream() = default;
    ~PushStream() override = default;

    // sampleRate 1..768000, channels 1..32, flags: StreamFloat (and the
    // implied StreamDecode) only. False with ArgumentError otherwise.
    bool open(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t flags);

    // Queues whole frames in the stream's own format. put(nullptr, 0) marks
    // the end of the data. False with ArgumentError for a partial frame,
    // HandleError when closed or after the end.
    bool put(const void *data, std::uint32_t bytes);

    bool isOpen() const override { return m_open; }
    bool isEnded() const { return m_ended; }
    std::uint64_t queuedBytes() const { return m_queue.size() - m_readPos; }
    ChannelInfo info() const override { return m_info; }

private:
    std::int64_t readFrames(void *buffer, std::int64_t frames, bool asFloat) override;

    bool m_open = false;
    bool m_ended = false;
    ChannelInfo m_info;
    std::vector<unsigned char> m_queue;
    std::size_t m_readPos = 0;
};

} // namespace audiolib
