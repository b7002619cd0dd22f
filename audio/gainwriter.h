#pragma once

#include "backgroundtask.h"

#include <atomic>
#include <memory>
#include <string>

namespace audiolib {
class AudioDecoder;
class WavWriter;
}

// Decodes a file, scales every sample by a linear gain and writes a 16-bit
// WAV, on a worker thread; NaN and infinite samples are written as 0. Serves the conversion into WAV (gain 1.0) and
// loudness normalisation. Used once: start, poll isFinished, then stop or
// delete. A run whose output could not be written completely removes it and
// reports it through succeeded().
class GainWriter final
{
public:
    GainWriter();
    ~GainWriter();
    GainWriter(const GainWriter &) = delete;
    GainWriter &operator=(const GainWriter &) = delete;

    void setInput(const std::string &path) { inputFile = path; }   // UTF-8
    void setOutput(const std::string &path) { outputFile = path; } // UTF-8
    std::string outputPath() const { return outputFile; }
    void setGain(float value) { gain = value; } // 1.0 at construction
    float currentGain() const { return gain; }

    // True when the worker runs and the output file has been created. False
    // (with a line on stderr ending in the audio layer's error code) when
    // started before, when the source cannot be decoded, or when the output
    // cannot be created; no file is then expected at outputPath().
    bool start();
    // Cancels a run that has not ended (its partial output is removed),
    // joins the worker. False when there is no worker.
    bool stop();
    bool isFinished() const { return worker.isFinished(); }
    // After isFinished(): the whole output was written.
    bool succeeded() const { return ok; }
    // The audio layer's code of a start() that failed; NoError otherwise.
    int errorCode() const { return startError; }
    // Why a failed start() or run failed, for people (the system's reason
    // for a write: "No space left on device"); valid once isFinished().
    std::string errorReason() const { return failure; }

private:
    void pullLoop();

    bool started = false;
    std::unique_ptr<audiolib::AudioDecoder> stream;
    std::unique_ptr<audiolib::WavWriter> encoder;
    std::string inputFile;
    std::string outputFile;
    float gain = 1.0f;
    int startError = 0;
    std::string failure; // written by the worker before it finishes
    std::atomic<bool> ok{false};
    // Last: joined before the streams it uses are released.
    BackgroundTask worker;
};
