#pragma once

#include "audio/iirfilter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BlockPlan;
class LoudnessAccumulator;
class TruePeakMeter;

namespace audiolib {
class AudioDecoder;
}

// Measures one audio file in a single streaming pass: the gated integrated
// loudness in LUFS (K-weighted 400 ms blocks with 75 % overlap, an absolute
// gate at -70 and a relative gate 10 below) and the RMS level of the raw
// signal in dB; from the same read the largest momentary and short-term
// loudness, the short-term curve, the loudness range and, when asked for,
// the true peak. Post-processing and the loudness tool derive their gains
// from these. A meter measures once; build a new one for another run.
// NaN and infinite samples count as silence (logged once, with the count).
//
// Used by one thread at a time: built on one thread, measured on a worker,
// results read once isMeasured() is true. While it measures, a reader thread
// of its own reads the file ahead (see ReadAhead).
class LoudnessMeter final
{
public:
    // Opens `path` (UTF-8) and builds the chain of `filterClassName` at the
    // file's rate. Throws std::runtime_error "Can't load file, error <code>"
    // or "Error getting channel info", std::invalid_argument
    // "Invalid filter class: <name>" or "Invalid filter type: <type>".
    LoudnessMeter(const std::string &path, const std::string &filterClassName, float blockSize);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter &) = delete;
    LoudnessMeter &operator=(const LoudnessMeter &) = delete;

    // Replaces the weighting chain; throws like the constructor.
    void setFilterClass(const std::string &className);

    // Also measure the true peak (oversampled, see TruePeakMeter); off by
    // default, as it costs more than the rest of the measurement. Set before
    // integratedLoudness().
    void setMeasureTruePeak(bool on) { m_measureTruePeak = on; }
    // Asked every megabyte or so, from the measuring threads (it must be
    // safe to call from several at once); true ends the measurement with
    // std::runtime_error(cancelledText()).
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    static const char *cancelledText() { return "Measurement cancelled"; }
    // Given the share (0 to 1) of the file's frames measured so far, after
    // every block read, from the measuring threads (so it must be safe to
    // call from several at once; shares may arrive out of order).
    void setProgressReport(std::function<void(float)> report) { m_progress = std::move(report); }

    // Runs the whole measurement (blocking) and returns lufs(). Throws
    // std::runtime_error "Error reading from source file (GetData)" on a read
    // error; measured stays false then. A second call returns the first
    // result without reading again.
    double integratedLoudness();

    double lufs() const { return m_lufs; }
    double dbRms() const { return m_dbRms; }
    const std::string &path() const { return m_path; }
    bool isMeasured() const { return m_measured; }

    std::uint32_t sampleRate() const { return m_sampleRate; }
    std::uint32_t channels() const { return m_channels; }
    std::uint64_t frames() const { return m_frames; }
    const std::string &activeClass() const { return m_activeClass; }
    // Gating blocks of the last measurement (0 before, and for an empty file).
    std::size_t blockCount() const { return m_blockCount; }
    // Raw samples that went into the RMS level.
    std::uint64_t sampleCount() const { return m_sampleCount; }
    // Largest magnitude of any finite sample of the whole file, trailing
    // fraction of a second included (full scale 1.0): what a gain applied
    // to the file must keep below 1.0 not to clip.
    double peak() const { return m_peak; }
    // True peak (full scale 1.0) of the whole file, overall and per channel,
    // when it was measured (setMeasureTruePeak); otherwise the sample peak.
    double truePeak() const;
    double truePeak(unsigned channel) const;
    // Where the overall true peak lies, in seconds from the start (0 when
    // the true peak was not measured).
    double truePeakSeconds() const { return double(m_truePeakFrame) / double(m_sampleRate); }
    // Loudness range in LU, largest momentary and short-term loudness in
    // LUFS, short-term loudness every 0.1 s (see LoudnessAccumulator).
    double loudnessRange() const { return m_range; }
    double maxMomentary() const { return m_maxMomentary; }
    double maxShortTerm() const { return m_maxShortTerm; }
    const std::vector<float> &shortTermCurve() const { return m_shortTerm; }
    static constexpr double curveStepSeconds() { return 0.1; }

    // A file at least this long (60 s by default), in a format that can
    // seek, is measured in two halves at once when the machine has the
    // cores for it: each half has its own reader and filter chain, and the
    // later half's chain runs over the two seconds before it first, so the
    // readings are those of one pass. 0 never splits.
    void setSplitFromSeconds(double seconds) { m_splitFromSeconds = seconds; }
    // The last measurement was made in two halves.
    bool wasSplit() const { return m_wasSplit; }

    // Free for the loudness tool: it stores "set" once it has shown the
    // results of this meter.
    std::string shownMarker;

private:
    struct LaterHalf;
    // The later half of a split measurement, ready to run, with `earlier`
    // limited to the first; null when the file is measured in one pass.
    std::unique_ptr<LaterHalf> splitOff(const BlockPlan &plan, LoudnessAccumulator &earlier);
    bool cancelled() const { return m_cancelled && m_cancelled(); }
    // Counts frames measured by either half and reports the share.
    void countFrames(std::size_t frames);
    // Appends the channel's reading of `meter`, keeping where the largest is.
    void keepTruePeak(const TruePeakMeter &meter, unsigned channel);

    std::uint32_t m_sampleRate = 0;
    std::string m_filterClassName;
    float m_blockSize;
    std::vector<IIRFilter> m_filters;
    std::string m_activeClass;
    std::uint32_t m_channels = 0;
    std::uint64_t m_frames = 0;
    std::unique_ptr<audiolib::AudioDecoder> m_stream;
    std::uint64_t m_sampleCount = 0;
    std::size_t m_blockCount = 0;
    double m_dbRms = 0.0;
    double m_lufs = 0.0;
    float m_peak = 0.0f;
    std::string m_path;
    bool m_measured = false;
    bool m_readFailed = false;
    double m_splitFromSeconds = 60.0;
    bool m_wasSplit = false;
    bool m_measureTruePeak = false;
    std::function<bool()> m_cancelled;
    std::function<void(float)> m_progress;
    std::atomic<std::uint64_t> m_framesMeasured{0};
    std::vector<double> m_truePeak; // per channel; empty when not measured
    std::uint64_t m_truePeakFrame = 0;
    double m_range = 0.0;
    double m_maxMomentary = 0.0;
    double m_maxShortTerm = 0.0;
    std::vector<float> m_shortTerm;
};
