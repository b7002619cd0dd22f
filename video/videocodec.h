#pragma once

#include <QString>

#include <functional>

// Where ffmpeg lives and whether it is usable. The folder and the output of
// the last version probe are process-wide and belong to the GUI thread: the
// start-up check and the setup dialog change them, every ffmpeg run reads
// the folder. Video processing is offered only while codecIsValid() holds.

// The ffmpeg executable in folder ("ffmpeg.exe" on Windows). An empty folder
// means the ffmpeg found on PATH, so a distribution's ffmpeg works without
// any configuration; the result is empty when there is none.
QString ffmpegExecutable(const QString &folder);

// Runs "ffmpeg -version" from folder and returns whether the answer contains
// "ffmpeg version". versionText receives the whole answer (empty when the
// program could not be started). Blocks the caller at most about 30 s, or
// until cancelled() (asked every tenth of a second) says to stop, which
// ends the program and returns false. CodecProbe runs it off the GUI thread.
bool checkCodec(const QString &folder, QString &versionText, const std::function<bool()> &cancelled = {});

// Probes folder and remembers it together with the probe's output.
void setCodecFolder(const QString &folder);
// Remembers folder with the output of a probe made elsewhere (checkCodec on
// a worker thread), so that the GUI thread need not wait for ffmpeg.
void setCodecFolder(const QString &folder, const QString &versionText);

// Whether the last probe found ffmpeg.
bool codecIsValid();

// The folder given to the last setCodecFolder and the output of that probe.
QString codecFolder();
QString codecVersionText();
