#pragma once

#include <QString>

class Settings;

// The client's own outputs: every file the client is about to write or
// rename next to user files is recorded as already seen by the watched
// folder that holds it (a placeholder of size -1 without MD5), so that the
// folder scanner never submits it. Safe on any thread: the folder records
// change only under the settings' lock.
class OwnOutputs final
{
public:
    // Not owned; without settings nothing is recorded.
    void setSettings(Settings *settings) { m_settings = settings; }

    // Once per watched folder whose path is the file's folder (not a parent
    // of it), compared case-insensitively with native separators.
    void registerOwnOutput(const QString &path) const;
    // A service result: the destination, and for a WAV or MP3 name the same
    // name with the other extension, as a result is saved under the
    // extension of what it holds (WAV bytes for an MP3 source become .wav).
    void registerResult(const QString &destination) const;

private:
    Settings *m_settings = nullptr;
};
