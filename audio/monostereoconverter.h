#pragma once

#include "app/backgroundtask.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace audiolib {
class AudioDecoder;
class PushStream;
class WavWriter;
}

// Turns a mono file into a WAV with the same signal on both channels, or a
// two-channel file into a WAV of its first channel. Float sources give a float
// WAV, integer and compressed sources a 16-bit WAV. Used once per file.
class MonoStereoConverter final
{
public:
    enum Mode : std::uint32_t { MonoToStereo = 0, StereoToMono = 1 };
    enum ConversionStatus : std::uint32_t {
        Idle = 0,
        Running = 1,
        Converted = 2,
        NotApplicable = 3, // nothing to convert, or more than two channels
        ConversionError = 4,
    };

    MonoStereoConverter();
    ~MonoStereoConverter();
    MonoStereoConverter(const MonoStereoConverter &) = delete;
    MonoStereoConverter &operator=(const MonoStereoConverter &) = delete;

    void setInput(const std::string &path) { inputFile = path; }   // UTF-8
    void setOutput(const std::string &path) { outputFile = path; } // UTF-8
    void setMode(std::uint32_t newMode) { mode = newMode; }

    // Returns false when already started, when the source cannot be opened
    // or has more than two channels in mode 1, or when the output cannot be
    // started; true otherwise (also for NotApplicable). With wait the
    // conversion runs here; without it on a worker thread.
    bool start(bool wait);

    ConversionStatus currentStatus() const;
    // Why a conversion failed, for people (the system's reason for a failed
    // write: "No space left on device"); empty otherwise.
    std::string errorReason() const;
    // No conversion is running on the worker thread (true before start and
    // after the end). A conversion with wait is over when start() returns.
    bool isFinished() const { return worker.isFinished(); }

private:
    void setStatus(ConversionStatus s, const std::string &reason = std::string());
    void convertLoop();
    void releaseStreams();

    bool started = false;
    std::string inputFile;
    std::string outputFile;
    std::uint32_t mode = MonoToStereo;
    mutable std::mutex statusMutex;
    ConversionStatus status = Idle;
    std::string reason; // under statusMutex
    std::unique_ptr<audiolib::AudioDecoder> sourceStream;
    std::unique_ptr<audiolib::PushStream> pushStream;
    std::unique_ptr<audiolib::WavWriter> encoder;
    bool sourceIsMono = false;
    // Last: joined before the streams it uses are released.
    BackgroundTask worker;
};
