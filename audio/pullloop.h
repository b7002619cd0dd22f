#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace audiolib {

class AudioDecoder;
class AudioEncoder;

// Size of one pull, in bytes (a whole number of float samples).
constexpr std::uint32_t kPullBlockBytes = 20000;

// How a pull run ended.
enum class PullOutcome {
    Complete,  // the data ended and the writer completed its file
    Cancelled, // cancelled before the end; the partial output is removed
    Failed,    // a pull, the stage or the writer failed; no output is left
};

// The caller's error lines; the loop ends each with the failing side's
// error code in decimal.
struct PullErrorTexts {
    const char *pullFailed;   // a pull from the source, or the stage, failed
    const char *finishFailed; // the writer could not complete its file
};

// Passes each block pulled from the source on, e.g. into a push stream that
// the writer is attached to. False, with the error code set, fails the run.
using PullStage = std::function<bool(const void *block, std::uint32_t bytes, int &errorCode)>;

// The decode -> writer loop of the gain writer, the MP3 encoder and the
// channel converter: pulls the source in blocks of kPullBlockBytes (aligned
// for float samples) until its data ends. Each pull feeds the writer when it is
// attached to the source; otherwise `stage` takes the block to the channel
// the writer is attached to. `cancelled` is asked before every pull, and
// `progress` (when set) then gets the decode position / (length + 1). At the
// end the writer is stopped; a cancelled or failed run aborts it instead,
// which removes the partial output, and a failure writes one line to the
// standard error stream and, when `reason` is given, puts a text for people
// there (the system's own for a failed write: "No space left on device").
PullOutcome pullIntoWriter(AudioDecoder &source, AudioEncoder &writer, const PullErrorTexts &texts,
                           const std::function<bool()> &cancelled,
                           const std::function<void(float)> &progress = {}, const PullStage &stage = {},
                           std::string *reason = nullptr);

} // namespace audiolib
