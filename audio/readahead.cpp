/*
 * Passes blocks between a reader thread and a caller through two lists of indices. The constructor
 * puts every block on m_free; readLoop takes one, fills it and queues it on m_filled, and next()
 * hands it out and returns it to m_free on the following call. m_mutex guards the lists, flags and
 * peak but not the samples, since a block is in use by one side at a time.
 */
#include "audio/readahead.h"

#include "audio/audiochannel.h"
#include "audio/samplefmt.h"

#include <algorithm>
#include <utility>

// At least two blocks keep m_refill at 1 or more; with 0 the reader would go on with an empty free
// list. The default block holds 1048576 / 8 = 131072 stereo frames.
ReadAhead::ReadAhead(audiolib::AudioChannel &channel, std::uint64_t frames, std::size_t blockBytes,
                     std::size_t depth, Inspector inspect)
    : m_channel(channel)
    , m_total(frames)
    , m_channels(std::max<unsigned>(1, channel.info().channels))
    , m_blockFrames(std::max<std::size_t>(1, blockBytes / (sizeof(float) * m_channels)))
    , m_blocks(std::max<std::size_t>(2, depth))
    , m_refill(m_blocks.size() / 2)
    , m_inspect(std::move(inspect))
{
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        m_blocks[i].samples.resize(m_blockFrames * m_channels);
        m_free.push_back(i);
    }
    m_reader.start([this] { readLoop(); });
}

ReadAhead::~ReadAhead()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, or a reader that has just tested m_stop could miss the notification
        // and sleep on.
        m_stop = true;
    }
    m_spaceFree.notify_all();
    m_dataReady.notify_all();
    m_reader.wait();
}

float ReadAhead::peak() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_peak;
}

bool ReadAhead::failed() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

bool ReadAhead::next(const float *&samples, std::size_t &frames)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_held != None) {
        m_free.push_back(m_held);
        m_held = None;
        // m_free grows by one per call, so equality signals as the count reaches the mark (4 of 8
        // blocks), not on every return.
        if (m_free.size() == m_refill)
            m_spaceFree.notify_all();
    }
    m_dataReady.wait(lock, [this] { return !m_filled.empty() || m_ended; });
    // A read error ends the data at once, even with filled blocks still queued.
    if (m_failed || m_filled.empty())
        return false;
    m_held = m_filled.front();
    m_filled.pop_front();
    samples = m_blocks[m_held].samples.data();
    frames = m_blocks[m_held].frames;
    return true;
}

void ReadAhead::readLoop()
{
    const std::uint32_t frameBytes = std::uint32_t(sizeof(float)) * m_channels;
    std::uint64_t done = 0;
    for (;;) {
        std::size_t index;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_free.empty())
                m_spaceFree.wait(lock, [this] { return m_stop || m_free.size() >= m_refill; });
            if (m_stop)
                return;
            index = m_free.back();
            m_free.pop_back();
        }
        Block &block = m_blocks[index];
        const std::uint64_t want = std::min<std::uint64_t>(m_blockFrames, m_total - done);
        const std::int64_t got = want ? m_channel.read(block.samples.data(), std::uint32_t(want * frameBytes)) : 0;

        // The peak is taken here, while the block is still in the cache and
        // beside the caller's work rather than in its way.
        const float blockPeak =
            got > 0 ? audiolib::samplefmt::raisePeak(0.0f, block.samples.data(), std::size_t(got) / sizeof(float)) : 0.0f;
        if (got > 0 && m_inspect)
            m_inspect(block.samples.data(), std::size_t(got) / frameBytes);

        const std::lock_guard<std::mutex> lock(m_mutex);
        m_peak = std::max(m_peak, blockPeak);
        if (got < 0) {
            m_failed = true;
        } else if (got > 0) {
            block.frames = std::size_t(got) / frameBytes;
            done += block.frames;
            m_filled.push_back(index);
        }
        // This can become true while blocks are still queued; without an error next() hands those
        // out first. A short read alone does not end the run.
        m_ended = got <= 0 || done >= m_total;
        m_dataReady.notify_all();
        if (m_ended || m_stop)
            return;
    }
}
