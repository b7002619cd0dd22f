#include "audio/loudnessmeter.h"

#include "audio/audiodecoder.h"
#include "audio/audiolog.h"
#include "app/backgroundtask.h"
#include "audio/blockplan.h"
#include "audio/filterclass.h"
#include "audio/loudnessaccumulator.h"
#include "audio/readahead.h"
#include "audio/samplefmt.h"
#include "audio/truepeak.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

namespace {
// Bytes pulled from the decoder per call, on the reader thread: large reads,
// and a block is filtered while the next one is read.
constexpr std::size_t ReadBlockBytes = std::size_t(1) << 20;
constexpr char ReadError[] = "Error reading from source file (GetData)";
constexpr std::uint32_t DecodeFlags = audiolib::StreamDecode | audiolib::StreamPrescan | audiolib::StreamFloat;
// How far before its first block the later half's chain starts: the
// weighting filters forget in a few hundred samples, so after this their
// state is the one-pass state to the last bit.
constexpr double WarmUpSeconds = 2.0;

// The largest magnitude from the decoder's position to the end: the blocks
// leave out the trailing fraction of a second, but a gain is applied to all
// of it, so the rest of the file only counts for the peak.
// The true-peak meter, when there is one, sees those frames too and is run
// out at the end.
float tailPeak(audiolib::AudioDecoder &decoder, unsigned channels, float peak, TruePeakMeter *truePeak)
{
    std::vector<float> chunk(std::size_t(4096) * channels);
    for (;;) {
        const std::int64_t got = decoder.read(chunk.data(), std::uint32_t(chunk.size() * 4));
        if (got <= 0) {
            if (truePeak)
                truePeak->finish();
            return peak;
        }
        peak = audiolib::samplefmt::raisePeak(peak, chunk.data(), std::size_t(got) / 4);
        if (truePeak)
            truePeak->add(chunk.data(), std::size_t(got) / (4u * channels));
    }
}

ReadAhead::Inspector truePeakInspector(TruePeakMeter *meter)
{
    if (!meter)
        return {};
    return [meter](const float *samples, std::size_t frames) { meter->add(samples, frames); };
}

} // namespace

// The later half of a measurement made in two halves, run on a task of its
// own: a decoder of its own from the warm-up start, a chain of its own, and
// the rest of the file after the blocks for the peak.
struct LoudnessMeter::LaterHalf
{
    audiolib::AudioDecoder decoder;
    std::vector<IIRFilter> chain;
    std::unique_ptr<LoudnessAccumulator> acc;
    std::unique_ptr<TruePeakMeter> truePeak; // null when not measured
    std::function<bool()> cancelled;         // the meter's, or empty
    std::function<void(std::size_t)> counted; // frames measured, for the meter's progress
    unsigned channels = 0;
    std::uint64_t warmUpFrames = 0;
    float peak = 0.0f;
    std::uint64_t nonFinite = 0;
    bool failed = false;

    // Stops early, failed, once the task is asked to cancel (the earlier
    // half failed and the measurement is over).
    void run(const BackgroundTask &task);
};

void LoudnessMeter::LaterHalf::run(const BackgroundTask &task)
{
    const auto stopped = [&] { return task.isCancelRequested() || (cancelled && cancelled()); };
    try {
        std::vector<float> chunk(std::size_t(4096) * channels);
        for (std::uint64_t left = warmUpFrames; left > 0 && !stopped();) {
            const std::uint64_t want = std::min<std::uint64_t>(4096, left);
            const std::int64_t got = decoder.read(chunk.data(), std::uint32_t(want * channels * 4));
            if (got <= 0) {
                failed = true;
                return;
            }
            const std::size_t frames = std::size_t(got) / (4u * channels);
            acc->warmUp(chunk.data(), frames);
            // The earlier half sees these frames too, but the interpolator
            // needs them before the first frame of this half.
            if (truePeak)
                truePeak->add(chunk.data(), frames);
            left -= frames;
        }
        // The earlier half counts the warm-up frames.
        const std::uint64_t before = decoder.nonFiniteSamples();
        {
            ReadAhead reader(decoder, acc->framesWanted(), ReadBlockBytes, 8, truePeakInspector(truePeak.get()));
            const float *samples = nullptr;
            std::size_t frames = 0;
            while (!stopped() && reader.next(samples, frames)) {
                acc->addFrames(samples, frames);
                counted(frames);
            }
            peak = reader.peak();
            if (reader.failed() || stopped()) {
                failed = true;
                return;
            }
        }
        peak = tailPeak(decoder, channels, peak, truePeak.get());
        nonFinite = decoder.nonFiniteSamples() - before;
    } catch (...) {
        failed = true;
    }
}

LoudnessMeter::LoudnessMeter(const std::string &path, const std::string &filterClassName,
                             float blockSize)
    : m_filterClassName(filterClassName)
    , m_blockSize(blockSize)
    , m_stream(std::make_unique<audiolib::AudioDecoder>())
    , m_path(path)
{
    if (!m_stream->open(path, DecodeFlags))
        throw std::runtime_error("Can't load file, error " + std::to_string(m_stream->errorCode()));
    const audiolib::ChannelInfo info = m_stream->info();
    // A rate or channel count of 0 would divide by zero further on.
    if (!info.floatSamples || info.sampleRate == 0 || info.channels == 0)
        throw std::runtime_error("Error getting channel info");
    m_sampleRate = info.sampleRate;
    m_channels = info.channels;
    const std::int64_t bytes = m_stream->lengthBytes();
    m_frames = bytes > 0 ? std::uint64_t(bytes) / (4u * std::uint64_t(m_channels)) : 0;
    // A NaN would poison the filter state and every later block with it.
    m_stream->setNonFiniteAsSilence(true);
    setFilterClass(filterClassName);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::setFilterClass(const std::string &className)
{
    m_filters.clear();
    m_activeClass = className;
    m_filters = FilterClass::build(className, double(m_sampleRate));
}

double LoudnessMeter::integratedLoudness()
{
    if (m_measured)
        return m_lufs;
    if (m_readFailed)
        throw std::runtime_error(ReadError);

    m_dbRms = 0.0;
    m_lufs = 0.0;
    m_sampleCount = 0;
    m_peak = 0.0f;
    m_truePeak.clear();
    m_truePeakFrame = 0;
    m_framesMeasured = 0;
    if (m_frames == 0) {
        m_dbRms = -100.0;
        m_lufs = -100.0;
        m_maxMomentary = m_maxShortTerm = -HUGE_VAL;
        m_range = 0.0;
        m_shortTerm.clear();
        m_measured = true;
        return m_lufs;
    }

    const BlockPlan plan(m_frames, m_sampleRate, m_blockSize);
    LoudnessAccumulator acc(m_sampleRate, m_channels, plan, m_filters);
    std::unique_ptr<TruePeakMeter> truePeak;
    if (m_measureTruePeak)
        truePeak = std::make_unique<TruePeakMeter>(m_sampleRate, m_channels);
    // Declared in this order so that the task is joined before the half it
    // works on goes.
    std::unique_ptr<LaterHalf> later = splitOff(plan, acc);
    BackgroundTask laterTask;
    m_wasSplit = later != nullptr;
    if (later)
        laterTask.start([half = later.get(), task = &laterTask] { half->run(*task); });
    {
        // The decoder reports a file shorter than it announced as a read
        // error, which ends the measurement.
        ReadAhead reader(*m_stream, acc.framesWanted(), ReadBlockBytes, 8, truePeakInspector(truePeak.get()));
        const float *samples = nullptr;
        std::size_t frames = 0;
        while (reader.next(samples, frames)) {
            if (cancelled()) {
                m_readFailed = true;
                throw std::runtime_error(cancelledText());
            }
            acc.addFrames(samples, frames);
            countFrames(frames);
        }
        m_peak = std::max(m_peak, reader.peak());
        if (reader.failed()) {
            m_readFailed = true;
            throw std::runtime_error(ReadError);
        }
    }
    std::uint64_t nonFinite = 0;
    if (later) {
        laterTask.wait();
        if (later->failed) {
            m_readFailed = true;
            throw std::runtime_error(cancelled() ? cancelledText() : ReadError);
        }
        acc.addLaterPart(*later->acc);
        m_peak = std::max(m_peak, later->peak);
        nonFinite = later->nonFinite;
        if (truePeak)
            for (unsigned c = 0; c < m_channels; ++c)
                keepTruePeak(truePeak->peak(c) >= later->truePeak->peak(c) ? *truePeak : *later->truePeak, c);
    } else {
        m_peak = tailPeak(*m_stream, m_channels, m_peak, truePeak.get());
        if (truePeak)
            for (unsigned c = 0; c < m_channels; ++c)
                keepTruePeak(*truePeak, c);
    }
    acc.finish();
    m_range = acc.loudnessRange();
    m_maxMomentary = acc.maxMomentary();
    m_maxShortTerm = acc.maxShortTerm();
    m_shortTerm = acc.shortTermCurve();
    nonFinite += m_stream->nonFiniteSamples();
    if (nonFinite)
        qCWarning(lcAudio).noquote() << "Non-finite samples counted as silence:" << nonFinite << "in"
                                     << QString::fromStdString(m_path);

    m_sampleCount = acc.sampleCount();
    m_blockCount = plan.blockCount();
    m_dbRms = acc.dbRms();
    m_lufs = acc.lufs();
    m_measured = true;
    // The tail after the last block was read but not counted.
    if (m_progress)
        m_progress(1.0f);
    return m_lufs;
}

void LoudnessMeter::countFrames(std::size_t frames)
{
    if (!m_progress)
        return;
    const std::uint64_t measured = m_framesMeasured.fetch_add(frames, std::memory_order_relaxed) + frames;
    m_progress(float(std::min(double(measured) / double(m_frames), 1.0)));
}

void LoudnessMeter::keepTruePeak(const TruePeakMeter &meter, unsigned channel)
{
    if (m_truePeak.empty() || meter.peak(channel) > *std::max_element(m_truePeak.begin(), m_truePeak.end()))
        m_truePeakFrame = meter.peakFrame(channel);
    m_truePeak.push_back(meter.peak(channel));
}

double LoudnessMeter::truePeak() const
{
    if (m_truePeak.empty())
        return m_peak;
    return *std::max_element(m_truePeak.begin(), m_truePeak.end());
}

double LoudnessMeter::truePeak(unsigned channel) const
{
    return channel < m_truePeak.size() ? m_truePeak[channel] : m_peak;
}

std::unique_ptr<LoudnessMeter::LaterHalf> LoudnessMeter::splitOff(const BlockPlan &plan, LoudnessAccumulator &earlier)
{
    // Two readers and two filter loops: worth it on two cores or more.
    if (m_splitFromSeconds <= 0.0 || double(m_frames) < m_splitFromSeconds * double(m_sampleRate)
        || std::thread::hardware_concurrency() < 2)
        return nullptr;
    const std::size_t middle = plan.quarterCount() / 2;
    const std::uint64_t start = plan.quarterStart(middle);
    const std::uint64_t warmUp = std::min<std::uint64_t>(start, std::uint64_t(WarmUpSeconds * m_sampleRate));
    auto later = std::make_unique<LaterHalf>();
    // A format that cannot seek exactly (MPEG audio) is measured in one pass.
    if (!later->decoder.open(m_path, DecodeFlags) || !later->decoder.seekFrame(std::int64_t(start - warmUp)))
        return nullptr;
    later->decoder.setNonFiniteAsSilence(true);
    later->chain = FilterClass::build(m_activeClass, double(m_sampleRate));
    later->acc = std::make_unique<LoudnessAccumulator>(m_sampleRate, m_channels, plan, later->chain);
    later->acc->limitTo(middle, plan.quarterCount());
    later->channels = m_channels;
    later->warmUpFrames = warmUp;
    later->cancelled = m_cancelled;
    later->counted = [this](std::size_t frames) { countFrames(frames); };
    if (m_measureTruePeak) {
        later->truePeak = std::make_unique<TruePeakMeter>(m_sampleRate, m_channels);
        later->truePeak->setStartFrame(start - warmUp);
    }
    earlier.limitTo(0, middle);
    return later;
}
