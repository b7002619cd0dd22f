#pragma once

#include <string>
#include <vector>

struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

// ffmpeg's spectral denoiser (the afftdn filter) run through libavfilter:
// interleaved float samples in, the same number of samples out, in step
// with the input. afftdn hands its output out late by a part of its window
// and as many samples as it was given: the delay is measured once with an
// impulse, the first samples out are dropped and the end is padded by as
// many, so that sample n out belongs to sample n in. The noise floor can
// be moved while it runs, which is how the denoiser follows a noise level
// that changes over a recording.
class SpectralFilter final
{
public:
    SpectralFilter();
    ~SpectralFilter();
    SpectralFilter(const SpectralFilter &) = delete;
    SpectralFilter &operator=(const SpectralFilter &) = delete;

    bool open(int sampleRate, int channels, double reductionDb, double noiseFloorDb, std::string &error);
    // Takes effect from the samples pushed next.
    bool setNoiseFloor(double noiseFloorDb, std::string &error);
    bool push(const float *interleaved, long frames, std::string &error);
    // No more input: the filter hands out what it still holds.
    bool finish(std::string &error);
    // Appends the samples produced so far to out (interleaved).
    bool pull(std::vector<float> &out, std::string &error);

    // afftdn's accepted noise-floor range.
    static constexpr double minimumFloorDb = -80.0;
    static constexpr double maximumFloorDb = -20.0;

private:
    // Builds src -> afftdn -> aformat -> sink into a new graph.
    bool build(double reductionDb, double noiseFloorDb, std::string &error);
    bool measureLatency(std::string &error);
    bool fail(int code, const char *what, std::string &error);
    void release();

    AVFilterGraph *m_graph = nullptr;
    AVFilterContext *m_source = nullptr;
    AVFilterContext *m_sink = nullptr;
    AVFrame *m_frame = nullptr;
    int m_sampleRate = 0;
    int m_channels = 0;
    long long m_pushed = 0;
    long long m_latency = 0;
    long long m_toDrop = 0;
    double m_noiseFloorDb = 0.0;
};
