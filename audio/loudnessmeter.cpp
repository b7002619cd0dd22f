#include "loudnessmeter.h"

#include "audiodecoder.h"
#include "audiolog.h"
#include "blockplan.h"
#include "filterclass.h"
#include "loudnessaccumulator.h"
#include "readahead.h"
#include "samplefmt.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {
// Bytes pulled from the decoder per call, on the reader thread: large reads,
// and a block is filtered while the next one is read.
constexpr std::size_t ReadBlockBytes = std::size_t(1) << 20;
constexpr char ReadError[] = "Error reading from source file (GetData)";

} // namespace

LoudnessMeter::LoudnessMeter(const std::string &path, const std::string &filterClassName,
                             float blockSize)
    : m_filterClassName(filterClassName)
    , m_blockSize(blockSize)
    , m_stream(std::make_unique<audiolib::AudioDecoder>())
    , m_path(path)
{
    if (!m_stream->open(path, audiolib::StreamDecode | audiolib::StreamPrescan | audiolib::StreamFloat))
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
    if (m_frames == 0) {
        m_dbRms = -100.0;
        m_lufs = -100.0;
        m_measured = true;
        return m_lufs;
    }

    const BlockPlan plan(m_frames, m_sampleRate, m_blockSize);
    LoudnessAccumulator acc(m_sampleRate, m_channels, plan, m_filters);
    {
        // The decoder reports a file shorter than it announced as a read
        // error, which ends the measurement.
        ReadAhead reader(*m_stream, acc.framesWanted(), ReadBlockBytes);
        const float *samples = nullptr;
        std::size_t frames = 0;
        while (reader.next(samples, frames))
            acc.addFrames(samples, frames);
        m_peak = std::max(m_peak, reader.peak());
        if (reader.failed()) {
            m_readFailed = true;
            throw std::runtime_error(ReadError);
        }
    }
    // The blocks leave out the trailing fraction of a second, but a gain is
    // applied to all of it: the rest of the file only counts for the peak.
    std::vector<float> chunk(std::size_t(4096) * m_channels);
    for (bool ended = false; !ended;) {
        const std::int64_t got = m_stream->read(chunk.data(), std::uint32_t(chunk.size() * 4));
        ended = got <= 0;
        if (!ended)
            m_peak = audiolib::samplefmt::raisePeak(m_peak, chunk.data(), std::size_t(got) / 4);
    }
    acc.finish();
    if (const std::uint64_t replaced = m_stream->nonFiniteSamples())
        qCWarning(lcAudio).noquote() << "Non-finite samples counted as silence:" << replaced << "in"
                                     << QString::fromStdString(m_path);

    m_sampleCount = acc.sampleCount();
    m_blockCount = plan.blockCount();
    m_dbRms = acc.dbRms();
    m_lufs = acc.lufs();
    m_measured = true;
    return m_lufs;
}
