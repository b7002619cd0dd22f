#pragma once

extern "C" {
#include <libavutil/tx.h>
}

#include <vector>

// Spectral flatness of a short frame: the geometric over the arithmetic mean
// of its power spectrum (libavutil's real FFT over a Hann window). Near 1 for
// white noise and silence, near 0 for a few strong tones.
class FlatnessMeter final
{
public:
    // Frames of up to maxLength samples.
    explicit FlatnessMeter(int maxLength);
    ~FlatnessMeter();
    FlatnessMeter(const FlatnessMeter &) = delete;
    FlatnessMeter &operator=(const FlatnessMeter &) = delete;

    bool isValid() const { return m_context != nullptr; }
    double measure(const float *samples, int count);

private:
    AVTXContext *m_context = nullptr;
    av_tx_fn m_transform = nullptr;
    int m_length = 0;
    std::vector<float> m_input;
    std::vector<float> m_spectrum; // interleaved complex, length / 2 + 1 bins
};
