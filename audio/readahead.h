#pragma once

#include "app/backgroundtask.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace audiolib {
class AudioChannel;
}

// Pulls float frames from a channel on a thread of its own, in large blocks,
// so that reading and decoding the file overlap the caller's work on the
// blocks before. The loudness meter reads a whole file this way: a few large
// reads instead of tens of thousands of small ones, and the filter loop never
// waits for the disk while a block is ready. Once the blocks are all full the
// reader sleeps until half of them are free again and then reads those in one
// go: waking a thread can take long on a busy machine, so it is done rarely.
class ReadAhead final
{
public:
    // Starts reading at once: at most `frames` frames of `channel`, which
    // must deliver float samples and belongs to the reader thread until this
    // object is destroyed. `depth` blocks of about `blockBytes` are in use.
    // `inspect`, when set, sees every block on the reader thread, in file
    // order, before the caller gets it (the true-peak meter runs there).
    using Inspector = std::function<void(const float *samples, std::size_t frames)>;
    ReadAhead(audiolib::AudioChannel &channel, std::uint64_t frames, std::size_t blockBytes = 1 << 20,
              std::size_t depth = 8, Inspector inspect = {});
    // Stops the reader (a read under way completes first) and joins it.
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The next block in file order, valid until the next call. False at the
    // end of the data or of `frames`, and after a read error (see failed()).
    bool next(const float *&samples, std::size_t &frames);
    // A read failed; the channel's errorCode() says why (after destruction).
    bool failed() const;
    // The largest finite sample magnitude of the blocks read so far.
    float peak() const;

private:
    void readLoop();

    static constexpr std::size_t None = std::size_t(-1);
    struct Block
    {
        std::vector<float> samples;
        std::size_t frames = 0;
    };

    audiolib::AudioChannel &m_channel;
    const std::uint64_t m_total;
    const unsigned m_channels;
    const std::size_t m_blockFrames;
    std::vector<Block> m_blocks;
    const std::size_t m_refill; // free blocks that wake a sleeping reader
    const Inspector m_inspect;

    mutable std::mutex m_mutex;
    std::condition_variable m_dataReady;  // the caller waits for a block
    std::condition_variable m_spaceFree;  // the reader waits for free blocks
    std::deque<std::size_t> m_filled; // ready for the caller, in file order
    std::vector<std::size_t> m_free;  // for the reader to fill
    std::size_t m_held = None;        // the block the caller works on
    bool m_ended = false;
    bool m_failed = false;
    bool m_stop = false;
    float m_peak = 0.0f;

    BackgroundTask m_reader; // last: starts once everything above exists
};
