/*
 * Rates how noise-like a short frame is by windowing it, transforming it and comparing two means
 * of its bin powers, with buffers allocated once and reused by each call.
 */
#include "denoiser/flatnessmeter.h"

#include <cmath>

FlatnessMeter::FlatnessMeter(int maxLength)
{
    // Rounds up to a power of two: 960 samples give a length of 1024, and measure fills the rest
    // with zeros.
    m_length = 16;
    while (m_length < maxLength)
        m_length *= 2;
    const float scale = 1.0f;
    if (av_tx_init(&m_context, &m_transform, AV_TX_FLOAT_RDFT, 0, m_length, &scale, AV_TX_UNALIGNED) < 0)
        m_context = nullptr;
    m_input.assign(std::size_t(m_length), 0.0f);
    m_spectrum.assign(std::size_t(m_length + 2), 0.0f);
}

FlatnessMeter::~FlatnessMeter()
{
    av_tx_uninit(&m_context);
}

double FlatnessMeter::measure(const float *samples, int count)
{
    // Without a usable transform the answer is 1, noise-like, which the level analysis never takes
    // for music.
    if (!m_context || count <= 1)
        return 1.0;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < m_length; ++i) {
        const double window = i < count ? 0.5 - 0.5 * std::cos(2.0 * pi * i / (count - 1)) : 0.0;
        m_input[std::size_t(i)] = i < count ? float(samples[i] * window) : 0.0f;
    }
    m_transform(m_context, m_spectrum.data(), m_input.data(), ptrdiff_t(sizeof(AVComplexFloat)));
    // Bins 1 to N/2: the DC bin says nothing about the sound.
    const int bins = m_length / 2;
    double logSum = 0.0;
    double sum = 0.0;
    for (int k = 1; k <= bins; ++k) {
        const double re = m_spectrum[std::size_t(2 * k)];
        const double im = m_spectrum[std::size_t(2 * k + 1)];
        // The tiny term keeps the logarithm finite; digital silence makes all bins equal and so
        // yields 1.
        const double power = re * re + im * im + 1e-20;
        logSum += std::log(power);
        sum += power;
    }
    return std::exp(logSum / bins) / (sum / bins);
}
