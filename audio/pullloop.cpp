/*
 * Moves audio from a decoder to an encoder block by block and closes the encoder to match the
 * result. Each run ends in one closing call on the writer: abort() after a cancel or a failed pull
 * or stage, stop() once the data has run out.
 */
#include "audio/pullloop.h"

#include "audio/audiodecoder.h"
#include "audio/audioencoder.h"

#include <iostream>
#include <vector>

namespace audiolib {

PullOutcome pullIntoWriter(AudioDecoder &source, AudioEncoder &writer, const PullErrorTexts &texts,
                           const std::function<bool()> &cancelled, const std::function<void(float)> &progress,
                           const PullStage &stage, std::string *reason)
{
    float total = 1.0f;
    if (progress) {
        const std::int64_t length = source.lengthBytes() + 1;
        // The added 1 keeps an empty source from dividing by zero, and a length of -1 falls back
        // to 1. With 999 bytes the total is 1000, so position 500 reports 0.5.
        total = length < 1 ? 1.0f : float(length);
    }

    std::vector<float> buffer(kPullBlockBytes / sizeof(float));
    int pullError = NoError;
    bool pullFailed = false;
    for (;;) {
        // Asked inside the loop: a cancel after the last pull must not
        // throw away a complete file.
        if (cancelled()) {
            writer.abort();
            return PullOutcome::Cancelled;
        }
        if (progress)
            progress(float(source.positionBytes()) / total);
        const std::int64_t got = source.read(buffer.data(), kPullBlockBytes);
        if (got < 0) {
            pullFailed = true;
            pullError = source.errorCode();
            break;
        }
        // Zero bytes is the normal end of the data, so pullFailed stays false and the writer is
        // stopped below.
        if (got < 1)
            break;
        // The stage gets pullError by reference; the code it sets is logged after the loop and
        // explains the failure unless the writer has an error of its own.
        if (stage && !stage(buffer.data(), std::uint32_t(got), pullError)) {
            pullFailed = true;
            break;
        }
    }

    if (pullFailed) {
        std::cerr << texts.pullFailed << pullError << std::endl;
        // A writer that failed is the cause even when the pull reports it.
        if (reason)
            *reason = writer.errorCode() != NoError ? writer.errorReason() : errorText(pullError);
        writer.abort();
        return PullOutcome::Failed;
    }
    if (!writer.stop()) {
        std::cerr << texts.finishFailed << writer.errorCode() << std::endl;
        if (reason)
            *reason = writer.errorReason();
        return PullOutcome::Failed;
    }
    return PullOutcome::Complete;
}

} // namespace audiolib
