#pragma once

#include <memory>
#include <vector>

class OwnOutputs;
class QueuedFile;
class mp3Encoder;
struct DeleteRequestList;

// The MP3 copies of a file that reached Done: one encoder per result, next
// to it, for files from a watched folder that asks for MP3 and for files
// that were converted to WAV for the upload. Encoding runs in each
// encoder's own thread; nothing here waits for it.
class Mp3HandOff final
{
public:
    // Both must outlive this object; the encoders add their inputs to
    // deleteRequests from their threads, so it must outlive them as well.
    Mp3HandOff(const OwnOutputs &ownOutputs, DeleteRequestList &deleteRequests);
    Mp3HandOff(const Mp3HandOff &) = delete;
    Mp3HandOff &operator=(const Mp3HandOff &) = delete;

    // The encoders started for the file (none when it asks for no MP3), for
    // the encoder list to show and keep.
    std::vector<std::unique_ptr<mp3Encoder>> encoderHandOff(const QueuedFile &file) const;

private:
    const OwnOutputs &m_ownOutputs;
    DeleteRequestList &m_deleteRequests;
};
