#pragma once

#include "audio/audiolib.h"

#include <cstdint>
#include <string>

namespace audiolib {

class AudioChannel;

// A writer attached to one channel. It receives exactly the bytes pulled from
// that channel and completes its file on stop(). A writer whose output could
// not be written completely removes that output, so a file that exists after
// a successful stop() is always whole.
class AudioEncoder
{
public:
    virtual ~AudioEncoder();
    AudioEncoder(const AudioEncoder &) = delete;
    AudioEncoder &operator=(const AudioEncoder &) = delete;

    // Started and not yet stopped.
    bool isActive() const { return m_channel != nullptr || m_open; }

    // Detaches, flushes and closes the output. Returns true when the whole
    // output has been written; false (with the code in errorCode()) when any
    // write failed, in which case the output has been removed. A second stop()
    // returns the result of the first.
    bool stop();

    // Detaches, closes and removes the output (a cancelled or failed run).
    void abort();

    const std::string &outputPath() const { return m_path; }
    int errorCode() const { return m_error; }
    // The system's reason of a failed create or write ("No space left on
    // device"); else the layer's text for errorCode().
    std::string errorReason() const;

protected:
    AudioEncoder() = default;

    // Attaches to the channel; BusyError when it has a writer already,
    // HandleError when it is not open, ArgumentError when the output is the
    // channel's own source file.
    bool attach(AudioChannel &channel, const std::string &path);

    // Receives pulled data in the channel's delivery format.
    virtual bool encode(const void *data, std::uint32_t bytes) = 0;
    // Flushes and closes the output; false on a write failure.
    virtual bool finish() = 0;
    // Closes the output without completing it.
    virtual void closeOutput() = 0;

    // A CreateError or WriteError keeps errno as the system's reason:
    // callers clear errno before the call that may fail.
    bool fail(int code);
    // Marks the output as open (after the derived writer created it).
    void setOpen(bool open) { m_open = open; }
    // Undoes attach() when the derived start fails after it.
    void detach();
    AudioChannel *channel() const { return m_channel; }

private:
    friend class AudioChannel;
    void removeOutput();

    AudioChannel *m_channel = nullptr;
    std::string m_path;
    int m_error = NoError;
    int m_systemError = 0;
    bool m_open = false;
    bool m_stopped = false;
    bool m_result = false;
};

} // namespace audiolib
