/*
 * Runs audio through an FFmpeg chain of abuffer, afftdn, aformat and abuffersink, and hides the
 * chain's delay from the caller. open first builds a throwaway graph to measure that delay, then
 * the real one. After that the caller alternates setNoiseFloor, push and pull, and ends with
 * finish and a last pull. m_toDrop, set from the measured delay, makes the first sample pulled
 * line up with the first one pushed.
 */
#include "denoiser/spectralfilter.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// build names the filter with this and setNoiseFloor addresses its command to it, so both must use
// the same string.
constexpr const char *denoiseInstance = "denoise";

// Two decimals are enough for the 0.01 dB of the probe; -47.318 becomes "-47.32".
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

SpectralFilter::SpectralFilter() = default;

SpectralFilter::~SpectralFilter()
{
    release();
    av_frame_free(&m_frame);
}

// The graph owns its filter contexts, so the source and sink pointers are only cleared. m_pushed
// restarts with the next graph's timestamps, while m_frame is kept for reuse.
void SpectralFilter::release()
{
    avfilter_graph_free(&m_graph);
    m_source = nullptr;
    m_sink = nullptr;
    m_pushed = 0;
}

// Returns false in every case, so callers can report and leave in one statement.
bool SpectralFilter::fail(int code, const char *what, std::string &error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    error = std::string("noise filter: ") + what + ": " + text;
    return false;
}

bool SpectralFilter::open(int sampleRate, int channels, double reductionDb, double noiseFloorDb, std::string &error)
{
    // Both are needed before measureLatency, whose build and probe depend on them.
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_frame = av_frame_alloc();
    if (!m_frame)
        return fail(AVERROR(ENOMEM), "setting up", error);
    if (!measureLatency(error))
        return false;
    m_noiseFloorDb = std::clamp(noiseFloorDb, minimumFloorDb, maximumFloorDb);
    if (!build(reductionDb, m_noiseFloorDb, error))
        return false;
    // Set only after the probe: pull would otherwise cut away the very delay being measured.
    m_toDrop = m_latency;
    return true;
}

bool SpectralFilter::measureLatency(std::string &error)
{
    // An impulse through the same filter at its lightest setting: where it
    // comes out is the delay. Half a second is far more than afftdn's
    // window at any sample rate.
    if (!build(0.01, minimumFloorDb, error))
        return false;
    // At 48 kHz this is 24000 frames with the impulse at 4800; a peak at 6000 would mean a delay
    // of 1200. The lower bound keeps the probe usable at tiny rates.
    const long length = std::max(m_sampleRate / 2, 64);
    const long at = length / 5;
    std::vector<float> probe(std::size_t(length) * std::size_t(m_channels), 0.0f);
    // Only the first channel carries the impulse, and the search below steps over the others.
    probe[std::size_t(at) * std::size_t(m_channels)] = 0.5f;
    std::vector<float> out;
    if (!push(probe.data(), length, error) || !pull(out, error))
        return false;
    // A null frame marks the end of the stream and makes the filter give out what it still holds.
    if (av_buffersrc_add_frame(m_source, nullptr) < 0 || !pull(out, error))
        return fail(AVERROR_EXTERNAL, "measuring the delay", error);
    std::size_t peak = 0;
    for (std::size_t i = 0; i < out.size(); i += std::size_t(m_channels)) {
        if (std::fabs(out[i]) > std::fabs(out[peak]))
            peak = i;
    }
    // A peak before the impulse cannot be a delay. Empty output ends up in the same error.
    const long long found = static_cast<long long>(peak / std::size_t(m_channels)) - at;
    if (out.empty() || found < 0) {
        error = "noise filter: its delay cannot be measured";
        return false;
    }
    m_latency = found;
    // A graph that has seen the end of its stream takes no more input, so open must build a new
    // one.
    release();
    return true;
}

// Expects no graph to be held. After a failure the partly built graph stays in m_graph until
// release frees it.
bool SpectralFilter::build(double reductionDb, double noiseFloorDb, std::string &error)
{
    m_graph = avfilter_graph_alloc();
    if (!m_graph)
        return fail(AVERROR(ENOMEM), "setting up", error);

    AVChannelLayout layout {};
    av_channel_layout_default(&layout, m_channels);
    char layoutName[64] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&layout);

    // A time base of one sample lets push use its running sample count as the timestamp.
    const std::string sourceArgs = "sample_rate=" + std::to_string(m_sampleRate) + ":sample_fmt=flt:channel_layout="
                                   + layoutName + ":time_base=1/" + std::to_string(m_sampleRate);
    // The filter's own noise tracker stays off: the floor is measured over
    // the whole recording and set from outside (see README.md).
    const std::string denoiseArgs = "nr=" + number(reductionDb) + ":nf=" + number(noiseFloorDb) + ":tn=0";
    // Back to the caller's layout: interleaved float, same rate and channels.
    const std::string formatArgs = std::string("sample_fmts=flt:sample_rates=") + std::to_string(m_sampleRate)
                                   + ":channel_layouts=" + layoutName;

    AVFilterContext *denoise = nullptr;
    AVFilterContext *format = nullptr;
    int code = avfilter_graph_create_filter(&m_source, avfilter_get_by_name("abuffer"), "in", sourceArgs.c_str(),
                                            nullptr, m_graph);
    if (code < 0)
        return fail(code, "abuffer", error);
    const AVFilter *afftdn = avfilter_get_by_name("afftdn");
    if (!afftdn)
        return fail(AVERROR_FILTER_NOT_FOUND, "afftdn", error);
    code = avfilter_graph_create_filter(&denoise, afftdn, denoiseInstance, denoiseArgs.c_str(), nullptr, m_graph);
    if (code < 0)
        return fail(code, "afftdn", error);
    // pull reads one plane of interleaved floats, so it relies on this conversion whatever format
    // afftdn works in.
    code = avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format", formatArgs.c_str(),
                                        nullptr, m_graph);
    if (code < 0)
        return fail(code, "aformat", error);
    code = avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                        m_graph);
    if (code < 0)
        return fail(code, "abuffersink", error);
    if ((code = avfilter_link(m_source, 0, denoise, 0)) < 0 || (code = avfilter_link(denoise, 0, format, 0)) < 0
        || (code = avfilter_link(format, 0, m_sink, 0)) < 0)
        return fail(code, "linking", error);
    if ((code = avfilter_graph_config(m_graph, nullptr)) < 0)
        return fail(code, "configuring", error);
    return true;
}

bool SpectralFilter::setNoiseFloor(double noiseFloorDb, std::string &error)
{
    // Clamped before comparing, because the stored value is clamped too; levels beyond the same
    // limit then cause no repeated commands.
    const double floor = std::clamp(noiseFloorDb, minimumFloorDb, maximumFloorDb);
    if (floor == m_noiseFloorDb)
        return true;
    char reply[64] = {};
    const int code = avfilter_graph_send_command(m_graph, denoiseInstance, "nf", number(floor).c_str(), reply,
                                                 sizeof reply, 0);
    if (code < 0)
        return fail(code, "setting the noise floor", error);
    // Stored only after the command succeeded, so it keeps matching what the filter was told.
    m_noiseFloorDb = floor;
    return true;
}

bool SpectralFilter::push(const float *interleaved, long frames, std::string &error)
{
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return fail(AVERROR(ENOMEM), "frame", error);
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = m_sampleRate;
    av_channel_layout_default(&frame->ch_layout, m_channels);
    frame->nb_samples = int(frames);
    // Timestamps count frames since the graph was built, without gaps between blocks.
    frame->pts = m_pushed;
    int code = av_frame_get_buffer(frame, 0);
    if (code >= 0) {
        std::memcpy(frame->data[0], interleaved, std::size_t(frames) * std::size_t(m_channels) * sizeof(float));
        code = av_buffersrc_add_frame(m_source, frame);
    }
    // On success the source has taken over the data and only the empty shell is freed; on failure
    // this releases the buffer as well.
    av_frame_free(&frame);
    if (code < 0)
        return fail(code, "feeding", error);
    m_pushed += frames;
    return true;
}

// Nothing may be pushed afterwards, and a last pull must fetch the tail. With a delay of 1200, the
// 1200 silent frames added here make up for the 1200 dropped at the start, so the output is as
// long as the input.
bool SpectralFilter::finish(std::string &error)
{
    // The last input samples are still inside the filter's window: push
    // silence until they are out.
    if (m_latency > 0) {
        const std::vector<float> silence(std::size_t(m_latency) * std::size_t(m_channels), 0.0f);
        if (!push(silence.data(), long(m_latency), error))
            return false;
    }
    const int code = av_buffersrc_add_frame(m_source, nullptr);
    return code >= 0 || fail(code, "ending", error);
}

// Appends to out and leaves its old contents alone. Needing more input and having reached the end
// both count as success.
bool SpectralFilter::pull(std::vector<float> &out, std::string &error)
{
    for (;;) {
        const int code = av_buffersink_get_frame(m_sink, m_frame);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return true;
        if (code < 0)
            return fail(code, "reading", error);
        const auto *samples = reinterpret_cast<const float *>(m_frame->data[0]);
        // The drop can span several frames: with 1200 to drop and frames of 1024, the first goes
        // entirely and the second loses 176.
        const long long dropped = std::min<long long>(m_toDrop, m_frame->nb_samples);
        m_toDrop -= dropped;
        out.insert(out.end(), samples + std::size_t(dropped) * std::size_t(m_channels),
                   samples + std::size_t(m_frame->nb_samples) * std::size_t(m_channels));
        // The same frame receives the next output, so its reference must be given back first.
        av_frame_unref(m_frame);
    }
}
