#include "audio/audioencoder.h"

#include "audio/audiochannel.h"
#include "audio/audiodecoder.h"
#include "audio/audioerror.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace audiolib {

AudioEncoder::~AudioEncoder()
{
    // Derived writers call stop() in their own destructors (finish() is
    // theirs); here only the link to the channel is left to cut.
    detach();
}

bool AudioEncoder::fail(int code)
{
    const int systemError = errno;
    // The first failure is the cause; a later one (the cleanup after it)
    // would only hide it.
    if (m_error == NoError || m_systemError == 0)
        m_systemError = (code == CreateError || code == WriteError) ? systemError : 0;
    m_error = code;
    setLastError(code);
    return false;
}

std::string AudioEncoder::errorReason() const
{
    if (m_systemError != 0)
        return std::strerror(m_systemError);
    return errorText(m_error);
}

bool AudioEncoder::attach(AudioChannel &channel, const std::string &path)
{
    if (isActive())
        return fail(BusyError);
    if (!channel.isOpen())
        return fail(HandleError);
    if (channel.m_encoder)
        return fail(BusyError);
    if (path.empty())
        return fail(ArgumentError);
    // Writing over the file being decoded would destroy the source.
    if (auto *decoder = dynamic_cast<AudioDecoder *>(&channel); decoder && isSameFile(decoder->path(), path))
        return fail(ArgumentError);
    m_channel = &channel;
    channel.m_encoder = this;
    m_path = path;
    m_stopped = false;
    m_result = false;
    m_error = NoError;
    m_systemError = 0;
    return true;
}

void AudioEncoder::detach()
{
    // Both pointers are cleared together, so a repeated call does nothing.
    if (m_channel) {
        m_channel->m_encoder = nullptr;
        m_channel = nullptr;
    }
}

void AudioEncoder::removeOutput()
{
    if (!m_path.empty())
        std::remove(m_path.c_str());
}

bool AudioEncoder::stop()
{
    if (m_stopped)
        return m_result;
    if (!isActive())
        return fail(HandleError);
    detach();
    m_stopped = true;
    // Taken before finish(), so an error recorded earlier fails the result even when the file
    // closes without one.
    const bool hadError = m_error != NoError;
    const bool finished = finish();
    m_open = false;
    m_result = finished && !hadError;
    if (!m_result) {
        // An earlier, more specific code is kept; WriteError only fills the gap.
        if (m_error == NoError)
            fail(WriteError);
        removeOutput();
    }
    return m_result;
}

void AudioEncoder::abort()
{
    if (!isActive() || m_stopped)
        return;
    detach();
    closeOutput();
    m_open = false;
    m_stopped = true;
    m_result = false;
    removeOutput();
}

} // namespace audiolib
