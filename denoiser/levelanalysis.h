#pragma once

#include "denoiser/commandline.h"
#include "denoiser/flatnessmeter.h"
#include "denoiser/modelparameters.h"

#include <cstddef>
#include <vector>

// The first pass over a recording. It measures every 20 ms frame (level and
// spectral flatness) and derives from them, for each frame,
//  - whether it is music: a stretch without the short quiet gaps that
//    speech has between syllables and words, and tonal rather than
//    noise-like (a pause holding only noise has no gaps either, but a flat
//    spectrum, and counts as speech, so pauses are always cleaned);
//  - the noise level: a low percentile of the levels of the frames that are
//    not music, in a window around it, so that the floor follows noise that
//    changes slowly and never takes a held chord for noise;
//  - how much of the reduction applies (0 untouched, 1 fully reduced):
//    always 1 with --alwayson; otherwise it fades out once music has lasted
//    the speech-to-music length and back in once speech (or a pause) has
//    lasted the music-to-speech length.
class LevelAnalysis final
{
public:
    LevelAnalysis(int sampleRate, int channels);

    void addSamples(const float *interleaved, long frames);
    // After the last addSamples.
    void finish(const DenoiserOptions &options, const ModelParameters &parameters);

    long frameLength() const { return m_frameLength; }
    std::size_t frameCount() const { return m_energy.size(); }
    double noiseLevelDb(std::size_t frame) const { return m_noiseDb.at(frame); }
    bool isMusic(std::size_t frame) const { return m_music.at(frame) != 0; }
    // The weight at a sample position, interpolated between frame centres.
    double reductionWeight(long long sample) const;

private:
    void closeFrame();
    void classify();
    void trackNoise(const ModelParameters &parameters);
    void followClasses(const DenoiserOptions &options, const ModelParameters &parameters);

    int m_channels;
    long m_frameLength;
    double m_frameSeconds;
    FlatnessMeter m_flatnessMeter;
    std::vector<float> m_mono; // the frame being filled, channels mixed
    std::vector<double> m_energy; // mean square per frame
    std::vector<float> m_flatness;
    std::vector<char> m_music;
    std::vector<double> m_noiseDb;
    std::vector<float> m_weight;
};
