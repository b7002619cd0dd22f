#pragma once

#include "app/backgroundtask.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace audiolib {
class AudioDecoder;
class PushStream;
class WavWriter;
}
class PeakLimiter;

// Decodes a file, scales every sample by a linear gain and writes a WAV;
// NaN and infinite samples are written as 0. Serves the conversion into WAV
// (gain 1.0, 16-bit) and loudness normalisation, which keeps the source's
// sample format (setKeepSourceFormat) and may hold the true peak below a
// ceiling with a look-ahead limiter after the gain (setTruePeakCeiling).
// Used once: either start() on a worker of its own, poll isFinished, then
// stop or delete; or run() on the caller's thread. A run whose output could
// not be written completely removes it and reports it through succeeded().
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
    // Write the source's resolution (24-bit stays 24-bit, float stays
    // float) instead of 16-bit integers.
    void setKeepSourceFormat(bool on) { keepSourceFormat = on; }
    // Ceiling in dBTP for the limiter; NaN (the default) writes the gain
    // as it is.
    void setTruePeakCeiling(double dbtp) { ceilingDb = dbtp; }
    // Given the share (0 to 1) of the source read so far, before every
    // block, on the writing thread. Set before start() or run().
    void setProgressReport(std::function<void(float)> report) { progress = std::move(report); }

    // True when the worker runs and the output file has been created. False
    // (with a line on stderr ending in the audio layer's error code) when
    // started before, when the source cannot be decoded, or when the output
    // cannot be created; no file is then expected at outputPath().
    bool start();
    // The same work on the caller's thread, blocking; `cancelled` is asked
    // before every block (a cancelled run removes its output). Returns
    // succeeded().
    bool run(const std::function<bool()> &cancelled);
    // Cancels a run that has not ended (its partial output is removed),
    // joins the worker. False when there is no worker.
    bool stop();
    bool isFinished() const { return worker.isFinished(); }
    // After isFinished(): the whole output was written.
    bool succeeded() const { return ok; }
    // The audio layer's code of a start() that failed; NoError otherwise.
    int errorCode() const { return startError; }
    // After the run: how far the limiter lowered the gain at most, in dB.
    double limitedByDb() const { return limitedDb; }
    // Why a failed open, start() or run() failed, for people (the system's
    // reason for a write: "No space left on device"); valid once the run
    // has ended.
    std::string errorReason() const { return failure; }

private:
    bool open();
    void write(const std::function<bool()> &cancelled);
    bool writeLimited(const std::function<bool()> &cancelled);
    bool limiting() const { return std::isfinite(ceilingDb); }

    bool started = false;
    std::unique_ptr<audiolib::AudioDecoder> stream;
    std::unique_ptr<audiolib::PushStream> limited; // the limiter's output, which the writer takes
    std::unique_ptr<audiolib::WavWriter> encoder;
    std::unique_ptr<PeakLimiter> limiter;
    std::string inputFile;
    std::string outputFile;
    float gain = 1.0f;
    bool keepSourceFormat = false;
    double ceilingDb = NAN;
    std::function<void(float)> progress;
    double limitedDb = 0.0;
    int startError = 0;
    std::string failure; // written by the worker before it finishes
    std::atomic<bool> ok{false};
    // Last: joined before the streams it uses are released.
    BackgroundTask worker;
};
