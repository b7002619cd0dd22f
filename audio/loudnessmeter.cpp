#include "loudnessmeter.h"

#include "audiodecoder.h"
#include "audiolog.h"
#include "blockplan.h"
#include "filterclass.h"
#include "loudnessaccumulator.h"

#include <algorithm>
#include <stdexcept>

namespace {
// Bytes pulled from the decoder per call.
constexpr std::uint32_t ChunkBytes = 20000;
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
    if (m_frames == 0) {
        m_dbRms = -100.0;
        m_lufs = -100.0;
        m_measured = true;
        return m_lufs;
    }

    const BlockPlan plan(m_frames, m_sampleRate, m_blockSize);
    LoudnessAccumulator acc(m_sampleRate, m_channels, plan, m_filters);
    const std::uint32_t chunkFrames = std::max<std::uint32_t>(1, ChunkBytes / (4 * m_channels));
    std::vector<float> chunk(std::size_t(chunkFrames) * m_channels);
    while (acc.framesWanted() > 0) {
        const std::uint64_t want = std::min<std::uint64_t>(chunkFrames, acc.framesWanted());
        const std::int64_t got = m_stream->read(chunk.data(), std::uint32_t(want * 4 * m_channels));
        if (got < 0) {
            m_readFailed = true;
            throw std::runtime_error(ReadError);
        }
        if (got == 0)
            break; // shorter than announced; the rest counts as silence
        acc.addFrames(chunk.data(), std::size_t(got) / (4 * m_channels));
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
